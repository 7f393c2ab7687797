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

DesktopTrash::Result DesktopTrash::moveIn(const QString& path, const Options&)
{
    const QString folder = QFileInfo(path).absoluteDir().canonicalPath();
    // The home trash is made where the user's data folder is missing (a server's account that
    // never had a desktop), as the freedesktop.org trash asks; only that folder, with the
    // user's rights alone.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataFolder.isEmpty() && !QFileInfo::exists(dataFolder) && QDir().mkpath(dataFolder))
        QFile::setPermissions(dataFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString whereItWent;
    if (!QFile::moveToTrash(path, &whereItWent))
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? Result::NotTaken : Result::DeletedForGood;

    const QFileInfo moved(whereItWent);
    const QString filesFolder = moved.absoluteDir().canonicalPath();
    const QString trashFolder = QFileInfo(filesFolder).path();
    if (QFileInfo(filesFolder).fileName() == QStringLiteral("files") && isTrashFolder(trashFolder)
        && !isBelow(filesFolder, folder) && filesFolder != folder)
        return Result::Trashed;

    // Gone astray: the file goes back where it was; its trash note and the folders made for
    // them go while empty (a ".Trash-UID" folder too, never the folder that held the "files"
    // and "info" folders).
    // Should it not go back, it is still whole where the move left it: not taken all the same.
    QFile::rename(moved.absoluteFilePath(), path);
    QFile::remove(trashFolder + QStringLiteral("/info/") + moved.fileName() + QStringLiteral(".trashinfo"));
    QDir(trashFolder).rmdir(QStringLiteral("files"));
    QDir(trashFolder).rmdir(QStringLiteral("info"));
    if (isTrashFolder(trashFolder))
        QDir().rmdir(trashFolder);
    return Result::NotTaken;
}
