#include "TerminalFrontEnd.h"

#include "EventLoopWait.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kStartUpDelayMs = 500;      // as the window's start-up timer
constexpr qint64 kProgressIntervalMs = 1000;

bool isYesNoQuestion(uint16_t buttons)
{
    return (buttons & (MsgDlgBtn::Yes | MsgDlgBtn::No)) == (MsgDlgBtn::Yes | MsgDlgBtn::No);
}

} // namespace

TerminalFrontEnd::TerminalFrontEnd(QStringList arguments, QString programDir, ApplierMaker makeApplier)
    : m_log(m_state, this)
    , m_arguments(std::move(arguments))
    , m_programDir(std::move(programDir))
    , m_makeApplier(std::move(makeApplier))
    , m_control(m_state, m_log, *this, m_programDir)
    , m_question(m_console)
{
    m_state.Stop = StopSignals::sharedToken();
    connect(this, &TerminalFrontEnd::stopRequested, &m_question, &TerminalQuestion::abandon);
    StopSignals::setNotification(this, [this] { onStopSignal(); });
    m_control.armLastResort();
}

TerminalFrontEnd::~TerminalFrontEnd()
{
    StopSignals::setNotification(nullptr, {});
    RunControl::disarmLastResort();
    m_applier.reset();
}

int TerminalFrontEnd::run()
{
    m_state.LogFileName = RunLog::makeFileName(m_programDir, QDateTime::currentDateTime());
    if (m_makeApplier)
        m_applier = m_makeApplier(m_state, m_log, *this);
    m_control.setApplier(m_applier.get());

    waitPumping(kStartUpDelayMs);
    if (!StopSignals::requested()) {
        try {
            runFromStartUp();
        } catch (...) {
            // As the window's report of an unexpected failure, without the box's wait.
            const QString text = RunControl::exceptionText(std::current_exception());
            m_control.noteFailure(text);
            showErrorBox(text);
        }
    }
    if (StopSignals::requested()) {
        m_state.Outcome.note(ExitStatus::Stopped);
        m_control.logStopped();   // a stop during the closing message, for instance
    }
    m_console.endLine();
    m_applier.reset();   // detaches, as the program's end does
    m_control.writeReport();
    return m_state.Outcome.exitCode();
}

void TerminalFrontEnd::runFromStartUp()
{
    switch (m_control.startUp(m_arguments)) {
    case RunControl::StartUp::Terminate:
        return;
    case RunControl::StartUp::Close:
        m_control.closeSequence(false);
        return;
    case RunControl::StartUp::RunJob:
        break;
    }
    try {
        m_control.runJob();
    } catch (...) {
        m_control.closeSequence(false);
        throw;
    }
    m_control.closeSequence(false);
}

void TerminalFrontEnd::onStopSignal()
{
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
    m_control.writeReport(exitCode);
    m_console.endLine();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void TerminalFrontEnd::keepAlive(double scriptDoneFraction)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!m_progressShown || m_sinceProgressLine.elapsed() < kProgressIntervalMs)
        return;
    m_sinceProgressLine.restart();
    const int percent = static_cast<int>(std::floor(scriptDoneFraction * 100.0));
    m_console.status(QStringLiteral("%1 %2 %").arg(m_progressText).arg(percent));
}

void TerminalFrontEnd::showScriptPath(const QString& path)
{
    m_console.line(QStringLiteral("Script : ") + path);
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
