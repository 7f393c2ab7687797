#include "Platform.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace Platform {

QString executablePath()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return QDir::fromNativeSeparators(QString::fromWCharArray(path, int(length)));
}

QString programFilesDir()
{
    char value[MAX_PATH * 2] = {};
    DWORD size = sizeof value;
    QString dir;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                     RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS)
        dir = QString::fromLocal8Bit(value);
    if (dir.isEmpty())
        dir = qEnvironmentVariable("ProgramFiles", QStringLiteral("C:\\Program Files"));
    while (dir.size() > 3 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
        dir.chop(1);
    return QDir::fromNativeSeparators(dir);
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
    HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (ok && left > 0) {
        DWORD written = 0;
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
    const QByteArray file = QDir::toNativeSeparators(path).toLocal8Bit();
    const QByteArray folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath()).toLocal8Bit();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", file.constData(), nullptr, folder.constData(), SW_HIDE));
    return result > 32;
}

} // namespace Platform
