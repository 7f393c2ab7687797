#pragma once

#include "DmlBatch.h"
#include "Statement.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <span>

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
//
// With bulk execution on (the default), consecutive plain DML statements (DmlBatch::canJoin)
// reach the server together as one EXECUTE BLOCK. The server undoes a block that fails as a
// whole and names the line where it failed; the statements before that one run again, then the
// failing one alone as above, so that its error event and its rollback are those of a run without
// batches, and the statements after it are batched again. A batch that fails because the attachment is gone or the statement was cancelled is not
// replayed: the error leaves as it would from a single statement.
class ScriptRunner {
public:
    using ErrorHandler = std::function<void(ScriptError&)>;
    // Called about every intervalMs while statements run, with the share of statements done.
    using Heartbeat = std::function<void(double doneFraction)>;

    explicit ScriptRunner(Transaction& transaction);

    void setOnExecuteError(ErrorHandler handler) { m_onError = std::move(handler); }
    void setHeartbeat(Heartbeat heartbeat, int intervalMs = 100);
    // Off: every statement runs alone.
    void setBulk(bool on) { m_bulk = on; }

    // Runs the whole script from its first statement.
    void execute(const QByteArray& script);

    // Text of the error reported for a statement that is never sent to the server.
    static QString refusedMessage(const QByteArray& statement);

private:
    enum class Outcome { Done, Failed, Stop };

    // Runs one statement alone, as without batches.
    Outcome runAlone(const Statement& statement, bool& autoDdl);
    // Runs the statements as blocks within the batch's bounds; after a failed block, the
    // statements before the failing one again, then that one alone. True when the run is to stop.
    bool runBatch(std::span<const Statement> statements, DmlBatch& bounds, bool& autoDdl);
    // Calls the heartbeat when its interval has passed; done: statements run so far.
    void beat(int done);

    // Reports a failing statement through the error event and rolls back as the handler
    // decides; true when the run is to stop.
    bool fail(const Statement& statement, int sqlCode, const QString& message);

    Transaction& m_transaction;
    ErrorHandler m_onError;
    Heartbeat m_heartbeat;
    int m_heartbeatMs = 100;
    bool m_bulk = true;
    int m_total = 0;
    QElapsedTimer m_sinceBeat;
};
