#include "TForm1.h"

#include "EventLoopWait.h"
#include "ProgressWindow.h"
#include "ShowTimedMessage.h"
#include "StopSignals.h"
#include "TSplashWindow.h"
#include "WindowSkin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

constexpr int kClientWidth = 540;
constexpr int kClientHeight = 210;
constexpr int kRiseOnConnection = 80;
// How long an error box of a silent job waits before it closes itself (docs/operator.md).
constexpr int kUnattendedBoxSeconds = 10;

} // namespace

TForm1::TForm1(RunnerStart start, QWidget* parent)
    : QWidget(parent)
    , m_log(m_state, this)
    , m_start(std::move(start))
    , m_run(m_state, m_log, *this, m_start.programDir, m_start.makeApplier)
{
    m_state.Stop = StopSignals::sharedToken();
    buildComponents();
    StopSignals::setNotification(this, [this] { onStopSignal(); });
    FormCreate();
}

TForm1::~TForm1()
{
    StopSignals::setNotification(nullptr, {});
}

void TForm1::buildComponents()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Execution de scripts R40"));
    setAttribute(Qt::WA_StyledBackground, true);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(148, 177, 192));
    setPalette(pal);
    resize(kClientWidth, kClientHeight);

    Edit1 = new QLineEdit(QStringLiteral("Initialisation"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(24, 26, 489, 21);

    bExec = new QPushButton(QStringLiteral("Executer"), this);
    bExec->setObjectName(QStringLiteral("bExec"));
    bExec->setGeometry(438, 118, 75, 25);
    bExec->setVisible(false);
    connect(bExec, &QPushButton::clicked, this, &TForm1::bExecClick);

    bQuit = new QPushButton(QStringLiteral("Quitter"), this);
    bQuit->setObjectName(QStringLiteral("bQuit"));
    bQuit->setGeometry(438, 159, 75, 25);
    connect(bQuit, &QPushButton::clicked, this, &TForm1::bQuitClick);

    Label1 = new QLabel(QStringLiteral("Script :"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(24, 10);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(int(RunSequence::kStartUpPauseMs));
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(24, 63, 393, 127);
    // Long lines wrap: the result line and the connection string are read whole.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(QStringLiteral("Lucida Console"));
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setFixedPitch(true);
    memoFont.setPixelSize(12);
    Memo1->setFont(memoFont);
    QPalette memoPalette = Memo1->palette();
    memoPalette.setColor(QPalette::Text, QColor(0, 0, 128));
    memoPalette.setColor(QPalette::Base, QColor(212, 208, 200));
    Memo1->setPalette(memoPalette);

    JvProgressDialog1 = new ProgressWindow(this);
    JvProgressDialog1->setObjectName(QStringLiteral("JvProgressDialog1"));
    connect(JvProgressDialog1, &ProgressWindow::canceled, this, &TForm1::JvProgressDialog1Cancel);

    WindowSkin::skinForm(this);
    Label1->ensurePolished();   // sized in the skin's font
    Label1->adjustSize();

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Anchors: Edit1 left/top/right, the buttons top/right, Memo1 on all four sides.
    const int dw = width() - kClientWidth;
    const int dh = height() - kClientHeight;
    Edit1->setGeometry(24, 26, 489 + dw, 21);
    bExec->move(438 + dw, 118);
    bQuit->move(438 + dw, 159);
    Memo1->setGeometry(24, 63, 393 + dw, 127 + dh);
}

void TForm1::FormCreate()
{
    m_state.ContextActivated = false;
    m_state.CentreId = 1000;
    m_state.DebugMode = false;
    m_state.CancelRequested = false;
    m_state.ScriptFiles.clear();
    m_state.ScriptCaptions.clear();
    m_run.prepare();
    m_run.control().setApplyScript([this](const QString&) { bExecClick(); });
    Timer1->start();
}

void TForm1::Timer1Timer()
{
    Timer1->stop();
    if (m_phase != Phase::Created)
        return;
    m_phase = Phase::StartUp;

    // Nothing may leave an event handler towards the message loop: an unexpected failure ends
    // the run here, after the closing sequence, with its text in a message box.
    try {
        const RunSequence::Ending ending = m_run.run(m_start.arguments, [this] {
            bExec->setEnabled(false);
            bQuit->setEnabled(false);
            processEvents();
            m_phase = Phase::Batch;
        });
        switch (ending) {
        case RunSequence::Ending::Terminate:
            terminateApplication();
            return;
        case RunSequence::Ending::Close:
            bQuitClick();
            return;
        case RunSequence::Ending::CloseThenReport:
            // The box with the reason waits until the closing sequence has run.
            m_holdTermination = true;
            bQuitClick();
            reportException(m_run.failure());
            return;
        }
    } catch (...) {
        reportException(RunControl::exceptionText(std::current_exception()));
    }
}

void TForm1::bExecClick()
{
    ScriptApplier* applier = m_run.applier();
    if (!applier || m_phase != Phase::Batch)
        return;
    struct Reenable {
        QPushButton* button;
        ~Reenable() { button->setEnabled(true); }
    } reenable{bExec};
    bExec->setEnabled(false);
    applier->applyScript(Edit1->text());
}

void TForm1::JvProgressDialog1Cancel()
{
    m_state.CancelRequested = true;
}

void TForm1::bQuitClick()
{
    if (m_phase == Phase::Closing || m_phase == Phase::Ended)
        return;
    m_closeRequestedByRun = true;
    close();
    if (!m_holdTermination)
        terminateApplication();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    switch (m_phase) {
    case Phase::Closing:
        event->ignore();   // the closing sequence is already running
        return;
    case Phase::Ended:
        event->accept();
        return;
    case Phase::StartUp:
    case Phase::Batch:
        if (!m_closeRequestedByRun) {
            // The operator closes the window during the run: cancel it; the batch ends after
            // the running script and then closes the window itself.
            m_state.CancelRequested = true;
            JvProgressDialog1->hide();
            event->ignore();
            return;
        }
        break;
    case Phase::Created:
        Timer1->stop();   // no start-up after the window has gone
        break;
    }

    m_phase = Phase::Closing;
    FormClose();
    m_phase = Phase::Ended;
    event->accept();
    // The main window has gone: the program ends (after the failure report, if one is due).
    if (!m_holdTermination)
        terminateApplication();
}

void TForm1::FormClose()
{
    m_run.control().closeSequence(true);
}

void TForm1::terminateApplication()
{
    m_phase = Phase::Ended;
    m_run.finish();
    if (m_start.endMessageLoop)
        m_start.endMessageLoop();
    else
        QCoreApplication::exit(exitStatus());
}

void TForm1::reportException(const QString& text)
{
    m_run.reportFailure(text);
    m_holdTermination = false;
    terminateApplication();
}

void TForm1::onStopSignal()
{
    m_state.Outcome.note(ExitStatus::Stopped);
    emit stopRequested();
    // Message boxes and timed messages end at once.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
    if (m_phase == Phase::Created) {
        // Not started yet: nothing to undo, no job read.
        Timer1->stop();
        terminateApplication();
    }
}

// --- RunnerUi -------------------------------------------------------------------------------

void TForm1::appendLogView(const QString& line)
{
    Memo1->appendPlainText(line);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TForm1::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TForm1::waitPumping(uint32_t milliseconds)
{
    waitOnEventLoop(m_state.stop(), milliseconds, this, &TForm1::stopRequested);
}

int TForm1::showTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds)
{
    if (StopSignals::requested())
        return ModalResult::Cancel;
    if (m_start.timedMessage)
        return m_start.timedMessage(text, kind, buttons, seconds);
    // Beside the window, not over it: its last lines are the run's result.
    return ShowTimedMessage(text, kind, buttons, seconds, isVisible() ? frameGeometry() : QRect());
}

void TForm1::showErrorBox(const QString& text)
{
    if (StopSignals::requested())
        return;
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    // A silent job runs unattended (a deployment tool, a scheduled task): nobody would click, so
    // its box closes itself and the run goes on to its end and its status.
    if (m_state.SilentMode)
        QTimer::singleShot(kUnattendedBoxSeconds * 1000, &box, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
}

void TForm1::showSplash(const QString& text)
{
    SplashWindow = std::make_unique<TSplashWindow>();
    WindowSkin::skinForm(SplashWindow.get());
    SplashWindow->setText(text);
    SplashWindow->showCentred();
}

void TForm1::setSplashText(const QString& text)
{
    if (SplashWindow)
        SplashWindow->setText(text);
}

void TForm1::hideSplash()
{
    SplashWindow.reset();
}

void TForm1::connectionOpened()
{
    move(x(), y() - kRiseOnConnection);
}

void TForm1::keepAlive(double scriptDoneFraction)
{
    if (m_phase == Phase::Batch && !m_state.SilentMode && JvProgressDialog1->isVisible())
        JvProgressDialog1->setPartialPosition(double(m_run.control().currentScript()) + scriptDoneFraction);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::showScriptPath(const QString& path)
{
    Edit1->setText(path);
    repaint();
}

void TForm1::beginProgress(const QString& caption, const QString& text, int maximum)
{
    JvProgressDialog1->setCaption(caption);
    JvProgressDialog1->setText(text);
    JvProgressDialog1->setMaximum(maximum);
    JvProgressDialog1->setPosition(0);
    JvProgressDialog1->showCentred();
}

void TForm1::setProgressText(const QString& text)
{
    JvProgressDialog1->setText(text);
}

void TForm1::setProgressPosition(int position)
{
    JvProgressDialog1->setPosition(position);
}

void TForm1::endProgress()
{
    JvProgressDialog1->hide();
}

void TForm1::terminateProcess(int exitCode)
{
    // Ends at once, as the platform's process exit does: no closing sequence, no destructors.
    m_run.control().writeReport(exitCode);
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
