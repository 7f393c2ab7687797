#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace Platform {

QString programDir()
{
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(executablePath()).absolutePath();
    return QDir::cleanPath(dir) + QLatin1Char('/');
}

QString productProgramPath(const QString& programFilesDir, const QString& name)
{
    return programFilesDir + QStringLiteral("/belvo system/program/") + name;
}

bool replaceWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile buffers what it is given: a write refused at the final flush (a full disk)
    // would not keep commit() from renaming a short file over the name. The flush is checked
    // here, before the rename.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError
        || !flushToDisk(file.handle())) {
        file.cancelWriting();
        file.commit();   // removes the temporary file
        return false;
    }
    return file.commit();
}

QString serverSettingsFileName() { return QStringLiteral("belvo.conf"); }

} // namespace Platform
