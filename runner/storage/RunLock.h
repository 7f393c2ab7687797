#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One run per kit: a lock file held while the run lasts. A second runner started for the same
// kit finds it taken. The lock goes with the run however it ends: a file left behind by a run
// that crashed names a process that is gone and counts as free.
//
// The lock lies in the kit folder; where that folder cannot be written (a read-only folder, a
// runner found on the PATH), it lies in a folder of the user's own keyed by the kit folder's real
// path, so that a read-only kit still runs.
class RunLock {
public:
    enum class Result {
        Acquired,       // held by this run, in folder()
        HeldByLiveRun,  // another run of this kit is under way
        CannotCreate,   // neither the kit folder nor the user's folder takes a lock file
    };

    // The lock of the kit in kitFolder (which ends with a separator).
    explicit RunLock(QString kitFolder);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock without waiting.
    Result tryAcquire();
    // Where the lock is held, ending with a separator; empty when it is not held.
    QString folder() const { return m_folder; }

    // The user's folder for the kit in kitFolder: its real path's digest under the user's data
    // folder ("~/.local/share/sqlrunner/kits/DIGEST/").
    static QString userFolderFor(const QString& kitFolder);

    static QString fileName() { return QStringLiteral(".sqlrunner.lock"); }

private:
    enum class Attempt { Taken, Busy, Failed };
    static constexpr int kUnnamedOwnerWaits = 10;
    static constexpr unsigned long kUnnamedOwnerWaitMs = 200;
    Attempt tryIn(const QString& folder);

    QString m_kitFolder;
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
};
