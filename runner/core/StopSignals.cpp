#include "StopSignals.h"

#include <QMetaObject>

#include <atomic>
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

} // namespace

void StopSignals::install()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int signalNumber = 0;
            if (sigwait(&set, &signalNumber) == 0)
                deliver(signalNumber);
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

void StopSignals::unblockInThisThread()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
