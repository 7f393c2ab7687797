/*
 * Applies one SQL script at a time to the database and settles what becomes of its work and its
 * file. applyScript resets the per-script members; applyStatements connects, takes the database
 * lock, asks the record of applied work whether to run, resume or skip, and runs the statements;
 * endTransaction then commits or rolls back. The runner's commits midway and the final one go
 * through commitWithRecord, which writes the record in the same transaction as the work. The
 * connection, the lock and ContextActivated carry over from script to script, while failure
 * counts, identity and positions start afresh.
 */
#include "DatabaseApplier.h"

#include "FbError.h"
#include "ScriptFile.h"
#include "RunHistory.h"
#include "SessionStatement.h"
#include "Platform.h"
#include "RunLog.h"
#include "RunState.h"
#include "RunnerUi.h"
#include "StopSignals.h"
#include "Transaction.h"
#include "Windows1252.h"

#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <functional>
#include <stdexcept>

namespace {

const QString kSeparator = QStringLiteral(" - - - - - - - - - - - - - - - - - - - - - -");

// The message on one line: line breaks become blanks, blanks and control characters
// trimmed at both ends.
QString oneLine(const QString& message)
{
    QString text = message;
    // Characters are replaced one for one, so a CR LF pair inside the text leaves two blanks,
    // while "\r\nbad token\n" comes out as "bad token".
    for (QChar& c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Codes up to 0x20 cover the blank and the control characters below it. For a text of nothing
    // else, begin meets end and the result is empty.
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// The table of the record a failure is about: the one the server's text names, else the one the
// step works on.
QString recordTable(const QString& serverText, const char* stepTable)
{
    // Built once and kept between calls. The match takes the first such name in the text and ends
    // at the first character that is neither a capital letter nor an underscore.
    static const QRegularExpression name(QStringLiteral("SQLRUNNER_[A-Z_]+"));
    const QRegularExpressionMatch match = name.match(serverText);
    return match.hasMatch() ? match.captured() : QString::fromLatin1(stepTable);
}

} // namespace

// The connector works on m_database, and the centre context and the runner on its default
// transaction, so activation, statements and record rows share one transaction. Members are built
// in the order the class declares them, not in the order of this list: m_database has to be
// declared before those that take its transaction.
DatabaseApplier::DatabaseApplier(RunState& state, RunLog& log, RunnerUi& ui, AdminPasswordCandidates candidates)
    : m_state(state)
    , m_log(log)
    , m_ui(ui)
    , m_connector(state, log, ui, m_database, std::move(candidates))
    , m_centre(state, log, m_database.defaultTransaction())
    , m_inputLoader(state, Platform::programDir())
    , m_runner(m_database.defaultTransaction())
{
    // This callback and the ones below capture this, so the object must stay at the same address
    // for as long as the runner can call them.
    m_runner.setOnExecuteError([this](ScriptError& error) { onExecuteError(error); });
    m_runner.setOnIgnored([this](const Statement& statement) { onIgnored(statement); });
    m_runner.setInputLoader(
        [this](const QByteArray& fileName, QString& error) { return m_inputLoader.load(fileName, error); });
    m_runner.setHeartbeat([this](double done) { m_ui.keepAlive(done); });
    m_runner.setStopQuery([this] { return m_state.stop().requested(); });
    // A commit in the middle of a script records the position reached, with done false.
    // m_committedSome is set only after the commit has returned; one that throws leaves it as it
    // was.
    m_runner.setCommitWrapper([this](const ScriptPosition& committedThrough, const std::function<void()>& commit) {
        commitWithRecord(committedThrough, false, commit);
        m_committedSome = true;
    });
    // Session settings live in the connection and not in the committed work, so a resumed script
    // may need the earlier statements that made them. One is repeated only if the record's verdict
    // asked for it, it sets session state and running it twice gives the same session.
    m_runner.setReplayOnResume([this](const Statement& statement) {
        return m_replaySession && SessionStatement::setsState(statement.text) && SessionStatement::replaysSoundly(statement.text);
    });
    // A stop signal cancels the statement that waits on the server (from the signal watcher).
    m_state.stop().setInterrupter([this] { m_database.cancelOperation(); });
}

DatabaseApplier::~DatabaseApplier()
{
    // The stop object belongs to the run state and can outlive this one. Without this line a later
    // signal would call cancelOperation on a destroyed database.
    m_state.stop().setInterrupter({});
}

void DatabaseApplier::closeDatabase()
{
    // A stopped run keeps nothing that is still open.
    if (m_state.stop().requested()) {
        // The signal may have left a cancel that no call has consumed yet; it would otherwise hit
        // the rollback on the next line.
        m_database.clearPendingCancel();
        m_database.defaultTransaction().rollbackOrDrop();
    }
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
    // These two fields are the answer to the runner: undo the work since the last commit, then go
    // on with the next statement. A failing statement therefore does not end the script, which can
    // still finish and be committed with NotAllApplied noted.
    error.doRollBack = true;
    error.stop = false;
    m_state.Outcome.note(ExitStatus::NotAllApplied);
    // The old value is tested, so line and file are taken from the first failure only, while the
    // count goes up for each one.
    if (m_failedStatements++ == 0) {
        m_firstFailedLine = error.line;
        m_firstFailedFile = error.file.isEmpty() ? m_scriptName : Windows1252::decode(error.file);
    }
    // An empty name from the runner stands for the script itself; another name is that of a file
    // the script runs, in Windows-1252 bytes.
    auto fileOf = [this](const QByteArray& input) { return input.isEmpty() ? m_scriptName : Windows1252::decode(input); };
    const QString file = fileOf(error.file);
    m_state.observer().statementFailed(file, error.line, error.sqlCode, oneLine(error.message));
    // The two undone file names are filled in only if something was undone. Passed through fileOf
    // regardless, an empty name would turn into the script's own and point at a range that does
    // not exist.
    const FailureNote note{file,
                           error.line,
                           error.sqlCode,
                           error.undoneStatements,
                           error.undoneStatements ? fileOf(error.undoneFirstFile) : QString(),
                           error.undoneStatements ? fileOf(error.undoneLastFile) : QString(),
                           error.undoneFirstLine,
                           error.undoneLastLine};
    m_state.observer().statementUndid(note.undone, note.firstFile, note.firstLine, note.lastFile, note.lastLine);
    // Only the list is capped. m_failedStatements keeps counting, which is how failureLines knows
    // the number of failures left without detail.
    if (m_failures.size() < kDetailedFailures)
        m_failures.append(note);
}

// Builds one line for each stored failure, saying what else its rollback took away, and a closing
// line for those beyond the cap. The result is empty when nothing failed, so applyScript can loop
// over it without a test.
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
            // The singular form uses from alone, since first and last undone statement are then
            // the same. In the plural, from and to are filled in by a single arg call, so a
            // percent sign followed by a digit in a file name is not taken for a placeholder.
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
    // With a cap of 10 and 13 failures, for instance, ten lines are detailed and this one
    // announces 3 others.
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
        // Only the first 60 bytes are shown, and simplified turns line breaks and runs of blanks
        // into single blanks so that the statement fits on one log line.
        m_log.writeStamped(QStringLiteral("-Ignored - line%1 : %2")
                               .arg(statement.line)
                               .arg(Windows1252::decode(statement.text.left(60)).simplified()));
    }
}

