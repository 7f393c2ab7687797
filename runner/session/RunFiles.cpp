/*
 * Settles which log file, and so which report name, belongs to one run. prepare() gives the
 * folders and start time, claim() then picks and creates the log once, and the getters read what
 * it left. One mutex guards the names and flags across threads.
 */
#include "RunFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString reportOf(const QString& logPath)
{
    // Takes off exactly four characters, so the path must end in ".txt".
    return logPath.chopped(4) + QStringLiteral(".json");
}

} // namespace

void RunFiles::prepare(const QString& programDir, const QDateTime& started, const QString& fallbackFolder)
{
    std::lock_guard lock(m_mutex);
    m_programDir = programDir;
    m_started = started;
    m_fallbackFolder = fallbackFolder;
}

bool RunFiles::prepared() const
{
    std::lock_guard lock(m_mutex);
    return !m_programDir.isEmpty();
}

QString RunFiles::firstLogPath() const
{
    std::lock_guard lock(m_mutex);
    return m_programDir + QStringLiteral("Log") + m_started.toString(QStringLiteral("ddMMyy-HHmmss")) + QStringLiteral(".txt");
}

bool RunFiles::claimed() const
{
    std::lock_guard lock(m_mutex);
    return m_claimed;
}

QString RunFiles::logPath() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

bool RunFiles::fellBack() const
{
    std::lock_guard lock(m_mutex);
    return m_fellBack;
}

// Runs with claim() holding the mutex, so it must not lock it again.
QString RunFiles::claimIn(const QString& folder)
{
    const QString stem = folder + QStringLiteral("Log") + m_started.toString(QStringLiteral("ddMMyy-HHmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString log = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".txt");
        if (QFileInfo::exists(reportOf(log)))
            continue;   // a run that kept no log holds the name by its report
        QFile file(log);
        // NewOnly checks and creates in one step, so two runs can't both take one name.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(log) || QFileInfo(log).isSymLink())
                continue;   // another run's
            return {};      // the folder takes no file
        }
        file.close();
        // A run that ended meanwhile keeps its report and drops its empty log: the name is its.
        if (QFileInfo::exists(reportOf(log))) {
            QFile::remove(log);
            continue;
        }
        return log;
    }
    // Reached when the plain name and "-2" to "-999" are all held.
    return {};
}

QString RunFiles::claim()
{
    std::lock_guard lock(m_mutex);
    if (m_claimed)
        return m_log;
    // Set before the attempt, so a failure is final: later calls return the empty path without
    // another try.
    m_claimed = true;
    if (m_programDir.isEmpty())
        return m_log;
    m_log = claimIn(m_programDir);
    if (m_log.isEmpty() && !m_fallbackFolder.isEmpty() && QDir().mkpath(m_fallbackFolder)) {
        m_log = claimIn(m_fallbackFolder);
        m_fellBack = !m_log.isEmpty();
    }
    return m_log;
}
