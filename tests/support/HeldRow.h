#pragma once

#include "TestServer.h"

#include <QProcess>

// Another user's session (isql) that runs an update and keeps its transaction open, holding the
// rows it changed until released: a runner's statement on those rows waits (wait=1) at a known
// point of its script until then.
class HeldRow {
public:
    HeldRow(const TestDatabase& db, const QByteArray& update)
    {
        m_isql.setProcessChannelMode(QProcess::MergedChannels);
        m_isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                                 QStringLiteral("-password"), TestServer::get().password,
                                                 db.connectionString()});
        m_isql.waitForStarted();
        m_isql.write(update + ";\nselect 'held' from rdb$database;\n");
    }
    ~HeldRow() { release(); }
    HeldRow(const HeldRow&) = delete;
    HeldRow& operator=(const HeldRow&) = delete;

    // Whether the update went through and the rows are held now.
    bool holding()
    {
        m_isql.waitForReadyRead(100);
        return m_isql.peek(4096).contains("held");
    }
    // Whether a statement holding textFragment runs on the server (waits on the held rows),
    // sent by the process pid; with pid 0, by any attachment but the caller's.
    static bool statementRunning(const TestDatabase& db, const QString& textFragment, qint64 pid = 0)
    {
        const QString from = pid ? QStringLiteral("a.MON$REMOTE_PID = %1").arg(pid)
                                 : QStringLiteral("a.MON$ATTACHMENT_ID <> current_connection");
        return db.scalar(QStringLiteral("select count(*) from MON$STATEMENTS s join MON$ATTACHMENTS a "
                                        "on a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID where %1 "
                                        "and s.MON$STATE = 1 and s.MON$SQL_TEXT containing '%2'")
                             .arg(from, textFragment))
            == QStringLiteral("1");
    }
    // Rolls the update back and ends the session.
    void release()
    {
        if (m_isql.state() == QProcess::NotRunning)
            return;
        m_isql.write("rollback;\nquit;\n");
        m_isql.closeWriteChannel();
        if (!m_isql.waitForFinished(10000))
            m_isql.kill();
    }

private:
    QProcess m_isql;
};
