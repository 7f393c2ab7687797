/*
 * Appends rows to SQLRUNNER_HISTORY and finds the latest one that tells of a failure. An entry
 * goes either into the transaction of the work it describes, which the caller commits, or into a
 * short one opened and committed here; both ways use the same INSERT. The statements that make the
 * table and its sequence are only handed out here, and both must have been run before the first
 * write.
 */
#include "RunHistory.h"

#include "Database.h"
#include "TextStatement.h"
#include "Transaction.h"
#include "Windows1252.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QUuid>

namespace {

const QByteArray kCreateSequence = "CREATE SEQUENCE SQLRUNNER_HISTORY_SEQ";
const QByteArray kCreateTable =
    "CREATE TABLE SQLRUNNER_HISTORY ("
    " ID BIGINT NOT NULL,"
    " RUN_ID CHAR(36) CHARACTER SET ASCII NOT NULL,"
    " SCRIPT_NAME VARCHAR(255) CHARACTER SET ISO8859_1 NOT NULL,"
    " CENTRE INTEGER NOT NULL,"
    " CENTRE_IN_FORCE INTEGER,"
    " DIGEST CHAR(64) CHARACTER SET ASCII NOT NULL,"
    " RULES INTEGER NOT NULL,"
    " OUTCOME VARCHAR(20) CHARACTER SET ASCII NOT NULL,"
    " WORK_KEPT SMALLINT NOT NULL,"
    " RESUMED_AFTER VARCHAR(64) CHARACTER SET ASCII,"
    " COMMITTED_THROUGH VARCHAR(64) CHARACTER SET ASCII,"
    " STATEMENTS INTEGER NOT NULL,"
    " FAILED_STATEMENTS INTEGER NOT NULL,"
    " FIRST_FAILURE_FILE VARCHAR(255) CHARACTER SET ISO8859_1,"
    " FIRST_FAILURE_LINE INTEGER,"
    " REASON VARCHAR(255) CHARACTER SET ISO8859_1,"
    " STARTED_AT TIMESTAMP NOT NULL,"
    " ENDED_AT TIMESTAMP NOT NULL,"
    " MACHINE VARCHAR(255) CHARACTER SET ISO8859_1,"
    " PROCESS_ID BIGINT,"
    " KIT_FOLDER VARCHAR(1000) CHARACTER SET ISO8859_1,"
    " RUNNER_VERSION VARCHAR(32) CHARACTER SET ASCII,"
    " CONSTRAINT PK_SQLRUNNER_HISTORY PRIMARY KEY (ID))";

// Cuts the text to the width of its column before encoding it, since the server refuses a string
// that is too long and the whole row would be lost with it.
QByteArray stored(const QString& text, qsizetype limit)
{
    return Windows1252::encode(text.left(limit));
}

// Gives an empty value for an empty text; the NULL itself is made by the NULLIF around the
// parameter in the INSERT.
QByteArray orNull(const QString& text)
{
    return text.isEmpty() ? QByteArray() : text.toLatin1();
}

} // namespace

const QByteArray& RunHistory::createSequence()
{
    return kCreateSequence;
}

const QByteArray& RunHistory::createTable()
{
    return kCreateTable;
}

QString RunHistory::runId()
{
    // Made once, at the first call, and kept for the life of the process. Without braces it has 32
    // hexadecimal digits and 4 hyphens, the 36 characters of RUN_ID.
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return id;
}

QString RunHistory::runnerVersion()
{
#ifdef SQLKIT_VERSION
    return QStringLiteral(SQLKIT_VERSION);
#else
    return QString();
#endif
}

