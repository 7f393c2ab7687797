#pragma once

#include "FbClient.h"
#include "FbRef.h"

#include <QString>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Transaction;

// The one connection to the product's database (the runner's dbR40). It owns its default
// transaction (TransR40) and knows every Transaction bound to it, so that closing can end them.
// Queries and connectors built on it are destroyed before it.
class Database {
public:
    // Connection parameters (DBParams), replaced as a whole before each attempt.
    struct Params {
        QString userName;
        std::string password;   // bytes as the server expects them; never logged
        QString lcCtype;
    };

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Connection string (host[/port]:database) and client library path or bare file name.
    void setDBName(const QString& name) { m_dbName = name; }
    const QString& dbName() const { return m_dbName; }
    void setLibraryName(const QString& name) { m_libraryName = name; }
    const QString& libraryName() const { return m_libraryName; }
    void setParams(Params params) { m_params = std::move(params); }
    const Params& params() const { return m_params; }

    // Connects (dialect 3); nothing when already connected. A server that does not answer
    // fails the attempt after kConnectTimeoutSeconds. On a server of version 4 or later the
    // session gets the types that version added in their Firebird 3 forms. Throws FbError.
    void open();
    // The server's major version (3, 4, 5...), known once connected.
    int serverMajorVersion() const { return m_serverMajorVersion; }
    bool connected() const { return static_cast<bool>(m_attachment); }
    static constexpr int kConnectTimeoutSeconds = 15;

    // Asks the server whether the connection still works; false when it is gone, and the
    // dead connection is then forgotten (see forgetLostConnection). Nothing when not connected.
    bool ping() noexcept;
    // Forgets a connection whose attachment is gone: the transactions' handles and the
    // attachment are released without asking the server, so that the next open() connects
    // anew. The server ends a dead attachment's work by itself (rolled back).
    void forgetLostConnection() noexcept;

    // Cancels the operation that runs on the connection (fb_cancel_raise), from any thread:
    // the call that waits on the server fails with a cancel error. Nothing when not connected.
    void cancelOperation() noexcept;
    // A cancel raised while no call was in progress stays pending on the server and fails the
    // next call (a rollback, say): cleared by disabling cancels and enabling them again.
    void clearPendingCancel() noexcept;

    // Number of current attachments to the database, one per user name entry the server
    // reports, this connection included. Throws FbError.
    int attachmentCount();

    // Ends every active transaction of this database by its time-out action, forcing the
    // end and reporting no error.
    void endActiveTransactions() noexcept;
    // Ends the active transactions (as above) then drops the connection; nothing when not
    // connected. Reports no error.
    void close() noexcept;

    Transaction& defaultTransaction() { return *m_default; }

    // How many times the server reset this connection's session (ALTER SESSION RESET), its
    // context variables and settings gone: counted by the transactions that saw it.
    int sessionResets() const { return m_sessionResets; }
    void noteSessionReset() { ++m_sessionResets; }

    // The loaded client library and the attachment; throw FbError (Kind::Usage) when not connected.
    FbClient& client() const;
    Firebird::IAttachment* attachment() const;

private:
    friend class Transaction;
    void registerTransaction(Transaction* transaction);
    void unregisterTransaction(Transaction* transaction);
    void bindFirebird3Types();

    QString m_dbName;
    QString m_libraryName;
    Params m_params;
    std::shared_ptr<FbClient> m_client;
    FbRef<Firebird::IAttachment> m_attachment;
    // Guards m_attachment against cancelOperation() from another thread.
    mutable std::mutex m_attachmentMutex;
    std::vector<Transaction*> m_transactions;
    std::unique_ptr<Transaction> m_default;
    int m_sessionResets = 0;
    int m_serverMajorVersion = 0;
};
