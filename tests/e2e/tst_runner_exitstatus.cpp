#include "RunLock.h"
#include "TestKit.h"
#include "TestServer.h"

#include <QLockFile>
#include <QTest>

// sqlrunner's exit status for those who start it from their own scripts, compared with the
// numbers the README documents (not with the program's own names for them): a renumbered status
// is a broken contract. The stop (3) is pinned with the stop tests.
class TestRunnerExitStatus : public QObject {
    Q_OBJECT

private slots:
    void statusIsTheDocumentedNumber_data()
    {
        QTest::addColumn<QByteArray>("scripts");   // the job's "scripts" lines; empty: no job
        QTest::addColumn<bool>("kitBusy");
        QTest::addColumn<int>("status");
        QTest::newRow("every script applied") << QByteArray("1=a.sql") << false << 0;
        QTest::newRow("a failing statement") << QByteArray("1=fails.sql") << false << 1;
        QTest::newRow("a missing script") << QByteArray("1=a.sql\r\n2=absent.sql") << false << 1;
        QTest::newRow("a commit refused") << QByteArray("1=refused.sql") << false << 2;
        QTest::newRow("another run under way") << QByteArray("1=a.sql") << true << 4;
        QTest::newRow("no argument") << QByteArray() << false << 5;
    }

    void statusIsTheDocumentedNumber()
    {
        QFETCH(QByteArray, scripts);
        QFETCH(bool, kitBusy);
        QFETCH(int, status);
        TestDatabase db;
        TestKit::refuseCommitsWithCentre66(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);\r\n");
        kit.write(QStringLiteral("fails.sql"), "insert into CENTRE values (2, 0);\r\ninsert into CENTRE values (2, 0);\r\n");
        kit.write(QStringLiteral("refused.sql"), "insert into CENTRE values (66, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db.path(), "", scripts));
        // A live process (this test) holds the kit's lock.
        QLockFile otherRun(kit.path(RunLock::fileName()));
        if (kitBusy)
            QVERIFY(otherRun.tryLock(0));
        const QStringList arguments = scripts.isEmpty() ? QStringList() : QStringList{QStringLiteral("job.ini")};
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), arguments, {}, 90000), status);
    }
};

QTEST_GUILESS_MAIN(TestRunnerExitStatus)
#include "tst_runner_exitstatus.moc"
