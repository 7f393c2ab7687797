#include "StopSignals.h"
#include "StopSignalsDelivery.h"

#include <QMetaObject>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

} // namespace

void StopSignalsDelivery::deliver(int signalNumber)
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
