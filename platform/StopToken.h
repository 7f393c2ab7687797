#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// A request to stop a run, handed down to what can stop: the job's loop, the connector, the
// statement runner, the waits. Any thread may ask or look. The program's stop signals or console
// events ask through the process's token (StopSignals::token()); a test may ask its own.
class StopToken {
public:
    StopToken() = default;
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    // Asks the run to stop, then runs the interrupter.
    void request(int signalNumber = 0)
    {
        record(signalNumber);
        interrupt();
    }
    bool requested() const { return m_requested.load(); }
    // The signal of the first request (0: none, or asked without a signal).
    int signalNumber() const { return m_signal.load(); }

    // Run at each request on the requesting thread (it cancels the statement that waits on the
    // server); must be thread-safe. Replaces the previous one; an empty function removes it
    // (not called any more once this returns).
    void setInterrupter(std::function<void()> interrupter)
    {
        std::lock_guard lock(m_interrupting);
        m_interrupter = std::move(interrupter);
    }

    // The two halves of request(), for a caller that acts between them. record is true for the
    // first request.
    bool record(int signalNumber)
    {
        int none = 0;
        m_signal.compare_exchange_strong(none, signalNumber);
        return !m_requested.exchange(true);
    }
    void interrupt()
    {
        // Held while the interrupter runs, which may block (the client library's cancel call
        // waits on the library's own lock).
        std::lock_guard lock(m_interrupting);
        if (m_interrupter)
            m_interrupter();
    }

private:
    std::atomic<bool> m_requested{false};
    std::atomic<int> m_signal{0};
    std::mutex m_interrupting;
    std::function<void()> m_interrupter;
};
