#pragma once

#include "RunLock.h"
#include "RunReport.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>

struct RunState;
class RunLog;
class JobProgress;
class RunMessages;
class RunnerUi;
class ScriptApplier;

// The run from its start-up to its closing sequence, the same whatever shows it (the main
// window or the terminal): the kit's run lock, the argument check and the job, the loop
// over the scripts, the closing sequence, and the log lines of a failure or a stop. The front
// end owns the event loop and decides when the program ends.
class RunControl {
public:
    RunControl(RunState& state, RunLog& log, RunMessages& messages, JobProgress& progress, const QString& programDir);
    // The front end shows both the messages and the progress.
    RunControl(RunState& state, RunLog& log, RunnerUi& frontEnd, const QString& programDir);
    ~RunControl();

    // Applies one script of the job; by default the applier's applyScript.
    void setApplyScript(std::function<void(const QString& path)> applyScript) { m_applyScript = std::move(applyScript); }
    void setApplier(ScriptApplier* applier) { m_applier = applier; }

    enum class StartUp {
        RunJob,       // the job is loaded and has scripts
        Terminate,    // nothing to run (kit busy, no usable argument, no script, stopped): end
                      // the program without the closing sequence
        Close,        // the job was refused on this machine, or every script of it is missing and
                      // known as applied: closing sequence, no script
    };
    // The start-up: the lock, the argument (the first of arguments), the job.
    StartUp startUp(const QStringList& arguments);

    // The loop over the job's scripts. A failure that leaves a script is logged, the
    // progress window goes, and the failure goes on to the caller.
    void runJob();
    // Index of the script that runs (for the progress bar).
    qsizetype currentScript() const { return m_currentScript; }

    // The closing sequence: closes the database, then, unless stopped, the closing message and
    // (with startMenuProgram, when not silent) the product's menu program.
    void closeSequence(bool startMenuProgram);

    // An unexpected failure ended the run: its "-Erreur : " line, once, and the status.
    void noteFailure(const QString& text);
    // noteFailure's line for the exception being handled.
    void logCurrentException();
    static QString exceptionText(std::exception_ptr failure);

    // Should the main thread be stuck where nothing can be cancelled after a stop signal (a
    // connection attempt to a server that does not answer), the stop watcher logs the stop and
    // ends the process as stopped, within 5 seconds.
    void armLastResort();
    // The front end goes: a deadline already running still ends the process as stopped, never
    // with status 0, but no longer logs through this run.
    static void disarmLastResort();

    // Writes the run report with the exit status the run has earned (exitCode when given): at
    // the end of every run, whatever ends it.
    // False when it could not be written (it is then absent, or an earlier whole one stays).
    bool writeReport();
    bool writeReport(int exitCode);
    const RunReport& report() const { return m_report; }

    // The run ends early on a stop signal: says so in the log, once.
    void logStopped();
    // The same from the stop watcher's thread, when the main thread is stuck; also names a
    // commit in flight, which the server may still complete.
    void logStoppedFromWatcher();

private:
    // The job's scripts missing from the kit: applied earlier (logged as such) or not applied
    // (counted, and returned).
    int noteMissingScripts();
    // workUndone: a script's open work was rolled back because of the stop.
    QString stoppedLine(bool workUndone) const;

    RunState& m_state;
    RunLog& m_log;
    RunMessages& m_messages;
    JobProgress& m_progress;
    QString m_programDir;
    RunLock m_runLock;
    RunReport m_report;
    ScriptApplier* m_applier = nullptr;
    std::function<void(const QString&)> m_applyScript;
    qsizetype m_currentScript = 0;
    bool m_failureLogged = false;
    std::atomic<bool> m_stopLogged{false};
};
