#pragma once

#include "BackgroundCall.h"
#include "DmlBatch.h"
#include "StatementShape.h"
#include "ScriptPosition.h"
#include "ScriptSource.h"
#include "Statement.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

class FbError;
class StatementSplitter;
class TextParamStatement;
class Transaction;

// A statement that failed with a database error, as the error event receives it.
// The handler may change doRollBack and stop; both come preset to true.
struct ScriptError {
    int statementNo = 0;   // 1-based, counted over every statement of the script that holds it
    int line = 0;          // 1-based line where the statement starts, in the script that holds it
    QByteArray statement;  // its text, bytes as in the script
    int sqlCode = 0;       // the database error's SQL code
    QString message;       // the database error's text
    QByteArray file;       // the file of the INPUT command that holds it, as named there; empty: the script run
    // What the rollback that follows undoes besides this statement: the statements that ran
    // since the last commit or rollback, from the first to the last of them (file as above).
    int undoneStatements = 0;
    int undoneFirstLine = 0;
    QByteArray undoneFirstFile;
    int undoneLastLine = 0;
    QByteArray undoneLastFile;
    bool doRollBack = true;
    bool stop = true;
};

// Runs the statements of a script in one transaction, the way Firebird's command-line tool
// reads a script, with the error event contract the runner relies on:
// - client commands are handled here, never sent: SET TERM, SET AUTODDL, COMMIT and ROLLBACK
//   (on the transaction itself); INPUT runs the named script at that point, with the same
//   transaction, terminator and AutoDDL switch (a change made there lasts after it, as in the
//   tool), nested at most kMaxInputDepth deep; EXIT ends the run there; QUIT rolls back the
//   work since the last commit and ends the run there; the tool's display and session
//   commands and SET TRANSACTION are ignored;
// - CREATE DATABASE, CONNECT, DROP DATABASE and an INPUT that cannot be run fail as
//   statements through the error event;
// - every other statement runs in the transaction, started when it is not active;
// - with AutoDDL on (the default) a DDL statement that succeeds is committed at once;
// - a database error goes to the error event; the transaction is then rolled back when the
//   handler leaves doRollBack true, and the run stops when it leaves stop true.
// Any other failure leaves as an exception: the client library, a transaction that cannot
// start, a lost connection (FbError::attachmentGone) and a cancelled operation.
//
// With bulk execution on (the default), consecutive plain DML statements (DmlBatch::canJoin)
// reach the server together as one EXECUTE BLOCK, with the result of a run without batches:
// - a block that fails while it runs has run the statements before the failing one, each once,
//   and names the failing one's line: its error event carries that statement, the server's
//   message without the block's position, and the rollback follows as above; the run goes on
//   after it (nothing runs twice);
// - a block that fails to compile ran nothing: the statements before the failing one run (as
//   blocks), then the failing one alone; an error that names no line falls back to one by one;
// the statements after the failing one are batched again. Within a batch, a run of INSERT ...
// VALUES, UPDATE or DELETE statements of one shape (StatementShape: the same text around plain
// literals of the same types, only the values differ) goes as one block whose parameters take
// the literals (ParamBlock), prepared once per shape and size for the run and then only
// executed; a shape the server does not take as such a block goes as text. This needs the connection's character set to be ISO8859_1, the
// one the parameters' strings are declared in. A batch that fails because the
// attachment is gone or the statement was cancelled is not replayed: the error leaves as it
// would from a single statement. Batches never span an INPUT: its script batches on its own.
// The block that ends a batch with parameters runs on a thread of its own while the next batch
// is read; its outcome is taken in, as above, before anything else reaches the server or the
// script ends, so that the run keeps the order of a run one block at a time.
//
// The stop query is asked before each statement, each batch and each COMMIT or ROLLBACK of the
// script: once it says stop, nothing more reaches the server and the run ends as stopped. A run
// may resume after a position whose work is committed already: the statements up to it are not
// sent again, but the client commands among them (SET TERM, SET AUTODDL, INPUT) still count, and
// so do the statements the replay query names.
class StatementRunner {
public:
    using ErrorHandler = std::function<void(ScriptError&)>;
    // Called about every intervalMs while statements run, with the share of statements done.
    using Heartbeat = std::function<void(double doneFraction)>;
    // The text of the file an INPUT command names, to be read as it runs; null, with the reason
    // in error, when it cannot be had.
    using InputLoader = std::function<std::unique_ptr<ScriptSource>(const QByteArray& fileName, QString& error)>;
    // Told of a statement taken and ignored although it asks for something (SET TRANSACTION).
    using IgnoredHandler = std::function<void(const Statement&)>;
    // True when the run is to stop.
    using StopQuery = std::function<bool()>;
    // Makes the script's own commits (COMMIT, or a DDL statement committed at once): called with
    // the position up to which the commit makes the work durable and the commit itself, to run
    // with whatever must go with it (a record in the same transaction). Without one, the commit
    // alone. What it throws leaves the run.
    using CommitWrapper = std::function<void(const ScriptPosition& committedThrough, const std::function<void()>& commit)>;
    // Whether a statement a resumed run skips (its work committed already) is run again all the
    // same: one that only sets the session's state, which the new session lacks.
    using ReplayQuery = std::function<bool(const Statement&)>;

