/*
 * Types keys into a running program over the remote framebuffer protocol, on a loopback TCP
 * connection. connectToProcess waits until the process owns a listening port, then hands over to
 * connectTo, which retries the connection and completes the handshake; press sends its key
 * messages after that. The methods share one descriptor, m_fd, which is -1 while there is no
 * socket and which the destructor closes.
 */
#include "VncKeyboard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// X11 key symbol of the left Alt key.
constexpr uint32_t kAltKey = 0xffe9;

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The casts come before the shifts: a plain byte would promote to int, and 0x80 or more shifted by
// 24 would reach the sign bit. Bytes 00 00 01 02 give 258.
uint32_t bigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

} // namespace

VncKeyboard::~VncKeyboard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

uint16_t VncKeyboard::listeningPort(long pid)
{
    // The process's sockets are its "socket:[inode]" descriptors; the kernel's TCP tables give
    // the state (0A: listening) and local port of each inode.
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> inodes;
    std::error_code error;
    // With the error code passed in, a process that is gone gives no entries and so port 0. A
    // descriptor closed between listing and reading sets the error too and is passed over.
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    for (const char* table : {"/net/tcp", "/net/tcp6"}) {
        std::ifstream in(proc + table);
        std::string line;
        std::getline(in, line);   // the header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // The queue and timer pairs are joined by colons and read as one word each, which
            // makes the inode the tenth word.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // The port is the hexadecimal text after the last colon: "0100007F:170C" gives 5900.
            if (state == "0A" && inodes.count(inode) != 0)
                return static_cast<uint16_t>(std::stoul(local.substr(local.rfind(':') + 1), nullptr, 16));
        }
    }
    return 0;
}

// Finding the port and connecting to it each get the full timeoutMs, so the call can last longer
// than one timeout.
bool VncKeyboard::connectToProcess(long pid, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    uint16_t port = 0;
    while ((port = listeningPort(pid)) == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return connectTo(port, timeoutMs);
}

// TCP may deliver 12 bytes as 5 and then 7, hence the loop. The timeout applies to each wait, not
// to the whole read; a closed connection gives false.
bool VncKeyboard::readExactly(unsigned char* out, size_t count, int timeoutMs)
{
    size_t done = 0;
    while (done < count) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) <= 0)
            return false;
        const ssize_t got = ::recv(m_fd, out + done, count - done, 0);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool VncKeyboard::skip(size_t count, int timeoutMs)
{
    std::vector<unsigned char> bytes(count);
    return readExactly(bytes.data(), count, timeoutMs);
}

bool VncKeyboard::connectTo(uint16_t port, int timeoutMs)
{
    // The program listens once its application object exists: retry until then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const sockaddr_in address = loopback(port);
    while (true) {
        // Each attempt takes a new socket, because the state of one whose connect failed is
        // unspecified.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        ::close(m_fd);
        m_fd = -1;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Protocol version 3.3: the server names the security type ("none" expected), the client
    // asks for a shared session, the server describes its screen and name (skipped).
    unsigned char version[12], security[4], screen[20], nameLength[4];
    // Only the prefix is compared: the reply below settles on 3.3 whatever version the server
    // offers.
    if (!readExactly(version, sizeof version, timeoutMs) || std::memcmp(version, "RFB ", 4) != 0)
        return false;
    if (::send(m_fd, "RFB 003.003\n", 12, 0) != 12)
        return false;
    if (!readExactly(security, sizeof security, timeoutMs) || bigEndian32(security) != 1)
        return false;
    const unsigned char shared = 1;
    if (::send(m_fd, &shared, 1, 0) != 1)
        return false;
    return readExactly(screen, sizeof screen, timeoutMs) && readExactly(nameLength, sizeof nameLength, timeoutMs)
           && skip(bigEndian32(nameLength), timeoutMs);
}

void VncKeyboard::sendKey(uint32_t keySymbol, bool down)
{
    const unsigned char message[8] = {4,
                                      static_cast<unsigned char>(down ? 1 : 0),
                                      0,
                                      0,
                                      static_cast<unsigned char>(keySymbol >> 24),
                                      static_cast<unsigned char>(keySymbol >> 16),
                                      static_cast<unsigned char>(keySymbol >> 8),
                                      static_cast<unsigned char>(keySymbol)};
    // Without MSG_NOSIGNAL, a program that has already closed the connection would end the test by
    // SIGPIPE.
    if (m_fd >= 0)
        (void)::send(m_fd, message, sizeof message, MSG_NOSIGNAL);
}

void VncKeyboard::press(uint32_t keySymbol, bool alt)
{
    if (alt)
        sendKey(kAltKey, true);
    sendKey(keySymbol, true);
    sendKey(keySymbol, false);
    if (alt)
        sendKey(kAltKey, false);
}
