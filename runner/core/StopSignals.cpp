#include "StopSignals.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <csignal>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

std::atomic<int> g_signal{0};

struct Handlers {
    std::mutex mutex;
    std::function<void()> interrupter;
    QPointer<QObject> receiver;
    std::function<void()> notification;
    std::function<void()> lastResort;
    int graceMs = 0;
    int exitCode = 1;
};

Handlers& handlers()
{
    // Never destroyed: the watcher thread may still look at it while the process ends.
    static Handlers* instance = new Handlers;
    return *instance;
}

sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

void deliver(int signalNumber)
{
    int none = 0;
    g_signal.compare_exchange_strong(none, signalNumber);
    Handlers& h = handlers();
    std::lock_guard lock(h.mutex);
    if (h.interrupter)
        h.interrupter();
    if (h.receiver && h.notification)
        QMetaObject::invokeMethod(h.receiver.data(), h.notification, Qt::QueuedConnection);
}

void endAsLastResort()
{
    Handlers& h = handlers();
    std::lock_guard lock(h.mutex);
    if (h.lastResort)
        h.lastResort();
    std::fflush(nullptr);
    std::_Exit(h.exitCode);
}

int graceMs()
{
    Handlers& h = handlers();
    std::lock_guard lock(h.mutex);
    return h.lastResort ? h.graceMs : -1;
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
                    endAsLastResort();
                timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                                 static_cast<long>(left.count() % 1000000000)};
                signalNumber = sigtimedwait(&set, nullptr, &timeout);
                if (signalNumber <= 0)
                    continue;   // timed out (checked above) or interrupted
            }
            deliver(signalNumber);
            const int grace = graceMs();
            if (!deadline && grace >= 0)
                deadline = Clock::now() + std::chrono::milliseconds(grace);
        }
    }).detach();
}

bool StopSignals::requested()
{
    return g_signal.load() != 0;
}

int StopSignals::signalNumber()
{
    return g_signal.load();
}

void StopSignals::setInterrupter(std::function<void()> interrupter)
{
    Handlers& h = handlers();
    std::lock_guard lock(h.mutex);
    h.interrupter = std::move(interrupter);
}

void StopSignals::setNotification(QObject* receiver, std::function<void()> notification)
{
    Handlers& h = handlers();
    std::lock_guard lock(h.mutex);
    h.receiver = receiver;
    h.notification = std::move(notification);
}

void StopSignals::setLastResort(std::function<void()> lastResort, int graceMs, int exitCode)
{
    Handlers& h = handlers();
    std::lock_guard lock(h.mutex);
    h.lastResort = std::move(lastResort);
    h.graceMs = graceMs;
    h.exitCode = exitCode;
}

void StopSignals::unblockInThisThread()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
