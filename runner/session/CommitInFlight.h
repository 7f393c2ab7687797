#pragma once

#include <QString>

#include <mutex>
#include <optional>

// The commit the runner waits on, if any, for the stop watcher's last resort: a process ended
// while a commit is under way leaves a script whose work the server may still commit.
class CommitInFlight {
public:
    CommitInFlight() = default;
    // A copy holds the same script; the mutex is each one's own.
    CommitInFlight(const CommitInFlight& other) : m_script(other.script()) {}
    CommitInFlight& operator=(const CommitInFlight& other)
    {
        if (this != &other) {
            const std::optional<QString> script = other.script();
            std::lock_guard lock(m_mutex);
            m_script = script;
        }
        return *this;
    }

    void begin(const QString& scriptName)
    {
        std::lock_guard lock(m_mutex);
        m_script = scriptName;
    }
    void end()
    {
        std::lock_guard lock(m_mutex);
        m_script.reset();
    }
    // The script whose commit is under way; any thread.
    std::optional<QString> script() const
    {
        std::lock_guard lock(m_mutex);
        return m_script;
    }

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_script;
};
