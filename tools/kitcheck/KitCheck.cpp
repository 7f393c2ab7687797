/*
 * Goes through the job categories of a kit and returns findings together with a summary of each
 * job file it loads. KitCheck::run makes the kit the current folder and lets a KitChecker do the
 * work. Each job is loaded by JobLoader, whose remarks a JobFileNotes collects; checkJob then
 * pairs them with line numbers from an IniLineIndex. Script counts, connection trials and first
 * namings are kept in maps shared by the jobs, so the order of the categories decides which job
 * counts as the first to name a script.
 */
#include "KitCheck.h"

#include "AdminPasswordCandidates.h"
#include "ConnectionSplash.h"
#include "Database.h"
#include "DatabaseConnector.h"
#include "IniLineIndex.h"
#include "JobCategory.h"
#include "JobLoader.h"
#include "QuietRunnerUi.h"
#include "RunLog.h"
#include "RunState.h"
#include "ScriptInspector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <map>

namespace {

using Severity = KitFinding::Severity;

const QString kConfiguration = QStringLiteral("configuration");
const QString kScripts = QStringLiteral("scripts");
const QString kUnreadable = QStringLiteral("the runner cannot read this job file: nothing of it runs");

// What the runner takes for a configuration value that is not an integer.
QString defaultOf(const QString& key)
{
    // Compared in lower case, so "LockWait" and "lockwait" both give 60.
    const QString name = key.toLower();
    if (name == QLatin1String("bulk"))
        return QStringLiteral("on");
    if (name == QLatin1String("port"))
        return QStringLiteral("the port of belvo.conf, else 3050");
    if (name == QLatin1String("centre"))
        return QStringLiteral("1000");
    if (name == QLatin1String("lockwait"))
        return QStringLiteral("60");
    return QStringLiteral("off");
}

// Everything the job reader tells about one job file, in the order it tells it.
class JobFileNotes : public JobFileListener {
public:
    // index is the 0-based position that IniLineIndex::entryLine takes; an empty resolved means
    // that the script was not found.
    struct ScriptLine {
        int index;
        QString key, value, resolved;
    };
    bool unreadable = false;
    QStringList unknownKeys;
    std::vector<std::pair<QString, QString>> notIntegers;
    std::vector<ScriptLine> scripts;

    // The callbacks only collect. checkJob words the findings once loading is over, when it can
    // look up the line of each key.
    void jobFileUnreadable() override { unreadable = true; }
    void unknownKey(const QString& key) override { unknownKeys.append(key); }
    void notAnInteger(const QString& key, const QString& value) override { notIntegers.emplace_back(key, value); }
    void scriptLine(int index, const QString& key, const QString& value, const QString& resolved) override
    {
        scripts.push_back({index, key, value, resolved});
    }
};

// Where a script was first named.
struct Naming {
    QString jobFile;
    int line = 0;
    // Position in jobCategories(). A plain job and its variant share it, which is how checkJob
    // tells that pair from jobs of different categories.
    int category = 0;
};

// What a connection trial needs of a front end: nothing is shown.
class QuietSplash : public ConnectionSplash {
public:
    void showSplash(const QString&) override {}
    void setSplashText(const QString&) override {}
    void hideSplash() override {}
};

// Holds the state of one check. check() moves the report out at its end, so an instance serves for
// a single call.
class KitChecker {
public:
    KitChecker(const QString& kitDir, bool tryConnections)
        : m_kitDir(kitDir)
        , m_passphrase(AdminPasswordCandidates::load(QDir(kitDir).filePath(AdminPasswordCandidates::fileName()))
                           .GetCandidatePassword(1))
        , m_tryConnections(tryConnections)
    {
    }

    KitReport check()
    {
        const auto& categories = jobCategories();
        for (int category = 0; category < int(categories.size()); ++category)
            checkCategory(category, categories[std::size_t(category)]);
        // A kit that runs nothing would be removed by the launcher as if it had done its work.
        if (m_report.jobs.empty())
            add(QStringLiteral("import-*.ini"), 0, Severity::Error,
                QStringLiteral("no category job file: the kit has nothing to run"));
        const QString settings = AdminPasswordCandidates::fileName();
        if (!QFileInfo(QDir(m_kitDir).filePath(settings)).isFile())
            add(settings, 0, Severity::Error,
                QStringLiteral("missing: the runner has no administrator password to connect with"));
        return std::move(m_report);
    }

private:
    void add(const QString& file, int line, Severity severity, const QString& text)
    {
        add(KitFinding{file, line, severity, text});
    }
    // Two findings are the same when their format() texts are equal. The first one keeps its
    // place, so the report stays in the order of discovery.
    void add(KitFinding finding)
    {
        // A script run by INPUT from several places tells its findings once.
        if (!m_told.contains(finding.format())) {
            m_told.insert(finding.format());
            m_report.findings.push_back(std::move(finding));
        }
    }

