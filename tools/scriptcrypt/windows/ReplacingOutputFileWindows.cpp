/*
 * Collects output in a uniquely named temporary file and moves it over the final path only in
 * commit, so a failed conversion leaves an existing target as it was. The constructor creates the
 * file, write appends to it, and the destructor deletes it unless commit succeeded. The pending
 * path and its flag are shared with the console handler, which Windows runs on a thread of its
 * own.
 */
#include "ReplacingOutputFile.h"

#include "CipherErrors.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The one temporary file the console handler must remove (Ctrl-C, Ctrl-Break, the console closing).
wchar_t g_pendingPath[4096];
std::atomic<bool> g_pending{false};

BOOL WINAPI RemovePending(DWORD)
{
    if (g_pending.exchange(false))
        DeleteFileW(g_pendingPath);
    return FALSE;   // then the default: the program ends
}

} // namespace

ReplacingOutputFile::ReplacingOutputFile(std::filesystem::path finalPath, Access access)
    : m_finalPath(std::move(finalPath))
    , m_access(access)
{
    const std::filesystem::path folder = temporaryFolder();
    static std::atomic<unsigned> counter{0};
    static const bool handlerSet = SetConsoleCtrlHandler(RemovePending, TRUE);
    (void)handlerSet;
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        // The process id separates concurrent runs and the counter separates attempts: a.txt in
        // process 1234 first gives .a.txt.scriptcrypt-1234-0.
        const std::wstring name = L"." + m_finalPath.filename().wstring() + L".scriptcrypt-"
            + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
        m_temporaryPath = folder / name;
        if (m_temporaryPath.wstring().size() >= std::size(g_pendingPath))
            failCreate("the path is too long");
        // Owner-only access follows the folder's permissions on Windows.
        _wsopen_s(&m_fd, m_temporaryPath.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYWR,
                  _S_IREAD | _S_IWRITE);
        // Only a name already taken is worth another try, with the next counter value.
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        failCreate(std::strerror(errno));
    // The path must be complete before the flag is set, since the handler reads it as soon as it
    // sees true.
    std::wcscpy(g_pendingPath, m_temporaryPath.c_str());
    g_pending = true;
}

ReplacingOutputFile::~ReplacingOutputFile()
{
    if (m_fd >= 0)
        _close(m_fd);
    g_pending = false;
    if (!m_committed)
        DeleteFileW(m_temporaryPath.c_str());
}

void ReplacingOutputFile::write(const uint8_t* data, std::size_t length)
{
    while (length > 0) {
        errno = 0;
        // _write returns an int, so steps of at most 1 GiB keep the count positive; 2.5 GiB goes
        // out as 1, 1 and 0.5.
        const unsigned step = static_cast<unsigned>(std::min<std::size_t>(length, 1u << 30));
        const int n = _write(m_fd, data, step);
        if (n <= 0)
            fail("write");
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void ReplacingOutputFile::commit()
{
    (void)m_access;
    const int fd = m_fd;
    // Cleared before closing, so that the destructor does not close the descriptor again.
    m_fd = -1;
    errno = 0;
    if (_close(fd) != 0)
        fail("write");
    if (!MoveFileExW(m_temporaryPath.c_str(), m_finalPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // MoveFileExW reports through GetLastError, not errno, which was zeroed above.
        errno = EACCES;
        fail("replace");
    }
    m_committed = true;
    g_pending = false;
}
