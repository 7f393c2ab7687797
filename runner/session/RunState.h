#pragma once

#include "CommitInFlight.h"
#include "ExitStatus.h"
#include "RunFiles.h"
#include "RunObserver.h"
#include "StopToken.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// Where the product's database server is. Defaults, then belvo.conf, then the job file.
struct TConfigBelvo {
    QString ServerAddress = QStringLiteral("127.0.0.1");
    QString DatabaseName = QStringLiteral("r40_gestion");
    int32_t ServerPort = 3050;
};

// Run-wide state of one sqlrunner process. The window owns the one instance and hands
// it to the core classes; nothing here is reset during a run.
struct RunState {
    TConfigBelvo ServerSettings;
    QString ProgramFilesDir;      // folder for installed programs, no trailing separator
    QStringList ProgramFilesDirs; // its views where the product may be (Windows: also "(x86)"); empty: the one above
    QString LogFileName;          // full path of this run's log file
    // The names of this run's log and report, its own (claimed when the log is made).
    std::shared_ptr<RunFiles> Files = std::make_shared<RunFiles>();

    QStringList ScriptFiles;      // resolved script paths, in run order
    QStringList ScriptCaptions;   // same length as ScriptFiles

    bool DebugMode = false;       // job key "param1"
    bool SilentMode = false;      // job key "param2"
    bool ServerOnly = false;      // job key "param3"
    bool WaitOnLocks = false;     // job key "wait"
    bool BulkExecution = true;    // job key "bulk": plain DML statements sent in batches
    int32_t CentreId = 1000;      // job key "centre"; 0 = look it up
    int32_t JobCentre = 1000;     // job key "centre" as the job gives it (CentreId once looked up)

    bool ContextActivated = false;
    bool CancelRequested = false;

    RunOutcome Outcome;           // the exit status the run has earned so far

    QStringList MissingScripts;   // file names of the job's scripts that were not found
    int DatabaseLockWaitSeconds = 60;   // job key "lockwait": how long to wait for another run on the database
    CommitInFlight Committing;    // the commit under way, for a forced end
    bool StopUndidWork = false;   // a stop signal rolled back a script's open work

    RunObserver* Observer = &RunObserver::none();   // told of each step (the run report)
    RunObserver& observer() const { return *Observer; }

    // Asked to stop the run: the front end hands down the process's token (stop signals, console
    // events, StopSignals::token()); otherwise one of the state's own, which only a test asks.
    std::shared_ptr<StopToken> Stop = std::make_shared<StopToken>();
    StopToken& stop() const { return *Stop; }
};