// The values are bound by position, so a column added to the INSERT needs its question mark and
// its value at the same place in the list. ID takes none, as the sequence supplies it, and
// STARTED_AT takes the duration: 90000 ms on a row ending at 10:01:30 gives 10:00:00. The CASTs
// inside NULLIF give each parameter a type and length of its own instead of one taken from the
// literal beside it. A first failure line of 0 is stored as NULL.
void RunHistory::write(Transaction& transaction, const HistoryEntry& entry)
{
    // Both times on the server's clock, as the record's APPLIED_AT.
    TextStatement::run(
        transaction,
        "INSERT INTO SQLRUNNER_HISTORY (ID, RUN_ID, SCRIPT_NAME, CENTRE, CENTRE_IN_FORCE, DIGEST, RULES, OUTCOME,"
        " WORK_KEPT, RESUMED_AFTER, COMMITTED_THROUGH, STATEMENTS, FAILED_STATEMENTS, FIRST_FAILURE_FILE,"
        " FIRST_FAILURE_LINE, REASON, STARTED_AT, ENDED_AT, MACHINE, PROCESS_ID, KIT_FOLDER, RUNNER_VERSION)"
        " VALUES (GEN_ID(SQLRUNNER_HISTORY_SEQ, 1), ?, ?, ?, ?, ?, ?, ?, ?, NULLIF(CAST(? AS VARCHAR(64)), ''),"
        " NULLIF(CAST(? AS VARCHAR(64)), ''), ?, ?, NULLIF(CAST(? AS VARCHAR(255)), ''), NULLIF(CAST(? AS INTEGER), 0),"
        " NULLIF(CAST(? AS VARCHAR(255)), ''),"
        " DATEADD(-CAST(? AS BIGINT) MILLISECOND TO CURRENT_TIMESTAMP), CURRENT_TIMESTAMP, ?, ?, ?, ?)",
        {runId().toLatin1(), AppliedWork::storedName(entry.identity.name), int64_t(entry.identity.centre),
         int64_t(entry.centreInForce), entry.identity.digest, int64_t(AppliedWork::kRules), entry.outcome.toLatin1(),
         int64_t(entry.committed ? 1 : 0), orNull(entry.resumedAfter), orNull(entry.committedThrough),
         int64_t(entry.statements), int64_t(entry.failedStatements), stored(entry.firstFailureFile, kMaxText),
         int64_t(entry.firstFailureLine), stored(entry.reason, kMaxText), int64_t(entry.durationMs),
         stored(QSysInfo::machineHostName(), kMaxText), int64_t(QCoreApplication::applicationPid()),
         stored(entry.kitFolder, 1000), runnerVersion().toLatin1()});
}

void RunHistory::writeAlone(Database& database, const HistoryEntry& entry)
{
    Transaction transaction(database);
    transaction.setTimeoutAction(Transaction::TimeoutAction::Rollback);
    transaction.setParams({QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("rec_version"),
                           QStringLiteral("read_committed")});
    transaction.start();
    try {
        write(transaction, entry);
        transaction.commit();
    } catch (...) {
        // Reached when the commit fails as well as the INSERT, so the transaction is ended before
        // the caller sees the error.
        transaction.rollbackOrDrop();
        throw;
    }
}

// The highest ID is the newest row. A script applied with failed statements counts, whatever its
// outcome says; a row "not run" without any does not. The filter comes before the order, so a
// later successful row does not hide an earlier failure.
RunHistory::Failure RunHistory::lastFailure(Transaction& transaction, const QString& name, int32_t centre)
{
    const auto row = TextStatement::run(
        transaction,
        "SELECT FIRST 1 OUTCOME, CAST(ENDED_AT AS VARCHAR(24)), FIRST_FAILURE_FILE, FIRST_FAILURE_LINE, REASON, MACHINE"
        " FROM SQLRUNNER_HISTORY WHERE SCRIPT_NAME = ? AND CENTRE = ?"
        " AND (OUTCOME = 'failed' OR FAILED_STATEMENTS > 0) ORDER BY ID DESC",
        {AppliedWork::storedName(name), int64_t(centre)});
    Failure failure;
    if (!row || row->size() < 6)
        return failure;
    failure.found = true;
    failure.outcome = QString::fromLatin1(row->at(0));
    // Keeps "YYYY-MM-DD HH:MM:SS", which is 19 characters, and drops the fraction of a second.
    failure.endedAt = QString::fromLatin1(row->at(1).left(19));
    failure.file = Windows1252::decode(row->at(2));
    failure.line = row->at(3).toInt();
    failure.reason = Windows1252::decode(row->at(4));
    failure.machine = Windows1252::decode(row->at(5));
    return failure;
}
