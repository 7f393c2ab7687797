/*
 * Starts one server transaction, runs statements in it and ends it, with m_handle as the sole mark
 * of being active. start() builds a parameter buffer from the text lines and fills the handle;
 * commit() and rollback() meet in end(), which lets go of it only on success. execute() can change
 * it too, when the statement text itself ends the transaction. The object registers with its
 * database when made and unregisters when destroyed; m_database may be null by then, and
 * database() throws in that state.
 */
#include "Transaction.h"

#include "Database.h"
#include "FbError.h"

#include <algorithm>
#include <optional>
#include <vector>

using namespace Firebird;

Transaction::Transaction(Database& database)
    : m_database(&database)
{
    m_database->registerTransaction(this);
}

Transaction::~Transaction()
{
    // Ending comes before unregistering, since it still reaches the client through database().
    if (active())
        endByTimeoutAction();
    if (m_database)
        m_database->unregisterTransaction(this);
}

Database& Transaction::database() const
{
    if (!m_database)
        throw FbError(FbError::Kind::Usage, "the transaction's database is gone");
    return *m_database;
}

void Transaction::start()
{
    if (active())
        throw FbError(FbError::Kind::Usage, "the transaction is already active");
    // The hook may call setParams() and so shape this very start. Calling start() from it would
    // enter the hook again, because the transaction is not active yet.
    if (m_beforeStart)
        m_beforeStart(*this);

    static const struct { const char* name; unsigned char tag; } known[] = {
        {"write", isc_tpb_write},
        {"read", isc_tpb_read},
        {"wait", isc_tpb_wait},
        {"nowait", isc_tpb_nowait},
        {"rec_version", isc_tpb_rec_version},
        {"no_rec_version", isc_tpb_no_rec_version},
        {"read_committed", isc_tpb_read_committed},
        {"concurrency", isc_tpb_concurrency},
        {"consistency", isc_tpb_consistency},
    };

    FbClient& client = database().client();
    IAttachment* attachment = database().attachment();
    FbClient::Status status(client);
    FbRef<IXpbBuilder> tpb(client.util()->getXpbBuilder(&status, IXpbBuilder::TPB, nullptr, 0));
    client.check(status);
    for (const QString& line : m_params) {
        // Case, outer blanks and the prefix do not matter: " ISC_TPB_Wait " becomes "wait", the 8
        // below being the length of "isc_tpb_". Blank lines are skipped.
        QString name = line.trimmed().toLower();
        if (name.isEmpty())
            continue;
        if (name.startsWith(QLatin1String("isc_tpb_")))
            name = name.mid(8);
        const auto* found = std::find_if(std::begin(known), std::end(known),
                                         [&](const auto& k) { return name == QLatin1String(k.name); });
        if (found == std::end(known))
            throw FbError(FbError::Kind::Usage, "unknown transaction parameter: " + line.toStdString());
        // Tags go in by the order of the lines. Repeated or contradictory names, such as wait with
        // nowait, are not looked for here.
        tpb->insertTag(&status, found->tag);
        client.check(status);
    }
    const unsigned length = tpb->getBufferLength(&status);
    client.check(status);
    // The pointer leads into the builder's own memory, so tpb must live until startTransaction()
    // has returned.
    const unsigned char* buffer = tpb->getBuffer(&status);
    client.check(status);

    FbRef<ITransaction> handle(attachment->startTransaction(&status, length, buffer));
    client.check(status);
    m_handle = std::move(handle);
}

void Transaction::ensureStarted()
{
    if (!active())
        start();
}

void Transaction::commit()
{
    end(true);
}

void Transaction::rollback()
{
    end(false);
}

void Transaction::end(bool commitWork)
{
    if (!active())
        throw FbError(FbError::Kind::Usage, commitWork ? "no active transaction to commit" : "no active transaction to roll back");
    FbClient& client = database().client();
    FbClient::Status status(client);
    if (commitWork)
        m_handle->commit(&status);
    else
        m_handle->rollback(&status);
    client.check(status);   // on failure the transaction stays active
    // A commit or rollback that succeeds has already released the interface, so the reference is
    // forgotten without a release of its own, which would be one too many.
    m_handle.forget();
}

