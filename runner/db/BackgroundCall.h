#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs one call at a time on a thread of its own, so that the caller can get the next one ready
// meanwhile: a statement waiting on the server while the next group of rows is read. The thread
// starts with the first call; on Linux it inherits the signal mask of the thread that made it, so
// the stop signals stay with their watcher. A call reports its outcome through what it captured:
// it must not throw.
class BackgroundCall {
public:
    BackgroundCall() = default;
    // Waits for the call in progress, then ends the thread.
    ~BackgroundCall();
    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    // Starts call on the thread, once the call before it has returned.
    void start(std::function<void()> call);
    // Returns once the call started last has returned.
    void wait() noexcept;

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_call;   // set from start() until the thread takes it
    bool m_running = false;         // a call started and not yet returned
    bool m_quit = false;
    std::thread m_thread;
};
