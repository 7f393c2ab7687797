#pragma once

#include <QObject>

// While it exists, the clicks, key strokes and other user input that reach the application are
// thrown away instead of being delivered. Timers, posted events and painting go on.
class UserInputDropper : public QObject {
public:
    UserInputDropper();
    ~UserInputDropper() override;
    UserInputDropper(const UserInputDropper&) = delete;
    UserInputDropper& operator=(const UserInputDropper&) = delete;

    static bool isUserInput(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
