#include "StopSignals.h"
#include "StopSignalsDelivery.h"

#include <csignal>
#include <thread>

#include <pthread.h>

namespace {

sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void StopSignals::install()
{
    // A reader of the output that goes away (a closed pipe) does not end the run: the writes
    // to it fail quietly, and the log file keeps every line.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signalNumber = 0;
            if (sigwait(&set, &signalNumber) == 0)
                StopSignalsDelivery::deliver(signalNumber);
        }
    }).detach();
}

void StopSignals::unblockInThisThread()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

QString StopSignals::signalName(int signalNumber)
{
    switch (signalNumber) {
    case 0: return QStringLiteral("sans signal");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signalNumber);
    }
}
