#pragma once

#include "AdminPasswordCandidates.h"
#include "FailedStatements.h"
#include "RunHistory.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct RunState;
class RunnerUi;

// What a run of a job would do on its database, asked without doing any of it (sqlrunner
// --status): connects as a run would, reads the record of applied work and the history of runs
// in read-only transactions, and decides for each script of the job, in job order, as the run
// would (AppliedWork::verdict). Takes no lock, makes no table, activates no context, runs and
// deletes nothing, writes no run log and no report.
class JobStatus {
public:
    // The exit statuses of a status (docs/operator.md).
    enum Status : int {
        NothingToDo = 0,      // a run would change nothing
        NotAllApplicable = 1, // a run would apply nothing, but would not end with 0 either
        Unknown = 2,          // the status could not be read: no connection, the record unreadable
        UsageError = 5,       // no job, or not a file
        WouldChange = 6,      // a run would apply or resume at least one script
    };

    // What a run would do with one script of the job.
    struct Script {
        QString name;          // as the job names it
        QString file;          // where it was found; empty: missing from the kit
        QString state;         // applied, resumable, changed, new, missing, missing applied, refused, unreadable
        QString outcome;       // the run report's outcome a run would give it
        QString appliedAt;     // applied: when, and by whom
        QString appliedBy;
        QString resumableAfter;
        QString line;          // the record's line for a refused script, the reason for an unreadable one
        int statements = 0;
        RunHistory::Failure lastFailure;
        FailedStatements::Unhandled earlierFailures;   // applied: its failed statements not marked handled
    };

    JobStatus(RunState& state, RunnerUi& ui, QString programDir, AdminPasswordCandidates candidates);

    // Asks the database about the job; returns the status's exit status.
    int run(const QString& job);

    const QList<Script>& scripts() const { return m_scripts; }
    QString database() const { return m_database; }
    // The lines an operator reads, one per script (and one for its last failure), then the verdict.
    QStringList lines(int status) const;
    // The same for programs (docs/run-report.md, "The status").
    QJsonObject toJson(int status) const;
    static QString statusMeaning(int status);

private:
    void decide(class Database& database, class AppliedWork& record, class DatabaseConnector& connector);

    RunState& m_state;
    RunnerUi& m_ui;
    QString m_programDir;
    AdminPasswordCandidates m_candidates;
    QString m_job;
    QString m_database;
    QString m_failure;   // why the status could not be read
    QList<Script> m_scripts;
};