    // The plain job is checked before its variant, so a script they share is recorded under the
    // plain job. A variant on its own is still checked, after the warning about the absent plain
    // job.
    void checkCategory(int category, const JobCategory& jobs)
    {
        const QString variant = jobs.variantJobFile();
        const bool variantPresent = QFileInfo(variant).isFile();
        if (!jobs.jobFilePresent()) {
            if (variantPresent)
                add(variant, 0, Severity::Warning,
                    QStringLiteral("variant job without its plain job %1: the \"%2\" button is disabled after the launcher's first "
                                   "run, and before that its click runs the missing %1 unless the variant's box is ticked")
                        .arg(jobs.jobFile, jobs.caption));
            else
                add(jobs.jobFile, 0, Severity::Warning,
                    QStringLiteral("no such job file: the \"%1\" button is enabled when the launcher opens, and its "
                                   "click only tells that no configuration is defined; disabled after the first run")
                        .arg(jobs.caption));
        } else {
            checkJob(category, jobs.jobFile);
        }
        if (variantPresent)
            checkJob(category, variant);
    }

    void checkJob(int category, const QString& jobFile)
    {
        // Something else than a file under a job file's name (a pipe, for instance) enables the
        // button, but the runner finds no job file behind it.
        if (!QFileInfo(jobFile).isFile()) {
            // Returning here leaves no summary, so a kit whose only job files are of this kind
            // also gets the "no category job file" error.
            add(jobFile, 0, Severity::Error, kUnreadable);
            return;
        }
        QFile file(jobFile);
        // The listener's remarks carry keys and positions but no line numbers, so the file is
        // indexed separately. If it cannot be opened the index is empty and its lookups give 0.
        const IniLineIndex lines(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());

        // A new state for each job keeps the settings of one job file from reaching the next.
        RunState state;
        state.LogFileName = QProcess::nullDevice();  // the reader's log lines go nowhere
        QuietRunnerUi ui;
        RunLog log(state, &ui);
        JobLoader loader(state, log, ui, m_kitDir + QLatin1Char('/'));
        JobFileNotes notes;
        // Must come before loadJob: without a listener the notes would stay empty, and the job
        // would be reported as having no scripts.
        loader.setListener(&notes);
        loader.loadJob(jobFile, 2);

        if (notes.unreadable)
            add(jobFile, 0, Severity::Error, kUnreadable);
        for (const QString& key : notes.unknownKeys)
            add(jobFile, lines.keyLine(kConfiguration, key), Severity::Warning,
                QStringLiteral("unknown key \"%1\" in [configuration]: the runner ignores it").arg(key));
        for (const auto& [key, value] : notes.notIntegers)
            add(jobFile, lines.keyLine(kConfiguration, key), Severity::Warning,
                QStringLiteral("%1=%2 is not an integer: the runner takes %3").arg(key, value, defaultOf(key)));
        // An unreadable file has no script notes either; the second test keeps one cause from
        // giving two errors.
        if (notes.scripts.empty() && !notes.unreadable)
            add(jobFile, lines.sectionLine(kScripts), Severity::Error,
                QStringLiteral("job without scripts: the runner has nothing to run"));

        JobSummary summary{jobFile, 0, 0, 0, state.BulkExecution, {}};
        // The trial uses the state as loadJob left it, so it cannot come before the loading.
        if (m_tryConnections && !notes.unreadable)
            summary.connection = tryConnection(state, ui, log, jobFile);
        for (const JobFileNotes::ScriptLine& script : notes.scripts) {
            // The position in the section is looked up rather than the key, so two lines with the
            // same key still get their own line numbers.
            const int line = lines.entryLine(kScripts, script.index);
            if (script.resolved.isEmpty()) {
                add(jobFile, line, Severity::Error, notFound(script.key, script.value));
                continue;
            }
            // The absolute path is the key of both m_namings and m_counts, so a relative name and
            // its absolute form meet in one entry.
            const QString path = QFileInfo(script.resolved).absoluteFilePath();
            ++summary.scripts;
            const ScriptInspector::Counts counts = inspectOnce(state, path);
            summary.statements += counts.statements;
            // For a script with 12 statements of which 8 are joinable, a job with bulk on adds 8
            // here and a job with bulk off adds 0; both add 12 to the statements.
            summary.batched += state.BulkExecution ? counts.joinable : 0;

            const auto named = m_namings.find(path);
            if (named == m_namings.end()) {
                m_namings.emplace(path, Naming{jobFile, line, category});
            } else if (named->second.jobFile == jobFile) {
                // The runner runs it once: the second line is the kit preparer's mistake.
                add(jobFile, line, Severity::Error,
                    QStringLiteral("%1 is listed twice in this job (first on line %2): the runner runs it once")
                        .arg(QDir(m_kitDir).relativeFilePath(path))
                        .arg(named->second.line));
            } else if (named->second.category != category) {
                // A category runs either its plain job or its variant: those two may share scripts.
                add(jobFile, line, Severity::Warning,
                    QStringLiteral("%1 is also named by %2:%3: the run that comes first deletes it, this one finds nothing")
                        .arg(QDir(m_kitDir).relativeFilePath(path), named->second.jobFile)
                        .arg(named->second.line));
            }
        }
        m_report.jobs.push_back(summary);
    }

