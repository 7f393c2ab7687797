/*
 * Closes a dialog through a one-shot QTimer. Expiry calls the dialog's close(), so the dialog
 * itself decides the result; the QPointer turns null if the dialog is destroyed first, and expiry
 * then does nothing.
 */
#include "TMessageTimer.h"

#include <QDialog>
#include <QTimer>

TMessageTimer::TMessageTimer()
    : FTimer(std::make_unique<QTimer>())
{
    FTimer->setSingleShot(true);
    FTimer->setTimerType(Qt::PreciseTimer);
    connect(FTimer.get(), &QTimer::timeout, this, &TMessageTimer::TimerExpired);
}

TMessageTimer::~TMessageTimer()
{
    stop();
}

int TMessageTimer::intervalFor(int seconds)
{
    return seconds >= 1 ? seconds * 1000 : 1000;
}

void TMessageTimer::start(int seconds)
{
    FTimer->start(intervalFor(seconds));
}

void TMessageTimer::stop()
{
    if (FTimer->isActive())
        FTimer->stop();
}

bool TMessageTimer::isActive() const
{
    return FTimer->isActive();
}

void TMessageTimer::TimerExpired()
{
    stop();
    if (FDialog)
        FDialog->close();
}
