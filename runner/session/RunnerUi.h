#pragma once

#include <QString>
#include <cstdint>

// Message dialog kinds, in the order the dialog's title table uses.
enum class MsgDlgType : uint8_t { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

// Message dialog buttons: bit n stands for button n.
namespace MsgDlgBtn {
constexpr uint16_t Yes = 1u << 0, No = 1u << 1, OK = 1u << 2, Cancel = 1u << 3, Abort = 1u << 4,
                   Retry = 1u << 5, Ignore = 1u << 6, All = 1u << 7, NoToAll = 1u << 8,
                   YesToAll = 1u << 9, Help = 1u << 10;
}

// Modal results of the message dialog.
namespace ModalResult {
constexpr int None = 0, OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7,
              All = 8, NoToAll = 9, YesToAll = 10;
}

// What the runner's core needs from its window. The core never includes a widget header;
// the main window implements this, tests implement it with a recorder.
class RunnerUi {
public:
    virtual ~RunnerUi() = default;

    // Appends a line to the window's log view.
    virtual void appendLogView(const QString& line) = 0;
    // Lets pending window events run once (repaint, timers, the progress window's Cancel).
    virtual void processEvents() = 0;
    // Waits the given time while dispatching window events; returns early when the
    // application is quitting.
    virtual void waitPumping(uint32_t milliseconds) = 0;
    // Modal message box that closes itself; returns the modal result, 2 on time-out.
    virtual int showTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds) = 0;
    // Modal error box with a single OK button; waits for the operator.
    virtual void showErrorBox(const QString& text) = 0;

    // Splash window shown while connecting.
    virtual void showSplash(const QString& text) = 0;
    virtual void setSplashText(const QString& text) = 0;
    virtual void hideSplash() = 0;

    // Moves the main window up by the given number of pixels.
    virtual void moveWindowUp(int pixels) = 0;
    // Ends the process at once with the exit code, without the closing sequence.
    virtual void terminateProcess(int exitCode) = 0;

    // Called at least every 100 ms while a script's statements run: repaint the windows
    // without handling user input, and show the share of the script done (0 to 1).
    virtual void keepAlive(double scriptDoneFraction) { (void)scriptDoneFraction; }

    // The script field: the full path of the script about to run, shown at once.
    virtual void showScriptPath(const QString& path) { (void)path; }
    // The progress window of the job (never in silent mode): shown with its caption, text
    // and number of scripts, then its text and position follow the job, then it goes.
    virtual void beginProgress(const QString& caption, const QString& text, int maximum)
    {
        (void)caption, (void)text, (void)maximum;
    }
    virtual void setProgressText(const QString& text) { (void)text; }
    virtual void setProgressPosition(int position) { (void)position; }
    virtual void endProgress() {}
};
