#include "JobLauncher.h"

#include "ExitStatus.h"
#include "RunnerLocator.h"
#include "UserInputDropper.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <csignal>

JobLauncher::JobLauncher(QString launcherDir)
    : m_launcherDir(std::move(launcherDir))
{
}

void JobLauncher::signalRunner(int signalNumber) const
{
    if (const qint64 pid = m_runnerPid; pid > 0)
        ::kill(static_cast<pid_t>(pid), signalNumber);
}

int JobLauncher::RunAndWait(const QString& jobFile)
{
    m_lastExitStatus = static_cast<int>(ExitStatus::Incomplete);
    const QString program = RunnerLocator(m_launcherDir).locate();
    if (program.isEmpty())
        return -1;

    QProcess runner;
    runner.setProgram(program);
    runner.setArguments(m_runnerOptions + QStringList{jobFile});
    // Like a runner with a console of its own: it writes where the launcher writes and reads nothing.
    runner.setProcessChannelMode(QProcess::ForwardedChannels);
    if (m_forwardInput)
        runner.setInputChannelMode(QProcess::ForwardedInputChannel);
    else
        runner.setStandardInputFile(QProcess::nullDevice());

    QEventLoop wait;
    QObject::connect(&runner, &QProcess::finished, &wait, &QEventLoop::quit);
    runner.start();
    if (!runner.waitForStarted(-1))
        return -1;

    m_running = true;
    m_runnerPid = runner.processId();
    {
        // Input made during the run is consumed and dropped, not held back until the run ends:
        // afterwards only what the operator does then counts.
        const UserInputDropper dropper;
        if (runner.state() != QProcess::NotRunning)
            wait.exec();
        // The loop also ends when the application quits; the runner is never killed by the launcher.
        if (runner.state() != QProcess::NotRunning)
            runner.waitForFinished(-1);
        // What arrived before the end and is still queued belongs to the run.
        QCoreApplication::processEvents();
    }
    m_running = false;
    m_runnerPid = 0;
    if (runner.exitStatus() == QProcess::NormalExit)
        m_lastExitStatus = runner.exitCode();
    return 0;
}
