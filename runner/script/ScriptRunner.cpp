#include "ScriptRunner.h"

#include "FbError.h"
#include "StatementSplitter.h"
#include "Transaction.h"

#include <QRegularExpression>

#include <algorithm>
#include <span>

namespace {

int countStatements(const QByteArray& script)
{
    StatementSplitter splitter(script);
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

// The line of the block where the server met the error: "At block line: N" of an error while
// it ran (the last one: triggers and procedures it called come first), "At line N" of an error
// while it was compiled; 0 when the error names none.
int failingLine(const FbError& e)
{
    static const QRegularExpression ran(QStringLiteral("At block line: (\\d+)"));
    static const QRegularExpression compiled(QStringLiteral("At line (\\d+), column"));
    const QString text = e.text();
    QRegularExpressionMatch last;
    for (const QRegularExpressionMatch& m : ran.globalMatch(text))
        last = m;
    if (!last.hasMatch())
        last = compiled.match(text);
    return last.hasMatch() ? last.captured(1).toInt() : 0;
}

// The first words of a statement, for a message.
QString headOf(const QByteArray& statement)
{
    QByteArray head = statement.left(60).simplified();
    return QString::fromLatin1(head);
}

} // namespace

ScriptRunner::ScriptRunner(Transaction& transaction)
    : m_transaction(transaction)
{
}

void ScriptRunner::setHeartbeat(Heartbeat heartbeat, int intervalMs)
{
    m_heartbeat = std::move(heartbeat);
    m_heartbeatMs = intervalMs;
}

QString ScriptRunner::refusedMessage(const QByteArray& statement)
{
    return QStringLiteral("Statement not allowed in a script: %1").arg(headOf(statement));
}

bool ScriptRunner::fail(const Statement& statement, int sqlCode, const QString& message)
{
    ScriptError error;
    error.statementNo = statement.number;
    error.line = statement.line;
    error.statement = statement.ownedText();
    error.sqlCode = sqlCode;
    error.message = message;
    if (m_onError)
        m_onError(error);
    if (error.doRollBack && m_transaction.active())
        m_transaction.rollback();
    return error.stop;
}

void ScriptRunner::beat(int done)
{
    if (!m_heartbeat || m_sinceBeat.elapsed() < m_heartbeatMs)
        return;
    m_heartbeat(m_total > 0 ? double(done) / m_total : 0.0);
    m_sinceBeat.restart();
}

ScriptRunner::Outcome ScriptRunner::runAlone(const Statement& statement, bool& autoDdl)
{
    switch (statement.kind) {
    case StatementKind::SetTerm:
    case StatementKind::ClientSetting:
        return Outcome::Done;
    case StatementKind::SetAutoDdl:
        autoDdl = statement.autoDdl == AutoDdlSwitch::Toggle ? !autoDdl : statement.autoDdl == AutoDdlSwitch::On;
        return Outcome::Done;
    case StatementKind::Refused:
        return fail(statement, -901, refusedMessage(statement.text)) ? Outcome::Stop : Outcome::Failed;
    case StatementKind::Commit:
    case StatementKind::Rollback:
    case StatementKind::Ddl:
    case StatementKind::Other:
        break;
    }

    // A transaction that cannot start is a failure of the script, not of this statement.
    if (statement.kind == StatementKind::Ddl || statement.kind == StatementKind::Other)
        m_transaction.ensureStarted();
    try {
        if (statement.kind == StatementKind::Commit) {
            if (m_transaction.active())
                m_transaction.commit();
        } else if (statement.kind == StatementKind::Rollback) {
            if (m_transaction.active())
                m_transaction.rollback();
        } else {
            m_transaction.execute(statement.text);
            if (statement.kind == StatementKind::Ddl && autoDdl && m_transaction.active())
                m_transaction.commit();
        }
    } catch (const FbError& e) {
        if (!e.isStatementError())
            throw;
        return fail(statement, e.sqlcode(), e.text()) ? Outcome::Stop : Outcome::Failed;
    }
    return Outcome::Done;
}

bool ScriptRunner::runBatch(std::span<const Statement> statements, DmlBatch& bounds, bool& autoDdl)
{
    std::span<const Statement> rest = statements;
    while (!rest.empty()) {
        beat(rest.front().number - 1);
        if (rest.size() == 1 || bounds.maxStatements() == 1) {
            if (runAlone(rest.front(), autoDdl) == Outcome::Stop)
                return true;
            rest = rest.subspan(1);
            continue;
        }
        const size_t count = std::min(rest.size(), size_t(bounds.maxStatements()));
        const std::span<const Statement> block = rest.first(count);
        m_transaction.ensureStarted();
        qsizetype failed = -1;
        try {
            m_transaction.execute(DmlBatch::blockText(block));
            rest = rest.subspan(count);
            continue;
        } catch (const FbError& e) {
            // A lost attachment or a cancel leaves as from a single statement: nothing to replay.
            if (!e.isStatementError())
                throw;
            if (refusedForSize(e)) {
                bounds.lowerMaxStatements(int(count / 2));
                continue;
            }
            failed = DmlBatch::statementAtLine(block, failingLine(e));
        }
        // The server undid the block as a whole. The statements before the failing one run again
        // (as blocks), then the failing one alone, so that its error event and rollback are those
        // of a run without batches. A wrong guess costs time only: a statement that succeeds alone
        // is simply done, and a failure before it is found by the same rule.
        if (failed < 0) {
            // No line in the error: one by one up to the first that fails.
            size_t done = 0;
            while (done < count) {
                const Outcome outcome = runAlone(block[done++], autoDdl);
                if (outcome == Outcome::Stop)
                    return true;
                if (outcome == Outcome::Failed)
                    break;
            }
            rest = rest.subspan(done);
            continue;
        }
        const auto at = size_t(failed);
        if (at > 0 && runBatch(block.first(at), bounds, autoDdl))
            return true;
        if (runAlone(block[at], autoDdl) == Outcome::Stop)
            return true;
        rest = rest.subspan(at + 1);
    }
    return false;
}

void ScriptRunner::execute(const QByteArray& script)
{
    m_total = m_heartbeat ? countStatements(script) : 0;
    m_sinceBeat.start();

    bool autoDdl = true;
    DmlBatch batch;
    StatementSplitter splitter(script);
    Statement statement;
    int pendingSince = 0; // number of the batch's first statement, 0 when it is empty
    while (splitter.next(statement)) {
        beat((pendingSince ? pendingSince : statement.number) - 1);
        if (m_bulk && DmlBatch::canJoin(statement)) {
            if (!batch.fits(statement)) {
                if (runBatch(batch.take(), batch, autoDdl))
                    return;
                pendingSince = 0;
            }
            batch.add(statement);
            if (!pendingSince)
                pendingSince = statement.number;
            continue;
        }
        if (!batch.isEmpty()) {
            if (runBatch(batch.take(), batch, autoDdl))
                return;
            pendingSince = 0;
        }
        if (runAlone(statement, autoDdl) == Outcome::Stop)
            return;
    }
    if (!batch.isEmpty() && runBatch(batch.take(), batch, autoDdl))
        return;
    if (m_heartbeat)
        m_heartbeat(1.0);
}
