#include "StatementRunner.h"

#include "StatementClassifier.h"

#include "Database.h"
#include "FbError.h"
#include "ParamBlock.h"
#include "StatementSplitter.h"
#include "TextParamStatement.h"
#include "Transaction.h"
#include "Windows1252.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <span>

namespace {

int countIn(StatementSplitter& splitter)
{
    Statement statement;
    int count = 0;
    while (splitter.next(statement))
        ++count;
    return count;
}

// The server refuses a request this big or this complex; a smaller batch would pass.
bool refusedForSize(const FbError& e)
{
    for (const intptr_t code : {isc_too_many_contexts, isc_imp_exc, isc_blktoobig, isc_req_depth_exceeded,
                                isc_req_max_clones_exceeded, isc_dsql_max_nesting}) {
        if (e.hasErrorCode(code))
            return true;
    }
    return false;
}

// Where the server met the error in a block, as a line of the block's text (0: none named).
struct BlockFailure {
    int line = 0;
    bool whileRunning = false; // the block ran up to that line; otherwise it never compiled
};

// "At block line: N" of an error while the block ran (the last one: triggers and procedures it
// called come first); "At line N, column" or "Token unknown - line N" of an error while it was
// compiled.
BlockFailure blockFailure(const FbError& e)
{
    static const QRegularExpression ran(QStringLiteral("At block line: (\\d+)"));
    static const QRegularExpression compiled(QStringLiteral("(?:At line|Token unknown - line) (\\d+), column"));
    const QString text = e.text();
    QRegularExpressionMatch last;
    for (const QRegularExpressionMatch& m : ran.globalMatch(text))
        last = m;
    if (last.hasMatch())
        return {last.captured(1).toInt(), true};
    last = compiled.match(text);
    return {last.hasMatch() ? last.captured(1).toInt() : 0, false};
}

// The server's message for a statement of a block as it would read for the statement alone:
// the block's position, which names a line of the block, not of the script, taken off.
QString withoutBlockPosition(const QString& message)
{
    static const QRegularExpression position(QStringLiteral("\\s*-?At block line: \\d+, col: \\d+\\s*$"));
    QString text = message;
    text.remove(position);
    return text;
}

// The first words of a statement, for a message.
QString headOf(const QByteArray& statement)
{
    QByteArray head = statement.left(60).simplified();
    return QString::fromLatin1(head);
}

} // namespace

// Names the text around a shape's literals, for the shapes refused as blocks.
static QByteArray shapeKey(const StatementShape& shape)
{
    return shape.pieces().join('\x01');
}

StatementRunner::StatementRunner(Transaction& transaction)
    : m_transaction(transaction)
{
}

StatementRunner::~StatementRunner()
{
    freePreparedBlocks();
}

bool StatementRunner::parameterising() const
{
    if (!m_parameterised)
        return false;
    try {
        return m_transaction.database().params().lcCtype.compare(QLatin1String("ISO8859_1"), Qt::CaseInsensitive) == 0;
    } catch (const FbError&) {
        return false;
    }
}

