#include "JobLauncher.h"

#include "ExitStatus.h"
#include "RunnerLocator.h"
#include "RunnerProcess.h"
#include "UserInputDropper.h"

#include <QCoreApplication>

JobLauncher::JobLauncher(QString launcherDir)
    : m_launcherDir(std::move(launcherDir))
{
}

void JobLauncher::signalRunner(int signalNumber) const
{
    if (const qint64 pid = m_runnerPid; pid > 0)
        RunnerProcess::askToStop(pid, signalNumber);
}

int JobLauncher::RunAndWait(const QString& jobFile)
{
    m_lastExitStatus = static_cast<int>(ExitStatus::Incomplete);
    m_lastEnding = Ending::NotStarted;
    m_lastRunnerPid = 0;
    const QString program = RunnerLocator(m_launcherDir).locate();
    if (program.isEmpty())
        return -1;

    RunnerProcess runner;
    RunnerProcess::Options options;
    options.forwardInput = m_forwardInput;
    // A launcher without a window works from a console: the runner shares it.
    options.shareConsole = m_runnerOptions.contains(QStringLiteral("--no-window"));
    if (!runner.start(program, m_runnerOptions + QStringList{jobFile}, options))
        return -1;

    m_running = true;
    m_runnerPid = runner.processId();
    m_lastRunnerPid = m_runnerPid;
    {
        // Input made during the run is consumed and dropped, not held back until the run ends:
        // afterwards only what the operator does then counts.
        const UserInputDropper dropper;
        runner.waitWithEvents();
        // What arrived before the end and is still queued belongs to the run.
        QCoreApplication::processEvents();
    }
    m_running = false;
    m_runnerPid = 0;
    m_lastEnding = Ending::DidNotEnd;
    if (const std::optional<int> code = runner.exitCode()) {
        m_lastExitStatus = *code;
        m_lastEnding = Ending::Exited;
    }
    return 0;
}
