#pragma once

#include "RunControl.h"
#include "ScriptApplier.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

struct RunState;
class RunLog;
class RunnerUi;

// The run as every front end goes through it: the stop watcher's last resort armed for the
// run's life, the run log's file and the applier made before the start-up, the start-up and the
// job's scripts, the report of an unexpected failure, and the end every run comes to (a stop
// noted, the run report written). The front end keeps its event loop, waits the start-up pause
// its own way, runs the closing sequence when its run ends that way and ends the program.
class RunSequence {
public:
    // Between the front end's start and the start-up.
    static constexpr uint32_t kStartUpPauseMs = 500;

    // Arms the last resort; the front end outlives the sequence.
    RunSequence(RunState& state, RunLog& log, RunnerUi& frontEnd, QString programDir, ApplierMaker makeApplier);
    // Disarms the last resort and lets the applier go.
    ~RunSequence();
    RunSequence(const RunSequence&) = delete;
    RunSequence& operator=(const RunSequence&) = delete;

    RunControl& control() { return m_control; }
    ScriptApplier* applier() const { return m_applier.get(); }

    // Before the start-up: the run log's file name and the applier.
    void prepare();

    enum class Ending {
        Terminate,         // nothing more: the program ends without the closing sequence
        Close,             // the closing sequence, then the end
        CloseThenReport,   // the job failed: the closing sequence, reportFailure(failure()), the end
    };
    // The start-up and, when it leaves a job to run, beforeScripts and the job's scripts. A
    // failure of the start-up leaves as an exception: it is reported with no closing sequence.
    Ending run(const QStringList& arguments, const std::function<void()>& beforeScripts = {});
    // What made the job fail (CloseThenReport).
    const QString& failure() const { return m_failure; }

    // An unexpected failure ended the run: its log line (once) and its message.
    void reportFailure(const QString& text);
    // reportFailure for the exception being handled.
    void reportCurrentException();

    // Detaches from the database before the end, as the program's end does.
    void releaseApplier();
    // The end of every run: a stop that came in is noted and logged, the run report written.
    // Returns the exit status.
    int finish();

private:
    RunState& m_state;
    RunLog& m_log;
    RunnerUi& m_frontEnd;
    QString m_programDir;
    ApplierMaker m_makeApplier;
    RunControl m_control;
    std::unique_ptr<ScriptApplier> m_applier;
    QString m_failure;
};
