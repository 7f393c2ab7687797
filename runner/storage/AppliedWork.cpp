#include "AppliedWork.h"

#include "Database.h"
#include "FbError.h"
#include "Platform.h"
#include "RunHistory.h"
#include "TextStatement.h"
#include "Transaction.h"
#include "Windows1252.h"

#include <QCoreApplication>

#include <algorithm>
#include <QHash>
#include <QSysInfo>
#include <QThread>

namespace {

QStringList shortTransactionParams()
{
    return {QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
            QStringLiteral("read_committed")};
}

QStringList readOnlyTransactionParams()
{
    return {QStringLiteral("read"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
            QStringLiteral("read_committed")};
}

// Runs work in a short transaction of its own, committed; rolled back when work throws.
template <class Work>
auto inShortTransaction(Transaction& transaction, Work work, const QStringList& params = shortTransactionParams())
{
    transaction.setParams(params);
    transaction.start();
    try {
        if constexpr (std::is_void_v<decltype(work(transaction))>) {
            work(transaction);
            transaction.commit();
        } else {
            auto result = work(transaction);
            transaction.commit();
            return result;
        }
    } catch (...) {
        transaction.rollbackOrDrop();
        throw;
    }
}

const QByteArray kCreateSequence = "CREATE SEQUENCE SQLRUNNER_APPLIED_SEQ";
const QByteArray kCreateApplied =
    "CREATE TABLE SQLRUNNER_APPLIED ("
    " SCRIPT_NAME VARCHAR(255) CHARACTER SET ISO8859_1 NOT NULL,"
    " CENTRE INTEGER NOT NULL,"
    " DIGEST CHAR(64) CHARACTER SET ASCII NOT NULL,"
    " STATE VARCHAR(64) CHARACTER SET ASCII NOT NULL,"
    " SEQ BIGINT NOT NULL,"
    " APPLIED_AT TIMESTAMP NOT NULL,"
    " APPLIED_BY VARCHAR(255) CHARACTER SET ISO8859_1,"
    " RULES INTEGER,"
    " INPUT_DIGESTS VARCHAR(4000) CHARACTER SET ASCII,"
    " CONSTRAINT PK_SQLRUNNER_APPLIED PRIMARY KEY (SCRIPT_NAME, CENTRE, DIGEST))";
const QByteArray kCreateLock =
    "CREATE TABLE SQLRUNNER_RUN_LOCK ("
    " ID INTEGER NOT NULL PRIMARY KEY,"
    " HOLDER VARCHAR(255) CHARACTER SET ISO8859_1,"
    " SINCE TIMESTAMP,"
    " ATTACHMENT_ID BIGINT,"
    " MACHINE VARCHAR(255) CHARACTER SET ISO8859_1,"
    " PROCESS_ID BIGINT)";
const QByteArray kCreateLayout =
    "CREATE TABLE SQLRUNNER_LAYOUT ("
    " ID INTEGER NOT NULL PRIMARY KEY,"
    " VERSION INTEGER NOT NULL)";

// The columns a layout added to a table an earlier one made.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* type;
};
const AddedColumn kAddedColumns[] = {
    {"SQLRUNNER_APPLIED", "RULES", "INTEGER"},
    {"SQLRUNNER_APPLIED", "INPUT_DIGESTS", "VARCHAR(4000) CHARACTER SET ASCII"},
    {"SQLRUNNER_RUN_LOCK", "ATTACHMENT_ID", "BIGINT"},
    {"SQLRUNNER_RUN_LOCK", "MACHINE", "VARCHAR(255) CHARACTER SET ISO8859_1"},
    {"SQLRUNNER_RUN_LOCK", "PROCESS_ID", "BIGINT"},
};

// Rows 1 (the lock) and 2 (who holds it); rows already there are left untouched, unlocked.
const QByteArray kLockRows =
    "MERGE INTO SQLRUNNER_RUN_LOCK L"
    " USING (SELECT 1 AS ID FROM RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE) R ON L.ID = R.ID"
    " WHEN NOT MATCHED THEN INSERT (ID) VALUES (R.ID)";
// The layout's version, never lowered (a later runner's stays).
const QByteArray kLayoutRow =
    "MERGE INTO SQLRUNNER_LAYOUT L USING (SELECT 1 AS ID, CAST(? AS INTEGER) AS VERSION FROM RDB$DATABASE) R"
    " ON L.ID = R.ID"
    " WHEN MATCHED AND L.VERSION < R.VERSION THEN UPDATE SET VERSION = R.VERSION"
    " WHEN NOT MATCHED THEN INSERT (ID, VERSION) VALUES (R.ID, R.VERSION)";

bool missing(Transaction& t, const QByteArray& sql, const std::vector<TextStatement::Value>& parameters = {})
{
    const auto row = TextStatement::run(t, sql, parameters);
    return !row || row->value(0) == "0";
}

bool relationMissing(Transaction& t, const char* name)
{
    return missing(t, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?", {QByteArray(name)});
}

bool generatorMissing(Transaction& t, const char* name)
{
    return missing(t, "SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = ?", {QByteArray(name)});
}

bool columnMissing(Transaction& t, const char* table, const char* column)
{
    return missing(t,
                   "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?",
                   {QByteArray(table), QByteArray(column)});
}

// Another run holds the row: its open transaction changed it.
bool lockConflict(const FbError& e)
{
    return e.hasErrorCode(isc_lock_conflict) || e.hasErrorCode(isc_update_conflict) || e.hasErrorCode(isc_deadlock);
}

// Where the system's file names ignore letter case (Windows), so does the record: "TARIFS.sql"
// is the script recorded as "Tarifs.sql". The row found keeps the name it was written with.
QByteArray nameMatches()
{
    if (Platform::fileNameCase() == Qt::CaseSensitive)
        return "SCRIPT_NAME = ?";
    return "UPPER(SCRIPT_NAME) = UPPER(CAST(? AS VARCHAR(255) CHARACTER SET ISO8859_1))";
}

QString stateText(const ScriptPosition& position)
{
    return position.text();
}

} // namespace

AppliedWork::AppliedWork(Database& database)
    : m_read(std::make_unique<Transaction>(database))
{
    m_read->setTimeoutAction(Transaction::TimeoutAction::Rollback);
}

AppliedWork::~AppliedWork() = default;

QByteArray AppliedWork::storedName(const QString& name)
{
    return Windows1252::encode(name);
}

QString AppliedWork::runner()
{
    return QStringLiteral("machine %1, processus %2")
        .arg(QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid());
}

void AppliedWork::ensureTables()
{
    auto make = [](Transaction& t) {
        const bool sequence = generatorMissing(t, "SQLRUNNER_APPLIED_SEQ");
        const bool applied = relationMissing(t, "SQLRUNNER_APPLIED");
        const bool lock = relationMissing(t, "SQLRUNNER_RUN_LOCK");
        const bool historySequence = generatorMissing(t, "SQLRUNNER_HISTORY_SEQ");
        const bool history = relationMissing(t, RunHistory::kTable);
        const bool layout = relationMissing(t, "SQLRUNNER_LAYOUT");
        if (sequence)
            t.execute(kCreateSequence);
        if (applied)
            t.execute(kCreateApplied);
        if (lock)
            t.execute(kCreateLock);
        if (historySequence)
            t.execute(RunHistory::createSequence());
        if (history)
            t.execute(RunHistory::createTable());
        if (layout)
            t.execute(kCreateLayout);
    };
    // An earlier layout's tables get the columns added since.
    auto extend = [](Transaction& t) {
        for (const AddedColumn& added : kAddedColumns) {
            if (columnMissing(t, added.table, added.column))
                t.execute(QByteArray("ALTER TABLE ") + added.table + " ADD " + added.column + ' ' + added.type);
        }
    };
    auto rows = [](Transaction& t) {
        t.execute(kLockRows);
        TextStatement::run(t, kLayoutRow, {int64_t(kLayout)});
    };
    // Two runs may make them at the same moment: the one that loses finds them made.
    for (int attempt = 1;; ++attempt) {
        try {
            inShortTransaction(*m_read, make);
            inShortTransaction(*m_read, extend);
            inShortTransaction(*m_read, rows);
            m_hasRules = true;
            return;
        } catch (const FbError& e) {
            if (attempt >= 3 || !e.isStatementError())
                throw;
        }
    }
}

bool AppliedWork::tablesExist()
{
    return inShortTransaction(
        *m_read, [](Transaction& t) { return !relationMissing(t, "SQLRUNNER_APPLIED"); },
        m_readOnly ? readOnlyTransactionParams() : shortTransactionParams());
}

bool AppliedWork::hasColumn(const char* table, const char* column)
{
    return inShortTransaction(
        *m_read, [&](Transaction& t) { return !columnMissing(t, table, column); },
        m_readOnly ? readOnlyTransactionParams() : shortTransactionParams());
}

void AppliedWork::readState(Record& record, const QByteArray& state)
{
    record.state = QString::fromLatin1(state);
    if (state == "done") {
        record.done = true;
        return;
    }
    record.committedThrough = ScriptPosition::fromText(record.state);
    // Anything else than 'done' or a position ("abc", "DONE", "-1", "") is not guessed at.
    record.valid = !record.committedThrough.isStart();
}

AppliedWork::Record AppliedWork::read(const QByteArray& where, const QByteArray& name, int32_t centre,
                                      const QByteArray& digest)
{
    if (!m_hasRules)
        m_hasRules = hasColumn("SQLRUNNER_APPLIED", "RULES");
    const QByteArray columns = *m_hasRules ? QByteArrayLiteral("RULES, INPUT_DIGESTS") : QByteArrayLiteral("NULL, NULL");
    const QByteArray sql = "SELECT FIRST 1 STATE, DIGEST, " + columns
        + ", CAST(APPLIED_AT AS VARCHAR(24)), APPLIED_BY, SCRIPT_NAME FROM SQLRUNNER_APPLIED WHERE " + where;
    std::vector<TextStatement::Value> parameters{name, int64_t(centre)};
    if (!digest.isEmpty())
        parameters.emplace_back(digest);
    const auto row = inShortTransaction(
        *m_read, [&](Transaction& t) { return TextStatement::run(t, sql, parameters); },
        m_readOnly ? readOnlyTransactionParams() : shortTransactionParams());
    Record record;
    if (!row || row->size() < 7)
        return record;
    record.found = true;
    record.name = Windows1252::decode(row->at(6));
    readState(record, row->at(0));
    record.digest = row->at(1);
    record.rules = row->at(2).isEmpty() ? 1 : row->at(2).toInt();
    record.inputDigests = row->at(3);
    record.appliedAt = QString::fromLatin1(row->at(4).left(19));
    record.appliedBy = Windows1252::decode(row->at(5));
    return record;
}

AppliedWork::Record AppliedWork::lookup(const ScriptIdentity& identity)
{
    return read(nameMatches() + " AND CENTRE = ? AND DIGEST = ? ORDER BY SEQ DESC", storedName(identity.name),
                identity.centre, identity.digest);
}

AppliedWork::Record AppliedWork::lastOfName(const QString& name, int32_t centre)
{
    return read(nameMatches() + " AND CENTRE = ? ORDER BY SEQ DESC", storedName(name), centre, {});
}

QByteArray AppliedWork::inputDigestsAt(const ScriptFacts& facts, const ScriptPosition& through)
{
    QByteArrayList parts;
    if (through.isStart())
        return {};
    for (const ScriptFacts::Input& input : facts.inputs) {
        // The INPUT file's statements lie at or before the position once the INPUT itself does.
        if (input.number <= through.path.first())
            parts << QByteArray::number(input.number) + '=' + input.digest;
    }
    return parts.join(';');
}

AppliedWork::Verdict AppliedWork::verdict(const ScriptIdentity& identity, const ScriptFacts& facts)
{
    const QString& name = identity.name;
    Verdict verdict;
    auto refuse = [&](Verdict::Why why, const QString& line) {
        verdict.kind = Verdict::Kind::Refused;
        verdict.why = why;
        verdict.line = line;
        return verdict;
    };
    const QString kept = QStringLiteral(" Script non exécuté, fichier conservé (voir docs/applied-work.md).");
    auto unreadable = [&](const Record& record) {
        return refuse(Verdict::Why::StateUnreadable,
                      QStringLiteral("Registre illisible pour %1 : état \"%2\" dans %3, ni \"done\" ni un numéro "
                                     "d'instruction.")
                              .arg(name, record.state, QString::fromLatin1(kTable))
                          + kept);
    };

    const Record record = lookup(identity);
    verdict.record = record;
    if (record.found) {
        if (!record.valid)
            return unreadable(record);
        if (record.done) {
            verdict.kind = Verdict::Kind::Applied;
            verdict.line = QStringLiteral("Script déjà appliqué : ") + name;
            return verdict;
        }
        const QString through = stateText(record.committedThrough);
        if (record.rules != kRules) {
            return refuse(Verdict::Why::OtherRules,
                          QStringLiteral("Reprise impossible de %1 : validé jusqu'à l'instruction %2 selon les règles "
                                         "%3 du registre, ce programme applique les règles %4.")
                                  .arg(name, through)
                                  .arg(record.rules)
                                  .arg(kRules)
                              + kept);
        }
        if (record.committedThrough.path.first() > facts.statements) {
            return refuse(Verdict::Why::PastEnd,
                          QStringLiteral("Registre incohérent pour %1 : validé jusqu'à l'instruction %2, mais le "
                                         "script n'en compte que %3.")
                                  .arg(name, through)
                                  .arg(facts.statements)
                              + kept);
        }
        // The INPUT files the committed part ran must be those of the record.
        QHash<int, QByteArray> recorded;
        for (const QByteArray& part : record.inputDigests.split(';')) {
            const qsizetype equals = part.indexOf('=');
            if (equals > 0)
                recorded.insert(part.left(equals).toInt(), part.mid(equals + 1));
        }
        for (const ScriptFacts::Input& input : facts.inputs) {
            if (input.number > record.committedThrough.path.first())
                continue;
            const auto it = recorded.constFind(input.number);
            if (it == recorded.cend() || it->isEmpty() || input.digest.isEmpty() || *it != input.digest) {
                return refuse(Verdict::Why::InputChanged,
                              QStringLiteral("Reprise impossible de %1 : validé jusqu'à l'instruction %2, mais le "
                                             "fichier INPUT %3 (instruction %4) %5.")
                                      .arg(name, through, input.file)
                                      .arg(input.number)
                                      .arg(it == recorded.cend() || it->isEmpty()
                                               ? QStringLiteral("n'a pas d'empreinte au registre")
                                               : input.digest.isEmpty() ? QStringLiteral("ne se lit pas")
                                                                        : QStringLiteral("a changé depuis"))
                                  + kept);
            }
        }
        // A position inside an INPUT file ("12.3") points into the file the INPUT at 12 runs, and
        // not past that file's last statement.
        if (record.committedThrough.path.size() > 1) {
            const int number = record.committedThrough.path.first();
            const auto input = std::find_if(facts.inputs.cbegin(), facts.inputs.cend(),
                                            [number](const ScriptFacts::Input& i) { return i.number == number; });
            const int inner = record.committedThrough.path.at(1);
            if (input == facts.inputs.cend() || (input->statements >= 0 && inner > input->statements)) {
                return refuse(Verdict::Why::PastEnd,
                              (input == facts.inputs.cend()
                                   ? QStringLiteral("Registre incohérent pour %1 : validé jusqu'à l'instruction %2, "
                                                    "mais l'instruction %3 n'est pas un INPUT.")
                                         .arg(name, through)
                                         .arg(number)
                                   : QStringLiteral("Registre incohérent pour %1 : validé jusqu'à l'instruction %2, "
                                                    "mais le fichier INPUT %3 n'en compte que %4.")
                                         .arg(name, through, input->file)
                                         .arg(input->statements))
                                  + kept);
            }
        }
        // The skipped part's session state (its own context, context variables) is set again
        // only where running those statements again is sound; otherwise the script stops here.
        for (const auto& [number, replayable] : facts.sessionStatements) {
            if (!record.committedThrough.covers({number}))
                continue;
            if (!replayable) {
                return refuse(Verdict::Why::SessionNotReplayable,
                              QStringLiteral("Reprise impossible de %1 : validé jusqu'à l'instruction %2, mais "
                                             "l'instruction %3, déjà passée, règle l'état de la session et ne peut être "
                                             "rejouée. Script non exécuté, fichier conservé (voir docs/applied-work.md).")
                                  .arg(name, through)
                                  .arg(number));
            }
            verdict.replaySession = true;
        }
        verdict.kind = Verdict::Kind::Resume;
        verdict.resumeAfter = record.committedThrough;
        verdict.line = QStringLiteral("Reprise de %1 après l'instruction %2").arg(name, through);
        return verdict;
    }

    const Record last = lastOfName(name, identity.centre);
    if (last.found && !last.valid) {
        verdict.record = last;
        return unreadable(last);
    }
    if (last.found && !last.done) {
        verdict.record = last;
        return refuse(Verdict::Why::Changed,
                      QStringLiteral("Script modifié depuis sa validation partielle : %1 (validé jusqu'à l'instruction "
                                     "%2 par une exécution précédente, texte changé depuis). Non exécuté : remettre le "
                                     "texte validé pour reprendre après l'instruction %2, ou effacer sa ligne de %3 pour "
                                     "le relancer en entier.")
                          .arg(name, stateText(last.committedThrough), QString::fromLatin1(kTable)));
    }
    return verdict;
}

void AppliedWork::write(Transaction& transaction, const ScriptIdentity& identity, const ScriptPosition& through,
                        bool done, const ScriptFacts& facts)
{
    const QByteArray state = done ? QByteArrayLiteral("done") : through.text().toLatin1();
    TextStatement::run(transaction,
                       "UPDATE OR INSERT INTO SQLRUNNER_APPLIED"
                       " (SCRIPT_NAME, CENTRE, DIGEST, STATE, SEQ, APPLIED_AT, APPLIED_BY, RULES, INPUT_DIGESTS)"
                       " VALUES (?, ?, ?, ?, GEN_ID(SQLRUNNER_APPLIED_SEQ, 1), CURRENT_TIMESTAMP, ?, ?, NULLIF(CAST(? AS VARCHAR(4000)), ''))"
                       " MATCHING (SCRIPT_NAME, CENTRE, DIGEST)",
                       {storedName(identity.name), int64_t(identity.centre), identity.digest, state,
                        storedName(runner()), int64_t(kRules), done ? QByteArray() : inputDigestsAt(facts, through)});
}

DatabaseRunLock::DatabaseRunLock(Database& database)
    : m_database(database)
{
}

DatabaseRunLock::~DatabaseRunLock()
{
    release();
}

bool DatabaseRunLock::held() const
{
    return m_lock && m_lock->active();
}

void DatabaseRunLock::release() noexcept
{
    if (m_lock)
        m_lock->rollbackOrDrop();
}

bool DatabaseRunLock::tryOnce()
{
    if (!m_lock) {
        m_lock = std::make_unique<Transaction>(m_database);
        m_lock->setTimeoutAction(Transaction::TimeoutAction::Rollback);
    }
    m_lock->setParams(shortTransactionParams());
    m_lock->start();
    try {
        TextStatement::run(*m_lock, "UPDATE SQLRUNNER_RUN_LOCK SET SINCE = CURRENT_TIMESTAMP WHERE ID = 1");
    } catch (const FbError& e) {
        m_lock->rollbackOrDrop();
        if (!lockConflict(e))
            throw;
        return false;
    }
    return true;
}

bool DatabaseRunLock::tryAcquire(QString& holder)
{
    m_endedAttachment = 0;
    if (held())
        return true;
    if (!tryOnce()) {
        Transaction reader(m_database);
        reader.setTimeoutAction(Transaction::TimeoutAction::Rollback);
        const auto row = inShortTransaction(reader, [](Transaction& t) {
            return TextStatement::run(t, "SELECT HOLDER, ATTACHMENT_ID, MACHINE, PROCESS_ID, CURRENT_CONNECTION,"
                                         " (SELECT MON$REMOTE_PID FROM MON$ATTACHMENTS A WHERE A.MON$ATTACHMENT_ID ="
                                         " L.ATTACHMENT_ID) FROM SQLRUNNER_RUN_LOCK L WHERE ID = 2");
        });
        holder = row ? Windows1252::decode(row->value(0)) : QString();
        if (!row || row->size() < 6)
            return false;
        const int64_t attachment = row->at(1).toLongLong();
        const bool ours = Windows1252::decode(row->at(2)) == QSysInfo::machineHostName()
            && row->at(3).toLongLong() == QCoreApplication::applicationPid() && attachment != 0
            && attachment != row->at(4).toLongLong()
            // The server knows that attachment as this process's (or no longer knows its process).
            && (row->at(5).isEmpty() || row->at(5).toLongLong() == QCoreApplication::applicationPid());
        if (!ours)
            return false;
        // An earlier connection of this very process, which the server has not noticed is gone:
        // ending it releases the lock.
        Transaction ender(m_database);
        ender.setTimeoutAction(Transaction::TimeoutAction::Rollback);
        inShortTransaction(ender, [attachment](Transaction& t) {
            TextStatement::run(t, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?", {attachment});
        });
        m_endedAttachment = attachment;
        bool taken = false;
        for (int attempt = 0; attempt < 100 && !taken; ++attempt) {
            taken = tryOnce();
            if (!taken)
                QThread::msleep(50);
        }
        if (!taken)
            return false;
    }
    Transaction writer(m_database);
    inShortTransaction(writer, [](Transaction& t) {
        TextStatement::run(t,
                           "UPDATE SQLRUNNER_RUN_LOCK SET HOLDER = ?, SINCE = CURRENT_TIMESTAMP,"
                           " ATTACHMENT_ID = CURRENT_CONNECTION, MACHINE = ?, PROCESS_ID = ? WHERE ID = 2",
                           {AppliedWork::storedName(AppliedWork::runner()),
                            AppliedWork::storedName(QSysInfo::machineHostName()),
                            int64_t(QCoreApplication::applicationPid())});
    });
    return true;
}
