#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// The runner's lines on a terminal (or whatever standard output is): one line per text, in the
// terminal's character set, written at once. A status line (progress) is rewritten in place
// when the output is a terminal, and printed as a line of its own otherwise.
class TerminalConsole {
public:
    explicit TerminalConsole(std::FILE* out = stdout);

    bool isTerminal() const { return m_terminal; }

    void line(const QString& text);
    void status(const QString& text);
    // Text left on the line for the answer that follows (a question's prompt).
    void prompt(const QString& text);
    // Ends a status line or a prompt that is still open.
    void endLine();
    // The operator ended the prompt's line with the Enter key.
    void promptAnswered() { m_lineOpen = false; }

    // A message of several lines ("\r\n", "\n\r") as one line.
    static QString oneLine(const QString& text);

private:
    void write(const QByteArray& bytes);

    std::FILE* m_out;
    bool m_terminal;
    bool m_lineOpen = false;
};
