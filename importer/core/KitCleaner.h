#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Removes the import kit from the launcher's folder once the launcher closes: the scripts, data
// files, job files and logs, then the runner. Every other file stays, the launcher included.
class KitCleaner {
public:
    // Removes one file; true when it is gone.
    using FileRemover = std::function<bool(const QString& path)>;

    explicit KitCleaner(QString launcherDir, FileRemover remover = trashOrDelete);

    // "*.sql", "*.lob", "*.ini", "log*.txt", matched without regard to case, in this order.
    static const QStringList& kitMasks();

    // The kit is only removed while its runner is still beside the launcher.
    bool runnerPresent() const;

    // When the runner is present: every file of each mask, the runner's journal of applied
    // work (RunJournal), then the runner. Failures are silent:
    // a file that cannot be removed stays and the next file and mask go on.
    void cleanUp() const;

    // Removes the files (not folders) that match mask, a path whose file name may hold wildcards.
    void DeleteFiles(const QString& mask) const;

    // Moves the file to the user's trash; deletes it where no trash outside the kit takes it.
    // The runner's settings, which hold the administrator passwords, are erased instead.
    static bool trashOrDelete(const QString& path);
    static bool holdsSecrets(const QString& path);  // "sqlrunner.ini", any letter case

private:
    void removeRunJournals() const;

    QString m_launcherDir;
    FileRemover m_remove;
};
