/*
 * Collects what happens to each script during a run and writes it out as one JSON report beside
 * the log. Scripts are listed first; then, for each one run, scriptStarting makes it current, the
 * calls about its statements fill it in, and scriptEnded closes it. Calls that concern the current
 * script do nothing when there is none. The recording methods and toJson hold m_mutex while they
 * work, so a report can be built while a script is still open. Settings, stop request and log
 * files are read from the RunState given at construction, which must outlive the report.
 */
#include "RunReport.h"

#include "ExitStatus.h"
#include "Platform.h"
#include "RunState.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <csignal>

namespace {

QString isoTime(const QDateTime& time)
{
    // Qt writes a local time in ISO form without its offset. Turning it into a time with a fixed
    // offset first makes the text end in one, such as +02:00, so that it can be read on a machine
    // in another zone.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QString signalName(int number)
{
    switch (number) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
#ifdef SIGHUP
    case SIGHUP: return QStringLiteral("SIGHUP");
#endif
#ifdef SIGBREAK
    case SIGBREAK: return QStringLiteral("SIGBREAK");  // Windows: Ctrl-Break
#endif
    // A signal without a name here is given by its number in digits, so the report still tells
    // which one it was.
    default: return QString::number(number);
    }
}

} // namespace

RunReport::RunReport(const RunState& state)
    : m_state(state)
    , m_started(QDateTime::currentDateTime())
{
}

// Only a final .txt is replaced, in any letter case: run.TXT gives run.json, while run.log gives
// run.log.json.
QString RunReport::fileNameFor(const QString& logFileName)
{
    QString name = logFileName;
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        name.chop(4);
    return name + QStringLiteral(".json");
}

// These names are also the keys of the counts in toJson, which starts each of them at 0. A new
// outcome needs its name in both places, or it is missing from the counts of a run that has none.
QString RunReport::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Applied: return QStringLiteral("applied");
    case Outcome::AlreadyApplied: return QStringLiteral("already applied");
    case Outcome::Resumed: return QStringLiteral("resumed");
    case Outcome::Failed: return QStringLiteral("failed");
    case Outcome::NotRun: return QStringLiteral("not run");
    }
    return QStringLiteral("not run");
}

QString RunReport::statusMeaning(int status)
{
    switch (static_cast<ExitStatus>(status)) {
    case ExitStatus::Applied: return QStringLiteral("every script applied");
    case ExitStatus::NotAllApplied: return QStringLiteral("something not applied");
    case ExitStatus::Incomplete: return QStringLiteral("the run could not complete");
    case ExitStatus::Stopped: return QStringLiteral("stopped by a signal");
    case ExitStatus::KitBusy: return QStringLiteral("another run of the kit under way: nothing touched");
    case ExitStatus::UsageError: return QStringLiteral("usage error: nothing touched");
    }
    return QStringLiteral("unknown");
}

// Takes no lock: the callers hold m_mutex already. The pointer goes into m_scripts, where an
// append may move the elements, so it is not to be kept after the lock is given up.
RunReport::Script* RunReport::current()
{
    return m_current >= 0 && m_current < m_scripts.size() ? &m_scripts[m_current] : nullptr;
}

void RunReport::jobLoaded(const QString& job)
{
    std::lock_guard lock(m_mutex);
    m_job = job;
}

void RunReport::scriptListed(const QString& name, const QString& path)
{
    std::lock_guard lock(m_mutex);
    Script script;
    script.name = name;
    script.path = path;
    if (path.isEmpty()) {
        // The job names a file that is not there: nothing of it can run.
        script.outcome = Outcome::Failed;
        script.ended = true;
        script.reason = QStringLiteral("file not found");
    } else {
        // Maps the index the run uses, which counts only the files that are there, to the place in
        // m_scripts. With three scripts listed and the second missing, m_found holds 0 and 2.
        m_found.append(m_scripts.size());
    }
    m_scripts.append(script);
}

