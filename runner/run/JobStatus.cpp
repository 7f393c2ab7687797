/*
 * Tells what a run of a job would do, without running its scripts. run loads the job only to list
 * its scripts, connects, and lets decide compare each script with the record of applied work; the
 * states found then give one exit status. lines and toJson present the same result, to an operator
 * in French and to a program as JSON. They read what run left in the members, so run comes first
 * and its return value is handed to them.
 */
#include "JobStatus.h"

#include "AppliedWork.h"
#include "Database.h"
#include "DatabaseConnector.h"
#include "FbError.h"
#include "InputScriptLoader.h"
#include "JobLoader.h"
#include "RunLog.h"
#include "RunState.h"
#include "RunnerUi.h"
#include "ScriptFile.h"
#include "Transaction.h"

#include <QFileInfo>
#include <QJsonArray>

#include <stdexcept>

namespace {

// The job's script lines in its order, found or not.
class Listing : public RunObserver {
public:
    // Filled while the job is loaded, in the job's order. The path is empty for a script that was
    // not found, which decide relies on.
    QList<std::pair<QString, QString>> scripts;
    void scriptListed(const QString& name, const QString& path) override { scripts.append({name, path}); }
};

// The states a run would act on. The exit status, the operator's closing line and the JSON list of
// scripts to run all rest on this one test.
bool wouldRun(const JobStatus::Script& script)
{
    return script.state == QLatin1String("new") || script.state == QLatin1String("resumable");
}

// The states that would keep a run from ending with status 0. The states "applied", "missing
// applied" and "unknown" are in neither group.
bool wouldFail(const JobStatus::Script& script)
{
    return script.state == QLatin1String("changed") || script.state == QLatin1String("refused")
        || script.state == QLatin1String("unreadable") || script.state == QLatin1String("missing");
}

} // namespace

JobStatus::JobStatus(RunState& state, RunnerUi& ui, QString programDir, AdminPasswordCandidates candidates)
    : m_state(state)
    , m_ui(ui)
    , m_programDir(std::move(programDir))
    , m_candidates(std::move(candidates))
{
}

QString JobStatus::statusMeaning(int status)
{
    switch (status) {
    case NothingToDo: return QStringLiteral("up to date: a run would change nothing");
    case NotAllApplicable: return QStringLiteral("a run would apply nothing, and would not end with status 0");
    case Unknown: return QStringLiteral("the status could not be read");
    case UsageError: return QStringLiteral("usage error: nothing read");
    case WouldChange: return QStringLiteral("a run would apply or resume scripts");
    }
    return QStringLiteral("unknown");
}

int JobStatus::run(const QString& job)
{
    m_job = job;
    // Checked before the loader is involved, so a wrong path changes nothing in the run's state.
    if (job.isEmpty() || !QFileInfo(job).isFile()) {
        m_failure = QStringLiteral("no job file");
        return UsageError;
    }
    // No run log: its file name stays empty, so that nothing is written anywhere.
    m_state.LogFileName.clear();
    RunLog log(m_state, nullptr);
    Listing listing;
    // The listing is a local object, so the state may point to it only during the load. It is
    // replaced below before the first return that follows, and a connection failure reported later
    // goes to the empty observer.
    m_state.Observer = &listing;
    JobLoader loader(m_state, log, m_ui, m_programDir);
    const JobLoader::Result loaded = loader.loadJob(job, 1);
    m_state.Observer = &RunObserver::none();
    // The loader notes a usage error in the run's outcome and not in its result, hence this
    // separate test.
    if (m_state.Outcome.status() == ExitStatus::UsageError) {
        m_failure = QStringLiteral("no job file");
        return UsageError;
    }
    // Until the record says otherwise, nothing is known of them.
    for (const auto& [name, path] : listing.scripts) {
        Script script;
        script.name = name;
        script.file = path;
        script.state = QStringLiteral("unknown");
        script.outcome = QStringLiteral("not run");
        m_scripts.append(script);
    }
    // The scripts are already listed at this point, so the report still names them, as "unknown"
    // and "not run".
    if (loaded == JobLoader::Result::Refused) {
        m_failure = QStringLiteral("a job for the server itself: a run here would apply nothing");
        return NotAllApplicable;
    }
    // Never the connected-users question: the status asks nobody anything.
    m_state.SilentMode = true;

    Database database;
    DatabaseConnector connector(m_state, log, m_ui, database, m_candidates);
    // This makes the same retries as a run does, so with a server that does not answer the status
    // comes only after all of them.
    if (!connector.ConnectDatabase()) {
        m_failure = QStringLiteral("no connection to the database");
        return Unknown;
    }
    // Set only once connected: lines and toJson take an empty name to mean that there was no
    // connection.
    m_database = connector.connectionString();
    AppliedWork record(database);
    record.setReadOnly(true);
    try {
        decide(database, record, connector);
    } catch (const FbError& e) {
        // Scripts decided before the error keep their state, and the others stay "unknown".
        m_failure = QStringLiteral("the record of applied work cannot be read: ") + e.text().simplified();
        database.close();
        return Unknown;
    }
    database.close();

    // One script to run outweighs those that would fail. Applied, changed and new together give
    // WouldChange; applied and changed give NotAllApplicable; a job with all its scripts applied,
    // or with none listed, gives NothingToDo.
    int status = NothingToDo;
    for (const Script& script : std::as_const(m_scripts)) {
        if (wouldRun(script))
            return WouldChange;
        if (wouldFail(script))
            status = NotAllApplicable;
    }
    return status;
}

