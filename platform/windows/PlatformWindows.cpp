/*
 * Answers the same questions through the Win32 API and the C runtime, and does the durable writes
 * there. Folders come from the registry before the environment, and paths handed back use forward
 * slashes, turned into backslashes again where a system call takes them. The wide calls are used
 * throughout, so names outside the ANSI code page survive. Only restrictLibrarySearch changes the
 * process itself, and it affects just the libraries loaded after it.
 */
#include "Platform.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace Platform {

void restrictLibrarySearch()
{
    // Leaves the current directory and PATH out of the search for a library loaded by its bare
    // name.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

QStringList programArguments(int, char*[])
{
    QStringList arguments;
    int count = 0;
    // The wide command line is split afresh because argv has passed through the ANSI code page.
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return arguments;
    // Starts at 1 to leave out the program's own name, as the POSIX side does.
    for (int i = 1; i < count; ++i)
        arguments << QString::fromWCharArray(wide[i]);
    // The array and its strings are one block, released by a single LocalFree.
    LocalFree(wide);
    return arguments;
}

QString executablePath()
{
    wchar_t path[MAX_PATH * 4];
    // On failure the length is 0, which gives an empty path.
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return QDir::fromNativeSeparators(QString::fromWCharArray(path, int(length)));
}

namespace {

// A value of HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion (the 64-bit view for
// a 64-bit program), without a trailing separator; empty when it is not there.
QString currentVersionFolder(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2] = {};
    DWORD size = sizeof value;
    QString dir;
    // Only a string value is accepted, and size counts bytes, not characters. A missing value,
    // another type or one too long for the buffer leaves dir empty.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", name, RRF_RT_REG_SZ,
                     nullptr, value, &size) == ERROR_SUCCESS)
        dir = QString::fromWCharArray(value);
    // Stops at three characters so that a drive's root keeps its separator: "D:\Apps\" becomes
    // "D:\Apps", but "D:\" stays, since "D:" alone means the current folder on that drive.
    while (dir.size() > 3 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
        dir.chop(1);
    return QDir::fromNativeSeparators(dir);
}

} // namespace

QString programFilesDir()
{
    QString dir = currentVersionFolder(L"ProgramFilesDir");
    if (dir.isEmpty()) {
        dir = qEnvironmentVariable("ProgramFiles", QStringLiteral("C:\\Program Files"));
        while (dir.size() > 3 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
            dir.chop(1);
        dir = QDir::fromNativeSeparators(dir);
    }
    return dir;
}

QStringList programFilesDirs()
{
    QStringList dirs{programFilesDir()};
    const QString x86 = currentVersionFolder(L"ProgramFilesDir (x86)");
    // The two values can name the same folder, which is then listed once; case is ignored, as in
    // Windows file names.
    if (!x86.isEmpty() && x86.compare(dirs.first(), Qt::CaseInsensitive) != 0)
        dirs << x86;
    return dirs;
}

QString menuProgramName() { return QStringLiteral("menur39.exe"); }
QString runnerProgramName() { return QStringLiteral("sqlrunner.exe"); }
QString clientLibraryName() { return QStringLiteral("fbclient.dll"); }
QString serverClientLibraryPath() { return QStringLiteral("C:/Program Files/Firebird/Firebird_3_0/fbclient.dll"); }
QString fallbackClientLibrary() { return QStringLiteral("gds32.dll"); }
Qt::CaseSensitivity fileNameCase() { return Qt::CaseInsensitive; }

bool appendDurably(const QString& path, const QByteArray& bytes)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // With the append right alone, each write lands at the end of the file, even when another
    // program appends too. OPEN_ALWAYS creates the file when it is missing.
    HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (ok && left > 0) {
        DWORD written = 0;
        // WriteFile counts in 32 bits, so a round takes at most 1 GiB: 2.5 GiB needs at least
        // three. A round that writes nothing counts as a failure, or the loop might never end.
        ok = WriteFile(file, p, DWORD(qMin<qsizetype>(left, 1 << 30)), &written, nullptr) && written > 0;
        p += written;
        left -= written;
    }
    // NTFS journals the folder entry with the file: flushing the file is enough.
    ok = ok && FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}

bool flushToDisk(int fd)
{
    const intptr_t handle = _get_osfhandle(fd);
    // -1 means that the descriptor has no system handle behind it.
    return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle));
}

bool isTerminal(int fd)
{
    // _isatty is also true for the NUL device: only a console answers GetConsoleMode.
    const intptr_t handle = _get_osfhandle(fd);
    DWORD mode = 0;
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode);
}

bool desktopNamed()
{
    return true;
}

QByteArray desktopPlatforms()
{
    return "windows";
}

bool startHiddenProgram(const QString& path)
{
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    // The program starts with its own folder as working directory, not the caller's.
    const std::wstring folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath()).toStdWString();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, folder.c_str(), SW_HIDE));
    // ShellExecuteW returns a number disguised as a handle: above 32 for success, an error code
    // otherwise.
    return result > 32;
}

} // namespace Platform
