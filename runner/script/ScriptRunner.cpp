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

void ScriptRunner::fail(ScriptError& error)
{
    if (m_onError)
        m_onError(error);
    if (error.doRollBack && m_transaction.active())
        m_transaction.rollback();
}

void ScriptRunner::execute(const QByteArray& script)
{
    const int total = m_heartbeat ? countStatements(script) : 0;
    QElapsedTimer sinceBeat;
    sinceBeat.start();

    bool autoDdl = true;
    StatementSplitter splitter(script);
    Statement statement;
    int done = 0;
    while (splitter.next(statement)) {
        ++done;
        if (m_heartbeat && sinceBeat.elapsed() >= m_heartbeatMs) {
            m_heartbeat(total > 0 ? double(done - 1) / total : 0.0);
            sinceBeat.restart();
        }

        ScriptError error;
        error.statementNo = statement.number;
        error.line = statement.line;

        switch (statement.kind) {
        case StatementKind::SetTerm:
        case StatementKind::ClientSetting:
            continue;
        case StatementKind::SetAutoDdl:
            autoDdl = statement.autoDdl == AutoDdlSwitch::Toggle ? !autoDdl : statement.autoDdl == AutoDdlSwitch::On;
            continue;
        case StatementKind::Refused:
            error.statement = statement.ownedText();
            error.sqlCode = -901;
            error.message = refusedMessage(statement.text);
            fail(error);
            if (error.stop)
                return;
            continue;
        case StatementKind::Commit:
        case StatementKind::Rollback:
        case StatementKind::Ddl:
        case StatementKind::Other:
            break;
        }

        try {
            if (statement.kind == StatementKind::Commit) {
                if (m_transaction.active())
                    m_transaction.commit();
            } else if (statement.kind == StatementKind::Rollback) {
                if (m_transaction.active())
                    m_transaction.rollback();
            } else {
                m_transaction.ensureStarted();
                m_transaction.execute(statement.text);
                if (statement.kind == StatementKind::Ddl && autoDdl && m_transaction.active())
                    m_transaction.commit();
            }
        } catch (const FbError& e) {
            if (!e.isDatabaseError())
                throw;
            error.statement = statement.ownedText();
            error.sqlCode = e.sqlcode();
            error.message = e.text();
            fail(error);
            if (error.stop)
                return;
        }
    }
    if (m_heartbeat)
        m_heartbeat(1.0);
}
