/*
 * Judges a path by its file name alone, without opening the file; whatever isEncrypted accepts,
 * isScript accepts too.
 */
#include "ScriptFileKind.h"

#include <QFileInfo>

namespace {

bool hasExtension(const QString& path, QLatin1String extension)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // Without a dot nothing matches; "a.sql.bak" gives ".bak", so it is no script.
    return dot >= 0 && QStringView(fileName).mid(dot).compare(extension, Qt::CaseInsensitive) == 0;
}

} // namespace

namespace ScriptFileKind {

bool isScript(const QString& path)
{
    return hasExtension(path, QLatin1String(".sql")) || isEncrypted(path);
}

bool isEncrypted(const QString& path)
{
    return hasExtension(path, QLatin1String(".rblv"));
}

} // namespace ScriptFileKind