// Turns the "file not found" set by scriptListed into already applied. Only the last part of the
// listed name is compared, so a missing sub/a.sql answers to a.sql, and every missing entry with
// that file name is changed.
void RunReport::missingScriptApplied(const QString& fileName)
{
    std::lock_guard lock(m_mutex);
    for (Script& script : m_scripts) {
        if (script.path.isEmpty() && QFileInfo(script.name).fileName() == fileName) {
            script.outcome = Outcome::AlreadyApplied;
            script.reason.clear();
        }
    }
}

// The reason decides whether the report shows a connection failure at all: with an empty one,
// toJson gives null and the message is not seen.
void RunReport::connectionFailed(const QString& reason, const QString& message)
{
    std::lock_guard lock(m_mutex);
    m_connectionReason = reason;
    m_connectionMessage = message;
}

void RunReport::connected(const QString& database)
{
    std::lock_guard lock(m_mutex);
    m_database = database;
    // A connection made after failed attempts wipes out their failure, so that the report does not
    // show both.
    m_connectionReason.clear();
    m_connectionMessage.clear();
}

void RunReport::scriptStarting(qsizetype index, bool bulk)
{
    std::lock_guard lock(m_mutex);
    // The index is one into m_found: with the second of three scripts missing, index 1 makes the
    // third current. An index out of range leaves no script current, and the calls that follow are
    // then ignored instead of being charged to another script.
    m_current = index >= 0 && index < m_found.size() ? m_found.at(index) : -1;
    if (Script* script = current())
        script->bulk = bulk;
    m_scriptTimer.start();
}

void RunReport::scriptStatements(int count)
{
    std::lock_guard lock(m_mutex);
    if (Script* script = current())
        script->statements = count;
}

void RunReport::scriptResumes(const QString& afterStatement)
{
    std::lock_guard lock(m_mutex);
    if (Script* script = current())
        script->resumedAfter = afterStatement;
}

void RunReport::statementFailed(const QString& file, int line, int sqlCode, const QString& message)
{
    std::lock_guard lock(m_mutex);
    Script* script = current();
    if (!script)
        return;
    // Counted before the limit is looked at, so failed_statements is the full number even when the
    // list of failures is shorter.
    ++script->failureCount;
    if (script->failures.size() < kMaxListedFailures) {
        Failure failure;
        failure.file = file;
        failure.line = line;
        failure.sqlCode = sqlCode;
        failure.message = message;
        script->failures.append(failure);
    }
}

// Completes the failure recorded last, so it has to follow the statementFailed it belongs to. Once
// the limit is passed, failureCount is greater than the size of the list, and the last listed
// failure is an older one whose undone range must not be overwritten.
void RunReport::statementUndid(int statements, const QString& firstFile, int firstLine, const QString& lastFile,
                               int lastLine)
{
    std::lock_guard lock(m_mutex);
    Script* script = current();
    // Told for the failure just listed; those past the listed ones are counted only.
    if (!script || script->failures.isEmpty() || script->failureCount > script->failures.size())
        return;
    Failure& failure = script->failures.last();
    failure.undone = statements;
    failure.undoneFirstFile = firstFile;
    failure.undoneFirstLine = firstLine;
    failure.undoneLastFile = lastFile;
    failure.undoneLastLine = lastLine;
}

// These failures come from an earlier run. They are kept apart from failureCount, so they do not
// turn the outcome of this run into failed.
void RunReport::earlierFailures(int count, const QString& firstFile, int firstLine)
{
    std::lock_guard lock(m_mutex);
    if (Script* script = current()) {
        script->earlierFailures = count;
        script->earlierFirstFile = firstFile;
        script->earlierFirstLine = firstLine;
    }
}

