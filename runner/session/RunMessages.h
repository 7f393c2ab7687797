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

// How the run talks to the operator and waits: the messages it shows, the waits that keep the
// front end alive, and the end of the process when the operator declines to go on.
class RunMessages {
public:
    virtual ~RunMessages() = default;

    // Lets pending events run once (repaint, timers, the progress window's Cancel).
    virtual void processEvents() = 0;
    // Waits the given time while dispatching events; returns early when the application is
    // quitting or a stop signal came in.
    virtual void waitPumping(uint32_t milliseconds) = 0;
    // Message that closes itself; returns the modal result, 2 on time-out.
    virtual int showTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds) = 0;
    // Error message with a single OK button; the window waits for the operator.
    virtual void showErrorBox(const QString& text) = 0;
    // Ends the process at once with the exit code, without the closing sequence.
    virtual void terminateProcess(int exitCode) = 0;
};
