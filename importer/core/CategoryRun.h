#pragma once

#include "JobLauncher.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One category's run as the launcher saw it: how its runner ended and the run files (log and
// report) that are its own. The runner names them after the moment it starts and never reuses
// another run's name; they are told from the others by what appeared while it ran, in the kit
// folder or in the user's folder of the kit where the runner writes when the kit folder is
// read-only (RunLock::userFolderFor), and a report by the runner's process id.
struct CategoryRun {
    QString caption;
    QString jobFile;
    QStringList jobFiles;       // the category's job files in the kit (plain and variant)
    int status = 2;             // as the launcher counts it (a runner's usage error, or none, is 2)
    JobLauncher::Ending ending = JobLauncher::Ending::NotStarted;
    QStringList logs;           // paths of its run logs (normally one)
    QStringList reportFiles;    // paths of its reports (normally one)
    QList<QJsonObject> reports; // the reports, whole

    // Empty when the category is done: its runner ended by itself with status 0 (every script
    // of its job applied, as the database's record says); else why its files stay.
    QString keepReason() const;
    // Its failure is of the kind that stops the categories after it (status 2 and above: the
    // run could not complete, was stopped, or found the kit or the database busy).
    bool stopsTheRest() const { return status >= 2; }
    // The category's job files in the current directory: the plain one and its variant.
    static QStringList jobFilesOf(const QString& caption);
};

class KitCleaner;

// Tells the cleaner which categories keep their files: each run that is not done and, once one
// is kept, every category of the kit that did not run (its job file is in the current
// directory), so that the rest can be run again. Returns the operator's line for each.
QStringList keepUnfinished(KitCleaner& cleaner, const QList<CategoryRun>& runs);

// The run files of a kit folder now, to tell a runner's own from the others once it ended.
class RunFilesWatch {
public:
    explicit RunFilesWatch(QString kitFolder);

    // Before a runner starts.
    void snapshot();
    // Once it ended: the files that appeared since snapshot(); of the reports, those written by
    // the process pid (all new ones when none names a process).
    void collect(CategoryRun& run, qint64 pid) const;

    // The folders looked in: the kit folder, then the user's folder of the kit.
    QStringList folders() const;

private:
    QStringList filesNow() const;

    QString m_kitFolder;
    QStringList m_before;
};
