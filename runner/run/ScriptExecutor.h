#pragma once

#include <QString>

#include <functional>
#include <memory>

struct RunState;
class RunLog;
class RunnerUi;

// Runs one script of the batch against the database. The main window owns the one
// instance and calls it once per script; the connection lives as long as the executor.
class ScriptExecutor {
public:
    virtual ~ScriptExecutor() = default;

    // ExecuteScript for the path shown in the window's script field. Handles and logs the
    // failures it knows; anything else leaves as an exception and ends the batch.
    virtual void executeScript(const QString& path) = 0;

    // Whether the database's record says a script of this name, missing from the kit, was
    // applied in full by an earlier run (nothing is known in debug mode).
    virtual bool appliedEarlier(const QString& name) { (void)name; return false; }

    // First step of the closing sequence: commits what is still open and detaches.
    // Does nothing when not connected.
    virtual void closeDatabase() = 0;
};

// Makes the executor of a run, once the front end exists.
using ExecutorMaker = std::function<std::unique_ptr<ScriptExecutor>(RunState&, RunLog&, RunnerUi&)>;
