#include "ScriptRunner.h"

#include "FbError.h"
#include "StatementSplitter.h"
#include "Transaction.h"
#include "Windows1252.h"

#include <QElapsedTimer>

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

ScriptRunner::Flow ScriptRunner::fail(const Statement& statement, int sqlCode, const QString& message)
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
    return error.stop ? Flow::End : Flow::Next;
}

void ScriptRunner::execute(const QByteArray& script)
{
    Session session;
    session.total = m_heartbeat ? countStatements(script) : 0;
    session.sinceBeat.start();
    runScript(script, session);
    if (m_heartbeat)
        m_heartbeat(1.0);
}

ScriptRunner::Flow ScriptRunner::runScript(const QByteArray& script, Session& session)
{
    StatementSplitter splitter(script, session.terminator);
    Statement statement;
    while (splitter.next(statement)) {
        beat(session, statement);
        if (runStatement(statement, session) == Flow::End)
            return Flow::End;
        // A script run by INPUT may have changed the terminator, as SET TERM does here.
        if (splitter.terminator() != session.terminator)
            splitter.setTerminator(session.terminator);
    }
    return Flow::Next;
}

void ScriptRunner::beat(Session& session, const Statement& statement)
{
    if (session.depth == 0)
        session.done = statement.number - 1;
    if (!m_heartbeat || session.sinceBeat.elapsed() < m_heartbeatMs)
        return;
    m_heartbeat(session.total > 0 ? double(session.done) / session.total : 0.0);
    session.sinceBeat.restart();
}

ScriptRunner::Flow ScriptRunner::runStatement(const Statement& statement, Session& session)
{
    switch (statement.kind) {
    case StatementKind::SetTerm:
        session.terminator = statement.newTerminator;
        return Flow::Next;
    case StatementKind::ClientSetting:
        return Flow::Next;
    case StatementKind::SetTransaction:
        if (m_onIgnored)
            m_onIgnored(statement);
        return Flow::Next;
    case StatementKind::SetAutoDdl:
        session.autoDdl = statement.autoDdl == AutoDdlSwitch::Toggle ? !session.autoDdl
                                                                     : statement.autoDdl == AutoDdlSwitch::On;
        return Flow::Next;
    case StatementKind::Refused:
        return fail(statement, kClientErrorCode, refusedMessage(statement.text));
    case StatementKind::Input:
        return runInput(statement, session);
    case StatementKind::Exit:
        return Flow::End;
    case StatementKind::Quit:
        runOnTransaction(statement, session);
        return Flow::End;
    case StatementKind::Commit:
    case StatementKind::Rollback:
    case StatementKind::Ddl:
    case StatementKind::Other:
        break;
    }
    return runOnTransaction(statement, session);
}

ScriptRunner::Flow ScriptRunner::runInput(const Statement& statement, Session& session)
{
    const QString name = Windows1252::decode(statement.inputFile);
    if (session.depth >= kMaxInputDepth)
        return fail(statement, kClientErrorCode,
                    QStringLiteral("INPUT nested more than %1 deep: %2").arg(kMaxInputDepth).arg(name));
    QByteArray script;
    QString error;
    if (!m_inputLoader)
        return fail(statement, kClientErrorCode, QStringLiteral("INPUT not available: %1").arg(name));
    if (!m_inputLoader(statement.inputFile, script, error))
        return fail(statement, kClientErrorCode, error);

    ++session.depth;
    const Flow flow = runScript(script, session);
    --session.depth;
    return flow;
}

ScriptRunner::Flow ScriptRunner::runOnTransaction(const Statement& statement, const Session& session)
{
    // A transaction that cannot start is a failure of the script, not of this statement.
    if (statement.kind == StatementKind::Ddl || statement.kind == StatementKind::Other)
        m_transaction.ensureStarted();
    try {
        switch (statement.kind) {
        case StatementKind::Commit:
            if (m_transaction.active())
                m_transaction.commit();
            break;
        case StatementKind::Rollback:
        case StatementKind::Quit:
            if (m_transaction.active())
                m_transaction.rollback();
            break;
        default:
            m_transaction.execute(statement.text);
            if (statement.kind == StatementKind::Ddl && session.autoDdl && m_transaction.active())
                m_transaction.commit();
            break;
        }
    } catch (const FbError& e) {
        if (!e.isStatementError())
            throw;
        return fail(statement, e.sqlcode(), e.text());
    }
    return Flow::Next;
}
