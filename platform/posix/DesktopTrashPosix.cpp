#include "DesktopTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

bool isBelow(const QString& path, const QString& folder)
{
    return path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

bool DesktopTrash::isTrashFolder(const QString& folder)
{
    const QFileInfo trash(folder);
    const QString homeTrash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    if (trash.canonicalFilePath() == QFileInfo(homeTrash).canonicalFilePath())
        return true;
    const QString userId = QString::number(::getuid());
    if (trash.fileName() == QStringLiteral(".Trash-") + userId)
        return true;
    return trash.fileName() == userId && QFileInfo(trash.path()).fileName() == QStringLiteral(".Trash");
}

bool DesktopTrash::moveIn(const QString& path)
{
    const QString folder = QFileInfo(path).absoluteDir().canonicalPath();
    QString whereItWent;
    if (!QFile::moveToTrash(path, &whereItWent))
        return false;

    const QFileInfo moved(whereItWent);
    const QString filesFolder = moved.absoluteDir().canonicalPath();
    const QString trashFolder = QFileInfo(filesFolder).path();
    if (QFileInfo(filesFolder).fileName() == QStringLiteral("files") && isTrashFolder(trashFolder)
        && !isBelow(filesFolder, folder) && filesFolder != folder)
        return true;

    // Gone astray: delete the file, its trash note and the folders made for them while empty
    // (a ".Trash-UID" folder too, never the folder that held the "files" and "info" folders).
    const bool deleted = QFile::remove(moved.absoluteFilePath());
    QFile::remove(trashFolder + QStringLiteral("/info/") + moved.fileName() + QStringLiteral(".trashinfo"));
    QDir(trashFolder).rmdir(QStringLiteral("files"));
    QDir(trashFolder).rmdir(QStringLiteral("info"));
    if (isTrashFolder(trashFolder))
        QDir().rmdir(trashFolder);
    return deleted;
}
