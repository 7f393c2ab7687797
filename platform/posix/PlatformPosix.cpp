/*
 * Answers questions about the machine (program paths, library names, terminal, display) and does
 * the durable file writes, with Linux and POSIX calls. No function keeps state of its own: each
 * reads the environment, the file system or the descriptor it is given at the moment of the call.
 * An append goes through writeAll, then fsync, then syncFolderOf for a new file.
 * startHiddenProgram depends on the signal mask that StopSignals sets.
 */
#include "Platform.h"
#include "StopSignals.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

QString executablePath()
{
    // The kernel keeps this link to the running binary, so the answer depends neither on argv[0]
    // nor on the working directory.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString programFilesDir()
{
    QString dir = qEnvironmentVariable("ProgramFiles");
    if (dir.isEmpty())
        dir = QStringLiteral("/opt");
    // Stops at one character so that the root survives: "/opt//" becomes "/opt", while "/" stays
    // "/".
    while (dir.size() > 1 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
        dir.chop(1);
    return dir;
}

void restrictLibrarySearch()
{
}

QStringList programArguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QStringList programFilesDirs()
{
    return {programFilesDir()};
}

QString menuProgramName() { return QStringLiteral("menur39"); }
QString runnerProgramName() { return QStringLiteral("sqlrunner"); }
QString clientLibraryName() { return QStringLiteral("libfbclient.so"); }
QString serverClientLibraryPath() { return QStringLiteral("/opt/firebird/lib/libfbclient.so"); }
QString fallbackClientLibrary() { return QStringLiteral("libfbclient.so.2"); }
Qt::CaseSensitivity fileNameCase() { return Qt::CaseSensitive; }

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write() may take only part of the bytes: of 10 with 4 written, the next round starts at
        // the fifth with 6 left.
        const ssize_t written = ::write(fd, p, size_t(left));
        if (written < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

// A file just created is only durable once its folder's entry is.
void syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool appendDurably(const QString& path, const QByteArray& bytes)
{
    // Must be asked before open(), since O_CREAT makes the file exist either way.
    const bool created = !QFileInfo::exists(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Nothing is flushed after a failed write, and bytes already appended then stay in the file.
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (ok && created)
        syncFolderOf(path);
    return ok;
}

bool flushToDisk(int fd)
{
    return ::fsync(fd) == 0;
}

bool isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

bool desktopNamed()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QByteArray desktopPlatforms()
{
    // Qt tries the names from left to right; with both variables set, xcb comes first.
    return qEnvironmentVariableIsEmpty("DISPLAY") ? "wayland;xcb" : "xcb;wayland";
}

bool startHiddenProgram(const QString& path)
{
    StopSignals::unblockInThisThread();   // the program must not inherit the blocked signals
    return QProcess::startDetached(path, {});
}

} // namespace Platform
