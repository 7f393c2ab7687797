#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One run of the runner program, started without a shell and waited for with the event loop
// going on. Linux: a QProcess writing where the launcher writes. Windows: CreateProcessW, in a
// console of its own unless it shares the launcher's (a launcher working from a console), on a
// wide command line (any name), and
// a wait on the process handle.
class RunnerProcess {
public:
    struct Options {
        bool forwardInput = false;    // reads the launcher's standard input, else none
        bool shareConsole = false;    // Windows: in the launcher's console rather than a new one
    };

    RunnerProcess();
    ~RunnerProcess();

    // False when the program could not be started.
    bool start(const QString& program, const QStringList& arguments, const Options& options);
    // The system's process id while it runs.
    qint64 processId() const;
    // Runs the event loop until the process ends; should the loop end first (the application
    // quits), blocks until it has ended: the runner is never killed by the launcher.
    void waitWithEvents();
    // Its exit code once it ended by itself; none when it crashed or was killed.
    std::optional<int> exitCode() const;

    // Asks the process to stop (Linux: sends the signal; Windows: nothing, the console's own
    // Ctrl-C reaches every program of a shared console). Any thread.
    static void askToStop(qint64 processId, int signalNumber);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
