#include "SharedLibrary.h"

#include <QDir>

#include <iterator>

#include <windows.h>

namespace SharedLibrary {

void* open(const QString& path, std::string& reason)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // From a folder, the library's own dependencies are taken from that folder first, then from
    // the program's and the system's. A bare name is looked for where the process allows
    // (Platform::restrictLibrarySearch: the program's folder and the system's, never the current
    // folder or PATH, where anyone may have put a file of that name).
    const bool inFolder = path.contains(QLatin1Char('/')) || path.contains(QLatin1Char('\\'));
    const DWORD flags = inFolder ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                                 : LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    HMODULE module = LoadLibraryExW(name.c_str(), nullptr, flags);
    if (!module) {
        const DWORD error = GetLastError();
        char text[512] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       sizeof text, nullptr);
        reason = QString::fromLocal8Bit(text).trimmed().toStdString();
        if (reason.empty())
            reason = "error " + std::to_string(error);
    }
    return module;
}

void* symbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

QString fileOf(void* library, const char*)
{
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(library), path, DWORD(std::size(path)));
    if (length == 0 || length >= std::size(path))
        return QString();
    return QDir::fromNativeSeparators(QString::fromWCharArray(path, int(length)));
}

void close(void* library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

} // namespace SharedLibrary
