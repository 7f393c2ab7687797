#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <mutex>

// The names of one run's log and report, its own: "Log" + ddMMyy-hhmmss (the moment the run
// started) + ".txt" and ".json", or, when another run of the same second (or another program)
// holds that name, the same with "-2", "-3"... A name is held by its log file, created new (never
// opened when it exists) and checked against a report of that name written meanwhile. In the
// kit folder; where that folder cannot be written (read-only, a full disk), in the fallback
// folder, the user's folder of the kit the run lock uses too.
class RunFiles {
public:
    // Before anything is claimed: the kit folder (ending with a separator), the run's start and
    // the fallback folder (ending with a separator).
    void prepare(const QString& programDir, const QDateTime& started, const QString& fallbackFolder);
    bool prepared() const;

    // The first form of the name, before any claim: programDir + "Log" + ddMMyy-hhmmss + ".txt".
    QString firstLogPath() const;

    // Claims the names once (any thread): the log's path, its file created empty; empty when
    // neither folder takes it. Later calls give the same path.
    QString claim();
    bool claimed() const;
    // The path claim() gave; empty before it, or when no folder took it.
    QString logPath() const;
    // The log is in the fallback folder.
    bool fellBack() const;

    // A line that could not be written to the log.
    void noteLostLine() { ++m_lostLines; }
    int lostLines() const { return m_lostLines; }

private:
    // Tries the names in folder; the log's path, or empty when the folder takes no file.
    QString claimIn(const QString& folder);

    mutable std::mutex m_mutex;
    QString m_programDir;
    QString m_fallbackFolder;
    QDateTime m_started;
    QString m_log;
    bool m_claimed = false;
    bool m_fellBack = false;
    std::atomic<int> m_lostLines{0};
};
