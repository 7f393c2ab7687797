#pragma once

#include "RunLog.h"
#include "RunSequence.h"
#include "RunState.h"
#include "RunnerUi.h"
#include "ScriptApplier.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class ProgressWindow;
class TSplashWindow;

// What the main window needs from its process.
struct RunnerStart {
    QStringList arguments;     // command-line arguments, program name excluded
    QString programDir;        // folder of the running program, ending with a separator
    ApplierMaker makeApplier;
    // Ends the message loop; QCoreApplication::exit(exitStatus()) when empty.
    std::function<void()> endMessageLoop;
    // Shows the window's timed messages; ShowTimedMessage when empty.
    std::function<int(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds)> timedMessage = nullptr;
};

// The runner's main window: shows the script being run and the log view, starts the run
// 500 ms after it is created, runs the batch and ends the program. Implements the interface
// through which the core reaches the window.
//
// Closing the window by its close box while the start-up or the batch is under way does not
// close it: it cancels the run as the progress window's Cancel does; the script that is
// running ends, then the batch closes the window with the usual closing sequence. Before the
// start-up timer has fired, closing (close box or "Quitter") stops the timer and runs the
// closing sequence: no job is read.
//
// A stop signal (StopSignals) ends the run within seconds wherever it is: the statement that
// waits on the server is cancelled, waits and message boxes end, the batch leaves its loop,
// the closing sequence rolls back what is open and shows no message; no menu program.
class TForm1 : public QWidget, public RunnerUi {
    Q_OBJECT
public:
    explicit TForm1(RunnerStart start, QWidget* parent = nullptr);
    ~TForm1() override;

    RunState& state() { return m_state; }
    RunLog& log() { return m_log; }
    // The exit status the run has earned (ExitStatus), final once the message loop has ended.
    int exitStatus() const { return m_state.Outcome.exitCode(); }

    // RunnerUi
    void appendLogView(const QString& line) override;
    void processEvents() override;
    void waitPumping(uint32_t milliseconds) override;
    int showTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds) override;
    void showErrorBox(const QString& text) override;
    void showSplash(const QString& text) override;
    void setSplashText(const QString& text) override;
    void hideSplash() override;
    // The window rises by 80 pixels at each new connection.
    void connectionOpened() override;
    void terminateProcess(int exitCode) override;
    // Repaints while statements run; user input waits for the next WaitPumping.
    void keepAlive(double scriptDoneFraction) override;
    void showScriptPath(const QString& path) override;
    void beginProgress(const QString& caption, const QString& text, int maximum) override;
    void setProgressText(const QString& text) override;
    void setProgressPosition(int position) override;
    void endProgress() override;

    // Run phases, as the close handling sees them.
    enum class Phase { Created, StartUp, Batch, Closing, Ended };
    Phase phase() const { return m_phase; }

public slots:
    void bQuitClick();
    void bExecClick();
    void Timer1Timer();
    void JvProgressDialog1Cancel();

signals:
    // A stop signal came in: waits end at once.
    void stopRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void buildComponents();
    // Ends the message loop without the closing sequence.
    void terminateApplication();
    void reportException(const QString& text);
    void onStopSignal();

    RunState m_state;
    RunLog m_log;
    RunnerStart m_start;
    RunSequence m_run;
    Phase m_phase = Phase::Created;
    bool m_closeRequestedByRun = false;   // the run itself closes the window (bQuitClick)
    bool m_holdTermination = false;       // an exception report still has to be shown

public:
    // Components, named as the operator's support documents name them.
    QLineEdit* Edit1 = nullptr;
    QPushButton* bExec = nullptr;
    QPushButton* bQuit = nullptr;
    QLabel* Label1 = nullptr;
    QTimer* Timer1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    ProgressWindow* JvProgressDialog1 = nullptr;
    std::unique_ptr<TSplashWindow> SplashWindow;
};
