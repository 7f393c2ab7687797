#pragma once

#include "RunSequence.h"
#include "RunLog.h"
#include "RunState.h"
#include "RunnerUi.h"
#include "ScriptApplier.h"
#include "TerminalConsole.h"
#include "TerminalQuestion.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <memory>

// The runner without a window: the same run (RunControl) shown on the terminal. What the window
// would show is printed, one line each; a long script's progress is a status line, at most once
// a second. Timed messages print their text and go on at once (nobody watches a window), the
// connected-users question is a TerminalQuestion, and boxes that wait for a click print their
// text and go on as if OK was pressed. The product's menu program, a desktop program, is not
// started. Stop signals, the run lock and the exit statuses are those of the window.
class TerminalFrontEnd : public QObject, public RunnerUi {
    Q_OBJECT
public:
    // arguments: command-line arguments (options taken off); programDir ends with a separator.
    TerminalFrontEnd(QStringList arguments, QString programDir, ApplierMaker makeApplier);
    ~TerminalFrontEnd() override;

    // The whole run, from the start-up to the closing sequence; returns the exit status.
    int run();

    // RunnerUi
    void appendLogView(const QString& line) override;
    void processEvents() override;
    void waitPumping(uint32_t milliseconds) override;
    int showTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds) override;
    void showErrorBox(const QString& text) override;
    void showSplash(const QString& text) override;
    void setSplashText(const QString& text) override;
    void hideSplash() override {}
    void terminateProcess(int exitCode) override;
    void keepAlive(double scriptDoneFraction) override;
    void showScriptPath(const QString& path) override;
    void beginProgress(const QString& caption, const QString& text, int maximum) override;
    void setProgressText(const QString& text) override;
    void endProgress() override;

signals:
    // A stop signal came in: waits and the question end at once.
    void stopRequested();

private:
    void onStopSignal();

    RunState m_state;
    RunLog m_log;
    QStringList m_arguments;
    RunSequence m_run;
    TerminalConsole m_console;
    TerminalQuestion m_question;
    bool m_progressShown = false;
    QString m_progressText;
    QElapsedTimer m_sinceProgressLine;
};
