#pragma once

#include <QByteArray>
#include <QObject>

// Tells, through the event loop, what is typed at the terminal while it lives: lets a question
// wait for its answer and for its deadline at once.
class TerminalLineReader : public QObject {
    Q_OBJECT
public:
    explicit TerminalLineReader(int inputFd, QObject* parent = nullptr);
    ~TerminalLineReader() override;

signals:
    // What was typed (a line, or less); empty when the input ended.
    void typed(const QByteArray& bytes);

private:
    struct Watch;
    Watch* m_watch = nullptr;
};
