#pragma once

#include "CentreContext.h"
#include "Database.h"
#include "DatabaseConnector.h"
#include "InputScriptLoader.h"
#include "ScriptExecutor.h"
#include "ScriptRunner.h"

#include <QByteArray>
#include <QString>

struct RunState;
class RunLog;
class RunnerUi;

// ExecuteScript: applies one script file of the job to the database. Connects when needed,
// loads the file (an encrypted script is decrypted into memory, never onto the disk),
// deletes it unless in debug mode, activates the centre context once per run, substitutes
// the centre number, runs the statements, then commits or rolls back, logging every step.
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
    QByteArray loadScript(const QString& path, bool encrypted);
    void endTransaction(bool success);

    RunState& m_state;
    RunLog& m_log;
    RunnerUi& m_ui;
    Database m_database;
    DatabaseConnector m_connector;
    CentreContext m_centre;
    InputScriptLoader m_inputLoader;
    ScriptRunner m_runner;
};
