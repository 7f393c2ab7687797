#include "StopSignals.h"
#include "StopSignalsDelivery.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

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

} // namespace

void StopSignalsDelivery::deliver(int signalNumber)
{
    int none = 0;
    if (g_signal.compare_exchange_strong(none, signalNumber)) {
        // The deadline runs on a thread of its own, armed before anything that can block here:
        // whatever the interrupter waits on, the process ends in time.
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

void StopSignalsDelivery::endAsLastResort()
{
    Handlers& h = handlers();
    std::lock_guard lock(h.mutex);
    if (h.lastResort)
        h.lastResort();
    std::fflush(nullptr);
    std::_Exit(h.exitCode);
}

int StopSignalsDelivery::graceMs()
{
    Handlers& h = handlers();
    std::lock_guard lock(h.mutex);
    return h.lastResort ? h.graceMs : -1;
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
