#pragma once

#include <QLockFile>
#include <QString>

// One run per kit: a lock file in the kit folder, held while the run lasts. A second runner
// started from the same folder finds it taken. The lock goes with the run however it ends: a
// file left behind by a run that crashed names a process that is gone and counts as free.
class RunLock {
public:
    // The lock file of the kit in folder (which ends with a separator).
    explicit RunLock(const QString& folder);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock without waiting; false when another live run holds it.
    bool tryAcquire();

    static QString fileName() { return QStringLiteral(".sqlrunner.lock"); }

private:
    QLockFile m_lock;
};
