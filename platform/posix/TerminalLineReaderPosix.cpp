/*
 * Turns readiness of the input descriptor into the typed signal, through a notifier that lives as
 * long as the reader.
 */
#include "TerminalLineReader.h"

#include <QSocketNotifier>

#include <unistd.h>

struct TerminalLineReader::Watch {
    QSocketNotifier notifier;
    Watch(int fd) : notifier(fd, QSocketNotifier::Read) {}
};

TerminalLineReader::TerminalLineReader(int inputFd, QObject* parent)
    : QObject(parent)
    , m_watch(new Watch(inputFd))
{
    connect(&m_watch->notifier, &QSocketNotifier::activated, this, [this, inputFd] {
        // One read per activation: what exceeds 256 bytes stays readable and activates the
        // notifier again. End of input and a read error both emit empty bytes.
        char bytes[256];
        const ssize_t count = ::read(inputFd, bytes, sizeof bytes);
        emit typed(count > 0 ? QByteArray(bytes, static_cast<qsizetype>(count)) : QByteArray());
    });
}

TerminalLineReader::~TerminalLineReader()
{
    m_watch->notifier.setEnabled(false);
    delete m_watch;
}
