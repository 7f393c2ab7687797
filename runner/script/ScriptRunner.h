#pragma once

#include "Statement.h"

#include <QByteArray>
#include <QString>

#include <functional>

class Transaction;

// A statement that failed with a database error, as the error event receives it.
// The handler may change doRollBack and stop; both come preset to true.
struct ScriptError {
    int statementNo = 0;   // 1-based, counted over every statement of the script
    int line = 0;          // 1-based line where the statement starts
    QByteArray statement;  // its text, bytes as in the script
    int sqlCode = 0;       // the database error's SQL code
    QString message;       // the database error's text
    bool doRollBack = true;
    bool stop = true;
};

// Runs the statements of a script in one transaction, the way Firebird's command-line tool
// reads a script, with the error event contract the runner relies on:
// - client commands are handled here, never sent: SET TERM, SET AUTODDL, COMMIT and ROLLBACK
//   (on the transaction itself), SET SQL DIALECT, SET NAMES and the display settings (ignored);
//   CREATE DATABASE, CONNECT and DROP DATABASE fail as statements through the error event;
// - every other statement runs in the transaction, started when it is not active;
// - with AutoDDL on (the default) a DDL statement that succeeds is committed at once;
// - a database error goes to the error event; the transaction is then rolled back when the
//   handler leaves doRollBack true, and the run stops when it leaves stop true.
// Any other failure leaves as an exception: the client library, a transaction that cannot
// start, a lost connection (FbError::attachmentGone) and a cancelled operation.
class ScriptRunner {
public:
    using ErrorHandler = std::function<void(ScriptError&)>;
    // Called about every intervalMs while statements run, with the share of statements done.
    using Heartbeat = std::function<void(double doneFraction)>;

    explicit ScriptRunner(Transaction& transaction);

    void setOnExecuteError(ErrorHandler handler) { m_onError = std::move(handler); }
    void setHeartbeat(Heartbeat heartbeat, int intervalMs = 100);

    // Runs the whole script from its first statement.
    void execute(const QByteArray& script);

    // Text of the error reported for a statement that is never sent to the server.
    static QString refusedMessage(const QByteArray& statement);

private:
    // Reports a failing statement through the error event and rolls back as the handler
    // decides; true when the run is to stop.
    bool fail(const Statement& statement, int sqlCode, const QString& message);

    Transaction& m_transaction;
    ErrorHandler m_onError;
    Heartbeat m_heartbeat;
    int m_heartbeatMs = 100;
};
