#include "ReplacingOutputFile.h"

#include "CipherErrors.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one temporary file a signal handler must remove; a plain buffer, usable from the handler.
char g_pendingPath[4096];

// Every signal whose default action ends the program and that a handler can catch.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,   SIGUSR1, SIGUSR2, SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV, SIGSYS,  SIGTRAP,   SIGXCPU, SIGXFSZ, SIGVTALRM,
                                 SIGPROF};

extern "C" void RemovePendingAndExit(int signal)
{
    if (g_pendingPath[0] != '\0')
        ::unlink(g_pendingPath);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void CatchEndingSignals()
{
    struct sigaction action {};
    action.sa_handler = RemovePendingAndExit;
    sigemptyset(&action.sa_mask);
    for (int s : EndingSignals)
        ::sigaction(s, &action, nullptr);
}

// Holds the ending signals back while it lives, so that none comes between creating the
// temporary file and noting its name for the handler.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int s : EndingSignals)
            sigaddset(&held, s);
        ::sigprocmask(SIG_BLOCK, &held, &m_previous);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_previous;
};

} // namespace

ReplacingOutputFile::ReplacingOutputFile(std::filesystem::path finalPath, Access access)
    : m_finalPath(std::move(finalPath))
    , m_access(access)
{
    const std::filesystem::path folder = temporaryFolder();
    std::string pattern = (folder / ("." + m_finalPath.filename().string() + ".scriptcrypt-XXXXXX")).string();
    if (pattern.size() >= sizeof g_pendingPath)
        failCreate("the path is too long");
    CatchEndingSignals();
    const SignalsHeld held;
    // mkstemp creates the file readable and writable by its owner only.
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0)
        failCreate(std::strerror(errno));
    m_temporaryPath = pattern;
    std::memcpy(g_pendingPath, pattern.c_str(), pattern.size() + 1);
}

ReplacingOutputFile::~ReplacingOutputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(m_temporaryPath.c_str());
    g_pendingPath[0] = '\0';
}

void ReplacingOutputFile::write(const uint8_t* data, std::size_t length)
{
    while (length > 0) {
        errno = 0;
        const ssize_t n = ::write(m_fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write");
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void ReplacingOutputFile::commit()
{
    // No fsync: flushing costs as much as the whole conversion, and a rename over an existing file
    // already makes the file system write the new data before the new name.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (m_access == Access::FollowUmask)
        ::fchmod(m_fd, 0666 & ~mask);
    const int fd = m_fd;
    m_fd = -1;
    errno = 0;
    if (::close(fd) != 0)
        fail("write");
    if (::rename(m_temporaryPath.c_str(), m_finalPath.c_str()) != 0)
        fail("replace");
    m_committed = true;
    g_pendingPath[0] = '\0';
}
