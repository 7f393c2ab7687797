#include "StopSignals.h"
#include "StopSignalsDelivery.h"

#include <windows.h>

#include <csignal>

namespace {

int numberFor(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGBREAK;
    default: return SIGTERM;   // the console closes, the user logs off, the system shuts down
    }
}

// The system runs the handler on a thread of its own for each event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    StopSignalsDelivery::deliver(numberFor(event));
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // For the other events the system ends the process as soon as the handler returns: it waits
    // here while the run ends its own way (the last resort, or the system's own time limit).
    Sleep(INFINITE);
    return TRUE;
}

} // namespace

void StopSignals::install()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void StopSignals::unblockInThisThread()
{
    // Console events are not inherited as a mask: nothing to undo for a program started here.
}

QString StopSignals::signalName(int signalNumber)
{
    switch (signalNumber) {
    case 0: return QStringLiteral("sans signal");
    case SIGINT: return QStringLiteral("Ctrl-C");
    case SIGBREAK: return QStringLiteral("Ctrl-Break");
    case SIGTERM: return QStringLiteral("fermeture de la console");
    default: return QStringLiteral("signal %1").arg(signalNumber);
    }
}
