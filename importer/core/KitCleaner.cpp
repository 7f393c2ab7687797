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
    if (!m_remove)
        m_remove = [this](const QString& path) { return trashOrKeep(path, m_unattended); };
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

bool KitCleaner::keptForRerun(const QString& name) const
{
    if (m_kept.isEmpty())
        return false;
    // A script still in the kit is one whose work no runner saw committed (the runner deletes
    // a script once its work is): it stays with the data files and INPUT scripts it may read.
    if (name.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive) || name.endsWith(QLatin1String(".lob"), Qt::CaseInsensitive))
        return true;
    if (holdsSecrets(name))
        return true;   // the rerun needs the administrator passwords
    for (const KeptCategory& category : m_kept) {
        for (const QString& file : category.jobFiles + category.runFiles) {
            if (QString::compare(QFileInfo(file).fileName(), name, Platform::fileNameCase()) == 0)
                return true;
        }
    }
    return false;
}

bool KitCleaner::cleanUp()
{
    m_leftBehind.clear();
    m_erased.clear();
    m_deletedForGood.clear();
    m_keptFiles.clear();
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
    if (m_kept.isEmpty()) {
        DeleteFiles(m_launcherDir + Platform::runnerProgramName());
        DeleteFiles(m_launcherDir + qtSettingsFileName());
        removeBundledLibraries();
    }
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

void KitCleaner::removeRunJournals()
{
    const RetiredJournal journal = RetiredJournal::of(m_launcherDir);
    DeleteFiles(journal.inKit);
    QFile::remove(journal.inUserFolder);
    QDir().rmdir(journal.userFolder);   // only when nothing else is left there (a lock held by a run)
}

void KitCleaner::DeleteFiles(const QString& mask)
{
    const QFileInfo pattern(mask);
    // QDir name filters ignore letter case unless told otherwise, as Windows file names do.
    const QDir folder(pattern.path(), pattern.fileName(), QDir::Name | QDir::IgnoreCase,
                      QDir::Files | QDir::Hidden);
    // A file that cannot be removed stays, and is named; the next file goes on.
    for (const QString& name : folder.entryList()) {
        if (keptForRerun(name)) {
            m_keptFiles.append(name);
            continue;
        }
        switch (m_remove(folder.filePath(name))) {
        case Removal::Trashed: break;
        case Removal::Erased: m_erased.append(name); break;
        case Removal::Kept: m_leftBehind.append(name); break;
        case Removal::DeletedForGood: m_deletedForGood.append(name); break;
        }
    }
}

bool KitCleaner::holdsSecrets(const QString& path)
{
    return QFileInfo(path).fileName().compare(QStringLiteral("sqlrunner.ini"), Qt::CaseInsensitive) == 0;
}

KitCleaner::Removal KitCleaner::trashOrKeep(const QString& path, bool unattended)
{
    if (holdsSecrets(path))
        return SecretFile::erase(path) ? Removal::Erased : Removal::Kept;
    switch (DesktopTrash::moveIn(path, DesktopTrash::Options{unattended})) {
    case DesktopTrash::Result::Trashed: return Removal::Trashed;
    case DesktopTrash::Result::NotTaken: return Removal::Kept;
    case DesktopTrash::Result::DeletedForGood: return Removal::DeletedForGood;
    }
    return Removal::Kept;
}
