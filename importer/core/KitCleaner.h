#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Removes the import kit from the launcher's folder once the launcher closes: the scripts, data
// files, job files and logs, then the runner, then the programs' bundled libraries. Every other
// file stays, the launcher included.
class KitCleaner {
public:
    // Removes one file; true when it is gone.
    using FileRemover = std::function<bool(const QString& path)>;

    explicit KitCleaner(QString launcherDir, FileRemover remover = trashOrDelete);

    // "*.sql", "*.lob", "*.ini", "log*.txt", "log*.json" (the runs' reports), matched without
    // regard to case, in this order.
    static const QStringList& kitMasks();

    // The kit is only removed while its runner is still beside the launcher.
    bool runnerPresent() const;

    // The kit's own copies of the shared libraries its programs load, and the file that points
    // Qt at them: "sqlkit-lib" and "qt.conf" beside the programs.
    static QString bundledLibraryFolder();
    static QString qtSettingsFileName();

    // When the runner is present: every file of each mask, the runner's journal of applied work
    // (left by earlier runners), then the runner, then qt.conf and the bundled library folder. Failures are
    // silent: a file that cannot be removed stays and the next file and mask go on. False, with
    // nothing removed, while another run of the kit holds its lock.
    bool cleanUp() const;
    // The files of the masks the last cleanUp() could not remove (secrets among them).
    QStringList leftBehind() const { return m_leftBehind; }

    // Removes the files (not folders) that match mask, a path whose file name may hold wildcards;
    // those that stay are added to leftBehind().
    void DeleteFiles(const QString& mask) const;

    // Moves the file to the user's trash; deletes it where no trash outside the kit takes it.
    // The runner's settings, which hold the administrator passwords, are erased instead.
    static bool trashOrDelete(const QString& path);
    static bool holdsSecrets(const QString& path);  // "sqlrunner.ini", any letter case

private:
    // Deleted, not trashed: copies of public libraries, nothing an operator would restore. A
    // link in its place goes, never what it points to.
    void removeBundledLibraries() const;
    void removeRunJournals() const;

    QString m_launcherDir;
    FileRemover m_remove;
    mutable QStringList m_leftBehind;
};
