#include "AppliedWork.h"

#include "Database.h"
#include "FbError.h"
#include "Platform.h"
#include "TextStatement.h"
#include "Transaction.h"
#include "Windows1252.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace {

QStringList shortTransactionParams()
{
    return {QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
            QStringLiteral("read_committed")};
}

// Runs work in a short transaction of its own, committed; rolled back when work throws.
template <class Work>
auto inShortTransaction(Transaction& transaction, Work work)
{
    transaction.setParams(shortTransactionParams());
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
    " CONSTRAINT PK_SQLRUNNER_APPLIED PRIMARY KEY (SCRIPT_NAME, CENTRE, DIGEST))";
const QByteArray kCreateLock =
    "CREATE TABLE SQLRUNNER_RUN_LOCK ("
    " ID INTEGER NOT NULL PRIMARY KEY,"
    " HOLDER VARCHAR(255) CHARACTER SET ISO8859_1,"
    " SINCE TIMESTAMP)";
// Rows 1 (the lock) and 2 (who holds it); rows already there are left untouched, unlocked.
const QByteArray kLockRows =
    "MERGE INTO SQLRUNNER_RUN_LOCK L"
    " USING (SELECT 1 AS ID FROM RDB$DATABASE UNION ALL SELECT 2 FROM RDB$DATABASE) R ON L.ID = R.ID"
    " WHEN NOT MATCHED THEN INSERT (ID) VALUES (R.ID)";

bool missing(Transaction& t, const QByteArray& sql)
{
    const auto row = TextStatement::run(t, sql);
    return !row || row->value(0) == "0";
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
        const bool sequence = missing(t, "SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'SQLRUNNER_APPLIED_SEQ'");
        const bool applied = missing(t, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SQLRUNNER_APPLIED'");
        const bool lock = missing(t, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SQLRUNNER_RUN_LOCK'");
        if (sequence)
            t.execute(kCreateSequence);
        if (applied)
            t.execute(kCreateApplied);
        if (lock)
            t.execute(kCreateLock);
    };
    auto rows = [](Transaction& t) { t.execute(kLockRows); };
    // Two runs may make them at the same moment: the one that loses finds them made.
    for (int attempt = 1;; ++attempt) {
        try {
            inShortTransaction(*m_read, make);
            inShortTransaction(*m_read, rows);
            return;
        } catch (const FbError& e) {
            if (attempt >= 3 || !e.isStatementError())
                throw;
        }
    }
}

AppliedWork::Record AppliedWork::read(const QByteArray& sql, const QByteArray& name, int32_t centre,
                                      const QByteArray& digest)
{
    std::vector<TextStatement::Value> parameters{name, int64_t(centre)};
    if (!digest.isEmpty())
        parameters.emplace_back(digest);
    const auto row = inShortTransaction(*m_read, [&](Transaction& t) { return TextStatement::run(t, sql, parameters); });
    Record record;
    if (!row || row->size() < 2)
        return record;
    record.found = true;
    record.digest = row->at(1);
    if (row->size() > 2)
        record.name = Windows1252::decode(row->at(2));
    if (row->at(0) == "done")
        record.done = true;
    else
        record.committedThrough = ScriptPosition::fromText(QString::fromLatin1(row->at(0)));
    return record;
}

AppliedWork::Record AppliedWork::lookup(const ScriptIdentity& identity)
{
    return read("SELECT FIRST 1 STATE, DIGEST, SCRIPT_NAME FROM SQLRUNNER_APPLIED WHERE " + nameMatches()
                    + " AND CENTRE = ? AND DIGEST = ? ORDER BY SEQ DESC",
                storedName(identity.name), identity.centre, identity.digest);
}

AppliedWork::Record AppliedWork::lastOfName(const QString& name, int32_t centre)
{
    return read("SELECT FIRST 1 STATE, DIGEST, SCRIPT_NAME FROM SQLRUNNER_APPLIED WHERE " + nameMatches()
                    + " AND CENTRE = ? ORDER BY SEQ DESC",
                storedName(name), centre, {});
}

void AppliedWork::write(Transaction& transaction, const ScriptIdentity& identity, const ScriptPosition& through,
                        bool done)
{
    const QByteArray state = done ? QByteArrayLiteral("done") : through.text().toLatin1();
    TextStatement::run(transaction,
                       "UPDATE OR INSERT INTO SQLRUNNER_APPLIED"
                       " (SCRIPT_NAME, CENTRE, DIGEST, STATE, SEQ, APPLIED_AT, APPLIED_BY)"
                       " VALUES (?, ?, ?, ?, GEN_ID(SQLRUNNER_APPLIED_SEQ, 1), CURRENT_TIMESTAMP, ?)"
                       " MATCHING (SCRIPT_NAME, CENTRE, DIGEST)",
                       {storedName(identity.name), int64_t(identity.centre), identity.digest, state,
                        storedName(runner())});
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

bool DatabaseRunLock::tryAcquire(QString& holder)
{
    if (held())
        return true;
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
        Transaction reader(m_database);
        reader.setTimeoutAction(Transaction::TimeoutAction::Rollback);
        const auto row = inShortTransaction(
            reader, [](Transaction& t) { return TextStatement::run(t, "SELECT HOLDER FROM SQLRUNNER_RUN_LOCK WHERE ID = 2"); });
        holder = row ? Windows1252::decode(row->value(0)) : QString();
        return false;
    }
    Transaction writer(m_database);
    inShortTransaction(writer, [](Transaction& t) {
        TextStatement::run(t, "UPDATE SQLRUNNER_RUN_LOCK SET HOLDER = ?, SINCE = CURRENT_TIMESTAMP WHERE ID = 2",
                           {AppliedWork::storedName(AppliedWork::runner())});
    });
    return true;
}
