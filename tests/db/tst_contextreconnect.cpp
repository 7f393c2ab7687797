#include "DatabaseApplier.h"
#include "DbTestKit.h"

#include <QCoreApplication>

// A connection lost between two scripts: the next script connects anew, and that new session
// gets the centre's context activated again (the one before it had, not this one).
class TestContextReconnect : public QObject {
    Q_OBJECT
private slots:
    void aNewConnectionActivatesTheContextAgain()
    {
        TestDatabase testDb(QStringLiteral("reconnect"));
        DbTestKit kit(testDb.path());
        const std::string real = DbTestKit::realPassword();
        DatabaseApplier applier(kit.state, kit.log, kit.ui, AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
        applier.connector().setProgramDir(kit.programDir());
        const QString a = kit.dir.filePath(QStringLiteral("a.sql"));
        const QString b = kit.dir.filePath(QStringLiteral("b.sql"));
        for (const auto& [path, text] : {std::pair{a, QByteArray("insert into CENTRE values (6, 0);\r\n")},
                                         std::pair{b, QByteArray("insert into CENTRE values (7, 0);\r\n")}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        applier.applyScript(a);
        QCOMPARE(testDb.scalar(QStringLiteral("select count(distinct ATT) from CTX_CALLS")), QStringLiteral("1"));

        // The server ends this process's connection (an administrator, a network cut).
        testDb.isql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection and MON$REMOTE_PID = "
                    + QByteArray::number(QCoreApplication::applicationPid()) + "; commit;");
        applier.applyScript(b);
        applier.closeDatabase();
        QCOMPARE(testDb.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID in (6, 7)")), QStringLiteral("2"));
        QCOMPARE(testDb.scalar(QStringLiteral("select count(distinct ATT) from CTX_CALLS")), QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(TestContextReconnect)
#include "tst_contextreconnect.moc"