// Returns false when the script did not get as far as its statements; m_alreadyApplied and
// m_notRunReason then tell applyScript why. Returns true once they were attempted, even if they
// failed, with success holding the result: from there on the transaction must be ended by
// endTransaction.
bool DatabaseApplier::applyStatements(const QString& path, bool& success)
{
    m_log.writeStamped(QStringLiteral("---Opening script \"%1\"").arg(path));
    // The order matters. The lock and the record live in the database, so the connection comes
    // first, and a missing file is found before the lock, so that it does not wait for another
    // run.
    if (!connectForScript() || !scriptFilePresent(path) || !holdDatabase())
        return false;
    m_log.write(QStringLiteral("Execution script..."), true);

    // The file stays on disk until the script's work is committed (see applyScript).
    ScriptFile script(path);
    // An encrypted script needs its passphrase before survey, which has to read the text to count
    // statements and lines.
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
        // consultRecord sets its own reason when the record cannot be read, but only logs a
        // refusal. The text given here also matters to applyScript, which reports a script with a
        // reason as failed and not as not run.
        if (m_notRunReason.isEmpty())
            m_notRunReason = QStringLiteral("refused by the record of applied work (see the log)");
        return false;
    }
    success = runStatementsOf(script);
    if (!success) {
        // The stop is why the lines that follow roll the script back: said first.
        if (m_state.stop().requested())
            m_log.writeStamped(QStringLiteral("-Arrêt demandé (%1) pendant %2 : son travail depuis la dernière "
                                              "validation est annulé.")
                                   .arg(StopSignals::signalName(m_state.stop().signalNumber()), m_scriptName),
                               true);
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
    // Read after ping and before ConnectDatabase, so that a session found dead counts as no
    // connection and the new one gets its context activated.
    const bool wasConnected = m_database.connected();
    if (!m_connector.ConnectDatabase()) {
        // A stop is not a connection error: no error box, no Incomplete, and the reason stays
        // empty so that applyScript reports the script as not run.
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

// Both cases set a reason, so the script is reported as failed, and both note NotAllApplied,
// whereas a failed connection notes Incomplete.
bool DatabaseApplier::scriptFilePresent(const QString& path)
{
    if (path.isEmpty()) {
        m_log.writeStamped(QStringLiteral("-No file"));
        m_log.write(QStringLiteral("Pas de fichier"), true);
        m_state.Outcome.note(ExitStatus::NotAllApplied);
        m_notRunReason = QStringLiteral("no file");
        return false;
    }
    // A path that leads to a folder is refused here too, not only one that does not exist.
    if (!QFileInfo(path).isFile()) {
        m_log.writeStamped(QStringLiteral("-File not found"));
        m_log.write(QStringLiteral("Fichier non trouvé"), true);
        m_state.Outcome.note(ExitStatus::NotAllApplied);
        m_notRunReason = QStringLiteral("file not found");
        return false;
    }
    return true;
}

// Returns true only if the runner finished, the file stayed the same and no stop was asked for. It
// leaves the last commit or the rollback to endTransaction, and errors raised while the statements
// run come back as false.
bool DatabaseApplier::runStatementsOf(const ScriptFile& script)
{
    m_log.writeStamped(QStringLiteral("-Executing..."));
    m_ui.processEvents();
    Transaction& transaction = m_database.defaultTransaction();
    // Activating the centre needs an active transaction, and one may already be open at this
    // point.
    if (!transaction.active())
        transaction.start();

    try {
        // Skipped when this session already has its context, or when the script mentions the
        // activation itself. A failure here is logged and does not stop the script, which then
        // runs without the context.
        if (!m_state.ContextActivated && !script.mentionsContextActivation())
            m_centre.ActivateCentreContext();
    } catch (const std::exception& e) {
        // In the message below, a CentreId still at 0 means that the lookup did not get through,
        // so the table and the generator it reads are named as well. With a centre known, only the
        // procedure was called.
        m_log.write(QStringLiteral("Erreur Ctx"));
        // Why: the database lacks what the activation calls, or has it in another form.
        m_log.write(QStringLiteral("Contexte du centre %1 non activé, le script s'exécute sans : %2 (la base doit "
                                   "fournir la procédure CONTEXT_ACTIVATION(entier, entier, texte)%3)")
                        .arg(m_state.CentreId)
                        .arg(oneLine(QString::fromLocal8Bit(e.what())),
                             m_state.CentreId == 0 ? QStringLiteral(", la table CENTRE (CTR_ID, CTR_GENERATOR) et "
                                                                    "le générateur IDGENERIQUE")
                                                   : QString()));
    } catch (...) {
        m_log.write(QStringLiteral("Erreur Ctx"));
    }

    // This part has to follow the activation: openForRun is handed CentreId, which the lookup may
    // only just have filled in.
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
        // The file was read once for the survey and again for the run. A difference is raised as
        // an exception and ends in a handler below, so the method returns false and the work is
        // not committed.
        script.checkUnchanged();
        // Catches a stop that arrives after the last statement, while the work can still be rolled
        // back.
        if (m_state.stop().requested())
            return false;
        m_log.writeStamped(QStringLiteral("-Done"));
        m_log.write(QStringLiteral("Execution script terminée"), true);
        return true;
    } catch (const FbError& e) {
        // Kept for endTransaction, which then does not report the rollback that is bound to fail
        // and drops the dead connection.
        m_connectionLost = e.attachmentGone();
        // "Erreur #1001" alone would not say that the server went away.
        if (m_connectionLost)
            m_log.write(QStringLiteral("Connexion à la base perdue : ") + oneLine(e.text()), true);
        if (e.sessionReset()) {
            // The server rolled back the script's work and dropped the session's context.
            m_log.write(QStringLiteral("Session réinitialisée par le serveur, travail du script perdu : ")
                            + oneLine(e.text()),
                        true);
            // The connection itself is still up, so connectForScript would see no new session and
            // leave the flag alone. Clearing it here makes the next script activate the centre
            // again.
            m_state.ContextActivated = false;
        }
    } catch (const std::runtime_error& e) {
        // The file no longer reads as it did before the run (changed or cut since).
        m_log.write(QString::fromLocal8Bit(e.what()));
    } catch (...) {
    }
    return false;
}

// Ends the script's transaction and returns true only when a commit was wanted and went through. A
// rollback that succeeds also returns false, so the caller looks at success to tell a failed
// commit from failed statements. Whatever the outcome, no transaction is left open and a lost
// connection is forgotten.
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
                // After a script whose last statement was a commit no transaction is open, yet the
                // row that marks it done still has to be written and committed.
                transaction.ensureStarted();
                commitWithRecord({}, true, [&transaction] { transaction.commit(); });
            }
        } else {
            m_log.writeStamped(QStringLiteral("-Erreur"));
            m_log.write(QStringLiteral("Annulation en cours..."), true);
            // A stop that came while no call was in progress left its cancel pending: it must
            // not fail the rollback.
            if (m_state.stop().requested())
                m_database.clearPendingCancel();
            if (transaction.active())
                transaction.rollback();
        }
        ended = true;
    } catch (const FbError& e) {
        // The rollback of a connection already known lost cannot succeed, and need not: the
        // server has discarded the work with the attachment.
        const bool knownLost = m_connectionLost && e.attachmentGone();
        // Updated after knownLost has been worked out: a connection that drops during this very
        // commit is news, and Erreur #1002 is still logged for it.
        m_connectionLost = m_connectionLost || e.attachmentGone();
        if (!knownLost)
            m_log.write(QStringLiteral("Erreur #1002"));
    } catch (const std::runtime_error& e) {
        // The record could not be written: the work goes without it.
        m_log.write(QString::fromLocal8Bit(e.what()));
        // ended is still false here, so the work is undone by rollbackOrDrop below and the caller
        // learns that the commit failed.
        m_log.write(QStringLiteral("Erreur #1002"));
    } catch (...) {
        m_log.write(QStringLiteral("Erreur #1002"));
    }
    // Normally nothing is left. A commit cannot be forced: what a failed commit or rollback
    // left open is rolled back, or dropped.
    transaction.rollbackOrDrop();
    // Comes after rollbackOrDrop, which still needs the transaction. Once the connection is
    // forgotten, the next script connects anew; the flag is cleared so that it does not speak for
    // that new connection.
    if (m_connectionLost) {
        m_database.forgetLostConnection();
        m_connectionLost = false;
    }
    // Only a failed commit is noted here. When the statements failed, applyStatements has already
    // noted Incomplete.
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
    // Debug mode leaves files in place even after success, see removeApplied, so a kept file means
    // nothing there. A file that is absent cannot be reported as kept.
    if (m_state.DebugMode || !QFileInfo(path).isFile())
        return;
    m_log.write(QStringLiteral("Script non appliqué, fichier conservé : ") + QFileInfo(path).fileName(), true);
}

