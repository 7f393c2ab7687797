#include "TerminalLineReader.h"

#include <QMetaObject>
#include <QPointer>

#include <windows.h>
#include <io.h>

#include <mutex>
#include <thread>

namespace {

// One reader of the console for the whole process, started by the first question: a console
// read cannot be called back, so a reader per question would keep waiting after its question
// and take the next one's answer. A line typed while no question waits is dropped.
struct ConsoleReader {
    std::mutex mutex;
    QPointer<TerminalLineReader> listener;
    std::once_flag started;

    static ConsoleReader& instance()
    {
        static ConsoleReader* reader = new ConsoleReader;   // the thread outlives main()
        return *reader;
    }

    void start(int fd)
    {
        std::call_once(started, [fd] {
            const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
            std::thread([handle] {
                for (;;) {
                    char bytes[256];
                    DWORD count = 0;
                    const bool ok = ReadFile(handle, bytes, sizeof bytes, &count, nullptr) && count > 0;
                    instance().deliver(ok ? QByteArray(bytes, qsizetype(count)) : QByteArray());
                    if (!ok)
                        return;
                }
            }).detach();
        });
    }

    void deliver(const QByteArray& bytes)
    {
        std::lock_guard lock(mutex);
        if (TerminalLineReader* target = listener.data())
            QMetaObject::invokeMethod(target, [target, bytes] { emit target->typed(bytes); }, Qt::QueuedConnection);
    }
};

} // namespace

struct TerminalLineReader::Watch {};

TerminalLineReader::TerminalLineReader(int inputFd, QObject* parent)
    : QObject(parent)
{
    ConsoleReader& reader = ConsoleReader::instance();
    {
        std::lock_guard lock(reader.mutex);
        reader.listener = this;
    }
    reader.start(inputFd);
}

TerminalLineReader::~TerminalLineReader()
{
    ConsoleReader& reader = ConsoleReader::instance();
    std::lock_guard lock(reader.mutex);
    if (reader.listener == this)
        reader.listener = nullptr;
}
