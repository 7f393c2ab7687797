#pragma once

// The runner's exit status, for those who start it from their own scripts (the launcher does not
// look at it). A run ends with the worst status it met; the values are ordered by that.
enum class ExitStatus : int {
    Applied = 0,         // every script of the job ran and was committed, no statement failed
    NotAllApplied = 1,   // ran to the end, but something was not applied: a failing statement,
                         // a missing script, a cancel by the operator
    Incomplete = 2,      // could not complete: no connection, a script unreadable or invalid, a
                         // commit refused, the connection lost, a job refused on this machine
    Stopped = 3,         // stopped by SIGTERM, SIGINT or SIGHUP
    KitBusy = 4,         // another run of the same kit was under way: nothing was touched
    UsageError = 5,      // no argument, or the argument is not a file
};

// What happened in a run, as its exit status.
class RunOutcome {
public:
    // Keeps the worse of the status so far and this one.
    void note(ExitStatus status)
    {
        if (static_cast<int>(status) > static_cast<int>(m_status))
            m_status = status;
    }
    ExitStatus status() const { return m_status; }
    int exitCode() const { return static_cast<int>(m_status); }

private:
    ExitStatus m_status = ExitStatus::Applied;
};
