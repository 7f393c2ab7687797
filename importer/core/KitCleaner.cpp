#include "KitCleaner.h"

#include "DesktopTrash.h"
#include "Platform.h"
#include "RetiredJournal.h"
#include "RunLock.h"
#include "SecretFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

KitCleaner::KitCleaner(QString launcherDir, FileRemover remover)
    : m_launcherDir(std::move(launcherDir))
    , m_remove(std::move(remover))
{
    if (!m_launcherDir.endsWith(QLatin1Char('/')))
        m_launcherDir += QLatin1Char('/');
}

const QStringList& KitCleaner::kitMasks()
{
    static const QStringList masks{
        QStringLiteral("*.sql"), QStringLiteral("*.lob"), QStringLiteral("*.ini"), QStringLiteral("log*.txt"),
        QStringLiteral("log*.json")};
    return masks;
}

bool KitCleaner::runnerPresent() const
{
    const QFileInfo runner(m_launcherDir + Platform::runnerProgramName());
    return runner.exists() && !runner.isDir();
}

bool KitCleaner::cleanUp() const
{
    m_leftBehind.clear();
    if (!runnerPresent())
        return true;
    // A run of this kit still under way (another launcher, a runner started by hand) works on
    // these files: they stay. The lock, held here, keeps a runner from starting meanwhile.
    RunLock lock(m_launcherDir);
    if (lock.tryAcquire() == RunLock::Result::HeldByLiveRun)
        return false;
    for (const QString& mask : kitMasks())
        DeleteFiles(m_launcherDir + mask);
    const QStringList leftOfMasks = m_leftBehind;
    removeRunJournals();
    DeleteFiles(m_launcherDir + Platform::runnerProgramName());
    DeleteFiles(m_launcherDir + qtSettingsFileName());
    removeBundledLibraries();
    m_leftBehind = leftOfMasks;
    return true;
}

QString KitCleaner::bundledLibraryFolder()
{
    return QStringLiteral(SQLKIT_LIBRARY_DIR);
}

QString KitCleaner::qtSettingsFileName()
{
    return QStringLiteral("qt.conf");
}

void KitCleaner::removeBundledLibraries() const
{
    const QFileInfo folder(m_launcherDir + bundledLibraryFolder());
    if (folder.isSymLink())
        QFile::remove(folder.filePath());
    else if (folder.isDir())
        QDir(folder.filePath()).removeRecursively();
}

void KitCleaner::removeRunJournals() const
{
    const RetiredJournal journal = RetiredJournal::of(m_launcherDir);
    DeleteFiles(journal.inKit);
    QFile::remove(journal.inUserFolder);
    QDir().rmdir(journal.userFolder);   // only when nothing else is left there (a lock held by a run)
}

void KitCleaner::DeleteFiles(const QString& mask) const
{
    const QFileInfo pattern(mask);
    // QDir name filters ignore letter case unless told otherwise, as Windows file names do.
    const QDir folder(pattern.path(), pattern.fileName(), QDir::Name | QDir::IgnoreCase,
                      QDir::Files | QDir::Hidden);
    // A file that cannot be removed stays, and is named; the next file goes on.
    for (const QString& name : folder.entryList()) {
        const QString path = folder.filePath(name);
        if (!m_remove(path))
            m_leftBehind.append(name);
    }
}

bool KitCleaner::holdsSecrets(const QString& path)
{
    return QFileInfo(path).fileName().compare(QStringLiteral("sqlrunner.ini"), Qt::CaseInsensitive) == 0;
}

bool KitCleaner::trashOrDelete(const QString& path)
{
    if (holdsSecrets(path))
        return SecretFile::erase(path);
    if (DesktopTrash::moveIn(path))
        return true;
    return QFile::remove(path);
}
