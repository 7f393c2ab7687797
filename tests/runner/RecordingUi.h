/*
 * Keeps log view lines in one list and the texts of timed and error messages in another, in call
 * order, for a test to compare afterwards.
 */
#pragma once

#include "RunnerUi.h"

#include <QStringList>

// Stands in for the main window: records what the core shows.
class RecordingUi : public RunnerUi {
public:
    QStringList viewLines;
    QStringList messages;

    void appendLogView(const QString& line) override { viewLines.append(line); }
    void processEvents() override {}
    void waitPumping(uint32_t) override {}
    int showTimedMessage(const QString& text, MsgDlgType, uint16_t, int) override
    {
        messages.append(text);
        // Answers at once, whatever buttons and delay were asked for.
        return ModalResult::Cancel;
    }
    void showErrorBox(const QString& text) override { messages.append(text); }
    void showSplash(const QString&) override {}
    void setSplashText(const QString&) override {}
    void hideSplash() override {}
    void moveWindowUp(int) override {}
    void terminateProcess(int) override {}
};
