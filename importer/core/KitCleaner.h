#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Removes the import kit from the launcher's folder once the launcher closes: the scripts, data
// files, job files and logs, then the runner, then the programs' bundled libraries. Every other
// file stays, the launcher included.
//
// Nothing is deleted for good: a file goes to the user's trash or stays (the runner's settings,
// which hold the administrator passwords, are erased instead, and named). And nothing a rerun
// needs goes while a category is kept (its runner did not end with every script applied, or it
// was not run after an earlier one failed): then every script and data file stays, with the kept
// categories' job files and run files, the runner's settings, the runner and its libraries; the
// other categories' job files and run files go.
class KitCleaner {
public:
    // What became of one file.
    enum class Removal {
        Trashed,         // in the user's trash
        Erased,          // a file of secrets, overwritten and deleted
        Kept,            // still there: no trash took it, or it could not be removed
        DeletedForGood,  // gone into no trash (the system deleted it): named
    };
    using FileRemover = std::function<Removal(const QString& path)>;

    // A category whose files stay for another run.
    struct KeptCategory {
        QString caption;        // "Articles"
        QStringList jobFiles;   // its job files (the plain one and its variant)
        QString reason;         // why, as the launcher's report gives it
        QStringList runFiles;   // its run log and report, by name in the kit folder
    };

    explicit KitCleaner(QString launcherDir, FileRemover remover = {});

    // "*.sql", "*.lob", "*.ini", "log*.txt", "log*.json" (the runs' reports), matched without
    // regard to case, in this order.
    static const QStringList& kitMasks();

    // The kit is only removed while its runner is still beside the launcher.
    bool runnerPresent() const;

    // The kit's own copies of the shared libraries its programs load, and the file that points
    // Qt at them: "sqlkit-lib" and "qt.conf" beside the programs.
    static QString bundledLibraryFolder();
    static QString qtSettingsFileName();

    // Categories whose files the next cleanUp() keeps.
    void keep(const KeptCategory& category) { m_kept.append(category); }
    const QList<KeptCategory>& kept() const { return m_kept; }
    // No error box of the system's may wait for a click (the launcher without a window).
    void setUnattended(bool unattended) { m_unattended = unattended; }

    // When the runner is present: every file of each mask but those kept, the runner's journal
    // of applied work (left by earlier runners), then, unless a category is kept, the runner,
    // qt.conf and the bundled library folder. A file that cannot go stays and the next file and
    // mask go on. False, with nothing removed, while another run of the kit holds its lock.
    bool cleanUp();
    // The files of the masks the last cleanUp() could not send to a trash nor remove.
    QStringList leftBehind() const { return m_leftBehind; }
    // The files of secrets it erased ("sqlrunner.ini").
    QStringList erased() const { return m_erased; }
    // The files the system deleted when asked to trash them (Windows without a Recycle Bin).
    QStringList deletedForGood() const { return m_deletedForGood; }
    // The files it kept on purpose, for the kept categories.
    QStringList keptFiles() const { return m_keptFiles; }

    // Removes the files (not folders) that match mask, a path whose file name may hold wildcards;
    // those that stay are added to leftBehind().
    void DeleteFiles(const QString& mask);

    // Moves the file to the user's trash, never deletes it for good; the runner's settings, which
    // hold the administrator passwords, are erased instead.
    static Removal trashOrKeep(const QString& path, bool unattended);
    static bool holdsSecrets(const QString& path);  // "sqlrunner.ini", any letter case

private:
    // A file of the masks the kept categories need.
    bool keptForRerun(const QString& name) const;
    // Deleted, not trashed: copies of public libraries, nothing an operator would restore. A
    // link in its place goes, never what it points to.
    void removeBundledLibraries() const;
    void removeRunJournals();

    QString m_launcherDir;
    FileRemover m_remove;
    bool m_unattended = false;
    QList<KeptCategory> m_kept;
    QStringList m_leftBehind;
    QStringList m_erased;
    QStringList m_deletedForGood;
    QStringList m_keptFiles;
};
