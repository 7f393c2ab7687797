/*
 * Filters events at the application object for as long as the instance lives, so a scope around a
 * wait is enough to bound it. The application must exist before construction and still exist at
 * destruction.
 */
#include "UserInputDropper.h"

#include <QCoreApplication>
#include <QEvent>

UserInputDropper::UserInputDropper()
{
    QCoreApplication::instance()->installEventFilter(this);
}

UserInputDropper::~UserInputDropper()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool UserInputDropper::isUserInput(const QEvent* event)
{
    // Close is not among these types, so a window still receives it and must itself decide whether
    // to refuse.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool UserInputDropper::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the event's handling here: the watched object never sees it, and it is
    // not queued again.
    if (isUserInput(event))
        return true;
    return QObject::eventFilter(watched, event);
}
