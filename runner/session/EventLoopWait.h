#pragma once

#include "StopToken.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <climits>
#include <cstdint>

// WaitPumping on a local event loop: events are dispatched until the time is up; a stop
// (already in, or announced by stopSender's stopSignal meanwhile) ends the wait at once.
template <typename Sender, typename Signal>
void waitOnEventLoop(const StopToken& stop, uint32_t milliseconds, const Sender* stopSender, Signal stopSignal)
{
    if (stop.requested())
        return;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(stopSender, stopSignal, &loop, &QEventLoop::quit);
    deadline.start(static_cast<int>(milliseconds > uint32_t(INT_MAX) ? uint32_t(INT_MAX) : milliseconds));
    loop.exec();
}