void Transaction::endByTimeoutAction() noexcept
{
    if (!active())
        return;
    // There are up to three steps. If the commit is refused, end() leaves the handle in place,
    // active() is still true and the rollback is tried; if that throws too, the reference is
    // dropped. When the database is gone, database() throws in both tries and the last step is
    // what makes the transaction inactive.
    try {
        if (m_timeoutAction == TimeoutAction::Commit)
            commit();
        else
            rollback();
        return;
    } catch (const std::exception&) {
    }
    try {
        if (active())
            rollback();
        return;
    } catch (const std::exception&) {
    }
    m_handle.reset();
}

void Transaction::rollbackOrDrop() noexcept
{
    if (!active())
        return;
    try {
        rollback();
        return;
    } catch (const std::exception&) {
    }
    m_handle.reset();
}

void Transaction::execute(const QByteArray& sql)
{
    if (!active())
        throw FbError(FbError::Kind::Usage, "no active transaction to run the statement in");
    FbClient& client = database().client();
    IAttachment* attachment = database().attachment();
    const auto length = static_cast<unsigned>(sql.size());
    ITransaction* after = nullptr;
    {
        FbClient::Status status(client);
        after = attachment->execute(&status, m_handle.get(), length, sql.constData(), SQL_DIALECT_V6,
                                    nullptr, nullptr, nullptr, nullptr);
        if (status.failed()) {
            // The error is built here and not thrown by check(), because one code among the
            // failures is no failure but the sign to take the other way.
            FbError error = client.errorOf(status);
            // Statements that return rows refuse to run without an output buffer: nothing
            // has run yet, so they go the prepared way.
            if (!error.hasErrorCode(isc_dsql_no_output_sqlda))
                throw error;
            executeDiscardingRows(sql);
            return;
        }
        // COMMIT or ROLLBACK in the text end the transaction; the client library has then
        // already released it.
        if (after != m_handle.get()) {
            // After a COMMIT the returned handle is null and active() turns false; another handle
            // would take the old one's place. The old one is forgotten first, so that reset() does
            // not release it a second time.
            m_handle.forget();
            m_handle.reset(after);
        }
        // The statement ran, but the server rolled back this transaction's work (it goes on as
        // a new one) and reset the session: a failure of the statement, never a success.
        if (std::optional<FbError> reset = client.sessionResetWarning(status)) {
            // The database is told before the throw, which leaves this function. The handle is
            // kept as it is, so the caller still has a transaction to end after this exception.
            database().noteSessionReset();
            throw *reset;
        }
    }
}

// Reached from execute() after it has checked that the transaction is active, so that is not
// checked again. The statement is prepared here, which costs more round trips but gives the layout
// of the output row.
void Transaction::executeDiscardingRows(const QByteArray& sql)
{
    FbClient& client = database().client();
    IAttachment* attachment = database().attachment();
    FbClient::Status status(client);

    FbRef<IStatement> statement(attachment->prepare(&status, m_handle.get(), static_cast<unsigned>(sql.size()),
                                                    sql.constData(), SQL_DIALECT_V6,
                                                    IStatement::PREPARE_PREFETCH_METADATA));
    client.check(status);
    FbRef<IMessageMetadata> output(statement->getOutputMetadata(&status));
    client.check(status);
    const unsigned flags = statement->getFlags(&status);
    client.check(status);
    // No output metadata counts as length 0, and the added byte still leaves a buffer to point at.
    // Each row is written over the one before.
    const unsigned messageLength = output ? output->getMessageLength(&status) : 0;
    client.check(status);
    std::vector<unsigned char> row(messageLength + 1);

    if (flags & IStatement::FLAG_HAS_CURSOR) {
        // Every row is fetched, so that a selectable procedure or block runs to its end.
        FbRef<IResultSet> cursor(statement->openCursor(&status, m_handle.get(), nullptr, nullptr, output.get(), 0));
        client.check(status);
        // The loop ends on the last row and on an error alike. The check after it tells them
        // apart, so an error raised while fetching a later row is not taken for the end.
        while (cursor->fetchNext(&status, row.data()) == IStatus::RESULT_OK) {
        }
        client.check(status);
        cursor->close(&status);
        client.check(status);
        // A successful close() has released the cursor, so it is forgotten; had the check thrown,
        // the reference would still hold it and let go of it on the way out. The statement is
        // handled in the same way after free().
        cursor.forget();
    } else {
        // The single row of a statement without a cursor, such as EXECUTE PROCEDURE, lands in the
        // buffer and is not read.
        statement->execute(&status, m_handle.get(), nullptr, nullptr, output.get(), row.data());
        client.check(status);
    }
    statement->free(&status);
    client.check(status);
    statement.forget();
}
