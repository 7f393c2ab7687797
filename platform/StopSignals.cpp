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

struct Handlers {
    std::mutex mutex;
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

} // namespace

void StopSignalsDelivery::deliver(int signalNumber)
{
    StopToken& token = StopSignals::token();
    if (token.record(signalNumber)) {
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
    // The interrupter's lock is the token's own: the last resort never waits on it.
    token.interrupt();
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

StopToken& StopSignals::token()
{
    // Never destroyed: the watcher thread may still use it while the process ends.
    static StopToken* instance = new StopToken;
    return *instance;
}

bool StopSignals::requested()
{
    return token().requested();
}

int StopSignals::signalNumber()
{
    return token().signalNumber();
}

QString StopSignals::requestName()
{
    return signalName(signalNumber());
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
