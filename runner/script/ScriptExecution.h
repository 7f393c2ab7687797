#pragma once

#include "CentreContext.h"
#include "Database.h"
#include "DatabaseConnector.h"
#include "InputScriptLoader.h"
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

    // Number of lines of a text as a string list counts them: lines end at CR LF, LF or CR;
    // a line end at the very end adds no empty line.
    static int lineCount(const QByteArray& text);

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
    bool endTransaction(bool success);
    // The operator line that says the script file stays for another run (outside debug mode).
    void reportKept(const QString& path);

    RunState& m_state;
    RunLog& m_log;
    RunnerUi& m_ui;
    Database m_database;
    DatabaseConnector m_connector;
    CentreContext m_centre;
    InputScriptLoader m_inputLoader;
    ScriptRunner m_runner;
    bool m_connectionLost = false;   // the script's attachment is gone: forget it at its end
};
