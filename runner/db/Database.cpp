/*
 * Manages one attachment to a Firebird server and the transactions bound to it. open() attaches,
 * then adapts the session's types to the server version; close() ends active transactions before
 * detaching, while forgetLostConnection() drops everything without asking the server. m_attachment
 * alone decides whether the object is connected. It is replaced under m_attachmentMutex, because
 * cancelOperation() may read it from another thread.
 */
#include "Database.h"

#include "TextStatement.h"
#include "Transaction.h"

#include <QFile>

#include <algorithm>

using namespace Firebird;

Database::Database()
    : m_default(std::make_unique<Transaction>(*this))
{
}

Database::~Database()
{
    // Closing comes first, while the transactions can still be ended on the server. Those that
    // outlive this object then get a null m_database instead of a dangling pointer.
    close();
    m_default.reset();
    for (Transaction* transaction : m_transactions)
        transaction->m_database = nullptr;
}

void Database::open()
{
    if (connected())
        return;
    std::shared_ptr<FbClient> client = FbClient::load(m_libraryName);
    std::vector<unsigned char> dpb = client->buildXpb(
        IXpbBuilder::DPB, {{isc_dpb_user_name, m_params.userName.toLatin1().toStdString()},
                           {isc_dpb_password, m_params.password},
                           {isc_dpb_lc_ctype, m_params.lcCtype.toLatin1().toStdString()}});
    // Adds six bytes: the tag, the length 4, then 15, 0, 0, 0.
    client->appendConnectTimeout(dpb, kConnectTimeoutSeconds);

    // The attachment stays local until check() passes, so a failed attempt leaves the object
    // unconnected.
    FbClient::Status status(*client);
    FbRef<IAttachment> attachment(client->provider()->attachDatabase(
        &status, QFile::encodeName(m_dbName).constData(), static_cast<unsigned>(dpb.size()), dpb.data()));
    client->check(status);

    {
        std::lock_guard lock(m_attachmentMutex);
        m_client = std::move(client);
        m_attachment = std::move(attachment);
    }
    try {
        bindFirebird3Types();
    } catch (...) {
        // Without this, connected() would stay true and a later open() would return at once with
        // the types unbound.
        close();
        throw;
    }
}

void Database::bindFirebird3Types()
{
    // A Firebird 3 client library cannot read the types Firebird 4 added (INT128, DECFLOAT,
    // NUMERIC and DECIMAL beyond 18 digits, the WITH TIME ZONE types): "Data type unknown".
    // The session gets them in their Firebird 3 forms, as the server's DataTypeCompatibility =
    // 3.0 would give them: BIGINT or NUMERIC(18, s), DOUBLE PRECISION, the time in the session's
    // time zone. A script's own SET BIND comes later and wins for its statements.
    Transaction probe(*this);
    probe.setParams({QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                     QStringLiteral("nowait")});
    probe.start();
    const std::optional<QList<QByteArray>> version
        = TextStatement::run(probe, "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
    // "4.0.2" gives 4. A missing or unreadable version gives 0, which skips the bindings below.
    m_serverMajorVersion = version && !version->isEmpty() ? version->first().split('.').first().toInt() : 0;
    if (m_serverMajorVersion >= 4) {
        for (const char* bind : {"SET BIND OF INT128 TO LEGACY", "SET BIND OF DECFLOAT TO LEGACY",
                                 "SET BIND OF TIME ZONE TO LEGACY"})
            probe.execute(bind);
    }
    // The bindings belong to the session, so they outlast this transaction.
    probe.commit();
}

bool Database::ping() noexcept
{
    if (!connected())
        return true;
    FbClient::Status status(*m_client);
    m_attachment->ping(&status);
    if (!status.failed())
        return true;
    // Any failed ping counts as a lost connection, whatever its error.
    forgetLostConnection();
    return false;
}

void Database::forgetLostConnection() noexcept
{
    // Handles go before the attachment they were started on.
    for (Transaction* transaction : m_transactions)
        transaction->m_handle.reset();
    // Declared outside the block so that the attachment is released after the mutex is unlocked.
    FbRef<IAttachment> gone;
    {
        std::lock_guard lock(m_attachmentMutex);
        gone = std::move(m_attachment);
    }
}

void Database::cancelOperation() noexcept
{
    // Held during the call as well, so close() on another thread cannot take the attachment away
    // meanwhile.
    std::lock_guard lock(m_attachmentMutex);
    if (!m_attachment)
        return;
    FbClient::Status status(*m_client);
    m_attachment->cancelOperation(&status, fb_cancel_raise);
}

void Database::clearPendingCancel() noexcept
{
    std::lock_guard lock(m_attachmentMutex);
    if (!m_attachment)
        return;
    FbClient::Status disable(*m_client);
    m_attachment->cancelOperation(&disable, fb_cancel_disable);
    FbClient::Status enable(*m_client);
    m_attachment->cancelOperation(&enable, fb_cancel_enable);
}

int Database::attachmentCount()
{
    IAttachment* attachment = this->attachment();
    FbClient& client = *m_client;
    const unsigned char items[] = {isc_info_user_names, isc_info_end};

    // The reply's size is not known beforehand, so a truncated one is asked for again with four
    // times the room: 4096, 16384 and so on up to 16777216 bytes.
    for (unsigned size = 4096; size <= (1u << 24); size *= 4) {
        std::vector<unsigned char> buffer(size);
        FbClient::Status status(client);
        attachment->getInfo(&status, sizeof items, items, size, buffer.data());
        client.check(status);

        // Clusters: tag, 2-byte little-endian length, value (a counted user name).
        int count = 0;
        bool truncated = false;
        for (size_t p = 0; p < size;) {
            const unsigned char tag = buffer[p];
            if (tag == isc_info_end)
                break;
            if (tag == isc_info_truncated || p + 3 > size) {
                truncated = true;
                break;
            }
            // Length bytes 07 00 mean 7, so the next cluster starts 3 + 7 = 10 bytes further on.
            const size_t length = buffer[p + 1] | (buffer[p + 2] << 8);
            if (tag == isc_info_user_names)
                ++count;
            p += 3 + length;
        }
        if (!truncated)
            return count;
    }
    throw FbError(FbError::Kind::Usage, "the list of attachments does not fit in 16 MB");
}

void Database::endActiveTransactions() noexcept
{
    for (Transaction* transaction : m_transactions) {
        if (transaction->active())
            transaction->endByTimeoutAction();
    }
}

void Database::close() noexcept
{
    if (!connected())
        return;
    // Must come before the attachment is moved out, since ending a transaction needs the server.
    endActiveTransactions();
    FbRef<IAttachment> attachment;
    {
        std::lock_guard lock(m_attachmentMutex);
        attachment = std::move(m_attachment);
    }
    FbClient::Status status(*m_client);
    attachment->detach(&status);
    if (!status.failed())
        attachment.forget();   // detached; else the connection goes with the last reference
}

FbClient& Database::client() const
{
    if (!connected())
        throw FbError(FbError::Kind::Usage, "the database is not connected");
    return *m_client;
}

IAttachment* Database::attachment() const
{
    if (!connected())
        throw FbError(FbError::Kind::Usage, "the database is not connected");
    // A borrowed pointer: this object keeps the reference, so it must not be used after close() or
    // a lost connection.
    return m_attachment.get();
}

void Database::registerTransaction(Transaction* transaction)
{
    // The list does not own its entries; each must be unregistered before it is destroyed, or the
    // loops over m_transactions would reach a dead object.
    m_transactions.push_back(transaction);
}

void Database::unregisterTransaction(Transaction* transaction)
{
    std::erase(m_transactions, transaction);
}
