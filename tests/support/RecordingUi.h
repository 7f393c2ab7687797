#pragma once

#include "RunnerUi.h"

#include <QStringList>

// Stands in for the front end: every call is recorded as one line, the texts of timed
// messages and error boxes also in messages; waits return at once, the timed message returns
// a chosen answer.
class RecordingUi : public RunnerUi {
public:
    QStringList events;
    QStringList logView;
    QStringList messages;
    int timedAnswer = ModalResult::Cancel;   // what the dialog returns when it times out (2)

    void appendLogView(const QString& line) override { logView << line; }
    void processEvents() override {}
    void waitPumping(uint32_t milliseconds) override { events << QStringLiteral("wait %1").arg(milliseconds); }
    int showTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds) override
    {
        events << QStringLiteral("question %1 %2 %3: %4").arg(int(kind)).arg(buttons).arg(seconds).arg(text);
        messages << text;
        return timedAnswer;
    }
    void showErrorBox(const QString& text) override
    {
        events << QStringLiteral("error box: ") + text;
        messages << text;
    }
    void showSplash(const QString& text) override { events << QStringLiteral("splash: ") + text; }
    void setSplashText(const QString& text) override { events << QStringLiteral("splash text: ") + text; }
    void hideSplash() override { events << QStringLiteral("splash hidden"); }
    void connectionOpened() override { events << QStringLiteral("connection opened"); }
    void terminateProcess(int exitCode) override { events << QStringLiteral("terminate %1").arg(exitCode); }

    QStringList eventsStartingWith(const QString& prefix) const
    {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }
};