void RunReport::scriptEnded(Outcome outcome, bool committed, const QString& reason)
{
    std::lock_guard lock(m_mutex);
    Script* script = current();
    // A script is closed once: a second call finds no current script and leaves the first outcome
    // and duration as they are.
    if (!script || script->ended)
        return;
    // Work kept with statements that failed is not the script applied.
    if (script->failureCount > 0 && (outcome == Outcome::Applied || outcome == Outcome::Resumed))
        outcome = Outcome::Failed;
    script->outcome = outcome;
    script->committed = committed;
    // The reason and committed are stored as given even when the outcome was changed to failed, so
    // a report can show a failed script whose work is kept.
    script->reason = reason;
    script->ended = true;
    script->durationMs = m_scriptTimer.isValid() ? m_scriptTimer.elapsed() : 0;
    // From here until the next scriptStarting, late calls about statements reach no script, and
    // toJson takes none for cut short.
    m_current = -1;
}

// Builds the report from the state at this moment and changes nothing, so it can be called before
// the run is over. The status is the caller's and is not derived from the outcomes of the scripts.
QJsonObject RunReport::toJson(int status) const
{
    std::lock_guard lock(m_mutex);
    QJsonObject report;
    report[QStringLiteral("format")] = kFormatVersion;
    report[QStringLiteral("program")] = QStringLiteral("sqlrunner");
    // Tells the launcher which report is its runner's.
    report[QStringLiteral("pid")] = QCoreApplication::applicationPid();
    report[QStringLiteral("status")] = status;
    report[QStringLiteral("status_meaning")] = statusMeaning(status);
    report[QStringLiteral("job")] = m_job;
    const TConfigBelvo& server = m_state.ServerSettings;
    report[QStringLiteral("database")] = m_database;
    // True once a database name has been recorded; a connection failure told later does not clear
    // that name.
    report[QStringLiteral("connected")] = !m_database.isEmpty();
    report[QStringLiteral("database_settings")] = QStringLiteral("%1/%2:%3")
                                                      .arg(server.ServerAddress)
                                                      .arg(server.ServerPort)
                                                      .arg(server.DatabaseName);
    report[QStringLiteral("connection_failure")] =
        m_connectionReason.isEmpty() ? QJsonValue()
                                     : QJsonValue(QJsonObject{{QStringLiteral("reason"), m_connectionReason},
                                                              {QStringLiteral("message"), m_connectionMessage}});
    report[QStringLiteral("centre")] = m_state.CentreId;
    // The record's key holds the job's centre (0 when looked up), not the one in force.
    report[QStringLiteral("key_centre")] = m_state.JobCentre;
    report[QStringLiteral("started")] = isoTime(m_started);
    report[QStringLiteral("ended")] = isoTime(QDateTime::currentDateTime());
    report[QStringLiteral("log")] = QFileInfo(logPath()).fileName();
    // Every line of a run that logs reached its log file.
    const RunFiles& files = *m_state.Files;
    report[QStringLiteral("log_complete")] = files.lostLines() == 0;
    report[QStringLiteral("log_lines_lost")] = files.lostLines();
    report[QStringLiteral("silent")] = m_state.SilentMode;
    report[QStringLiteral("debug")] = m_state.DebugMode;
    report[QStringLiteral("cancelled")] = m_state.CancelRequested;
    report[QStringLiteral("stopped_by")] =
        m_state.stop().requested() ? QJsonValue(signalName(m_state.stop().signalNumber())) : QJsonValue();

    QJsonArray scripts;
    // Each outcome starts at 0, so a reader finds all five keys even when no script was listed,
    // and the five add up to the number of scripts.
    QJsonObject counts{{QStringLiteral("applied"), 0},
                       {QStringLiteral("already applied"), 0},
                       {QStringLiteral("resumed"), 0},
                       {QStringLiteral("failed"), 0},
                       {QStringLiteral("not run"), 0}};
    for (qsizetype i = 0; i < m_scripts.size(); ++i) {
        const Script& script = m_scripts.at(i);
        // The script that ran when the run ended, or stopped, is not applied.
        const bool cutShort = !script.ended && i == m_current;
        // The stored outcome is left alone; only this report says failed. A listed script that was
        // never started is not the current one and keeps the outcome it has.
        const Outcome outcome = cutShort ? Outcome::Failed : script.outcome;
        QJsonArray failures;
        for (const Failure& failure : script.failures) {
            QJsonObject undone{{QStringLiteral("statements"), failure.undone}};
            // The range is given only when something was undone; otherwise the object holds just
            // statements, with 0.
            if (failure.undone > 0) {
                undone[QStringLiteral("from_file")] = failure.undoneFirstFile;
                undone[QStringLiteral("from_line")] = failure.undoneFirstLine;
                undone[QStringLiteral("to_file")] = failure.undoneLastFile;
                undone[QStringLiteral("to_line")] = failure.undoneLastLine;
            }
            failures.append(QJsonObject{{QStringLiteral("file"), failure.file},
                                        {QStringLiteral("line"), failure.line},
                                        {QStringLiteral("sqlcode"), failure.sqlCode},
                                        {QStringLiteral("message"), failure.message},
                                        {QStringLiteral("undone"), undone}});
        }
        QJsonObject entry{
            {QStringLiteral("name"), script.name},
            {QStringLiteral("file"), script.path},
            {QStringLiteral("outcome"), outcomeName(outcome)},
            {QStringLiteral("committed"), script.committed},
            {QStringLiteral("statements"), script.statements},
            {QStringLiteral("failed_statements"), script.failureCount},
            {QStringLiteral("failures"), failures},
            {QStringLiteral("resumed_after"),
             script.resumedAfter.isEmpty() ? QJsonValue() : QJsonValue(script.resumedAfter)},
            {QStringLiteral("reason"),
             cutShort ? QJsonValue(QStringLiteral("the run ended while it ran"))
                      : (script.reason.isEmpty() ? QJsonValue() : QJsonValue(script.reason))},
            {QStringLiteral("earlier_failed_statements"), script.earlierFailures},
            {QStringLiteral("earlier_failures"),
             script.earlierFailures == 0
                 ? QJsonValue()
                 : QJsonValue(QStringLiteral("applied with %1 failed statement%2 (first: %3 line %4)")
                                  .arg(script.earlierFailures)
                                  .arg(script.earlierFailures > 1 ? QStringLiteral("s") : QString())
                                  .arg(script.earlierFirstFile)
                                  .arg(script.earlierFirstLine))},
            {QStringLiteral("duration_ms"), script.durationMs},
            {QStringLiteral("bulk"), script.bulk},
        };
        scripts.append(entry);
        const QString name = outcomeName(outcome);
        counts[name] = counts[name].toInt() + 1;
    }
    report[QStringLiteral("scripts")] = scripts;
    report[QStringLiteral("counts")] = counts;
    return report;
}