// Creates the record tables if needed and takes the lock that keeps two runs from working on one
// database. Once held, later scripts pass straight through, and debug mode uses neither tables nor
// lock. On false, an empty m_notRunReason means stopped or busy, a filled one means a database
// error.
bool DatabaseApplier::holdDatabase()
{
    if (m_state.DebugMode || m_databaseLock.held())
        return true;
    // Follows the step in progress, so that an error whose text names no table can still be
    // reported with the right one.
    const char* table = AppliedWork::kTable;
    try {
        m_applied.ensureTables();
        table = FailedStatements::kTable;
        m_failedRecord.ensureTable();
        table = AppliedWork::kLockTable;
        // An attempt is made before the deadline is looked at, so a wait of 0 seconds still tries
        // the lock once before giving up.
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
                // Ends the whole run and not just this script. applyScript also reads it to report
                // the script as not run.
                m_state.CancelRequested = true;
                return false;
            }
            // The wait is announced once and not at each retry.
            if (!waiting) {
                m_log.write(QStringLiteral("Base occupée par une autre exécution (%1) : attente de %2 s au plus.")
                                .arg(holder)
                                .arg(m_state.DatabaseLockWaitSeconds),
                            true);
                waiting = true;
            }
            m_ui.waitPumping(500);
        }
        if (const int64_t ended = m_databaseLock.endedAttachment()) {
            m_log.write(QStringLiteral("Verrou de la base tenu par une connexion précédente de cette exécution "
                                       "(connexion %1, restée ouverte sur le serveur) : connexion terminée, verrou repris.")
                            .arg(ended),
                        true);
        }
        return true;
    } catch (const FbError& e) {
        m_connectionLost = e.attachmentGone();
        const QString where = recordTable(e.text(), table);
        m_log.write(QStringLiteral("Registre des scripts appliqués inaccessible (%1) : %2").arg(where, oneLine(e.text())));
        m_notRunReason = QStringLiteral("the record of applied work cannot be reached (%1): %2").arg(where, oneLine(e.text()));
        m_state.Outcome.note(ExitStatus::Incomplete);
        // Dealt with on the spot, because applyScript does not call endTransaction when
        // applyStatements returns false.
        if (m_connectionLost) {
            m_database.forgetLostConnection();
            m_connectionLost = false;
        }
        return false;
    }
}

