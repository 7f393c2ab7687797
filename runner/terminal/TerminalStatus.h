#pragma once

#include "RunState.h"
#include "RunnerUi.h"

#include <QString>
#include <QStringList>

// sqlrunner --status: what a run of the job would do, printed on the terminal (or as JSON) and
// nothing more. What the connection would show goes to the error output, one line each; it asks
// nothing and waits for nobody.
class TerminalStatus : public RunnerUi {
public:
    explicit TerminalStatus(QString programDir);

    // The status of the job (the first argument); returns its exit status.
    int run(const QStringList& arguments, bool json);

    // RunnerUi
    void appendLogView(const QString& line) override { (void)line; }
    void processEvents() override;
    void waitPumping(uint32_t milliseconds) override;
    int showTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds) override;
    void showErrorBox(const QString& text) override;
    void showSplash(const QString& text) override { (void)text; }
    void setSplashText(const QString& text) override { (void)text; }
    void hideSplash() override {}
    void terminateProcess(int exitCode) override;

private:
    RunState m_state;
    QString m_programDir;
};
