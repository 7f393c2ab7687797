#pragma once

#include <QObject>

#include <cstdint>

class TerminalConsole;

// A timed Yes/No question on the terminal. Asked when standard input is a terminal: the answer
// is read from it, and without one the default answer is taken after the question's seconds, as
// the window's question does. Without a terminal to answer on, the default is taken at once.
class TerminalQuestion : public QObject {
    Q_OBJECT
public:
    explicit TerminalQuestion(TerminalConsole& console, int inputFd = 0, QObject* parent = nullptr);

    // The modal result: Yes, No, or Cancel (2, the time-out result) for the default answer.
    int ask(int seconds);

    // "o", "oui", "y", "yes" -> Yes; "n", "non", "no" -> No (any letter case); else 0.
    static int parseAnswer(const QByteArray& typed);

signals:
    // Ends a question that waits (a stop signal came in): it takes the default answer.
    void abandon();

private:
    TerminalConsole& m_console;
    int m_inputFd;
};
