#include "DatabaseApplier.h"

#include "FbError.h"
#include "ScriptFile.h"
#include "SessionStatement.h"
#include "Platform.h"
#include "RunLog.h"
#include "RunState.h"
#include "RunnerUi.h"
#include "Transaction.h"
#include "Windows1252.h"

#include <QFile>
#include <QDeadlineTimer>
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

} // namespace

DatabaseApplier::DatabaseApplier(RunState& state, RunLog& log, RunnerUi& ui, AdminPasswordCandidates candidates)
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
    m_runner.setStopQuery([this] { return m_state.stop().requested(); });
    m_runner.setCommitWrapper([this](const ScriptPosition& committedThrough, const std::function<void()>& commit) {
        commitWithRecord(committedThrough, false, commit);
        m_committedSome = true;
    });
    m_runner.setReplayOnResume([this](const Statement& statement) {
        return m_replaySession && SessionStatement::setsState(statement.text) && SessionStatement::replaysSoundly(statement.text);
    });
    // A stop signal cancels the statement that waits on the server (from the signal watcher).
    m_state.stop().setInterrupter([this] { m_database.cancelOperation(); });
}

DatabaseApplier::~DatabaseApplier()
{
    m_state.stop().setInterrupter({});
}

void DatabaseApplier::closeDatabase()
{
    // A stopped run keeps nothing that is still open.
    if (m_state.stop().requested())
        m_database.defaultTransaction().rollbackOrDrop();
    m_database.close();
}

void DatabaseApplier::onExecuteError(ScriptError& error)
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
    auto fileOf = [this](const QByteArray& input) { return input.isEmpty() ? m_scriptName : Windows1252::decode(input); };
    const QString file = fileOf(error.file);
    m_state.observer().statementFailed(file, error.line, error.sqlCode, oneLine(error.message));
    const FailureNote note{file,
                           error.line,
                           error.sqlCode,
                           error.undoneStatements,
                           error.undoneStatements ? fileOf(error.undoneFirstFile) : QString(),
                           error.undoneStatements ? fileOf(error.undoneLastFile) : QString(),
                           error.undoneFirstLine,
                           error.undoneLastLine};
    m_state.observer().statementUndid(note.undone, note.firstFile, note.firstLine, note.lastFile, note.lastLine);
    if (m_failures.size() < kDetailedFailures)
        m_failures.append(note);
}

QStringList DatabaseApplier::failureLines() const
{
    QStringList lines;
    for (const FailureNote& f : m_failures) {
        QString line = QStringLiteral("Instruction en échec ligne %1 de %2 (SQLCODE %3) : ").arg(f.line).arg(f.file).arg(f.sqlCode);
        if (f.undone == 0) {
            line += QStringLiteral("rien d'autre d'annulé");
        } else {
            // The files named only when the undone statements are not all in the failing one's.
            const bool sameFile = f.firstFile == f.file && f.lastFile == f.file;
            const QString from = sameFile ? QString::number(f.firstLine)
                                          : QStringLiteral("%1 de %2").arg(f.firstLine).arg(f.firstFile);
            const QString to = sameFile ? QString::number(f.lastLine)
                                        : QStringLiteral("%1 de %2").arg(f.lastLine).arg(f.lastFile);
            line += f.undone == 1
                        ? QStringLiteral("annulée avec elle, 1 instruction passée depuis la dernière validation (ligne %1)")
                              .arg(from)
                        : QStringLiteral("annulées avec elle, %1 instructions passées depuis la dernière validation "
                                         "(lignes %2 à %3)")
                              .arg(f.undone)
                              .arg(from, to);
        }
        lines.append(line);
    }
    if (m_failedStatements > m_failures.size())
        lines.append(QStringLiteral("... et %1 autres instructions en échec (le rapport les compte, détaille les %2 "
                                    "premières)")
                         .arg(m_failedStatements - m_failures.size())
                         .arg(kDetailedFailures));
    return lines;
}

