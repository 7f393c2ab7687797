/*
 * Runs a program as a child through one QProcess, whose state the methods share. The order is
 * start, then waitWithEvents, then exitCode once the child has ended.
 */
#include "RunnerProcess.h"

#include <QEventLoop>
#include <QProcess>

#include <csignal>

struct RunnerProcess::Impl {
    QProcess process;
};

RunnerProcess::RunnerProcess() : d(std::make_unique<Impl>()) {}
RunnerProcess::~RunnerProcess() = default;

bool RunnerProcess::start(const QString& program, const QStringList& arguments, const Options& options)
{
    QProcess& runner = d->process;
    runner.setProgram(program);
    runner.setArguments(arguments);
    // Like a runner with a console of its own: it writes where the launcher writes and reads nothing.
    runner.setProcessChannelMode(QProcess::ForwardedChannels);
    if (options.forwardInput)
        runner.setInputChannelMode(QProcess::ForwardedInputChannel);
    else
        runner.setStandardInputFile(QProcess::nullDevice());
    runner.start();
    // -1 sets no time limit: the call returns once the child runs or its start has failed.
    return runner.waitForStarted(-1);
}

qint64 RunnerProcess::processId() const
{
    return d->process.processId();
}

void RunnerProcess::waitWithEvents()
{
    QProcess& runner = d->process;
    QEventLoop wait;
    QObject::connect(&runner, &QProcess::finished, &wait, &QEventLoop::quit);
    // With a child already ended, finished would not come again and the loop would never quit.
    if (runner.state() != QProcess::NotRunning)
        wait.exec();
    // The loop can also end because the application quits; the child is then waited for without
    // events.
    if (runner.state() != QProcess::NotRunning)
        runner.waitForFinished(-1);
}

std::optional<int> RunnerProcess::exitCode() const
{
    if (d->process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return d->process.exitCode();
}

void RunnerProcess::askToStop(qint64 processId, int signalNumber)
{
    // Zero or a negative number would make kill() signal whole groups of processes.
    if (processId > 0)
        ::kill(static_cast<pid_t>(processId), signalNumber);
}