// Decides from the record whether the script runs, resumes or is left alone, and fills in the
// identity, facts and resume position that later commits and history rows use. It has to run
// before any commitWithRecord of the script, since it also sets m_recording.
DatabaseApplier::Verdict DatabaseApplier::consultRecord(const ScriptFile& script)
{
    // Reset before the early return for debug mode, so that a script run without a record starts
    // at its beginning and does not inherit the previous script's resume position.
    m_resumeAfter = {};
    m_replaySession = false;
    m_recording = !m_state.DebugMode;
    // The identity is made of the file name without its folder, the job's centre and the digest of
    // the content. CentreId, which the lookup may change during the run, is kept apart in the
    // history row.
    m_identity = ScriptIdentity{QFileInfo(script.path()).fileName(), m_state.JobCentre, script.digest()};
    if (!m_recording)
        return Verdict::Run;
    m_facts = m_inputLoader.factsOf(script);
    AppliedWork::Verdict verdict;
    try {
        verdict = m_applied.verdict(m_identity, m_facts);
    } catch (const FbError& e) {
        const QString where = recordTable(e.text(), AppliedWork::kTable);
        m_log.write(QStringLiteral("Registre des scripts appliqués inaccessible (%1) : %2").arg(where, oneLine(e.text())));
        m_notRunReason = QStringLiteral("the record of applied work cannot be reached (%1): %2").arg(where, oneLine(e.text()));
        m_state.Outcome.note(ExitStatus::Incomplete);
        return Verdict::Refused;
    }
    // Set only after the record has been read. If reading failed, writeHistoryAlone sees false and
    // does not try the same database again.
    m_consulted = true;
    // Its work goes on under the name it was recorded with (another letter case on Windows).
    if (verdict.record.found && !verdict.record.name.isEmpty()
        && verdict.record.digest == m_identity.digest)
        m_identity.name = verdict.record.name;
    switch (verdict.kind) {
    case AppliedWork::Verdict::Kind::Applied:
        m_log.write(verdict.line, true);
        reportEarlierFailures();
        // History rows take their position from this member: "done" here, the resume position
        // below, and the recorded state for a refusal.
        m_committedThrough = QStringLiteral("done");
        return Verdict::Applied;
    case AppliedWork::Verdict::Kind::Resume:
        // From here the position reaches the runner, which starts after it, and applyScript, which
        // reports Resumed instead of Applied when its path is not empty.
        m_resumeAfter = verdict.resumeAfter;
        m_replaySession = verdict.replaySession;
        m_committedThrough = m_resumeAfter.text();
        m_log.write(verdict.line, true);
        m_state.observer().scriptResumes(m_resumeAfter.text());
        return Verdict::Run;
    case AppliedWork::Verdict::Kind::Refused:
        m_log.write(verdict.line, true);
        m_state.Outcome.note(ExitStatus::Incomplete);
        m_committedThrough = verdict.record.found ? verdict.record.state : QString();
        return Verdict::Refused;
    case AppliedWork::Verdict::Kind::Run:
        break;
    }
    return Verdict::Run;
}

