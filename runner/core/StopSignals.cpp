#include "StopSignals.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

std::atomic<int> g_signal{0};

struct Handlers {
    std::mutex mutex;
    // Held while the interrupter runs, which may block (the client library's cancel call waits
    // on the library's own lock): the last resort never waits on it.
    std::mutex interrupting;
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

void notify()
{
    Handlers& h = handlers();
    std::lock_guard lock(h.mutex);
    if (h.receiver && h.notification)
        QMetaObject::invokeMethod(h.receiver.data(), h.notification, Qt::QueuedConnection);
}

void interrupt()
{
    Handlers& h = handlers();
    std::lock_guard lock(h.interrupting);
    if (h.interrupter)
        h.interrupter();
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
        for (;;) {
            int signalNumber = 0;
            if (sigwait(&set, &signalNumber) != 0)
                continue;
            int none = 0;
            if (g_signal.compare_exchange_strong(none, signalNumber)) {
                // The deadline runs on a thread of its own, armed before anything that can block
                // here: whatever the interrupter waits on, the process ends in time.
                const int grace = graceMs();
                if (grace >= 0) {
                    std::thread([grace] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(grace));
                        endAsLastResort();
                    }).detach();
                }
            }
            notify();
            interrupt();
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
    std::lock_guard lock(h.interrupting);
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
