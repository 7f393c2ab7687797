#pragma once

#include <QString>

#include <optional>

class IniFile;
struct RunState;
class RunLog;
class RunMessages;

// What a job file holds that the run passes over without a word, for those who check a kit
// before it ships. The run itself listens to none of it.
class JobFileListener {
public:
    virtual ~JobFileListener() = default;
    // The job file could not be read: every key takes its default, the job has no scripts.
    virtual void jobFileUnreadable() = 0;
    // A key of "configuration" that the runner does not know (a mistyped one, for instance).
    virtual void unknownKey(const QString& key) = 0;
    // A value that should be an integer and is not: the key takes its default.
    virtual void notAnInteger(const QString& key, const QString& value) = 0;
    // Each "scripts" line in run order (index: 0-based line of the section), with the path
    // the file was found at, empty when it was not found.
    virtual void scriptLine(int index, const QString& key, const QString& value, const QString& resolved) = 0;
};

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
    JobLoader(RunState& state, RunLog& log, RunMessages& messages, const QString& programDir);

    // argument: the first command-line argument, unchanged; argumentCount: how many the
    // program got (for the message when the argument names no file).
    Result loadJob(const QString& argument, int argumentCount);

    // The file beside the program first, then the name itself (absolute, or relative to the
    // current directory); empty when neither is an existing file. Folders never count.
    QString resolvePath(const QString& name) const;

    // Told what the job file holds beyond what the run uses; nobody by default.
    void setListener(JobFileListener* listener) { m_listener = listener; }

private:
    void readJobFile(const QString& path);
    void addScript(int index, const QString& key, const QString& value);
    std::optional<int> readInteger(const IniFile& ini, const QString& key) const;

    RunState& m_state;
    RunLog& m_log;
    RunMessages& m_messages;
    QString m_programDir;
    JobFileListener* m_listener = nullptr;
};
