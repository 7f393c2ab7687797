#pragma once

#include "StopToken.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

// Windows: Ctrl-C, Ctrl-Break and the console's closing (or the session's end) ask the run to
// stop, taken by a console control handler; each is recorded as SIGINT, SIGBREAK and SIGTERM.
// Linux: SIGTERM, SIGINT and SIGHUP ask the run to stop. They are blocked in every thread of the
// process and taken by a watcher thread of their own with sigwait(): the database client
// library installs handlers of its own for SIGINT and SIGTERM when it first connects, which
// would swallow them, but a signal that is blocked everywhere never reaches a handler. The
// watcher wakes the main thread through its event loop and runs the interrupter (it cancels the
// statement the main thread waits on); should the process still be there a grace time after the
// first signal, a deadline armed before either runs the last resort and ends the process.
class StopSignals {
public:
    // Blocks the stop signals, ignores SIGPIPE and starts the watcher. Call first in main(),
    // before any other thread exists, so that every thread inherits the mask. Once per process.
    static void install();

    // The process's stop token: asked by each stop signal, on the watcher thread, whose
    // interrupter runs there. The front ends hand it down to the run.
    static StopToken& token();
    // The same, for a holder that shares its tokens (the token itself is never destroyed).
    static std::shared_ptr<StopToken> sharedToken() { return {std::shared_ptr<StopToken>{}, &token()}; }
    // True once a stop signal came in; any thread.
    static bool requested();
    // The signal that came first (0 when none).
    static int signalNumber();
    // Its name for the log ("SIGTERM", "Ctrl-C"...).
    static QString requestName();
    // The name of a signal for the log; "sans signal" for 0 (a stop asked without one).
    static QString signalName(int signalNumber);
    // Run on the receiver's thread, through its event loop, for each signal.
    static void setNotification(QObject* receiver, std::function<void()> notification);

    // Run on the watcher thread when the process has not ended graceMs after the first signal
    // (the main thread is stuck in a call that cannot be cancelled, a connection attempt to a
    // server that does not answer for instance); the process then ends at once with exitCode.
    // The server rolls back what the dropped connection left open.
    static void setLastResort(std::function<void()> lastResort, int graceMs, int exitCode);

    // Unblocks the signals in the calling thread, for a program started from it, which would
    // otherwise inherit the mask.
    static void unblockInThisThread();
};