void JobStatus::decide(Database& database, AppliedWork& record, DatabaseConnector& connector)
{
    // Debug mode keeps no record, so the tables are not even looked for. Without a record, every
    // script that can be read counts as new.
    const bool recorded = !m_state.DebugMode && record.tablesExist();
    const InputScriptLoader inputs(m_state, m_programDir);
    // Used for the short readings of failures below, each started and ended on its own, so that
    // one that fails does not spoil the next. It is a read transaction that waits for no lock.
    Transaction reader(database);
    reader.setTimeoutAction(Transaction::TimeoutAction::Rollback);
    reader.setParams({QStringLiteral("read"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
                      QStringLiteral("read_committed")});
    for (Script& script : m_scripts) {
        // The record knows a script by its bare file name: a path ending in scripts/a.sql is
        // looked up as a.sql. For a missing file the name comes from the job's line.
        const QString fileName = QFileInfo(script.file.isEmpty() ? script.name : script.file).fileName();
        if (script.file.isEmpty()) {
            // Without the file there is no digest to compare, so the last record under that name
            // and centre decides. It must be marked done: a script committed only in part counts
            // as missing.
            const AppliedWork::Record last = recorded ? record.lastOfName(fileName, m_state.JobCentre) : AppliedWork::Record{};
            const bool applied = last.found && last.done;
            script.state = applied ? QStringLiteral("missing applied") : QStringLiteral("missing");
            script.outcome = applied ? QStringLiteral("already applied") : QStringLiteral("failed");
            script.appliedAt = last.appliedAt;
            script.appliedBy = last.appliedBy;
        } else {
            ScriptFile file(script.file);
            // The passphrase has to be set before survey, which reads the text.
            if (file.encrypted())
                file.setPassphrase(connector.GetCandidatePassword(1));
            try {
                // Must come before the statement count, the digest and factsOf are used, as they
                // all come from this reading.
                file.survey();
            } catch (const std::runtime_error& e) {
                script.state = QStringLiteral("unreadable");
                script.outcome = QStringLiteral("failed");
                script.line = QString::fromLocal8Bit(e.what());
                // Goes straight to the next script, so an unreadable one gets no last failure
                // either.
                continue;
            }
            script.statements = file.statements();
            if (!recorded) {
                script.state = QStringLiteral("new");
                script.outcome = QStringLiteral("applied");
            } else {
                // All three parts count: the same file name with another text, or for another
                // centre, is a different identity. The record's rules then decide what a changed
                // text means.
                const ScriptIdentity identity{fileName, m_state.JobCentre, file.digest()};
                const AppliedWork::Verdict verdict = record.verdict(identity, inputs.factsOf(file));
                switch (verdict.kind) {
                case AppliedWork::Verdict::Kind::Applied:
                    script.state = QStringLiteral("applied");
                    script.outcome = QStringLiteral("already applied");
                    script.appliedAt = verdict.record.appliedAt;
                    script.appliedBy = verdict.record.appliedBy;
                    // Applied, but not all of it while failures are not marked handled.
                    try {
                        reader.start();
                        script.earlierFailures = FailedStatements::unhandled(reader, identity);
                        reader.commit();
                    } catch (const FbError&) {
                        reader.rollbackOrDrop();   // a database without the table: none recorded
                    }
                    break;
                case AppliedWork::Verdict::Kind::Resume:
                    script.state = QStringLiteral("resumable");
                    script.outcome = QStringLiteral("resumed");
                    // The position of the last committed statement; a run would go on with the one
                    // after it.
                    script.resumableAfter = verdict.resumeAfter.text();
                    break;
                case AppliedWork::Verdict::Kind::Refused:
                    // A changed text gets a state of its own because lines words it differently;
                    // the other refusals are told by the verdict's own line.
                    script.state = verdict.why == AppliedWork::Verdict::Why::Changed ? QStringLiteral("changed")
                                                                                     : QStringLiteral("refused");
                    script.outcome = QStringLiteral("failed");
                    script.line = verdict.line;
                    // Nothing would be resumed here. The field carries how far the script was
                    // committed, which the message about a changed script quotes.
                    script.resumableAfter = verdict.record.committedThrough.text();
                    break;
                case AppliedWork::Verdict::Kind::Run:
                    script.state = QStringLiteral("new");
                    script.outcome = QStringLiteral("applied");
                    break;
                }
            }
        }
        if (!recorded)
            continue;
        // The history came with the record's second layout: an earlier one has none to read.
        try {
            reader.start();
            // Looked up by name and centre without the digest, so the failure shown may belong to
            // an earlier text of the script.
            script.lastFailure = RunHistory::lastFailure(reader, fileName, m_state.JobCentre);
            reader.commit();
        } catch (const FbError&) {
            // Ends the failed reading, so that reader can be started again for the next script.
            reader.rollbackOrDrop();
        }
    }
}

// Gives one line per script, an indented second line where a failure is on record, and a closing
// line for the status. A script still "unknown" shows only its name, as none of the cases below
// fits it.
QStringList JobStatus::lines(int status) const
{
    QStringList out;
    if (!m_database.isEmpty())
        out << QStringLiteral("Base : ") + m_database;
    for (const Script& script : m_scripts) {
        QString line = script.name + QStringLiteral(" : ");
        const QString by = script.appliedBy.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(script.appliedBy);
        if (script.state == QLatin1String("applied"))
            line += QStringLiteral("appliqué le %1%2").arg(script.appliedAt, by);
        // Starts a second chain on purpose: for an applied script it adds to the text just
        // written, giving for example "appliqué le ..., avec 2 instruction(s) en échec". An
        // applied script without such failures matches nothing here and keeps its date alone.
        if (script.earlierFailures.count > 0)
            line += QStringLiteral(", avec %1 instruction(s) en échec non traitée(s) (première : %2 ligne %3)")
                        .arg(script.earlierFailures.count)
                        .arg(script.earlierFailures.firstFile)
                        .arg(script.earlierFailures.firstLine);
        else if (script.state == QLatin1String("resumable"))
            line += QStringLiteral("validé jusqu'à l'instruction %1 : une exécution le reprendrait après elle")
                        .arg(script.resumableAfter);
        else if (script.state == QLatin1String("changed"))
            line += QStringLiteral("modifié depuis sa validation partielle (validé jusqu'à l'instruction %1) : une "
                                   "exécution le refuserait")
                        .arg(script.resumableAfter);
        else if (script.state == QLatin1String("new"))
            line += m_state.DebugMode ? QStringLiteral("travail de mise au point : une exécution l'appliquerait")
                                      : QStringLiteral("nouveau : une exécution l'appliquerait");
        else if (script.state == QLatin1String("missing applied"))
            line += QStringLiteral("absent du kit, appliqué le %1%2").arg(script.appliedAt, by);
        else if (script.state == QLatin1String("missing"))
            line += QStringLiteral("absent du kit, jamais appliqué");
        else if (script.state == QLatin1String("refused"))
            line += QStringLiteral("une exécution le refuserait : ") + script.line;
        else if (script.state == QLatin1String("unreadable"))
            line += QStringLiteral("illisible : ") + script.line;
        out << line;
        if (script.lastFailure.found) {
            const RunHistory::Failure& f = script.lastFailure;
            QString failure = QStringLiteral("   dernier échec : %1").arg(f.endedAt);
            // File, reason and machine are each left out when empty, so a failure known only by
            // its time still gives a proper line.
            if (!f.file.isEmpty())
                failure += QStringLiteral(", %1 ligne %2").arg(f.file).arg(f.line);
            if (!f.reason.isEmpty())
                failure += QStringLiteral(" (%1)").arg(f.reason);
            if (!f.machine.isEmpty())
                failure += QStringLiteral(", machine ") + f.machine;
            out << failure;
        }
    }
    QStringList toRun;
    for (const Script& script : m_scripts) {
        if (wouldRun(script))
            toRun << script.name;
    }
    switch (status) {
    case NothingToDo: out << QStringLiteral("À jour : une exécution ne changerait rien."); break;
    case WouldChange:
        out << QStringLiteral("Une exécution appliquerait %1 script(s) : %2.").arg(toRun.size()).arg(toRun.join(QStringLiteral(", ")));
        break;
    case NotAllApplicable:
        // This status has two sources. A job refused as a whole has set m_failure, which is then
        // quoted; when single scripts are the cause it is empty, and their own lines above give
        // the reasons.
        out << (m_failure.isEmpty() ? QStringLiteral("Rien à appliquer, mais une exécution ne finirait pas avec le statut 0.")
                                    : QStringLiteral("Rien à appliquer : ") + m_failure + QLatin1Char('.'));
        break;
    // Takes Unknown and UsageError, which run returns only after setting m_failure.
    default: out << QStringLiteral("État illisible : ") + m_failure + QLatin1Char('.'); break;
    }
    return out;
}

// Gives the same findings as lines, with the state words as they are kept and in English. Every
// key is present for every script, with null where there is nothing to tell, so a reader need not
// test for missing keys.
QJsonObject JobStatus::toJson(int status) const
{
    QJsonObject json;
    json[QStringLiteral("format")] = 1;
    json[QStringLiteral("program")] = QStringLiteral("sqlrunner");
    json[QStringLiteral("mode")] = QStringLiteral("status");
    json[QStringLiteral("status")] = status;
    json[QStringLiteral("status_meaning")] = statusMeaning(status);
    json[QStringLiteral("job")] = m_job;
    json[QStringLiteral("database")] = m_database;
    json[QStringLiteral("connected")] = !m_database.isEmpty();
    json[QStringLiteral("key_centre")] = m_state.JobCentre;
    json[QStringLiteral("debug")] = m_state.DebugMode;
    json[QStringLiteral("reason")] = m_failure.isEmpty() ? QJsonValue() : QJsonValue(m_failure);
    // True for WouldChange alone; a job whose remaining scripts would all be refused gives false.
    json[QStringLiteral("would_change")] = status == WouldChange;
    QJsonArray toRun;
    QJsonArray scripts;
    // Turns an empty text into null, so that "nothing known" cannot be taken for a value.
    auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    for (const Script& script : m_scripts) {
        if (wouldRun(script))
            toRun.append(script.name);
        QJsonObject s;
        s[QStringLiteral("name")] = script.name;
        s[QStringLiteral("file")] = script.file;
        s[QStringLiteral("state")] = script.state;
        s[QStringLiteral("outcome")] = script.outcome;
        s[QStringLiteral("statements")] = script.statements;
        s[QStringLiteral("applied_at")] = orNull(script.appliedAt);
        s[QStringLiteral("applied_by")] = orNull(script.appliedBy);
        // Also filled for a changed or refused script, where it is the position already committed;
        // only with the state "resumable" does it mean that a run would go on from there.
        s[QStringLiteral("resumed_after")] = orNull(script.resumableAfter);
        // The reading error for an unreadable script, the record's explanation for a refused or
        // changed one, otherwise null.
        s[QStringLiteral("reason")] = orNull(script.line);
        const FailedStatements::Unhandled& earlier = script.earlierFailures;
        s[QStringLiteral("earlier_failed_statements")] = earlier.count;
        s[QStringLiteral("earlier_failures")] =
            earlier.count == 0 ? QJsonValue()
                               : QJsonValue(QStringLiteral("applied with %1 failed statement%2 (first: %3 line %4)")
                                                .arg(earlier.count)
                                                .arg(earlier.count > 1 ? QStringLiteral("s") : QString())
                                                .arg(earlier.firstFile)
                                                .arg(earlier.firstLine));
        if (script.lastFailure.found) {
            const RunHistory::Failure& f = script.lastFailure;
            QJsonObject failure;
            failure[QStringLiteral("ended")] = f.endedAt;
            failure[QStringLiteral("outcome")] = f.outcome;
            failure[QStringLiteral("file")] = orNull(f.file);
            // Stays a number even when file is null, so it means something only together with a
            // file.
            failure[QStringLiteral("line")] = f.line;
            failure[QStringLiteral("reason")] = orNull(f.reason);
            failure[QStringLiteral("machine")] = orNull(f.machine);
            s[QStringLiteral("last_failure")] = failure;
        } else {
            s[QStringLiteral("last_failure")] = QJsonValue();
        }
        scripts.append(s);
    }
    json[QStringLiteral("would_run")] = toRun;
    json[QStringLiteral("scripts")] = scripts;
    return json;
}
