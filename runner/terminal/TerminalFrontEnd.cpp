/*
 * Drives one whole run on the terminal and returns its exit status. run() prepares, pauses and
 * hands over to m_run, which shows its progress through the RunnerUi methods; these print on
 * m_console, the console m_question also uses. A stop signal comes in through onStopSignal(),
 * which records the outcome and then emits stopRequested() to end a wait or an open question.
 */
#include "TerminalFrontEnd.h"

#include "EventLoopWait.h"
#include "StopSignals.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr qint64 kProgressIntervalMs = 1000;

bool isYesNoQuestion(uint16_t buttons)
{
    // Both bits must be set: Yes without No is shown as a plain message.
    return (buttons & (MsgDlgBtn::Yes | MsgDlgBtn::No)) == (MsgDlgBtn::Yes | MsgDlgBtn::No);
}

} // namespace

// Members are passed to one another here, so their order in the class matters: m_state before
// m_log, both before m_run, and m_console before m_question.
TerminalFrontEnd::TerminalFrontEnd(QStringList arguments, QString programDir, ApplierMaker makeApplier)
    : m_log(m_state, this)
    , m_arguments(std::move(arguments))
    , m_run(m_state, m_log, *this, std::move(programDir), std::move(makeApplier))
    , m_question(m_console)
{
    m_state.Stop = StopSignals::sharedToken();
    connect(this, &TerminalFrontEnd::stopRequested, &m_question, &TerminalQuestion::abandon);
    StopSignals::setNotification(this, [this] { onStopSignal(); });
}

TerminalFrontEnd::~TerminalFrontEnd()
{
    // The notification captured this, so it is taken away before the members go.
    StopSignals::setNotification(nullptr, {});
}

int TerminalFrontEnd::run()
{
    m_run.prepare();
    waitPumping(RunSequence::kStartUpPauseMs);
    // A stop during the pause skips the run itself, but the applier is still released and finish()
    // still gives the status.
    if (!StopSignals::requested()) {
        // As the window's report of an unexpected failure, without the box's wait.
        try {
            const RunSequence::Ending ending = m_run.run(m_arguments);
            // Terminate skips the closing sequence; CloseThenReport goes through it first and
            // reports the failure afterwards.
            if (ending != RunSequence::Ending::Terminate)
                m_run.control().closeSequence(false);   // no menu program from a terminal
            if (ending == RunSequence::Ending::CloseThenReport)
                m_run.reportFailure(m_run.failure());
        } catch (...) {
            m_run.reportCurrentException();
        }
    }
    m_run.releaseApplier();   // detaches, as the program's end does
    const int status = m_run.finish();
    m_console.endLine();
    return status;
}

void TerminalFrontEnd::onStopSignal()
{
    // Noted before the signal, so whatever wakes up finds the stop already recorded.
    m_state.Outcome.note(ExitStatus::Stopped);
    emit stopRequested();
}

// --- RunnerUi -------------------------------------------------------------------------------

void TerminalFrontEnd::appendLogView(const QString& line)
{
    m_console.line(line);
}

void TerminalFrontEnd::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TerminalFrontEnd::waitPumping(uint32_t milliseconds)
{
    waitOnEventLoop(m_state.stop(), milliseconds, this, &TerminalFrontEnd::stopRequested);
}

int TerminalFrontEnd::showTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds)
{
    (void)kind;
    if (StopSignals::requested())
        return ModalResult::Cancel;
    m_console.line(TerminalConsole::oneLine(text));
    if (isYesNoQuestion(buttons))
        return m_question.ask(seconds);
    // Nobody reads a window here: the message goes on as when its time has run out.
    return ModalResult::Cancel;
}

void TerminalFrontEnd::showErrorBox(const QString& text)
{
    if (StopSignals::requested())
        return;
    m_console.line(TerminalConsole::oneLine(text));
}

void TerminalFrontEnd::showSplash(const QString& text)
{
    m_console.line(text);
}

void TerminalFrontEnd::setSplashText(const QString& text)
{
    m_console.line(text);
}

void TerminalFrontEnd::terminateProcess(int exitCode)
{
    // Ends at once, as the window's termination does: no closing sequence, no destructors.
    m_run.control().writeReport(exitCode);
    m_console.endLine();
    // _Exit is not bound to flush the C streams, so they are flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void TerminalFrontEnd::keepAlive(double scriptDoneFraction)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // beginProgress() starts the timer, so the first percentage appears a second later at the
    // earliest.
    if (!m_progressShown || m_sinceProgressLine.elapsed() < kProgressIntervalMs)
        return;
    m_sinceProgressLine.restart();
    // Rounded down, so 100 is not shown early: 0.999 gives 99.
    const int percent = static_cast<int>(std::floor(scriptDoneFraction * 100.0));
    m_console.status(QStringLiteral("%1 %2 %").arg(m_progressText).arg(percent));
}

void TerminalFrontEnd::showScriptPath(const QString& path)
{
    m_console.line(QStringLiteral("Script : ") + path);
    // Gives the path its own second before a percentage follows.
    m_sinceProgressLine.restart();
}

void TerminalFrontEnd::beginProgress(const QString& caption, const QString& text, int maximum)
{
    (void)maximum;
    m_progressShown = true;
    m_progressText = text;
    m_console.line(caption);
    m_sinceProgressLine.start();
}

void TerminalFrontEnd::setProgressText(const QString& text)
{
    m_progressText = text;
    m_console.line(text);
}

void TerminalFrontEnd::endProgress()
{
    m_progressShown = false;
    m_console.endLine();
}
