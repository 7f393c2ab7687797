/*
 * Keeps, for each script identity, one row in SQLRUNNER_FAILED with the number of failed
 * statements and the place of the first. The row is written through the script's own transaction,
 * so it is kept or lost with that work, and lookups return it while HANDLED_AT is null. Making the
 * table, and the lookup that is given no transaction, run in a short transaction made here. The
 * table has to exist before a write or a lookup.
 */
#include "FailedStatements.h"

#include "Database.h"
#include "FbError.h"
#include "Platform.h"
#include "TextStatement.h"
#include "Transaction.h"
#include "Windows1252.h"

namespace {

const QByteArray kCreate =
    "CREATE TABLE SQLRUNNER_FAILED ("
    " SCRIPT_NAME VARCHAR(255) CHARACTER SET ISO8859_1 NOT NULL,"
    " CENTRE INTEGER NOT NULL,"
    " DIGEST CHAR(64) CHARACTER SET ASCII NOT NULL,"
    " FAILED_COUNT INTEGER NOT NULL,"
    " FIRST_FILE VARCHAR(255) CHARACTER SET ISO8859_1,"
    " FIRST_LINE INTEGER,"
    " RECORDED_AT TIMESTAMP NOT NULL,"
    " HANDLED_AT TIMESTAMP,"
    " CONSTRAINT PK_SQLRUNNER_FAILED PRIMARY KEY (SCRIPT_NAME, CENTRE, DIGEST))";

// As the record of applied work matches names: without letter case where file names ignore it.
QByteArray nameMatches()
{
    if (Platform::fileNameCase() == Qt::CaseSensitive)
        return "SCRIPT_NAME = ?";
    // The CAST gives the parameter a type, which UPPER cannot derive from a bare question mark.
    // Both conditions take exactly one parameter, so the caller's parameter list fits either.
    return "UPPER(SCRIPT_NAME) = UPPER(CAST(? AS VARCHAR(255) CHARACTER SET ISO8859_1))";
}

// Runs work between start and commit and hands back its result, so work must return a value. The
// commit is inside the try: when it fails, the transaction is ended too before the error goes on.
template <class Work>
auto inShortTransaction(Database& database, Work work)
{
    Transaction transaction(database);
    transaction.setTimeoutAction(Transaction::TimeoutAction::Rollback);
    transaction.setParams({QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
                           QStringLiteral("read_committed")});
    transaction.start();
    try {
        auto result = work(transaction);
        transaction.commit();
        return result;
    } catch (...) {
        transaction.rollbackOrDrop();
        throw;
    }
}

} // namespace

FailedStatements::FailedStatements(Database& database)
    : m_database(database)
{
}

FailedStatements::~FailedStatements() = default;

void FailedStatements::ensureTable()
{
    // Two runs may make it at the same moment: the one that loses finds it made.
    for (int attempt = 1;; ++attempt) {
        try {
            inShortTransaction(m_database, [](Transaction& t) {
                const auto row = TextStatement::run(
                    t, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'SQLRUNNER_FAILED'");
                if (!row || row->value(0) == "0")
                    t.execute(kCreate);
                return true;
            });
            return;
        } catch (const FbError& e) {
            // The losing CREATE TABLE fails as a statement error, and the next attempt then counts
            // 1 in RDB$RELATIONS and creates nothing. Another kind of error, or a third failure,
            // goes to the caller.
            if (attempt >= 3 || !e.isStatementError())
                throw;
        }
    }
}

void FailedStatements::write(Transaction& transaction, const ScriptIdentity& identity, int count,
                             const QString& firstFile, int firstLine)
{
    // MATCHING names the columns of the primary key: a write with count 3 after one with count 1
    // leaves a single row saying 3.
    TextStatement::run(transaction,
                       "UPDATE OR INSERT INTO SQLRUNNER_FAILED"
                       " (SCRIPT_NAME, CENTRE, DIGEST, FAILED_COUNT, FIRST_FILE, FIRST_LINE, RECORDED_AT, HANDLED_AT)"
                       " VALUES (?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, NULL)"
                       " MATCHING (SCRIPT_NAME, CENTRE, DIGEST)",
                       {AppliedWork::storedName(identity.name), int64_t(identity.centre), identity.digest,
                        int64_t(count), Windows1252::encode(firstFile), int64_t(firstLine)});
}

FailedStatements::Unhandled FailedStatements::unhandled(const ScriptIdentity& identity)
{
    return inShortTransaction(m_database, [&](Transaction& t) { return unhandled(t, identity); });
}

FailedStatements::Unhandled FailedStatements::unhandled(Transaction& transaction, const ScriptIdentity& identity)
{
    // Where letter case is ignored, names such as a.sql and A.SQL can both match; FIRST 1 keeps
    // the answer to one row.
    const auto row = TextStatement::run(transaction,
                                        "SELECT FIRST 1 FAILED_COUNT, FIRST_FILE, FIRST_LINE FROM SQLRUNNER_FAILED WHERE "
                                            + nameMatches() + " AND CENTRE = ? AND DIGEST = ? AND HANDLED_AT IS NULL",
                                        {AppliedWork::storedName(identity.name), int64_t(identity.centre), identity.digest});
    Unhandled failures;
    if (!row || row->size() < 3)
        return failures;
    failures.count = row->at(0).trimmed().toInt();
    failures.firstFile = Windows1252::decode(row->at(1).trimmed());
    failures.firstLine = row->at(2).trimmed().toInt();
    return failures;
}
