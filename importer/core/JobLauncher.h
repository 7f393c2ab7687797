#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// Starts the runner with one job file and waits until it has ended.
class JobLauncher {
public:
    explicit JobLauncher(QString launcherDir);

    // Starts the runner found by RunnerLocator with jobFile as its only argument, in the launcher's
    // current directory and environment, without a shell. Returns -1 when it cannot be started,
    // 0 once it has ended; its exit code is not read. While it works, timers, posted events and
    // painting go on; user input is dropped, never delivered later.
    int RunAndWait(const QString& jobFile);

    // True while RunAndWait waits for a runner (the window refuses to close meanwhile).
    bool isRunning() const { return m_running; }

    // Options put before the job file (for a runner without a window: "--no-window").
    void setRunnerOptions(const QStringList& options) { m_runnerOptions = options; }
    // The runner reads the launcher's standard input (to answer its question on a terminal)
    // instead of none.
    void setForwardInput(bool forward) { m_forwardInput = forward; }
    // The exit status of the last runner; 2 (could not complete) when it could not be started
    // or did not end by itself.
    int lastExitStatus() const { return m_lastExitStatus; }
    // How the last runner ended.
    enum class Ending {
        Exited,       // by itself, with lastExitStatus()
        DidNotEnd,    // crashed or was killed by a signal: no status of its own
        NotStarted,   // it could not be found or started
    };
    Ending lastEnding() const { return m_lastEnding; }
    // The system's process id of the last runner started (0: none).
    qint64 lastRunnerPid() const { return m_lastRunnerPid; }
    // Sends the signal to the runner that works, if one does; any thread.
    void signalRunner(int signalNumber) const;

private:
    QString m_launcherDir;
    QStringList m_runnerOptions;
    bool m_forwardInput = false;
    bool m_running = false;
    int m_lastExitStatus = 0;
    Ending m_lastEnding = Ending::NotStarted;
    qint64 m_lastRunnerPid = 0;
    std::atomic<qint64> m_runnerPid{0};
};
