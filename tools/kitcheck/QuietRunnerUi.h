#pragma once

#include "LogView.h"
#include "RunMessages.h"

// What the job reader needs of the runner's front end, for a reader that runs nothing: every
// message is passed over, a timed question times out.
class QuietRunnerUi : public LogView, public RunMessages {
public:
    void appendLogView(const QString&) override {}
    void processEvents() override {}
    void waitPumping(uint32_t) override {}
    int showTimedMessage(const QString&, MsgDlgType, uint16_t, int) override { return ModalResult::Cancel; }
    void showErrorBox(const QString&) override {}
    void terminateProcess(int) override {}
};