void DatabaseApplier::onIgnored(const Statement& statement)
{
    if (m_state.DebugMode) {
        m_log.writeStamped(QStringLiteral("-Ignored - line%1 : %2")
                               .arg(statement.line)
                               .arg(Windows1252::decode(statement.text.left(60)).simplified()));
    }
}

bool DatabaseApplier::applyStatements(const QString& path, bool& success)
{
    m_log.writeStamped(QStringLiteral("---Opening script \"%1\"").arg(path));
    if (!connectForScript() || !scriptFilePresent(path) || !holdDatabase())
        return false;
    m_log.write(QStringLiteral("Execution script..."), true);

    // The file stays on disk until the script's work is committed (see applyScript).
    ScriptFile script(path);
    if (script.encrypted())
        script.setPassphrase(m_connector.GetCandidatePassword(1));
    script.survey();
    m_state.observer().scriptStatements(script.statements());
    if (!script.encrypted())
        m_log.write(QString::number(script.lines()) + QStringLiteral(" lignes chargées"));
    switch (consultRecord(script)) {
    case Verdict::Run:
        break;
    case Verdict::Applied:
        m_alreadyApplied = true;
        return false;
    case Verdict::Refused:
        m_notRunReason = QStringLiteral("refused by the record of applied work (see the log)");
        return false;
    }
    success = runStatementsOf(script);
    if (!success) {
        m_log.write(QStringLiteral("Erreur #1001"));
        m_state.Outcome.note(ExitStatus::Incomplete);
    }
    return true;
}

bool DatabaseApplier::connectForScript()
{
    // A connection that died since the last script is forgotten here, so that this script
    // connects anew before its file is touched.
    m_database.ping();
    const bool wasConnected = m_database.connected();
    if (!m_connector.ConnectDatabase()) {
        if (m_state.stop().requested())
            return false;
        m_ui.showErrorBox(QStringLiteral("Erreur à l'ouverture de la base."));
        m_log.write(QStringLiteral("Erreur à l'ouverture de la base"), true);
        m_state.Outcome.note(ExitStatus::Incomplete);
        m_notRunReason = QStringLiteral("no connection to the database");
        return false;
    }
    if (m_state.stop().requested())
        return false;
    m_state.observer().connected(m_connector.connectionString());
    // A new connection is a new session: the centre's context must be activated there again.
    if (!wasConnected)
        m_state.ContextActivated = false;
    m_log.writeStamped(QStringLiteral("---DB Opened"));
    return true;
}

bool DatabaseApplier::scriptFilePresent(const QString& path)
{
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
    return true;
}

bool DatabaseApplier::runStatementsOf(const ScriptFile& script)
{
    m_log.writeStamped(QStringLiteral("-Executing..."));
    m_ui.processEvents();
    Transaction& transaction = m_database.defaultTransaction();
    if (!transaction.active())
        transaction.start();

    try {
        if (!m_state.ContextActivated && !script.mentionsContextActivation())
            m_centre.ActivateCentreContext();
    } catch (...) {
        m_log.write(QStringLiteral("Erreur Ctx"));
    }

    try {
        // A stop that came in before the statements: none of them runs.
        if (m_state.stop().requested())
            return false;
        m_runner.setBulk(m_state.BulkExecution);
        // Read again as it runs; a file that changed in between and no longer reads (a final
        // block no longer valid) fails the script, whose work is rolled back.
        const std::unique_ptr<ScriptSource> source = script.openForRun(QByteArray::number(m_state.CentreId));
        // A stop between two statements cancels neither: the runner sends nothing more and the
        // work is not committed all the same.
        const StatementRunner::Result result = m_runner.execute(*source, script.statements(), m_resumeAfter);
        if (result != StatementRunner::Result::Finished)
            return false;
        script.checkUnchanged();
        if (m_state.stop().requested())
            return false;
        m_log.writeStamped(QStringLiteral("-Done"));
        m_log.write(QStringLiteral("Execution script terminée"), true);
        return true;
    } catch (const FbError& e) {
        m_connectionLost = e.attachmentGone();
    } catch (const std::runtime_error& e) {
        // The file no longer reads as it did before the run (changed or cut since).
        m_log.write(QString::fromLocal8Bit(e.what()));
    } catch (...) {
    }
    return false;
}