// Takes a snapshot of the current script's members, so it has to be called before the next
// applyScript resets them. The caller supplies what the members cannot tell: the outcome, whether
// work was committed, and the reason.
HistoryEntry DatabaseApplier::historyEntry(const QString& outcome, bool committed, const QString& reason) const
{
    HistoryEntry entry;
    entry.identity = m_identity;
    entry.centreInForce = m_state.CentreId;
    entry.outcome = outcome;
    entry.committed = committed;
    entry.resumedAfter = m_resumeAfter.text();
    entry.committedThrough = m_committedThrough;
    entry.statements = m_facts.statements;
    entry.failedStatements = m_failedStatements;
    entry.firstFailureFile = m_failedStatements > 0 ? m_firstFailedFile : QString();
    entry.firstFailureLine = m_firstFailedLine;
    entry.reason = reason;
    entry.durationMs = m_scriptTimer.isValid() ? m_scriptTimer.elapsed() : 0;
    entry.kitFolder = Platform::programDir();
    return entry;
}

// Serves the endings that have no successful final commit: already applied, refused or failed. A
// row written in the script's own transaction would vanish with its rollback, so it is written
// apart. Nothing is written for a script whose record was not consulted, and a failure to write is
// only logged.
void DatabaseApplier::writeHistoryAlone(const QString& outcome, bool committed, const QString& reason)
{
    if (!m_consulted || !m_recording || !m_database.connected())
        return;
    try {
        RunHistory::writeAlone(m_database, historyEntry(outcome, committed, reason));
    } catch (const std::exception& e) {
        m_log.write(QStringLiteral("Historique non écrit (%1) : %2")
                        .arg(QString::fromLatin1(RunHistory::kTable), QString::fromLocal8Bit(e.what())));
    }
}

