#include "DbTestKit.h"
#include "DatabaseApplier.h"
#include "ServiceManager.h"
#include "SilentListener.h"

#include <QElapsedTimer>
#include <QRegularExpression>

// Connections that go wrong where no statement runs: a server that takes the connection and never
// answers (every attempt must give up on its own), and a connection an administrator ends while
// the runner is idle between two scripts (the next script must connect anew and be applied).
class TestConnectionFaults : public QObject {
    Q_OBJECT

    // Far above the 15 s an attempt may take, far below what an attempt without a time-out takes.
    static constexpr qint64 kGiveUpWithinMs = 60000;

    static void writeScript(const DbTestKit& kit, const QString& name, const QByteArray& text)
    {
        QFile f(kit.dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private slots:
    void attachmentToASilentServerGivesUp()
    {
        SilentListener silent;
        QVERIFY(silent.port() > 0);
        Database db;
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(FbError, openAsAdmin(db, QStringLiteral("127.0.0.1/%1:r40_gestion").arg(silent.port())));
        QVERIFY2(clock.elapsed() < kGiveUpWithinMs, qPrintable(QString::number(clock.elapsed())));
    }

    void passwordProbeOfASilentServerGivesUp()
    {
        SilentListener silent;
        QVERIFY(silent.port() > 0);
        ServiceManager service(FbClient::load(QStringLiteral("libfbclient.so.2")));
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(FbError, service.attach(QStringLiteral("127.0.0.1/%1:service_mgr").arg(silent.port()),
                                                         QStringLiteral("SYSDBA"), DbTestKit::realPassword()));
        QVERIFY2(clock.elapsed() < kGiveUpWithinMs, qPrintable(QString::number(clock.elapsed())));
    }

    void connectionEndedWhileIdleBetweenTwoScripts()
    {
        TestDatabase testDb(QStringLiteral("idle"));
        DbTestKit kit(testDb.path());
        const std::string real = DbTestKit::realPassword();
        DatabaseApplier execution(kit.state, kit.log, kit.ui,
                                  AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
        execution.connector().setProgramDir(kit.programDir());
        writeScript(kit, QStringLiteral("a.sql"), "insert into CENTRE values (5, 0);\r\n");
        writeScript(kit, QStringLiteral("b.sql"), "insert into CENTRE values (7, 0);\r\n");

        execution.applyScript(kit.dir.filePath(QStringLiteral("a.sql")));
        // After a.sql's commit, with the runner idle, an administrator ends its attachment.
        testDb.isql(QStringLiteral("delete from MON$ATTACHMENTS where MON$REMOTE_PID = %1 "
                                   "and MON$ATTACHMENT_ID <> current_connection; commit;")
                        .arg(QCoreApplication::applicationPid())
                        .toUtf8());
        execution.applyScript(kit.dir.filePath(QStringLiteral("b.sql")));
        execution.closeDatabase();

        // b.sql connected anew and was applied like a.sql.
        const QStringList log = kit.logLines();
        QCOMPARE(log.filter(QStringLiteral("---Opening DB")).size(), 2);
        QCOMPARE(log.filter(QStringLiteral(" - Opérations appliquées.")).size(), 2);
        QVERIFY2(log.filter(QStringLiteral("Erreur")).isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(testDb.column(QStringLiteral("select CTR_ID from CENTRE where CTR_ID in (5, 7) order by 1")),
                 QStringList({"5", "7"}));
        QVERIFY(!QFile::exists(kit.dir.filePath(QStringLiteral("b.sql"))));
    }
};

QTEST_GUILESS_MAIN(TestConnectionFaults)
#include "tst_connectionfaults.moc"