// Prefers the path the log files really claimed and falls back on the name in the run state while
// there is none. It takes no lock, which lets toJson call it with m_mutex held.
QString RunReport::logPath() const
{
    const RunFiles& files = *m_state.Files;
    if (const QString claimed = files.logPath(); !claimed.isEmpty())
        return claimed;
    return m_state.LogFileName;
}

bool RunReport::write(int status) const
{
    RunFiles& files = *m_state.Files;
    // A run that made no log (a busy kit, no usable argument) still has a name of its own:
    // held by an empty log for the time the report is written, then by the report alone.
    const bool withoutLog = files.prepared() && !files.claimed();
    // The report takes its name from the log, so without a claimed log there is no name to write
    // under. The claim has to come before logPath is asked, which would otherwise give the name in
    // the run state.
    if (withoutLog && files.claim().isEmpty())
        return false;
    const QString log = logPath();
    if (log.isEmpty())
        return false;
    const QByteArray json = QJsonDocument(toJson(status)).toJson(QJsonDocument::Indented);
    // Written aside, checked, then renamed over the name: a reader never sees half a report.
    const bool written = Platform::replaceWhole(fileNameFor(log), json);
    // Removed only after the report has been written, since the empty log is what holds the name
    // until then. It goes even when writing failed, and the result still tells the caller so.
    if (withoutLog)
        QFile::remove(log);
    return written;
}
