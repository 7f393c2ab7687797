#pragma once

#include "FbRef.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QStringList>

#include <functional>

class Database;

// A transaction of a Database (the runner's TransR40 is the database's default one).
// Its parameters are text lines ("write", "wait", "rec_version", "read_committed", ...),
// turned into a TPB at each start, after the BeforeStart hook has had its say.
class Transaction {
public:
    enum class TimeoutAction { Commit, Rollback };

    explicit Transaction(Database& database);
    // An active transaction is ended by its time-out action, forcing, without error.
    // A Transaction may outlive its Database: it is then inactive and refuses every call.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws FbError (Kind::Usage) once the database is gone.
    Database& database() const;

    // TRParams: one parameter per line; known names are write, read, wait, nowait,
    // rec_version, no_rec_version, read_committed, concurrency, consistency (an
    // "isc_tpb_" prefix is allowed). An empty list gives the server's defaults.
    void setParams(const QStringList& lines) { m_params = lines; }
    const QStringList& params() const { return m_params; }

    // Called at the start of every start(), before the parameters are read.
    void setBeforeStart(std::function<void(Transaction&)> hook) { m_beforeStart = std::move(hook); }

    TimeoutAction timeoutAction() const { return m_timeoutAction; }
    void setTimeoutAction(TimeoutAction action) { m_timeoutAction = action; }

    bool active() const { return static_cast<bool>(m_handle); }
    // Runs the BeforeStart hook, then starts with the parameters. Throws FbError, also when
    // already active, when the database is not connected or a parameter is unknown.
    void start();
    // start() unless already active.
    void ensureStarted();
    // End the transaction; throw FbError on failure, and the transaction then stays active.
    void commit();
    void rollback();
    // Ends an active transaction by its time-out action; when that fails, rolls back; when
    // that fails too, drops the handle. Reports no error.
    void endByTimeoutAction() noexcept;
    // Ends an active transaction by force without keeping its work: rolls back; when that
    // fails, drops the handle (the server then rolls back by itself). Reports no error.
    void rollbackOrDrop() noexcept;

    // Runs one statement text, byte for byte, without parameters, in this transaction,
    // which must be active (dialect 3, one round trip). A statement that returns rows is
    // prepared, its rows fetched to the end and discarded. DDL runs too; as always in
    // Firebird, what it creates can be used once the transaction is committed. A COMMIT or
    // ROLLBACK in the text ends this transaction (active() turns false). Throws FbError.
    void execute(const QByteArray& sql);

    // The open transaction; nullptr when not active.
    Firebird::ITransaction* handle() const { return m_handle.get(); }

private:
    void end(bool commitWork);
    void executeDiscardingRows(const QByteArray& sql);

    friend class Database;
    Database* m_database;
    QStringList m_params;
    std::function<void(Transaction&)> m_beforeStart;
    TimeoutAction m_timeoutAction = TimeoutAction::Commit;
    FbRef<Firebird::ITransaction> m_handle;
};