    enum class Result { Finished, Stopped };

    static constexpr int kMaxInputDepth = 10;
    // SQL code of the statements that fail in the runner itself, never reaching the server.
    static constexpr int kClientErrorCode = -901;

    explicit StatementRunner(Transaction& transaction);
    ~StatementRunner();
    StatementRunner(const StatementRunner&) = delete;
    StatementRunner& operator=(const StatementRunner&) = delete;

    void setOnExecuteError(ErrorHandler handler) { m_onError = std::move(handler); }
    void setHeartbeat(Heartbeat heartbeat, int intervalMs = 100);
    void setInputLoader(InputLoader loader) { m_inputLoader = std::move(loader); }
    void setOnIgnored(IgnoredHandler handler) { m_onIgnored = std::move(handler); }
    void setStopQuery(StopQuery query) { m_stopQuery = std::move(query); }
    void setCommitWrapper(CommitWrapper wrapper) { m_commitWrapper = std::move(wrapper); }
    void setReplayOnResume(ReplayQuery query) { m_replayOnResume = std::move(query); }
    // Off: every statement runs alone.
    void setBulk(bool on) { m_bulk = on; }
    // Off: batches go as text only, never as blocks prepared once (for comparisons).
    void setParameterised(bool on) { m_parameterised = on; }

    // Fewest statements of one shape worth a block prepared for them.
    static constexpr size_t kMinParameterisedRun = 8;
    // Prepared blocks kept at once; beyond, all are freed.
    static constexpr size_t kMaxPreparedBlocks = 32;

    // Runs the script from its first statement, or from the one after resumeAfter. Stopped: the
    // stop query said stop before the script's end, and nothing was sent after that.
    Result execute(const QByteArray& script, const ScriptPosition& resumeAfter = {});
    // The same, reading the script from source as it runs; statementCount: its number of
    // statements, for the heartbeat.
    Result execute(ScriptSource& source, int statementCount, const ScriptPosition& resumeAfter = {});
    // Number of statements of a script, as a run counts them.
    static int countStatements(ScriptSource& source);

    // Text of the error reported for a statement that is never sent to the server.
    static QString refusedMessage(const QByteArray& statement);

private:
    enum class Outcome { Done, Failed, End }; // End: EXIT, QUIT or the error handler's stop

    // What lasts over a whole run, through the scripts that INPUT commands run.
    struct Session {
        bool autoDdl = true;
        QByteArray terminator = QByteArrayLiteral(";");
        int depth = 0;          // INPUT nesting: 0 in the job's script
        int total = 0;          // statements of the job's script, for the heartbeat
        int done = 0;           // of those, the ones before the current one
        QElapsedTimer sinceBeat;
        QList<int> at;          // the statement being run, one number per INPUT depth
        ScriptPosition resumeAfter;   // committed by an earlier run: not sent again
    };

