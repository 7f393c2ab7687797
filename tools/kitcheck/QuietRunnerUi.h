#pragma once

#include "RunnerUi.h"

// The runner's window for a reader that runs nothing: every message is passed over, a timed
// question times out.
class QuietRunnerUi : public RunnerUi {
public:
    void appendLogView(const QString&) override {}
    void processEvents() override {}
    void waitPumping(uint32_t) override {}
    int showTimedMessage(const QString&, MsgDlgType, uint16_t, int) override { return ModalResult::Cancel; }
    void showErrorBox(const QString&) override {}
    void showSplash(const QString&) override {}
    void setSplashText(const QString&) override {}
    void hideSplash() override {}
    void moveWindowUp(int) override {}
    void terminateProcess(int) override {}
};
