#include "RunnerProcess.h"

#include <QDir>
#include <QEventLoop>
#include <QWinEventNotifier>

#include <windows.h>

namespace {

// One argument as the C runtime's parser (and CommandLineToArgvW) reads it back: quoted, its
// quotes and the backslashes before them escaped.
QString quoted(const QString& argument)
{
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
        } else if (c == u'"') {
            out.append(QString(backslashes * 2 + 1, u'\\'));
            backslashes = 0;
        } else {
            out.append(QString(backslashes, u'\\'));
            backslashes = 0;
        }
        if (c != u'\\')
            out.append(c);
    }
    out.append(QString(backslashes * 2, u'\\'));
    return out + u'"';
}

} // namespace

struct RunnerProcess::Impl {
    PROCESS_INFORMATION info{};
    bool started = false;
    ~Impl()
    {
        if (started) {
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
};

RunnerProcess::RunnerProcess() : d(std::make_unique<Impl>()) {}
RunnerProcess::~RunnerProcess() = default;

bool RunnerProcess::start(const QString& program, const QStringList& arguments, const Options& options)
{
    // Wide: a kit folder or a job name outside the ANSI code page goes through unchanged.
    const std::wstring application = QDir::toNativeSeparators(program).toStdWString();
    QString line = quoted(QDir::toNativeSeparators(program));
    for (const QString& argument : arguments)
        line += u' ' + quoted(argument);
    std::wstring commandLine = line.toStdWString();   // CreateProcessW may write into it

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // In a shared console the runner writes where the launcher writes (a console, or the pipe or
    // file it was given) and reads its input or nothing: inheritable copies of those handles.
    HANDLE handed[3] = {nullptr, nullptr, nullptr};
    if (options.shareConsole) {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
        const auto inheritable = [](HANDLE from) {
            HANDLE copy = nullptr;
            if (from && from != INVALID_HANDLE_VALUE)
                DuplicateHandle(GetCurrentProcess(), from, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
            return copy;
        };
        handed[0] = options.forwardInput
            ? inheritable(GetStdHandle(STD_INPUT_HANDLE))
            : CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0, nullptr);
        handed[1] = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
        handed[2] = inheritable(GetStdHandle(STD_ERROR_HANDLE));
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = handed[0];
        startup.hStdOutput = handed[1];
        startup.hStdError = handed[2];
    }
    const DWORD flags = options.shareConsole ? 0 : CREATE_NEW_CONSOLE;
    d->started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr,
                                options.shareConsole, flags, nullptr, nullptr, &startup, &d->info);
    for (HANDLE handle : handed) {
        if (handle && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    return d->started;
}

qint64 RunnerProcess::processId() const
{
    return d->started ? qint64(d->info.dwProcessId) : 0;
}

void RunnerProcess::waitWithEvents()
{
    if (!d->started)
        return;
    if (WaitForSingleObject(d->info.hProcess, 0) == WAIT_TIMEOUT) {
        QEventLoop wait;
        QWinEventNotifier ended(d->info.hProcess);
        QObject::connect(&ended, &QWinEventNotifier::activated, &wait, &QEventLoop::quit);
        wait.exec();
    }
    WaitForSingleObject(d->info.hProcess, INFINITE);
}

std::optional<int> RunnerProcess::exitCode() const
{
    DWORD code = 0;
    if (!d->started || !GetExitCodeProcess(d->info.hProcess, &code) || code == STILL_ACTIVE)
        return std::nullopt;
    // A crash ends the process with the exception's code (0xC0000005...), not with a status.
    if (code >= 0xC0000000u)
        return std::nullopt;
    return int(code);
}

void RunnerProcess::askToStop(qint64, int)
{
}