std::vector<std::optional<StatementShape>> StatementRunner::shapesOf(std::span<const Statement> statements)
{
    std::vector<std::optional<StatementShape>> shapes;
    if (stopAsked())
        return shapes;
    shapes.reserve(statements.size());
    // Firebird 4 converts a literal with an exponent to a DECFLOAT column from its digits (1.5e5
    // is 1.5E+5 there), a DOUBLE PRECISION parameter from its binary value (150000.0000000000):
    // on such a server these literals keep their text.
    const bool exactExponents = m_transaction.database().serverMajorVersion() >= 4;
    const auto hasExponent = [](const StatementShape& shape) {
        return std::any_of(shape.values().begin(), shape.values().end(),
                           [](const LiteralValue& value) { return value.kind == LiteralValue::Kind::Double; });
    };
    for (const Statement& statement : statements) {
        std::optional<StatementShape> shape = StatementShape::parse(QByteArrayView(statement.text.constData(), statement.text.size()));
        if (shape && exactExponents && hasExponent(*shape))
            shape.reset();
        if (shape && !fitsItsColumns(*shape))
            shape.reset();
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

bool StatementRunner::fitsItsColumns(const StatementShape& shape)
{
    // Most statements have the shape of the one before.
    const std::vector<int>* limits = m_lastLimits && shape.pieces() == m_lastPieces ? m_lastLimits : nullptr;
    if (!limits)
        limits = columnLimits(shape);
    if (!limits)
        return false;
    // The server names a string's length in its truncation error: a string longer than its column
    // keeps its text, so that the error names the literal's length, not the parameter's.
    for (size_t i = 0; i < shape.values().size(); ++i) {
        const LiteralValue& value = shape.values()[i];
        if (value.kind == LiteralValue::Kind::String && (*limits)[i] >= 0 && value.text.size() > (*limits)[i])
            return false;
    }
    return true;
}

const std::vector<int>* StatementRunner::columnLimits(const StatementShape& shape)
{
    m_lastLimits = nullptr;
    const QByteArray key = shapeKey(shape);
    if (m_unpreparable.count(key))
        return nullptr;
    auto limits = m_stringLimits.find(key);
    if (limits == m_stringLimits.end()) {
        // The statement with a marker for each literal describes its columns; the block still
        // running, whose outcome comes later, is over first.
        m_background.wait();
        m_transaction.ensureStarted();
        std::vector<int> found;
        try {
            found = TextParamStatement::stringLimits(m_transaction, shape.pieces().join('?'));
        } catch (const FbError& e) {
            if (!e.isStatementError())
                throw;
        }
        if (found.size() != shape.values().size()) {
            m_unpreparable.insert(key);
            return nullptr;
        }
        limits = m_stringLimits.emplace(key, std::move(found)).first;
    }
    m_lastPieces = shape.pieces();
    m_lastLimits = &limits->second;
    return m_lastLimits;
}

TextParamStatement& StatementRunner::preparedBlock(const ParamBlock& block)
{
    const auto found = m_prepared.find(block.signature());
    if (found != m_prepared.end())
        return *found->second;
    if (m_prepared.size() >= kMaxPreparedBlocks)
        freePreparedBlocks();
    auto prepared = std::make_unique<TextParamStatement>(m_transaction, block.text(), block.capacities());
    TextParamStatement& statement = *prepared;
    m_prepared.emplace(block.signature(), std::move(prepared));
    return statement;
}

void StatementRunner::freePreparedBlocks() noexcept
{
    m_prepared.clear();
}

void StatementRunner::forgetShapes() noexcept
{
    freePreparedBlocks();
    m_unpreparable.clear();
    m_stringLimits.clear();
    m_lastLimits = nullptr;
}

void StatementRunner::setHeartbeat(Heartbeat heartbeat, int intervalMs)
{
    m_heartbeat = std::move(heartbeat);
    m_heartbeatMs = intervalMs;
}

QString StatementRunner::refusedMessage(const QByteArray& statement)
{
    if (StatementClassifier::resetsSession(statement))
        return QStringLiteral("ALTER SESSION RESET not allowed in a script: the server would roll back the script's "
                              "work and drop the session's context");
    return QStringLiteral("Statement not allowed in a script: %1").arg(headOf(statement));
}

StatementRunner::Outcome StatementRunner::fail(const Statement& statement, int sqlCode, const QString& message,
                                         ScriptError* reported)
{
    ScriptError local;
    ScriptError& error = reported ? *reported : local;
    error.statementNo = statement.number;
    error.line = statement.line;
    error.statement = statement.ownedText();
    error.sqlCode = sqlCode;
    error.message = message;
    error.file = m_inputFiles.isEmpty() ? QByteArray() : m_inputFiles.last();
    error.undoneStatements = m_openWork.statements;
    error.undoneFirstLine = m_openWork.firstLine;
    error.undoneFirstFile = m_openWork.firstFile;
    error.undoneLastLine = m_openWork.lastLine;
    error.undoneLastFile = m_openWork.lastFile;
    if (m_onError)
        m_onError(error);
    if (error.doRollBack) {
        if (m_transaction.active())
            m_transaction.rollback();
        workEnded();
    }
    return error.stop ? Outcome::End : Outcome::Failed;
}

void StatementRunner::noteRan(const Statement& statement)
{
    const QByteArray file = m_inputFiles.isEmpty() ? QByteArray() : m_inputFiles.last();
    if (m_openWork.statements++ == 0) {
        m_openWork.firstLine = statement.line;
        m_openWork.firstFile = file;
    }
    m_openWork.lastLine = statement.line;
    m_openWork.lastFile = file;
}

void StatementRunner::noteRan(std::span<const Statement> statements)
{
    for (const Statement& statement : statements)
        noteRan(statement);
}

StatementRunner::Outcome StatementRunner::reportFailure(const Statement& statement, int sqlCode, const QString& message,
                                                  std::span<const Statement> undone, DmlBatch& bounds, Session& session)
{
    ScriptError error;
    const Outcome outcome = fail(statement, sqlCode, message, &error);
    if (outcome == Outcome::End || error.doRollBack || undone.empty())
        return outcome;
    return runBlock(undone, bounds, session);
}

int StatementRunner::countStatements(ScriptSource& source)
{
    StatementSplitter splitter(source);
    return countIn(splitter);
}

StatementRunner::Result StatementRunner::execute(const QByteArray& script, const ScriptPosition& resumeAfter)
{
    StatementSplitter counter(script);
    MemoryScriptSource source(script);
    return execute(source, m_heartbeat ? countIn(counter) : 0, resumeAfter);
}

StatementRunner::Result StatementRunner::execute(ScriptSource& source, int statementCount, const ScriptPosition& resumeAfter)
{
    Session session;
    session.total = statementCount;
    session.sinceBeat.start();
    session.resumeAfter = resumeAfter;
    m_stopped = false;
    workEnded();
    forgetShapes();
    // The prepared blocks last for this run only: the connection may not outlive it.
    struct FreeBlocks {
        StatementRunner& runner;
        ~FreeBlocks()
        {
            // Left by an exception, a block may still run: its outcome is dropped, and its
            // prepared statement waits for it before it goes.
            runner.m_inFlight.reset();
            runner.freePreparedBlocks();
        }
    } freeBlocks{*this};
    StatementSplitter splitter(source, session.terminator);
    if (runStatements(splitter, session) != Outcome::End && m_heartbeat)
        m_heartbeat(1.0);
    return m_stopped ? Result::Stopped : Result::Finished;
}

bool StatementRunner::stopAsked()
{
    if (!m_stopped && m_stopQuery && m_stopQuery())
        m_stopped = true;
    return m_stopped;
}

void StatementRunner::commitThrough(const Session& session)
{
    if (m_commitWrapper)
        m_commitWrapper(ScriptPosition{session.at}, [this] { m_transaction.commit(); });
    else
        m_transaction.commit();
}

StatementRunner::Outcome StatementRunner::runStatements(StatementSplitter& splitter, Session& session)
{
    // The batch's bounds outlive the block still running at the end, which goes on with them.
    DmlBatch batch;
    const Outcome outcome = takeStatements(splitter, session, batch);
    // The last block may still be on the server: its outcome belongs to this script.
    const Outcome settled = settle(session);
    return outcome == Outcome::End ? Outcome::End : settled;
}

StatementRunner::Outcome StatementRunner::takeStatements(StatementSplitter& splitter, Session& session, DmlBatch& batch)
{
    Statement statement;
    int pendingSince = 0; // number of the batch's first statement, 0 when it is empty
    session.at.resize(session.depth + 1);
    while (splitter.next(statement)) {
        session.at[session.depth] = statement.number;
        if (session.resumeAfter.covers(session.at)) {
            // Committed by an earlier run: only what changes how the rest reads still counts.
            if (statement.kind == StatementKind::SetTerm || statement.kind == StatementKind::SetAutoDdl
                || statement.kind == StatementKind::Input)
                runStatement(statement, session);
            else if (m_replayOnResume && m_replayOnResume(statement) && runOnTransaction(statement, session) == Outcome::End)
                return Outcome::End;
            if (splitter.terminator() != session.terminator)
                splitter.setTerminator(session.terminator);
            continue;
        }
        beat(session, pendingSince ? pendingSince : statement.number);
        if (m_bulk && DmlBatch::canJoin(statement)) {
            if (!batch.fits(statement)) {
                std::vector<Statement> statements = batch.take();
                if (runBlock(statements, batch, session, &statements) == Outcome::End)
                    return Outcome::End;
                pendingSince = 0;
            }
            batch.add(statement);
            if (!pendingSince)
                pendingSince = statement.number;
            continue;
        }
        if (!batch.isEmpty()) {
            std::vector<Statement> statements = batch.take();
            if (runBlock(statements, batch, session, &statements) == Outcome::End)
                return Outcome::End;
            pendingSince = 0;
        }
        if (runStatement(statement, session) == Outcome::End)
            return Outcome::End;
        // A script run by INPUT may have changed the terminator, as SET TERM does here.
        if (splitter.terminator() != session.terminator)
            splitter.setTerminator(session.terminator);
    }
    if (!batch.isEmpty()) {
        std::vector<Statement> statements = batch.take();
        if (runBlock(statements, batch, session, &statements) == Outcome::End)
            return Outcome::End;
    }
    return Outcome::Done;
}

void StatementRunner::beat(Session& session, int number)
{
    if (session.depth == 0)
        session.done = number - 1;
    if (!m_heartbeat || session.sinceBeat.elapsed() < m_heartbeatMs)
        return;
    m_heartbeat(session.total > 0 ? double(session.done) / session.total : 0.0);
    session.sinceBeat.restart();
}

StatementRunner::Outcome StatementRunner::runStatement(const Statement& statement, Session& session)
{
    if (settle(session) == Outcome::End)
        return Outcome::End;
    switch (statement.kind) {
    case StatementKind::SetTerm:
        session.terminator = statement.newTerminator;
        return Outcome::Done;
    case StatementKind::ClientSetting:
        return Outcome::Done;
    case StatementKind::SetTransaction:
        if (m_onIgnored)
            m_onIgnored(statement);
        return Outcome::Done;
    case StatementKind::SetAutoDdl:
        session.autoDdl = statement.autoDdl == AutoDdlSwitch::Toggle ? !session.autoDdl
                                                                     : statement.autoDdl == AutoDdlSwitch::On;
        return Outcome::Done;
    case StatementKind::Refused:
        return fail(statement, kClientErrorCode, refusedMessage(statement.text));
    case StatementKind::Input:
        return runInput(statement, session);
    case StatementKind::Exit:
        return Outcome::End;
    case StatementKind::Quit:
        runOnTransaction(statement, session);
        return Outcome::End;
    case StatementKind::Commit:
    case StatementKind::Rollback:
    case StatementKind::Ddl:
    case StatementKind::Other:
        break;
    }
    return runOnTransaction(statement, session);
}

StatementRunner::Outcome StatementRunner::runInput(const Statement& statement, Session& session)
{
    const QString name = Windows1252::decode(statement.inputFile);
    if (session.depth >= kMaxInputDepth)
        return fail(statement, kClientErrorCode,
                    QStringLiteral("INPUT nested more than %1 deep: %2").arg(kMaxInputDepth).arg(name));
    QString error;
    if (!m_inputLoader)
        return fail(statement, kClientErrorCode, QStringLiteral("INPUT not available: %1").arg(name));
    const std::unique_ptr<ScriptSource> source = m_inputLoader(statement.inputFile, error);
    if (!source) {
        // Reported by the run that committed it; now only its SET TERM and SET AUTODDL counted.
        if (session.resumeAfter.covers(session.at))
            return Outcome::Done;
        return fail(statement, kClientErrorCode, error);
    }

    StatementSplitter splitter(*source, session.terminator);
    ++session.depth;
    m_inputFiles.append(statement.inputFile);
    const auto leave = qScopeGuard([this] { m_inputFiles.removeLast(); });
    const Outcome outcome = runStatements(splitter, session);
    --session.depth;
    session.at.resize(session.depth + 1);
    return outcome;
}

StatementRunner::Outcome StatementRunner::runOnTransaction(const Statement& statement, const Session& session)
{
    if (stopAsked())
        return Outcome::End;
    // A transaction that cannot start is a failure of the script, not of this statement.
    if (statement.kind == StatementKind::Ddl || statement.kind == StatementKind::Other)
        m_transaction.ensureStarted();
    // A prepared block keeps its tables in use, and what is known of the shapes' columns may
    // change: a statement that may change a table goes without them, and the shapes are
    // described anew after it.
    if (statement.kind == StatementKind::Ddl || (statement.kind == StatementKind::Other && !DmlBatch::canJoin(statement)))
        forgetShapes();
    try {
        switch (statement.kind) {
        case StatementKind::Commit:
            if (m_transaction.active())
                commitThrough(session);
            workEnded();
            break;
        case StatementKind::Rollback:
        case StatementKind::Quit:
            if (m_transaction.active())
                m_transaction.rollback();
            workEnded();
            break;
        default:
            m_transaction.execute(statement.text);
            if (statement.kind == StatementKind::Ddl && session.autoDdl && m_transaction.active()) {
                commitThrough(session);
                workEnded();
            } else {
                noteRan(statement);
            }
            break;
        }
    } catch (const FbError& e) {
        if (!e.isStatementError())
            throw;
        return fail(statement, e.sqlcode(), e.text());
    }
    return Outcome::Done;
}

namespace {

// The statements from the first that go as one text block: up to the batch's bound, and before
// the first statement that starts a run worth a prepared block.
// True when the statements from the first start a run of one shape worth a prepared block (the
// size bounds may cut it into several blocks).
bool startsParameterisedRun(std::span<const std::optional<StatementShape>> shapes)
{
    return ParamBlock::runLength(shapes, 1) == 1
        && ParamBlock::runLength(shapes, int(StatementRunner::kMinParameterisedRun), false)
               >= StatementRunner::kMinParameterisedRun;
}

size_t textRunLength(std::span<const std::optional<StatementShape>> shapes, size_t available, int maxStatements)
{
    const size_t count = std::min(available, size_t(maxStatements));
    for (size_t i = 1; i < count && i < shapes.size(); ++i) {
        if (shapes[i] && startsParameterisedRun(shapes.subspan(i)))
            return i;
    }
    return count;
}

} // namespace

struct StatementRunner::BlockResult {
    enum class Kind {
        Ran,                  // every statement of the block ran
        ShapeRefused,         // the server does not take the block's shape as a prepared block
        TooBig,               // refused for its size or complexity: a smaller block would pass
        FailedWhileRunning,   // the statements before the failing one ran, then the server undid them
        FailedToCompile,      // nothing ran; the server named the failing statement
        FailedUnplaced,       // nothing says which statement failed
        Running,              // started in the background: settle() takes its outcome in
    };
    BlockResult(Kind what, size_t at = 0, int code = 0, QString text = {})
        : kind(what), failing(at), sqlCode(code), message(std::move(text))
    {
    }

    Kind kind;
    size_t failing;           // the failing statement, in the block
    int sqlCode;              // FailedWhileRunning: the failing statement's error
    QString message;
};

// The next block of a batch: how many statements, whether with parameters, and then its values.
struct StatementRunner::BlockPlan {
    bool parameterised = false;
    size_t count = 0;
    std::optional<ParamBlock> values;
};

StatementRunner::BlockPlan StatementRunner::planBlock(std::span<const std::optional<StatementShape>> shapes,
                                                      size_t available, const DmlBatch& bounds)
{
    BlockPlan plan;
    plan.parameterised = startsParameterisedRun(shapes);
    if (plan.parameterised) {
        plan.count = ParamBlock::runLength(shapes, bounds.maxStatements());
        plan.values.emplace(shapes.first(plan.count));
    } else {
        plan.count = textRunLength(shapes, available, bounds.maxStatements());
    }
    return plan;
}

StatementRunner::Outcome StatementRunner::runBlock(std::span<const Statement> statements, DmlBatch& bounds, Session& session,
                                                  std::vector<Statement>* batch)
{
    std::vector<std::optional<StatementShape>> shapes;
    if (parameterising())
        shapes = shapesOf(statements);
    size_t done = 0; // statements of the batch behind us
    while (done < statements.size()) {
        const std::span<const Statement> rest = statements.subspan(done);
        const std::span<std::optional<StatementShape>> restShapes
            = shapes.empty() ? std::span<std::optional<StatementShape>>() : std::span(shapes).subspan(done);
        // The block is planned, its values made, while the block before still runs; the block
        // before is over before this one goes, and one refused for its size has it planned anew
        // within the smaller bound.
        BlockPlan plan = planBlock(restShapes, rest.size(), bounds);
        const int boundBefore = bounds.maxStatements();
        if (settle(session) == Outcome::End)
            return Outcome::End;
        if (bounds.maxStatements() != boundBefore)
            plan = planBlock(restShapes, rest.size(), bounds);
        beat(session, rest.front().number);
        if (rest.size() == 1 || bounds.maxStatements() == 1) {
            if (runStatement(rest.front(), session) == Outcome::End)
                return Outcome::End;
            ++done;
            continue;
        }
        const std::span<const Statement> block = rest.first(plan.count);
        if (stopAsked())
            return Outcome::End;
        m_transaction.ensureStarted();
        // The batch's last block, with parameters, runs while the next batch is read.
        const bool inBackground = batch && plan.parameterised && plan.count == rest.size();
        TextParamStatement* running = nullptr;
        const BlockResult result = sendBlock(block, plan.values ? &*plan.values : nullptr, inBackground, &running);
        if (result.kind == BlockResult::Kind::Running) {
            // Moved, the vectors keep their elements where the spans point.
            m_inFlight = InFlight{std::move(*batch), std::move(shapes), done, &bounds, running};
            return Outcome::Done;
        }
        size_t ran = 0;
        if (afterBlock(result, block, restShapes, bounds, session, ran) == Outcome::End)
            return Outcome::End;
        done += ran;
    }
    return Outcome::Done;
}

StatementRunner::BlockResult StatementRunner::sendBlock(std::span<const Statement> block, const ParamBlock* values,
                                                        bool inBackground, TextParamStatement** running)
{
    const bool parameterised = values != nullptr;
    try {
        if (parameterised) {
            const ParamBlock& text = *values;
            TextParamStatement* prepared = nullptr;
            try {
                prepared = &preparedBlock(text);
            } catch (const FbError& e) {
                if (!e.isStatementError() || refusedForSize(e))
                    throw;
                return {BlockResult::Kind::ShapeRefused};
            }
            if (inBackground) {
                prepared->start(m_transaction, text.values(), m_background);
                *running = prepared;
                return {BlockResult::Kind::Running};
            }
            prepared->execute(m_transaction, text.values());
        } else {
            m_transaction.execute(DmlBatch::blockText(block));
        }
        return {BlockResult::Kind::Ran};
    } catch (const FbError& e) {
        // A lost attachment or a cancel leaves as from a single statement: nothing to replay.
        if (!e.isStatementError())
            throw;
        return failureOf(e, block, parameterised);
    }
}

StatementRunner::BlockResult StatementRunner::failureOf(const FbError& e, std::span<const Statement> block,
                                                        bool parameterised)
{
    if (refusedForSize(e))
        return {BlockResult::Kind::TooBig};
    const BlockFailure failure = blockFailure(e);
    const qsizetype failed = parameterised ? ParamBlock::statementAtLine(failure.line, block.size())
                                           : DmlBatch::statementAtLine(block, failure.line);
    if (failed < 0 || (parameterised && !failure.whileRunning))
        return {BlockResult::Kind::FailedUnplaced};
    if (failure.whileRunning)
        return {BlockResult::Kind::FailedWhileRunning, size_t(failed), e.sqlcode(), withoutBlockPosition(e.text())};
    return {BlockResult::Kind::FailedToCompile, size_t(failed)};
}

StatementRunner::Outcome StatementRunner::settle(Session& session)
{
    if (!m_inFlight)
        return Outcome::Done;
    InFlight flight = std::move(*m_inFlight);
    m_inFlight.reset();
    const std::span<const Statement> statements(flight.batch);
    const std::span<const Statement> block = statements.subspan(flight.first);
    BlockResult result{BlockResult::Kind::Ran};
    try {
        flight.statement->finish();
    } catch (const FbError& e) {
        if (!e.isStatementError())
            throw;
        result = failureOf(e, block, true);
    }
    size_t ran = 0;
    if (afterBlock(result, block, std::span(flight.shapes).subspan(flight.first), *flight.bounds, session, ran)
        == Outcome::End)
        return Outcome::End;
    // A block that failed leaves the statements after the failing one to run.
    if (ran < block.size())
        return runBlock(block.subspan(ran), *flight.bounds, session);
    return Outcome::Done;
}

StatementRunner::Outcome StatementRunner::afterBlock(const BlockResult& result, std::span<const Statement> block,
                                                     std::span<std::optional<StatementShape>> shapes, DmlBatch& bounds,
                                                     Session& session, size_t& ran)
{
    ran = 0;
    switch (result.kind) {
    case BlockResult::Kind::Ran:
        ran = block.size();
        noteRan(block);
        return Outcome::Done;
    case BlockResult::Kind::ShapeRefused:
        refuseShapeAsBlock(shapes);
        return Outcome::Done;
    case BlockResult::Kind::TooBig:
        bounds.lowerMaxStatements(int(block.size() / 2));
        return Outcome::Done;
    case BlockResult::Kind::FailedUnplaced:
        return runOneByOne(block, session, ran);
    case BlockResult::Kind::FailedWhileRunning:
        // The server ran the statements before the failing one, each once, as a run without
        // batches would have, then undid the block. The failing statement's error is reported
        // as its own; the rollback it brings undoes those statements anyway. Only a handler
        // that keeps the transaction gets them run again, since the server undid them.
        ran = result.failing + 1;
        noteRan(block.first(result.failing));
        return reportFailure(block[result.failing], result.sqlCode, result.message, block.first(result.failing),
                             bounds, session);
    case BlockResult::Kind::FailedToCompile:
        ran = result.failing + 1;
        return runAroundCompileFailure(block, result.failing, bounds, session);
    case BlockResult::Kind::Running:
        break;
    }
    return Outcome::Done;
}

void StatementRunner::refuseShapeAsBlock(std::span<std::optional<StatementShape>> shapes)
{
    // Its statements go as text, where their own errors come out as without batches.
    const QByteArray key = shapeKey(*shapes.front());
    m_unpreparable.insert(key);
    m_lastLimits = nullptr;
    for (std::optional<StatementShape>& shape : shapes) {
        if (shape && shapeKey(*shape) == key)
            shape.reset();
    }
}

StatementRunner::Outcome StatementRunner::runOneByOne(std::span<const Statement> block, Session& session, size_t& ran)
{
    ran = 0;
    while (ran < block.size()) {
        const Outcome outcome = runStatement(block[ran++], session);
        if (outcome != Outcome::Done)
            return outcome == Outcome::End ? Outcome::End : Outcome::Done;
    }
    return Outcome::Done;
}

StatementRunner::Outcome StatementRunner::runAroundCompileFailure(std::span<const Statement> block, size_t failing,
                                                                  DmlBatch& bounds, Session& session)
{
    if (failing > 0 && runBlock(block.first(failing), bounds, session) == Outcome::End)
        return Outcome::End;
    return runStatement(block[failing], session) == Outcome::End ? Outcome::End : Outcome::Done;
}
