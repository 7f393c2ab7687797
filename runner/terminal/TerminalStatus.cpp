/*
 * Runs a JobStatus for one job and prints its result on standard output, as indented JSON or as
 * encoded lines. Messages raised on the way go through showErrorBox() to standard error, so they
 * don't mix with the JSON. The stop token set in the constructor also ends waitPumping() early.
 */
#include "TerminalStatus.h"

#include "AdminPasswordCandidates.h"
#include "JobStatus.h"
#include "StopSignals.h"
#include "TerminalConsole.h"
#include "TerminalText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

#include <cstdio>
#include <cstdlib>

TerminalStatus::TerminalStatus(QString programDir)
    : m_programDir(std::move(programDir))
{
    m_state.Stop = StopSignals::sharedToken();
}

int TerminalStatus::run(const QStringList& arguments, bool json)
{
    JobStatus status(m_state, *this, m_programDir, AdminPasswordCandidates::loadBesideProgram());
    // value(0) gives an empty string when there is no argument, where at(0) would be out of range.
    const int exitStatus = status.run(arguments.value(0));
    if (json) {
        std::fputs(QJsonDocument(status.toJson(exitStatus)).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        for (const QString& line : status.lines(exitStatus))
            std::fputs((TerminalText::encode(line) + '\n').constData(), stdout);
    }
    std::fflush(stdout);
    return exitStatus;
}

void TerminalStatus::processEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TerminalStatus::waitPumping(uint32_t milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    // Checked before each round, so a wait of 0 returns without handling events. The 20 ms sleep
    // keeps the loop from spinning and delays a stop only briefly.
    while (!deadline.hasExpired() && !m_state.stop().requested()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(20);
    }
}

int TerminalStatus::showTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds)
{
    (void)kind, (void)buttons, (void)seconds;
    showErrorBox(text);
    // No question is answered Yes: the status goes on as a box whose time ran out.
    return ModalResult::Cancel;
}

void TerminalStatus::showErrorBox(const QString& text)
{
    std::fputs((TerminalText::encode(TerminalConsole::oneLine(text)) + '\n').constData(), stderr);
}

void TerminalStatus::terminateProcess(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