    // Runs a script's statements, gathering plain DML into batches when bulk is on; the block
    // still on the server at the end is settled.
    Outcome runStatements(StatementSplitter& splitter, Session& session);
    Outcome takeStatements(StatementSplitter& splitter, Session& session, DmlBatch& batch);
    // Runs one statement alone, as without batches.
    Outcome runStatement(const Statement& statement, Session& session);
    Outcome runInput(const Statement& statement, Session& session);
    // Statements that reach the transaction: COMMIT, ROLLBACK, QUIT's rollback, the server's.
    // No block is left running then: runStatement settles it, and the statements a resumed run
    // replays come before any block.
    Outcome runOnTransaction(const Statement& statement, const Session& session);
    // Runs the statements as blocks within the batch's bounds. A block that failed while it ran
    // reports its failing statement's error and goes on after it; one that failed to compile
    // runs the statements before the failing one, then that one alone.
    // With batch, the statements' owner: the last block, when it has parameters, is left running
    // (m_inFlight), the statements handed over to it.
    Outcome runBlock(std::span<const Statement> statements, DmlBatch& bounds, Session& session,
                     std::vector<Statement>* batch = nullptr);
    // What became of a block sent to the server.
    struct BlockResult;
    // Sends the statements as one block: prepared, taking the values' literals, when values is
    // given; as text otherwise. What is not a statement's error leaves as an exception.
    // inBackground: a block with parameters is started on m_background and left running
    // (BlockResult::Kind::Running), its prepared statement in running.
    BlockResult sendBlock(std::span<const Statement> block, const class ParamBlock* values, bool inBackground = false,
                          TextParamStatement** running = nullptr);
    struct BlockPlan;
    // How the statements from the first of shapes go next, as a block of text or one with
    // parameters (made then), within the bounds.
    static BlockPlan planBlock(std::span<const std::optional<StatementShape>> shapes, size_t available,
                               const DmlBatch& bounds);
    // The failure of a block, from the server's error (a statement's error).
    static BlockResult failureOf(const FbError& e, std::span<const Statement> block, bool parameterised);
    // Waits for the block left running, then goes on as after any block: its failure reported,
    // the statements of its batch after it run. Done at once when none is running.
    Outcome settle(Session& session);
    // What follows a block sent: the way its statements go on when it failed; ran: the block's
    // statements now behind us (none when the block is to be sent again otherwise).
    Outcome afterBlock(const BlockResult& result, std::span<const Statement> block,
                       std::span<std::optional<StatementShape>> shapes, DmlBatch& bounds, Session& session, size_t& ran);
    // The server does not take the first shape as a block: it and its like go as text from now on.
    void refuseShapeAsBlock(std::span<std::optional<StatementShape>> shapes);
    // The failure names no statement: one at a time, up to the first that fails.
    Outcome runOneByOne(std::span<const Statement> block, Session& session, size_t& ran);
    // The block failed to compile and ran nothing: the statements before the failing one run
    // once (as blocks), then the failing one alone.
    Outcome runAroundCompileFailure(std::span<const Statement> block, size_t failing, DmlBatch& bounds,
                                    Session& session);
    // Shapes of the statements, each empty when the statement goes as text.
    std::vector<std::optional<StatementShape>> shapesOf(std::span<const Statement> statements);
    // False for a shape the server refused, or whose strings are longer than their columns.
    bool fitsItsColumns(const StatementShape& shape);
    // The most characters each string column of the shape holds (-1: not a string), found by
    // preparing the statement with markers once per shape; nullptr for a shape refused.
    const std::vector<int>* columnLimits(const StatementShape& shape);
    // The block prepared for that block's text, prepared now unless it already is. Throws FbError.
    TextParamStatement& preparedBlock(const class ParamBlock& block);
    // Frees the prepared blocks: they hold their tables, which a DDL statement may change.
    void freePreparedBlocks() noexcept;
    // Frees the prepared blocks and forgets what was learnt of the shapes' columns.
    void forgetShapes() noexcept;
    bool parameterising() const;
    // The stop query's answer; remembered once it said stop.
    bool stopAsked();
    // Commits the work up to the current statement, through the commit wrapper.
    void commitThrough(const Session& session);
    // Calls the heartbeat when its interval has passed; number: the statement about to run
    // (counted in the job's script only).
    void beat(Session& session, int number);

    // The statement ran in the open transaction: a rollback now would undo it.
    void noteRan(const Statement& statement);
    void noteRan(std::span<const Statement> statements);
    // The open transaction's work was committed or rolled back.
    void workEnded() { m_openWork = {}; }

    // Reports a failing statement through the error event and rolls back as the handler
    // decides; End when the run is to stop, Failed otherwise. reported: the event as handled.
    Outcome fail(const Statement& statement, int sqlCode, const QString& message, ScriptError* reported = nullptr);
    // fail() for a statement of a block that failed while it ran; undone: the statements before
    // it, which the server undid with the block.
    Outcome reportFailure(const Statement& statement, int sqlCode, const QString& message,
                          std::span<const Statement> undone, DmlBatch& bounds, Session& session);

    Transaction& m_transaction;
    ErrorHandler m_onError;
    Heartbeat m_heartbeat;
    int m_heartbeatMs = 100;
    InputLoader m_inputLoader;
    IgnoredHandler m_onIgnored;
    StopQuery m_stopQuery;
    CommitWrapper m_commitWrapper;
    ReplayQuery m_replayOnResume;
    bool m_bulk = true;
    bool m_parameterised = true;
    bool m_stopped = false;
    QList<QByteArray> m_inputFiles;   // the INPUT commands' files being run, innermost last
    // The statements run since the last commit or rollback, which a rollback undoes.
    struct OpenWork {
        int statements = 0;
        int firstLine = 0;
        QByteArray firstFile;
        int lastLine = 0;
        QByteArray lastFile;
    } m_openWork;
    // Where blocks run while the next batch is read; outlives the prepared blocks it runs.
    BackgroundCall m_background;
    std::map<QByteArray, std::unique_ptr<TextParamStatement>> m_prepared; // by ParamBlock::signature
    // The block left running, with what its outcome is taken in with.
    struct InFlight {
        std::vector<Statement> batch;                    // the batch the block ends
        std::vector<std::optional<StatementShape>> shapes;  // the batch's shapes
        size_t first = 0;                                // the block: batch[first...]
        DmlBatch* bounds = nullptr;
        TextParamStatement* statement = nullptr;
    };
    std::optional<InFlight> m_inFlight;
    // Shapes (their text around the literals) the server refused to prepare as a block.
    std::set<QByteArray> m_unpreparable;
    // For each shape described, the most characters each of its string columns holds (-1: no string).
    std::map<QByteArray, std::vector<int>> m_stringLimits;
    QList<QByteArray> m_lastPieces;                  // the shape columnLimits last answered for
    const std::vector<int>* m_lastLimits = nullptr;  // and its answer
};