    // One trial per connection string; a refusal is an error of the job that names it.
    QString tryConnection(RunState& state, QuietRunnerUi& ui, RunLog& log, const QString& jobFile)
    {
        QuietSplash splash;
        Database database;
        DatabaseConnector connector(state, log, ui, splash, database,
                                    AdminPasswordCandidates::load(QDir(m_kitDir).filePath(AdminPasswordCandidates::fileName())));
        connector.setProgramDir(m_kitDir + QLatin1Char('/'));
        const QString connection = connector.connectionString();
        // A second job with the same connection string reuses the stored outcome instead of
        // connecting again, yet a failure still gives that job an error of its own, under its own
        // file name.
        auto known = m_trials.find(connection);
        if (known == m_trials.end())
            known = m_trials.emplace(connection, connector.tryConnection()).first;
        const ConnectionFailure& failure = known->second;
        if (!failure.failed())
            return QStringLiteral("connects to %1").arg(connection);
        add(jobFile, 0, Severity::Error,
            QStringLiteral("cannot connect to %1: %2 (server: %3)").arg(connection, failure.reasonName(), failure.serverText));
        return QStringLiteral("does not connect to %1 (%2)").arg(connection, failure.reasonName());
    }

    // The first job to name a script supplies the state it is inspected with; later jobs get the
    // stored counts, to which checkJob applies their own bulk setting. Findings go through add
    // while the inspection runs, so they are told once even when a script is reached by several
    // ways.
    ScriptInspector::Counts inspectOnce(const RunState& state, const QString& path)
    {
        const auto known = m_counts.find(path);
        if (known != m_counts.end())
            return known->second;
        ScriptInspector inspector(state, m_kitDir, m_passphrase, [this](KitFinding finding) { add(std::move(finding)); });
        return m_counts.emplace(path, inspector.inspect(path)).first->second;
    }

    QString notFound(const QString& key, const QString& value) const
    {
        // Only the text before the first semicolon is the file name: "articles.sql;x" gives
        // "articles.sql", while ";x" and an empty value name no script.
        const QString name = value.section(QLatin1Char(';'), 0, 0);
        if (name.isEmpty())
            return QStringLiteral("no script file named in %1=%2").arg(key, value);
        QString text = QStringLiteral("script not found in the kit: %1").arg(name);
        // Names are case-sensitive on the server's file system: a near miss says so.
        const QStringList sameLetters = QDir(m_kitDir).entryList(QDir::Files).filter(QRegularExpression(
            QStringLiteral("^%1$").arg(QRegularExpression::escape(name)), QRegularExpression::CaseInsensitiveOption));
        // The pattern is anchored and the name escaped, so the whole name must match: for
        // "articles.sql" the kit's "Articles.SQL" is offered, but "articles.sql.bak" is not. Only
        // files directly in the kit folder are considered.
        if (!sameLetters.isEmpty())
            text += QStringLiteral(" (the kit has %1: the letter case differs)").arg(sameLetters.first());
        return text;
    }

    QString m_kitDir;
    std::string m_passphrase;
    KitReport m_report;
    // The format() texts of the findings already in the report.
    QSet<QString> m_told;
    std::map<QString, Naming> m_namings;
    std::map<QString, ScriptInspector::Counts> m_counts;
    bool m_tryConnections = false;
    std::map<QString, ConnectionFailure> m_trials;   // by connection string
};

} // namespace

// The path is made absolute at once because run() changes the current folder: a relative "kits/a"
// would afterwards be looked for below the kit itself.
KitCheck::KitCheck(const QString& kitDir)
    : m_kitDir(QDir(kitDir).absolutePath())
{
}

KitReport KitCheck::run()
{
    // File names without a folder resolve against the current folder, so it has to be the kit
    // during the check. The setting belongs to the whole process: it is put back afterwards, and
    // other threads that use relative paths would see the change meanwhile.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_kitDir);
    KitReport report = KitChecker(m_kitDir, m_tryConnections).check();
    QDir::setCurrent(previous);
    return report;
}
