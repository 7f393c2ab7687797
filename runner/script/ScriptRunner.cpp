#include "ScriptRunner.h"

#include "FbError.h"
#include "StatementSplitter.h"
#include "Transaction.h"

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

void ScriptRunner::execute(const QByteArray& script)
{
    const int total = m_heartbeat ? countStatements(script) : 0;
    QElapsedTimer sinceBeat;
    sinceBeat.start();

    bool autoDdl = true;
    StatementSplitter splitter(script);
    Statement statement;
    while (splitter.next(statement)) {
        if (m_heartbeat && sinceBeat.elapsed() >= m_heartbeatMs) {
            m_heartbeat(total > 0 ? double(statement.number - 1) / total : 0.0);
            sinceBeat.restart();
        }

        switch (statement.kind) {
        case StatementKind::SetTerm:
        case StatementKind::ClientSetting:
            continue;
        case StatementKind::SetAutoDdl:
            autoDdl = statement.autoDdl == AutoDdlSwitch::Toggle ? !autoDdl : statement.autoDdl == AutoDdlSwitch::On;
            continue;
        case StatementKind::Refused:
            if (fail(statement, -901, refusedMessage(statement.text)))
                return;
            continue;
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
            if (fail(statement, e.sqlcode(), e.text()))
                return;
        }
    }
    if (m_heartbeat)
        m_heartbeat(1.0);
}
