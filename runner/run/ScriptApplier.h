#pragma once

#include <QString>

#include <functional>
#include <memory>

struct RunState;
class RunLog;
class RunnerUi;

// Applies one script of the job to the database. The main window owns the one
// instance and calls it once per script; the connection lives as long as the applier.
class ScriptApplier {
public:
    virtual ~ScriptApplier() = default;

    // applyScript for the path shown in the window's script field. Handles and logs the
    // failures it knows; anything else leaves as an exception and ends the job.
    virtual void applyScript(const QString& path) = 0;

    // Whether the database's record says a script of this name, missing from the kit, was
    // applied in full by an earlier run (nothing is known in debug mode).
    virtual bool appliedEarlier(const QString& name) { (void)name; return false; }
    // Whether that record can be asked: connected already, or one attempt connects (without a
    // retry, a message or a box that waits). False in debug mode.
    virtual bool recordReachable() { return false; }

    // First step of the closing sequence: commits what is still open and detaches.
    // Does nothing when not connected.
    virtual void closeDatabase() = 0;
};

// Makes the applier of a run, once the front end exists.
using ApplierMaker = std::function<std::unique_ptr<ScriptApplier>(RunState&, RunLog&, RunnerUi&)>;
