#pragma once

#include <QString>

struct RunState;
class RunLog;
class RunnerUi;

// LoadJob and ResolvePath: turns the runner's command-line argument (a job file or a single
// script) into the script list, the run flags, the centre number and the job's server overrides.
class JobLoader {
public:
    enum class Result {
        Loaded,   // the lists are filled (possibly empty: the caller reports a run without scripts)
        Refused,  // server-only job on another machine: silent mode is on, nothing may run;
                  // the caller closes the main window
    };

    // programDir: the folder of the running program, ending with a separator.
    JobLoader(RunState& state, RunLog& log, RunnerUi& ui, const QString& programDir);

    // argument: the first command-line argument, unchanged; argumentCount: how many the
    // program got (for the message when the argument names no file).
    Result loadJob(const QString& argument, int argumentCount);

    // The file beside the program first, then the name itself (absolute, or relative to the
    // current directory); empty when neither is an existing file. Folders never count.
    QString resolvePath(const QString& name) const;


private:
    void readJobFile(const QString& path);
    void addScript(const QString& key, const QString& value);

    RunState& m_state;
    RunLog& m_log;
    RunnerUi& m_ui;
    QString m_programDir;
};
