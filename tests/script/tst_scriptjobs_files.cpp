#include "TestKit.h"
#include "TestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QTimer>

// sqlrunner with encrypted scripts and rows locked by another user, against the private server:
// no plain copy of an encrypted script is left, a damaged one stops the job and stays, a lock
// conflict fails at once or waits as the job says.
class TestScriptJobsFiles : public QObject {
    Q_OBJECT

private slots:
    void encryptedScriptLeavesNoPlainText()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.writeEncrypted(QStringLiteral("secret.RBLV"), "insert into CENTRE values (%CENTRE%, 0);\r\n-- PLAINMARKER\r\n");
        const QStringList log = kit.runJob(TestKit::jobText(db, "centre=42", "1=secret.RBLV;Secret"));
        QCOMPARE(db.scalar("select CTR_ID from CENTRE"), QStringLiteral("42"));
        QVERIFY(!kit.exists(QStringLiteral("secret.RBLV")));
        QVERIFY(log.filter(QStringLiteral("lignes chargées")).isEmpty());
        // No plain copy anywhere in the kit, whatever its name.
        QDirIterator it(kit.dir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("PLAINMARKER"), qPrintable(f.fileName()));
        }
    }

    void damagedEncryptedScriptStopsTheBatchAndStays()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("bad.rblv"), QByteArray(24, 'x'));   // less than two blocks
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (2, 0);");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=bad.rblv\r\n2=b.sql"));
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        // The report waits for the operator; the log already says why.
        QTRY_VERIFY_WITH_TIMEOUT(kit.log().contains("-Erreur : "), 60000);
        runner.kill();
        runner.waitForFinished();
        const QStringList errors = kit.untimedLogLines().filter(QStringLiteral("-Erreur : "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("bad.rblv : Invalid file format")), qPrintable(errors.first()));
        QVERIFY(kit.exists(QStringLiteral("bad.rblv")));
        QVERIFY(kit.exists(QStringLiteral("b.sql")));
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("0"));
    }

    void lockConflict_data()
    {
        QTest::addColumn<bool>("wait");
        QTest::newRow("nowait fails at once") << false;
        QTest::newRow("wait goes on once the lock is gone") << true;
    }

    void lockConflict()
    {
        QFETCH(bool, wait);
        TestDatabase db;
        db.isql("insert into CENTRE values (1, 10); commit;");
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "update CENTRE set CTR_GENERATOR = 20 where CTR_ID = 1;");

        // Another connection holds the row for a few seconds, then rolls back.
        RowLockHolder holder(db);
        QTRY_VERIFY_WITH_TIMEOUT(holder.holding(), 15000);
        // The lock goes two seconds after the runner's statements started.
        QTimer release;
        QObject::connect(&release, &QTimer::timeout, [&] {
            if (!kit.log().contains("-Executing..."))
                return;
            release.stop();
            QTimer::singleShot(2000, &release, [&holder] { holder.release(); });
        });
        release.start(50);

        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, wait ? "param1=1\r\nwait=1" : "param1=1", "1=a.sql"));
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(runner.state() == QProcess::NotRunning, 60000);

        const QStringList log = kit.untimedLogLines();
        if (wait) {
            QVERIFY(log.contains(QStringLiteral(" transaction \"Wait\"")));
            QVERIFY(log.filter(QStringLiteral("-ExecuteError")).isEmpty());
            QCOMPARE(db.scalar("select CTR_GENERATOR from CENTRE"), QStringLiteral("20"));
        } else {
            QVERIFY2(log.filter(QStringLiteral("-ExecuteError #-913")).size() == 1, qPrintable(log.join('\n')));
            QCOMPARE(db.scalar("select CTR_GENERATOR from CENTRE"), QStringLiteral("10"));
        }
    }
};

QTEST_GUILESS_MAIN(TestScriptJobsFiles)
#include "tst_scriptjobs_files.moc"
