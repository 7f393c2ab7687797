#include "ScriptExecution.h"

#include "FbError.h"
#include "ScriptFileReader.h"
#include "Platform.h"
#include "RunLog.h"
#include "RunState.h"
#include "RunnerUi.h"
#include "ScriptFileKind.h"
#include "StopSignals.h"
#include "Transaction.h"
#include "Windows1252.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <stdexcept>

namespace {

const QString kSeparator = QStringLiteral(" - - - - - - - - - - - - - - - - - - - - - -");

// The message on one line: line breaks become blanks, blanks and control characters
// trimmed at both ends.
QString oneLine(const QString& message)
{
    QString text = message;
    for (QChar& c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// Hands on another source's pieces, showing each to an observer.
class WatchedSource : public ScriptSource {
public:
    WatchedSource(std::unique_ptr<ScriptSource> source, std::function<void(const QByteArray&)> observer)
        : m_source(std::move(source))
        , m_observer(std::move(observer))
    {
    }
    bool read(QByteArray& piece) override
    {
        const bool more = m_source->read(piece);
        m_observer(piece);
        return more;
    }

private:
    std::unique_ptr<ScriptSource> m_source;
    std::function<void(const QByteArray&)> m_observer;
};

} // namespace

ScriptExecution::ScriptExecution(RunState& state, RunLog& log, RunnerUi& ui, AdminPasswordCandidates candidates)
    : m_state(state)
    , m_log(log)
    , m_ui(ui)
    , m_connector(state, log, ui, m_database, std::move(candidates))
    , m_centre(state, log, m_database.defaultTransaction())
    , m_inputLoader(state, Platform::programDir())
    , m_runner(m_database.defaultTransaction())
{
    m_runner.setOnExecuteError([this](ScriptError& error) { onExecuteError(error); });
    m_runner.setOnIgnored([this](const Statement& statement) { onIgnored(statement); });
    m_runner.setInputLoader(
        [this](const QByteArray& fileName, QString& error) { return m_inputLoader.load(fileName, error); });
    m_runner.setHeartbeat([this](double done) { m_ui.keepAlive(done); });
    m_runner.setStopQuery([] { return StopSignals::requested(); });
    m_runner.setOnCommitted([this](const ScriptPosition& committedThrough) {
        m_committedSome = true;
        if (!m_digest.isEmpty())
            m_journal.recordCommittedThrough(m_digest, m_connector.connectionString(), committedThrough);
    });
    // A stop signal cancels the statement that waits on the server (from the signal watcher).
    StopSignals::setInterrupter([this] { m_database.cancelOperation(); });
}

ScriptExecution::~ScriptExecution()
{
    StopSignals::setInterrupter({});
}

void ScriptExecution::closeDatabase()
{
    // A stopped run keeps nothing that is still open.
    if (StopSignals::requested())
        m_database.defaultTransaction().rollbackOrDrop();
    m_database.close();
}

void ScriptExecution::onExecuteError(ScriptError& error)
{
    if (m_state.DebugMode) {
        m_log.writeStamped(QStringLiteral("-ExecuteError #%1 - line%2 : %3")
                               .arg(error.sqlCode)
                               .arg(error.line)
                               .arg(oneLine(error.message)));
    }
    error.doRollBack = true;
    error.stop = false;
    m_state.Outcome.note(ExitStatus::NotAllApplied);
    if (m_failedStatements++ == 0)
        m_firstFailedLine = error.line;
    m_state.observer().statementFailed(error.file.isEmpty() ? m_scriptName : Windows1252::decode(error.file), error.line,
                                       error.sqlCode, oneLine(error.message));
}

void ScriptExecution::onIgnored(const Statement& statement)
{
    if (m_state.DebugMode) {
        m_log.writeStamped(QStringLiteral("-Ignored - line%1 : %2")
                               .arg(statement.line)
                               .arg(Windows1252::decode(statement.text.left(60)).simplified()));
    }
}

std::unique_ptr<ScriptSource> ScriptExecution::openScript(const QString& path, bool encrypted)
{
    return openScriptFile(path, encrypted ? m_connector.GetCandidatePassword(1) : std::string(),
                          QByteArray::number(m_state.CentreId));
}

ScriptExecution::Survey ScriptExecution::surveyScript(const QString& path, bool encrypted)
{
    // The whole file is read once before anything of it runs: an encrypted script whose final
    // block is not valid is refused here, before its first statement.
    LineCounter lines;
    WordWatcher activation(QByteArrayLiteral("CONTEXT_ACTIVATION"));
    WatchedSource watched(openScript(path, encrypted), [&](const QByteArray& piece) {
        lines.add(piece);
        activation.add(piece);
    });
    Survey survey;
    survey.statements = ScriptRunner::countStatements(watched);
    survey.mentionsContextActivation = activation.found();
    m_state.observer().scriptStatements(survey.statements);
    if (!encrypted)
        m_log.write(QString::number(lines.lines()) + QStringLiteral(" lignes chargées"));
    return survey;
}

bool ScriptExecution::runScript(const QString& path, bool& success)
{
    const bool encrypted = ScriptFileKind::isEncrypted(path);
    m_log.writeStamped(QStringLiteral("---Opening script \"%1\"").arg(path));

    // A connection that died since the last script is forgotten here, so that this script
    // connects anew before its file is touched.
    m_database.ping();
    if (!m_connector.ConnectDatabase()) {
        if (StopSignals::requested())
            return false;
        m_ui.showErrorBox(QStringLiteral("Erreur à l'ouverture de la base."));
        m_log.write(QStringLiteral("Erreur à l'ouverture de la base"), true);
        m_state.Outcome.note(ExitStatus::Incomplete);
        m_notRunReason = QStringLiteral("no connection to the database");
        return false;
    }
    if (StopSignals::requested())
        return false;
    m_state.observer().connected(m_connector.connectionString());
    m_log.writeStamped(QStringLiteral("---DB Opened"));
    if (path.isEmpty()) {
        m_log.writeStamped(QStringLiteral("-No file"));
        m_log.write(QStringLiteral("Pas de fichier"), true);
        m_state.Outcome.note(ExitStatus::NotAllApplied);
        m_notRunReason = QStringLiteral("no file");
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        m_log.writeStamped(QStringLiteral("-File not found"));
        m_log.write(QStringLiteral("Fichier non trouvé"), true);
        m_state.Outcome.note(ExitStatus::NotAllApplied);
        m_notRunReason = QStringLiteral("file not found");
        return false;
    }
    m_log.write(QStringLiteral("Execution script..."), true);
    if (consultJournal(path))
        return false;

    // The file stays on disk until the script's work is committed (see executeScript).
    const Survey survey = surveyScript(path, encrypted);

    m_log.writeStamped(QStringLiteral("-Executing..."));
    m_ui.processEvents();
    Transaction& transaction = m_database.defaultTransaction();
    if (!transaction.active())
        transaction.start();

    try {
        if (!m_state.ContextActivated && !survey.mentionsContextActivation)
            m_centre.ActivateCentreContext();
    } catch (...) {
        m_log.write(QStringLiteral("Erreur Ctx"));
    }

    try {
        // A stop that came in before the statements: none of them runs.
        if (!StopSignals::requested()) {
            m_runner.setBulk(m_state.BulkExecution);
            // Read again as it runs; a file that changed in between and no longer reads (a
            // final block no longer valid) fails the script, whose work is rolled back.
            const std::unique_ptr<ScriptSource> script = openScript(path, encrypted);
            // A stop between two statements cancels neither: the runner sends nothing more and
            // the work is not committed all the same.
            if (m_runner.execute(*script, survey.statements, m_resumeAfter) == ScriptRunner::Result::Finished
                && !StopSignals::requested()) {
                m_log.writeStamped(QStringLiteral("-Done"));
                m_log.write(QStringLiteral("Execution script terminée"), true);
                success = true;
            }
        }
    } catch (const FbError& e) {
        m_connectionLost = e.attachmentGone();
    } catch (const std::runtime_error& e) {
        // The file no longer reads as it did before the run (changed or cut since).
        m_log.write(QString::fromLocal8Bit(e.what()));
    } catch (...) {
    }
    if (!success) {
        m_log.write(QStringLiteral("Erreur #1001"));
        m_state.Outcome.note(ExitStatus::Incomplete);
    }
    return true;
}

bool ScriptExecution::endTransaction(bool success, const QString& path)
{
    Transaction& transaction = m_database.defaultTransaction();
    bool ended = false;
    try {
        if (success) {
            m_log.writeStamped(QStringLiteral("-Done ok"));
            m_log.write(QStringLiteral("Validation en cours..."), true);
            if (transaction.active()) {
                // Should a stop end the process while the server commits, the log says so.
                m_state.Committing.begin(QFileInfo(path).fileName());
                struct EndCommit {
                    CommitInFlight& committing;
                    ~EndCommit() { committing.end(); }
                } endCommit{m_state.Committing};
                transaction.commit();
            }
            if (!m_digest.isEmpty())
                m_journal.recordDone(m_digest, m_connector.connectionString());
        } else {
            m_log.writeStamped(QStringLiteral("-Erreur"));
            m_log.write(QStringLiteral("Annulation en cours..."), true);
            if (transaction.active())
                transaction.rollback();
        }
        ended = true;
    } catch (const FbError& e) {
        // The rollback of a connection already known lost cannot succeed, and need not: the
        // server has discarded the work with the attachment.
        const bool knownLost = m_connectionLost && e.attachmentGone();
        m_connectionLost = m_connectionLost || e.attachmentGone();
        if (!knownLost)
            m_log.write(QStringLiteral("Erreur #1002"));
    } catch (...) {
        m_log.write(QStringLiteral("Erreur #1002"));
    }
    // Normally nothing is left. A commit cannot be forced: what a failed commit or rollback
    // left open is rolled back, or dropped.
    transaction.rollbackOrDrop();
    if (m_connectionLost) {
        m_database.forgetLostConnection();
        m_connectionLost = false;
    }
    if (success && !ended)
        m_state.Outcome.note(ExitStatus::Incomplete);
    return success && ended;
}

QString ScriptExecution::appliedLine() const
{
    // Work kept with statements that failed must not read as a plain success.
    if (m_failedStatements == 1)
        return QStringLiteral(" - Opérations appliquées, 1 instruction en échec annulée (ligne %1)").arg(m_firstFailedLine);
    if (m_failedStatements > 1) {
        return QStringLiteral(" - Opérations appliquées, %1 instructions en échec annulées (première : ligne %2)")
            .arg(m_failedStatements)
            .arg(m_firstFailedLine);
    }
    return QStringLiteral(" - Opérations appliquées.");
}

void ScriptExecution::reportKept(const QString& path)
{
    if (m_state.DebugMode || !QFileInfo(path).isFile())
        return;
    m_log.write(QStringLiteral("Script non appliqué, fichier conservé : ") + QFileInfo(path).fileName(), true);
}

bool ScriptExecution::consultJournal(const QString& path)
{
    m_journal = RunJournal(m_state.DebugMode ? QString() : m_state.JournalFile);
    m_digest = m_journal.enabled() ? RunJournal::digestOfFile(path) : QByteArray();
    // %CENTRE% makes one file the work of the centre its job names: copies for two centres
    // are two scripts.
    if (!m_digest.isEmpty())
        m_digest += '/' + QByteArray::number(m_state.JobCentre);
    m_resumeAfter = {};
    m_alreadyApplied = false;
    const RunJournal::Entry entry = m_journal.lookup(m_digest, m_connector.connectionString());
    const QString name = QFileInfo(path).fileName();
    if (entry.done) {
        m_log.write(QStringLiteral("Script déjà appliqué : ") + name, true);
        m_alreadyApplied = true;
        return true;
    }
    if (entry.known()) {
        m_resumeAfter = entry.committedThrough;
        m_log.write(QStringLiteral("Reprise de %1 après l'instruction %2").arg(name, m_resumeAfter.text()), true);
        m_state.observer().scriptResumes(m_resumeAfter.text());
    }
    return false;
}

void ScriptExecution::removeApplied(const QString& path)
{
    if (m_state.DebugMode)
        return;
    QFile::remove(path);
    // The journal keeps the script from being applied again; the operator may remove the file.
    if (QFileInfo::exists(path))
        m_log.write(QStringLiteral("Script appliqué, fichier toujours présent : ") + QFileInfo(path).fileName(), true);
}

void ScriptExecution::executeScript(const QString& path)
{
    m_ui.processEvents();
    if (StopSignals::requested()) {
        m_state.observer().scriptEnded(RunObserver::Outcome::NotRun, false);
        return;
    }
    bool success = false;
    m_alreadyApplied = false;
    m_failedStatements = 0;
    m_firstFailedLine = 0;
    m_committedSome = false;
    m_notRunReason.clear();
    m_scriptName = QFileInfo(path).fileName();
    RunObserver& observer = m_state.observer();
    try {
        if (!runScript(path, success)) {
            if (m_alreadyApplied) {
                observer.scriptEnded(RunObserver::Outcome::AlreadyApplied, false);
                removeApplied(path);
                m_log.write(kSeparator, true);
                return;
            }
            observer.scriptEnded(StopSignals::requested() && m_notRunReason.isEmpty() ? RunObserver::Outcome::NotRun
                                                                                      : RunObserver::Outcome::Failed,
                                 false, m_notRunReason);
            reportKept(path);
            return;
        }
    } catch (...) {
        m_state.Outcome.note(ExitStatus::Incomplete);
        reportKept(path);
        throw;
    }

    if (endTransaction(success, path)) {
        // Committed: only now may the file go.
        observer.scriptEnded(m_resumeAfter.path.isEmpty() ? RunObserver::Outcome::Applied : RunObserver::Outcome::Resumed,
                             true);
        removeApplied(path);
        m_log.writeStamped(appliedLine(), true);
        m_ui.processEvents();
        m_ui.waitPumping(300);
    } else {
        observer.scriptEnded(RunObserver::Outcome::Failed, m_committedSome,
                             StopSignals::requested() ? QStringLiteral("stopped by a signal")
                             : success                ? QStringLiteral("its commit failed: its work was rolled back")
                                       : QStringLiteral("its statements did not run to their end: its work was rolled back"));
        // A stop signal ended the script before its commit: the stop line says the work was undone.
        if (StopSignals::requested())
            m_state.StopUndidWork = true;
        m_log.write(QStringLiteral("Erreur."), true);
        reportKept(path);
        m_ui.waitPumping(3500);
    }
    m_log.write(kSeparator, true);
}
