#include "RunSequence.h"

#include "RunLock.h"
#include "RunLog.h"
#include "RunState.h"
#include "RunnerUi.h"

#include <QDateTime>

#include <exception>

RunSequence::RunSequence(RunState& state, RunLog& log, RunnerUi& frontEnd, QString programDir,
                         ApplierMaker makeApplier)
    : m_state(state)
    , m_log(log)
    , m_frontEnd(frontEnd)
    , m_programDir(std::move(programDir))
    , m_makeApplier(std::move(makeApplier))
    , m_control(state, log, frontEnd, m_programDir)
{
    m_control.armLastResort();
}

RunSequence::~RunSequence()
{
    RunControl::disarmLastResort();
    // The applier may still hold a connection when the program ends by termination.
    releaseApplier();
}

void RunSequence::prepare()
{
    // Where the kit folder cannot be written, the run's files go where its lock goes.
    m_state.Files->prepare(m_programDir, QDateTime::currentDateTime(), RunLock::userFolderFor(m_programDir));
    m_state.LogFileName = m_state.Files->firstLogPath();
    if (m_makeApplier)
        m_applier = m_makeApplier(m_state, m_log, m_frontEnd);
    m_control.setApplier(m_applier.get());
}

RunSequence::Ending RunSequence::run(const QStringList& arguments, const std::function<void()>& beforeScripts)
{
    switch (m_control.startUp(arguments)) {
    case RunControl::StartUp::Terminate:
        return Ending::Terminate;
    case RunControl::StartUp::Close:
        return Ending::Close;
    case RunControl::StartUp::RunJob:
        break;
    }
    if (beforeScripts)
        beforeScripts();
    try {
        m_control.runJob();
    } catch (...) {
        // Logged by the job; the message waits until the closing sequence has run.
        m_failure = RunControl::exceptionText(std::current_exception());
        return Ending::CloseThenReport;
    }
    return Ending::Close;
}

void RunSequence::reportFailure(const QString& text)
{
    m_control.noteFailure(text);
    m_frontEnd.showErrorBox(text);
}

void RunSequence::reportCurrentException()
{
    reportFailure(RunControl::exceptionText(std::current_exception()));
}

void RunSequence::releaseApplier()
{
    m_control.setApplier(nullptr);
    m_applier.reset();
}

int RunSequence::finish()
{
    if (m_state.stop().requested()) {
        m_state.Outcome.note(ExitStatus::Stopped);
        m_control.logStopped();   // a stop during the closing message, for instance
    }
    if (!m_control.writeReport()) {
        // No report is a sign a program reads; the terminal or the window says it too.
        m_state.Outcome.note(ExitStatus::Incomplete);
        m_frontEnd.appendLogView(QStringLiteral("Rapport d'exécution impossible à écrire : ")
                                 + RunReport::fileNameFor(m_state.LogFileName));
    }
    return m_state.Outcome.exitCode();
}
