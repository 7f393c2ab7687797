#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QDialog;
class QTimer;

// Closes a modal dialog when its time is up. The dialog is not owned; the timer is.
class TMessageTimer : public QObject {
    Q_OBJECT
public:
    TMessageTimer();
    ~TMessageTimer() override;

    void setDialog(QDialog* dialog) { FDialog = dialog; }
    // seconds x 1000 ms; 1000 ms for 0 or negative seconds.
    static int intervalFor(int seconds);
    // Arms the one-shot countdown.
    void start(int seconds);
    void stop();
    bool isActive() const;

private slots:
    // Stops the timer first, so it acts once, then closes the dialog (modal result 2).
    void TimerExpired();

private:
    QPointer<QDialog> FDialog;
    std::unique_ptr<QTimer> FTimer;
};
