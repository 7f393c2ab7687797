/*
 * Runs calls one after another on a single worker thread. start() hands over a call, loop() takes
 * and runs it, and wait() blocks until m_running is false. One mutex and one condition variable
 * serve both sides, so each wait tests its own predicate.
 */
#include "BackgroundCall.h"

BackgroundCall::~BackgroundCall()
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_running; });
        m_quit = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundCall::start(std::function<void()> call)
{
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_call = std::move(call);
        // Set together with m_call, so a wait() made before the thread wakes still waits for this
        // call.
        m_running = true;
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { loop(); });
    m_changed.notify_all();
}

void BackgroundCall::wait() noexcept
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_running; });
}

void BackgroundCall::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_call; });
        if (!m_call)
            return; // quitting, nothing left to run
        std::function<void()> call = std::move(m_call);
        // A moved-from std::function has an unspecified state; clearing it keeps the predicate
        // from seeing the same call again.
        m_call = nullptr;
        // The lock is released while the call runs. The call itself must not use start() or
        // wait(): m_running is still true, so it would wait for itself.
        lock.unlock();
        call();
        // The call's own state goes before the caller hears of its return.
        call = nullptr;
        lock.lock();
        m_running = false;
        m_changed.notify_all();
    }
}
