#include "StopSignals.h"
#include "StopSignalsDelivery.h"

#include <chrono>
#include <csignal>
#include <optional>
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
        using Clock = std::chrono::steady_clock;
        std::optional<Clock::time_point> deadline;
        for (;;) {
            int signalNumber = 0;
            if (!deadline) {
                if (sigwait(&set, &signalNumber) != 0)
                    continue;
            } else {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now());
                if (left.count() <= 0)
                    StopSignalsDelivery::endAsLastResort();
                timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                                 static_cast<long>(left.count() % 1000000000)};
                signalNumber = sigtimedwait(&set, nullptr, &timeout);
                if (signalNumber <= 0)
                    continue;   // timed out (checked above) or interrupted
            }
            StopSignalsDelivery::deliver(signalNumber);
            const int grace = StopSignalsDelivery::graceMs();
            if (!deadline && grace >= 0)
                deadline = Clock::now() + std::chrono::milliseconds(grace);
        }
    }).detach();
}

void StopSignals::unblockInThisThread()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

QString StopSignals::requestName()
{
    switch (signalNumber()) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signalNumber());
    }
}
