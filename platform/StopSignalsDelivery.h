#pragma once

// What each system's watcher of stop requests calls (StopSignals' own use only).
namespace StopSignalsDelivery {

// Records the request (the first one's number stays; the first also arms the last resort's
// deadline), posts the notification, then runs the interrupter; on the watcher's thread.
void deliver(int signalNumber);
// The grace time of the last resort in milliseconds, -1 when none is set.
int graceMs();
// Runs the last resort and ends the process at once with its exit code.
[[noreturn]] void endAsLastResort();

} // namespace StopSignalsDelivery
