#pragma once

#include <cstdint>
#include <cstddef>

// The keyboard of a program started on Qt's VNC platform ("vnc:port=N"): a minimal client of
// the remote framebuffer protocol that only sends key presses. It lets an end-to-end test answer
// a question of a real program the way an operator would, without a display.
class VncKeyboard {
public:
    VncKeyboard() = default;
    ~VncKeyboard();
    VncKeyboard(const VncKeyboard&) = delete;
    VncKeyboard& operator=(const VncKeyboard&) = delete;

    // Connects to the program started with process id pid on "vnc:port=0" (the program takes
    // a free port itself, so programs started side by side never race for one) and completes
    // the handshake; false when the program does not answer in time.
    bool connectToProcess(long pid, int timeoutMs);
    // The same on a known port.
    bool connectTo(uint16_t port, int timeoutMs);

    // Presses and releases a key (X11 key symbol, e.g. 'n'), with Alt held down around it when
    // alt is set (Alt+N presses the button captioned "&Non").
    void press(uint32_t keySymbol, bool alt = false);

    // The TCP port the process listens on (IPv4 or IPv6), 0 while it listens on none.
    static uint16_t listeningPort(long pid);

private:
    void sendKey(uint32_t keySymbol, bool down);
    bool readExactly(unsigned char* out, size_t count, int timeoutMs);
    bool skip(size_t count, int timeoutMs);

    int m_fd = -1;
};