void DatabaseApplier::reportEarlierFailures()
{
    FailedStatements::Unhandled failures;
    try {
        failures = m_failedRecord.unhandled(m_identity);
    } catch (const FbError& e) {
        // Not being able to read the failures changes nothing in the verdict: the script still
        // counts as applied, so this is logged and the exit status stays as it is.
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

// Writes the record rows and then runs the commit it is given, so that work and record are stored
// together or not at all. With done false, through is the position reached by a commit inside the
// script; with done true the script is at its end and through is empty.
void DatabaseApplier::commitWithRecord(const ScriptPosition& through, bool done, const std::function<void()>& commit)
{
    if (m_recording) {
        try {
            // The failures so far go with the work they leave incomplete.
            if (m_failedStatements > 0)
                FailedStatements::write(m_database.defaultTransaction(), m_identity, m_failedStatements,
                                        m_failures.isEmpty() ? m_scriptName : m_failures.first().file, m_firstFailedLine);
            AppliedWork::write(m_database.defaultTransaction(), m_identity, through, done, m_facts);
            // The history row of a script's end goes with its final commit.
            if (done) {
                // Failure takes precedence: a resumed script with one failed statement is stored
                // as "failed", not "resumed". Of the others, a resume position at the start gives
                // "applied".
                const QString outcome = m_failedStatements > 0 ? QStringLiteral("failed")
                    : m_resumeAfter.isStart()                  ? QStringLiteral("applied")
                                                               : QStringLiteral("resumed");
                // The row must say "done" because it becomes visible only if the commit succeeds.
                // The member is put back since the commit is still to come: if it fails,
                // writeHistoryAlone has to give the last position really committed.
                const QString before = m_committedThrough;
                m_committedThrough = QStringLiteral("done");
                const HistoryEntry entry = historyEntry(outcome, true, QString());
                m_committedThrough = before;
                RunHistory::write(m_database.defaultTransaction(), entry);
            }
        } catch (const FbError& e) {
            // Errors that do not come from the statement itself, such as a lost connection, go on
            // as FbError, because the handlers further up ask it whether the attachment is gone.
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
    // Its destructor clears the mark when the commit throws as well as when it returns, so that no
    // later stop is told of a commit that is over.
    struct EndCommit {
        CommitInFlight& committing;
        ~EndCommit() { committing.end(); }
    } endCommit{m_state.Committing};
    commit();
    // Moves forward only after the commit has returned, so the member does not run ahead of what
    // the database holds.
    if (m_recording)
        m_committedThrough = done ? QStringLiteral("done") : through.text();
}

// Tells whether there is a record to ask, connecting if needed but without taking the lock. In
// debug mode the answer is no, since such runs do not use the record.
bool DatabaseApplier::recordReachable()
{
    if (m_state.DebugMode)
        return false;
    m_database.ping();
    return m_database.connected() || !m_connector.tryConnection().failed();
}

// Goes by name and job centre without comparing the content. True means the latest record of that
// name is done; false covers debug mode, a busy or unreachable database and errors too, so it must
// not be read as proof that the script was never applied.
bool DatabaseApplier::appliedEarlier(const QString& name)
{
    if (m_state.DebugMode)
        return false;
    try {
        m_database.ping();
        const bool wasConnected = m_database.connected();
        if (!m_connector.ConnectDatabase())
            return false;
        m_state.observer().connected(m_connector.connectionString());
        if (!wasConnected)
            m_log.writeStamped(QStringLiteral("---DB Opened"));
        if (!holdDatabase())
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
    // The result of remove is not used. What counts is whether the file still exists afterwards,
    // so one that had already gone gives no message.
    QFile::remove(path);
    // The record keeps the script from being applied again; the operator may remove the file.
    if (QFileInfo::exists(path))
        m_log.write(QStringLiteral("Script appliqué, fichier toujours présent : ") + QFileInfo(path).fileName(), true);
}

// Takes one script through from start to end and reports its ending to the observer on each path
// that returns. The file is removed only once the database has the work, from this commit or an
// earlier one; otherwise it is kept for a later run. An exception is passed on after Incomplete
// has been noted.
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
    m_firstFailedFile.clear();
    m_committedSome = false;
    m_notRunReason.clear();
    // m_recording and the resume position still hold the previous script's values until
    // consultRecord runs. This flag keeps writeHistoryAlone from building a row out of them.
    m_consulted = false;
    m_committedThrough.clear();
    m_facts = {};
    m_identity = {};
    m_scriptTimer.start();
    m_scriptName = QFileInfo(path).fileName();
    RunObserver& observer = m_state.observer();
    try {
        if (!applyStatements(path, success)) {
            if (m_alreadyApplied) {
                writeHistoryAlone(QStringLiteral("already applied"), false, QString());
                observer.scriptEnded(RunObserver::Outcome::AlreadyApplied, false);
                // The file may remain from a run that committed the work but could not delete it.
                // The record is proof enough to remove it now.
                removeApplied(path);
                m_log.write(kSeparator, true);
                return;
            }
            // Stopped before it began, or another run holds the database: nothing of it was tried.
            const bool notRun = (m_state.stop().requested() || m_state.CancelRequested) && m_notRunReason.isEmpty();
            // A stop or a busy database with no reason set counts as not run; the same stop after
            // a missing file counts as failed, because scriptFilePresent set a reason.
            writeHistoryAlone(notRun ? QStringLiteral("not run") : QStringLiteral("failed"), false, m_notRunReason);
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

    // Reached only when the statements were attempted. Failed statements do not prevent the
    // commit, so the branch for applied scripts also has to list what failed.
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
        // The stop is tested first because it also makes success false. After that, success still
        // true means that the statements ran and endTransaction could not commit them.
        const QString reason = m_state.stop().requested() ? QStringLiteral("stopped by a signal")
            : success ? QStringLiteral("its commit failed: its work was rolled back")
                      : QStringLiteral("its statements did not run to their end: its work was rolled back");
        // m_committedSome tells a script that left nothing behind from one whose earlier commits
        // stay in the database; only the work since the last of them was rolled back.
        writeHistoryAlone(QStringLiteral("failed"), m_committedSome, reason);
        observer.scriptEnded(RunObserver::Outcome::Failed, m_committedSome, reason);
        // A stop signal ended the script before its commit: the stop line says the work was undone.
        if (m_state.stop().requested())
            m_state.StopUndidWork = true;
        m_log.write(QStringLiteral("Erreur."), true);
        reportKept(path);
        m_ui.waitPumping(3500);
    }
    m_log.write(kSeparator, true);
}