bool DatabaseApplier::endTransaction(bool success)
{
    Transaction& transaction = m_database.defaultTransaction();
    bool ended = false;
    try {
        if (success) {
            m_log.writeStamped(QStringLiteral("-Done ok"));
            m_log.write(QStringLiteral("Validation en cours..."), true);
            // The record says the script is done even when its own last statement committed.
            if (transaction.active() || m_recording) {
                transaction.ensureStarted();
                commitWithRecord({}, true, [&transaction] { transaction.commit(); });
            }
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
    } catch (const std::runtime_error& e) {
        // The record could not be written: the work goes without it.
        m_log.write(QString::fromLocal8Bit(e.what()));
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

QString DatabaseApplier::appliedLine() const
{
    // Work kept with statements that failed must not read as a plain success. A line of a
    // script run by INPUT is that script's: it is named.
    const QString where = m_failures.isEmpty() || m_failures.first().file == m_scriptName
                              ? QString::number(m_firstFailedLine)
                              : QStringLiteral("%1 de %2").arg(m_firstFailedLine).arg(m_failures.first().file);
    if (m_failedStatements == 1)
        return QStringLiteral(" - Opérations appliquées, 1 instruction en échec annulée (ligne %1)").arg(where);
    if (m_failedStatements > 1) {
        return QStringLiteral(" - Opérations appliquées, %1 instructions en échec annulées (première : ligne %2)")
            .arg(m_failedStatements)
            .arg(where);
    }
    return QStringLiteral(" - Opérations appliquées.");
}

void DatabaseApplier::reportKept(const QString& path)
{
    if (m_state.DebugMode || !QFileInfo(path).isFile())
        return;
    m_log.write(QStringLiteral("Script non appliqué, fichier conservé : ") + QFileInfo(path).fileName(), true);
}

bool DatabaseApplier::holdDatabase()
{
    if (m_state.DebugMode || m_databaseLock.held())
        return true;
    try {
        m_applied.ensureTables();
        m_failedRecord.ensureTable();
        const QDeadlineTimer deadline(std::chrono::seconds(m_state.DatabaseLockWaitSeconds));
        QString holder;
        bool waiting = false;
        while (!m_databaseLock.tryAcquire(holder)) {
            if (m_state.stop().requested())
                return false;
            if (deadline.hasExpired()) {
                // Nothing touched: the run stops here, its scripts stay for a later run.
                m_log.write(QStringLiteral("Une autre exécution travaille sur cette base (%1) : aucune action.").arg(holder),
                            true);
                m_state.Outcome.note(ExitStatus::KitBusy);
                m_state.CancelRequested = true;
                return false;
            }
            if (!waiting) {
                m_log.write(QStringLiteral("Base occupée par une autre exécution (%1) : attente de %2 s au plus.")
                                .arg(holder)
                                .arg(m_state.DatabaseLockWaitSeconds),
                            true);
                waiting = true;
            }
            m_ui.waitPumping(500);
        }
        return true;
    } catch (const FbError& e) {
        m_connectionLost = e.attachmentGone();
        m_log.write(QStringLiteral("Registre des scripts appliqués inaccessible (%1) : %2")
                        .arg(QString::fromLatin1(AppliedWork::kTable), oneLine(e.text())));
        m_state.Outcome.note(ExitStatus::Incomplete);
        if (m_connectionLost) {
            m_database.forgetLostConnection();
            m_connectionLost = false;
        }
        return false;
    }
}

DatabaseApplier::Verdict DatabaseApplier::consultRecord(const ScriptFile& script)
{
    m_resumeAfter = {};
    m_replaySession = false;
    m_recording = !m_state.DebugMode;
    m_identity = ScriptIdentity{QFileInfo(script.path()).fileName(), m_state.JobCentre, script.digest()};
    if (!m_recording)
        return Verdict::Run;
    const QString name = m_identity.name;
    AppliedWork::Record record;
    AppliedWork::Record last;
    try {
        record = m_applied.lookup(m_identity);
        // Its work goes on under the name it was recorded with (another letter case on Windows).
        if (record.found && !record.name.isEmpty())
            m_identity.name = record.name;
        if (!record.found)
            last = m_applied.lastOfName(name, m_identity.centre);
    } catch (const FbError& e) {
        m_log.write(QStringLiteral("Registre des scripts appliqués inaccessible (%1) : %2")
                        .arg(QString::fromLatin1(AppliedWork::kTable), oneLine(e.text())));
        m_state.Outcome.note(ExitStatus::Incomplete);
        return Verdict::Refused;
    }
    if (record.done) {
        m_log.write(QStringLiteral("Script déjà appliqué : ") + name, true);
        reportEarlierFailures();
        return Verdict::Applied;
    }
    if (record.found && !record.committedThrough.isStart()) {
        m_resumeAfter = record.committedThrough;
        const QString through = m_resumeAfter.text();
        // The skipped part's session state (its own context, context variables) is set again
        // only where running those statements again is sound; otherwise the script stops here.
        for (const auto& [number, replayable] : script.sessionStatements()) {
            if (!m_resumeAfter.covers({number}))
                continue;
            if (!replayable) {
                m_log.write(QStringLiteral("Reprise impossible de %1 : validé jusqu'à l'instruction %2, mais "
                                           "l'instruction %3, déjà passée, règle l'état de la session et ne peut être "
                                           "rejouée. Script non exécuté, fichier conservé (voir docs/applied-work.md).")
                                .arg(name, through)
                                .arg(number),
                            true);
                m_state.Outcome.note(ExitStatus::Incomplete);
                return Verdict::Refused;
            }
            m_replaySession = true;
        }
        m_log.write(QStringLiteral("Reprise de %1 après l'instruction %2").arg(name, through), true);
        m_state.observer().scriptResumes(through);
        return Verdict::Run;
    }
    if (last.found && !last.done && !last.committedThrough.isStart()) {
        m_log.write(QStringLiteral("Script modifié depuis sa validation partielle : %1 (validé jusqu'à l'instruction %2 "
                                   "par une exécution précédente, texte changé depuis). Non exécuté : remettre le texte "
                                   "validé pour reprendre après l'instruction %2, ou effacer sa ligne de %3 pour le "
                                   "relancer en entier.")
                        .arg(name, last.committedThrough.text(), QString::fromLatin1(AppliedWork::kTable)),
                    true);
        m_state.Outcome.note(ExitStatus::Incomplete);
        return Verdict::Refused;
    }
    return Verdict::Run;
}

void DatabaseApplier::reportEarlierFailures()
{
    FailedStatements::Unhandled failures;
    try {
        failures = m_failedRecord.unhandled(m_identity);
    } catch (const FbError& e) {
        m_log.write(QStringLiteral("Registre des instructions en échec inaccessible (%1) : %2")
                        .arg(QString::fromLatin1(FailedStatements::kTable), oneLine(e.text())));
        return;
    }
    if (failures.count == 0)
        return;
    // Applied, but not all of it: what failed then is still missing from the database.
    m_log.write(QStringLiteral("Appliqué avec %1 instruction%2 en échec (première : %3 ligne %4), non traitée%2 : leur "
                               "travail manque à la base ; une fois appliqué à la main, marquer traité dans %5 "
                               "(voir docs/applied-work.md)")
                    .arg(failures.count)
                    .arg(failures.count > 1 ? QStringLiteral("s") : QString())
                    .arg(failures.firstFile)
                    .arg(failures.firstLine)
                    .arg(QString::fromLatin1(FailedStatements::kTable)),
                true);
    m_state.observer().earlierFailures(failures.count, failures.firstFile, failures.firstLine);
}

void DatabaseApplier::commitWithRecord(const ScriptPosition& through, bool done, const std::function<void()>& commit)
{
    if (m_recording) {
        try {
            // The failures so far go with the work they leave incomplete.
            if (m_failedStatements > 0)
                FailedStatements::write(m_database.defaultTransaction(), m_identity, m_failedStatements,
                                        m_failures.isEmpty() ? m_scriptName : m_failures.first().file, m_firstFailedLine);
            AppliedWork::write(m_database.defaultTransaction(), m_identity, through, done);
        } catch (const FbError& e) {
            if (!e.isStatementError())
                throw;
            // Work without its record would be applied again: it is not committed.
            throw std::runtime_error(QStringLiteral("Enregistrement dans %1 impossible : %2")
                                         .arg(QString::fromLatin1(AppliedWork::kTable), oneLine(e.text()))
                                         .toLocal8Bit()
                                         .toStdString());
        }
    }
    // Should a stop end the process while the server commits, the log says so.
    m_state.Committing.begin(m_scriptName);
    struct EndCommit {
        CommitInFlight& committing;
        ~EndCommit() { committing.end(); }
    } endCommit{m_state.Committing};
    commit();
}

bool DatabaseApplier::appliedEarlier(const QString& name)
{
    if (m_state.DebugMode)
        return false;
    try {
        m_database.ping();
        if (!m_connector.ConnectDatabase() || !holdDatabase())
            return false;
        return m_applied.lastOfName(name, m_state.JobCentre).done;
    } catch (const std::exception&) {
        return false;
    }
}

void DatabaseApplier::removeApplied(const QString& path)
{
    if (m_state.DebugMode)
        return;
    QFile::remove(path);
    // The record keeps the script from being applied again; the operator may remove the file.
    if (QFileInfo::exists(path))
        m_log.write(QStringLiteral("Script appliqué, fichier toujours présent : ") + QFileInfo(path).fileName(), true);
}

void DatabaseApplier::applyScript(const QString& path)
{
    m_ui.processEvents();
    if (m_state.stop().requested()) {
        m_state.observer().scriptEnded(RunObserver::Outcome::NotRun, false);
        return;
    }
    bool success = false;
    m_alreadyApplied = false;
    m_failedStatements = 0;
    m_firstFailedLine = 0;
    m_failures.clear();
    m_committedSome = false;
    m_notRunReason.clear();
    m_scriptName = QFileInfo(path).fileName();
    RunObserver& observer = m_state.observer();
    try {
        if (!applyStatements(path, success)) {
            if (m_alreadyApplied) {
                observer.scriptEnded(RunObserver::Outcome::AlreadyApplied, false);
                removeApplied(path);
                m_log.write(kSeparator, true);
                return;
            }
            // Stopped before it began, or another run holds the database: nothing of it was tried.
            const bool notRun = (m_state.stop().requested() || m_state.CancelRequested) && m_notRunReason.isEmpty();
            observer.scriptEnded(notRun ? RunObserver::Outcome::NotRun : RunObserver::Outcome::Failed, false,
                                 m_notRunReason);
            reportKept(path);
            return;
        }
    } catch (...) {
        m_state.Outcome.note(ExitStatus::Incomplete);
        reportKept(path);
        throw;
    }

    if (endTransaction(success)) {
        // Committed: only now may the file go.
        observer.scriptEnded(m_resumeAfter.path.isEmpty() ? RunObserver::Outcome::Applied : RunObserver::Outcome::Resumed,
                             true);
        removeApplied(path);
        m_log.writeStamped(appliedLine(), true);
        // What each failure undid besides itself: the work since the last commit.
        for (const QString& line : failureLines())
            m_log.write(line, true);
        m_ui.processEvents();
        m_ui.waitPumping(300);
    } else {
        observer.scriptEnded(RunObserver::Outcome::Failed, m_committedSome,
                             m_state.stop().requested() ? QStringLiteral("stopped by a signal")
                             : success                ? QStringLiteral("its commit failed: its work was rolled back")
                                       : QStringLiteral("its statements did not run to their end: its work was rolled back"));
        // A stop signal ended the script before its commit: the stop line says the work was undone.
        if (m_state.stop().requested())
            m_state.StopUndidWork = true;
        m_log.write(QStringLiteral("Erreur."), true);
        reportKept(path);
        m_ui.waitPumping(3500);
    }
    m_log.write(kSeparator, true);
}
