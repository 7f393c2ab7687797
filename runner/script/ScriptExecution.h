#pragma once

#include "CentreContext.h"
#include "Database.h"
#include "DatabaseConnector.h"
#include "InputScriptLoader.h"
#include "RunJournal.h"
#include "ScriptExecutor.h"
#include "ScriptRunner.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct RunState;
class RunLog;
class RunnerUi;

// ExecuteScript: applies one script file of the job to the database. Connects when needed
// (anew when the connection has died), reads the file once through to count its lines and
// statements, then again piece by piece as its statements run (an encrypted script is decrypted
// in memory, never onto the disk), activates the centre context once per run, substitutes the
// centre number, runs the statements, then commits or rolls back, logging every step. The
// file is deleted (unless in debug mode) only once its work is committed; otherwise it stays
// and the log says so. A lost connection or a stop signal ends the script as one whose
// statements could not run. What went wrong is noted in the run's outcome (exit status).
//
// Outside debug mode the kit's journal (RunJournal) records every commit of a script as soon
// as it is made; a script the journal knows as committed is not run again (its file is deleted
// if it is still there), and one committed up to a statement resumes after that statement.
class ScriptExecution : public ScriptExecutor {
public:
    ScriptExecution(RunState& state, RunLog& log, RunnerUi& ui, AdminPasswordCandidates candidates);
    ~ScriptExecution() override;

    void executeScript(const QString& path) override;
    void closeDatabase() override;

    // The handler of the script runner's error event (pFIBScripter1ExecuteError).
    void onExecuteError(ScriptError& error);
    // A statement the runner took and ignored although it asked for something: logged in debug mode.
    void onIgnored(const Statement& statement);

    DatabaseConnector& connector() { return m_connector; }
    Database& database() { return m_database; }

private:
    // Steps up to the run of the statements; false on an early return (nothing to end).
    bool runScript(const QString& path, bool& success);
    // What is known of a script before it runs, from a first reading of the whole file.
    struct Survey {
        int statements = 0;
        bool mentionsContextActivation = false;
    };
    // Reads the whole script once, logging its line count (plain scripts).
    Survey surveyScript(const QString& path, bool encrypted);
    // The script's text as it is run: decrypted in memory when encrypted, the centre number in
    // place of %CENTRE%.
    std::unique_ptr<ScriptSource> openScript(const QString& path, bool encrypted);
    // Commits or rolls back; true when the script's work was committed.
    bool endTransaction(bool success, const QString& path);
    // The line that ends a script whose work is committed: it names the statements that failed.
    QString appliedLine() const;
    // The operator line that says the script file stays for another run (outside debug mode).
    void reportKept(const QString& path);
    // Looks the script up in the journal; true when it is applied already (logged).
    bool consultJournal(const QString& path);
    // Deletes the file of a script whose work is committed; says so when it stays all the same.
    void removeApplied(const QString& path);

    RunState& m_state;
    RunLog& m_log;
    RunnerUi& m_ui;
    Database m_database;
    DatabaseConnector m_connector;
    CentreContext m_centre;
    InputScriptLoader m_inputLoader;
    ScriptRunner m_runner;
    bool m_connectionLost = false;   // the script's attachment is gone: forget it at its end
    RunJournal m_journal{QString()};   // the kit's journal for the script running (none in debug mode)
    QByteArray m_digest;             // the script's digest in the journal; empty: not journaled
    ScriptPosition m_resumeAfter;    // the script's work committed by an earlier run
    bool m_alreadyApplied = false;   // the journal knows the whole script as committed
    QString m_scriptName;            // file name of the script that runs
    int m_failedStatements = 0;      // statements of the script that failed, rolled back
    int m_firstFailedLine = 0;       // line of the first of them
    bool m_committedSome = false;    // the script committed part of its work itself (COMMIT, DDL)
    QString m_notRunReason;          // why the script's statements did not run
};
