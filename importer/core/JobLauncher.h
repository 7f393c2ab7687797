#pragma once

#include <QString>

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

private:
    QString m_launcherDir;
    bool m_running = false;
};
