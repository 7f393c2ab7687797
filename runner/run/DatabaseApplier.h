#pragma once

#include "CentreContext.h"
#include "Database.h"
#include "DatabaseConnector.h"
#include "InputScriptLoader.h"
#include "AppliedWork.h"
#include "FailedStatements.h"
#include "RunHistory.h"
#include "ScriptApplier.h"
#include "StatementRunner.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <memory>

struct RunState;
class RunLog;
class RunnerUi;
class ScriptFile;

// ExecuteScript: applies one script file of the job to the database. Connects when needed
// (anew when the connection has died), reads the file once through to count its lines and
// statements, then again piece by piece as its statements run (an encrypted script is decrypted
// in memory, never onto the disk), activates the centre context once per run, substitutes the
// centre number, runs the statements, then commits or rolls back, logging every step. The
// file is deleted (unless in debug mode) only once its work is committed; otherwise it stays
// and the log says so. A lost connection or a stop signal ends the script as one whose
// statements could not run. What went wrong is noted in the run's outcome (exit status).
//
// Outside debug mode the database keeps the record of applied work (AppliedWork): every commit
// of a script's work carries, in its own transaction, how far the script is committed. A script
// the record knows as committed is not run again (its file is deleted if it is still there), one
// committed up to a statement resumes after it, and one partly committed whose text has changed
// since is not run: AppliedWork::verdict decides, by the record's rules. Each script the record
// was asked about leaves a row in the history of runs (RunHistory), written with the final
// commit, or on its own when the work was rolled back or not sent. While it works on a database
// a run holds that database's run lock (DatabaseRunLock); a run that cannot have it stops the job.
class DatabaseApplier : public ScriptApplier {
public:
    DatabaseApplier(RunState& state, RunLog& log, RunnerUi& ui, AdminPasswordCandidates candidates);
    ~DatabaseApplier() override;

    void applyScript(const QString& path) override;
    bool appliedEarlier(const QString& name) override;
    bool recordReachable() override;
    void closeDatabase() override;

    // The handler of the script runner's error event (pFIBScripter1ExecuteError).
    void onExecuteError(ScriptError& error);
    // A statement the runner took and ignored although it asked for something: logged in debug mode.
    void onIgnored(const Statement& statement);

    DatabaseConnector& connector() { return m_connector; }
    Database& database() { return m_database; }

private:
    // Steps up to the run of the statements; false on an early return (nothing to end).
    bool applyStatements(const QString& path, bool& success);
    // Connects (anew when the connection has died); false when the script cannot run.
    bool connectForScript();
    // False, the reason logged, when there is no file to run.
    bool scriptFilePresent(const QString& path);
    // Runs the script's statements in the script's transaction; true when all ran to the end
    // and the file still stands as first read.
    bool runStatementsOf(const ScriptFile& script);
    // Commits or rolls back; true when the script's work was committed.
    bool endTransaction(bool success);
    // The line that ends a script whose work is committed: it names the statements that failed.
    QString appliedLine() const;
    // The operator line that says the script file stays for another run (outside debug mode).
    void reportKept(const QString& path);
    // Takes the database's run lock (and makes the record's tables) once connected; false, the
    // reason logged, when this run may not work on the database.
    bool holdDatabase();
    // What the record says of the script, and what follows.
    enum class Verdict { Run, Applied, Refused };
    Verdict consultRecord(const ScriptFile& script);
    // For a script known as applied: says, and tells the observer, that statements of it failed
    // and are not marked handled.
    void reportEarlierFailures();
    // Commits the script's transaction with its record (outside debug mode), the commit marked
    // in flight for a forced end.
    void commitWithRecord(const ScriptPosition& through, bool done, const std::function<void()>& commit);
    // Deletes the file of a script whose work is committed; says so when it stays all the same.
    void removeApplied(const QString& path);
    // The history row of the script that ends so.
    HistoryEntry historyEntry(const QString& outcome, bool committed, const QString& reason) const;
    // Writes it in a transaction of its own (the work was rolled back, or nothing was sent).
    void writeHistoryAlone(const QString& outcome, bool committed, const QString& reason);

    RunState& m_state;
    RunLog& m_log;
    RunnerUi& m_ui;
    Database m_database;
    DatabaseConnector m_connector;
    CentreContext m_centre;
    InputScriptLoader m_inputLoader;
    StatementRunner m_runner;
    bool m_connectionLost = false;   // the script's attachment is gone: forget it at its end
    AppliedWork m_applied{m_database};
    DatabaseRunLock m_databaseLock{m_database};
    FailedStatements m_failedRecord{m_database};   // the failed statements of applied scripts
    ScriptIdentity m_identity;       // the script running
    bool m_recording = false;        // its commits carry its record (not in debug mode)
    QString m_scriptName;            // its file name, for the commit in flight
    ScriptPosition m_resumeAfter;    // the script's work committed by an earlier run
    bool m_replaySession = false;    // a resume runs the skipped statements that set the session again
    bool m_alreadyApplied = false;   // the record knows the whole script as committed
    int m_failedStatements = 0;      // statements of the script that failed, rolled back
    int m_firstFailedLine = 0;       // line of the first of them
    QString m_firstFailedFile;       // and its file
    // The first failures told in detail once the script's work is kept: where each failing
    // statement is, and what its rollback undid with it.
    struct FailureNote {
        QString file;
        int line = 0;
        int sqlCode = 0;
        int undone = 0;
        QString firstFile, lastFile;
        int firstLine = 0, lastLine = 0;
    };
    QList<FailureNote> m_failures;
    static constexpr int kDetailedFailures = 10;
    // The lines that follow the applied line: one per detailed failure, then how many more.
    QStringList failureLines() const;
    bool m_committedSome = false;    // the script committed part of its work itself (COMMIT, DDL)
    QString m_notRunReason;          // why the script's statements did not run
    ScriptFacts m_facts;             // its first reading, for the record's rules
    bool m_consulted = false;        // the record was asked about it: it gets a history row
    QString m_committedThrough;      // what the record holds of it after this run's commits
    QElapsedTimer m_scriptTimer;     // since its start
};
