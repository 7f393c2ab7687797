#include "RunReportFile.h"
#include "AppliedWorkKit.h"
#include "ExitStatus.h"

#include <QSysInfo>
#include <QTemporaryDir>

using namespace AppliedWorkKit;
using namespace RunLogText;

// The record of applied work when things go wrong: the runner killed at its commit, the database
// restored from a backup taken mid-job, two kit copies on one database, a script file changed
// while it runs, a record that cannot be written. Nothing is applied twice, nothing is reported
// applied that is not.
class TestAppliedWorkFaults : public QObject {
    Q_OBJECT

private slots:
    // The runner killed at its final commit, which an ON TRANSACTION COMMIT trigger holds on a
    // row another session holds. Killed while the commit waits, the server rolls the work back;
    // frozen (SIGSTOP) while it waits, then killed once the server has completed the commit,
    // the runner never learns of it: the work is kept, and the next run must know it as applied.
    // Either way, run again, the rows are there once.
    void killedAtTheCommitThenRunAgain_data()
    {
        QTest::addColumn<bool>("serverCommits");
        QTest::newRow("killed while the commit waits") << false;
        QTest::newRow("killed after the server committed") << true;
    }

    void killedAtTheCommitThenRunAgain()
    {
        QFETCH(bool, serverCommits);
        TestDatabase db;
        prepareDatabase(db);
        db.isql("create table HOLD (ID integer); insert into HOLD values (1);\n"
                "create table COMMITTING (ID integer); commit;\n"
                "set term ^;\n"
                "create trigger HOLD_COMMIT on transaction commit as\n"
                "begin\n"
                "  if (rdb$get_context('SYSTEM', 'CLIENT_PROCESS') containing 'sqlrunner'\n"
                "      and exists(select 1 from T) and not exists(select 1 from COMMITTING)) then\n"
                "  begin\n"
                "    in autonomous transaction do insert into COMMITTING values (1);\n"
                "    update HOLD set ID = 2 where ID = 1;\n"
                "  end\n"
                "end^\n"
                "set term ;^\n"
                "commit;");
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", QByteArray(kInsert) + kInsert}});
        {
            HeldRow held(db, "update HOLD set ID = 3 where ID = 1");
            QTRY_VERIFY_WITH_TIMEOUT(held.holding(), 15000);
            QProcess runner;
            kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
            QVERIFY(runner.waitForStarted());
            // The trigger runs: the runner's final commit waits on the held row.
            QTRY_COMPARE_WITH_TIMEOUT(db.scalar(QStringLiteral("select count(*) from COMMITTING")), QStringLiteral("1"),
                                      60000);
            QVERIFY(kit.untimedLogLines().contains(QStringLiteral("Validation en cours...")));
            const auto pid = pid_t(runner.processId());
            if (serverCommits) {
                ::kill(pid, SIGSTOP);
                held.release();
                QTRY_COMPARE_WITH_TIMEOUT(db.scalar(QStringLiteral("select count(*) from T")), QStringLiteral("2"), 60000);
            }
            ::kill(pid, SIGKILL);
            QCOMPARE(waitForEnd(runner, 20000), -1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(db.scalar(QStringLiteral("select count(*) from MON$ATTACHMENTS where "
                                                           "MON$REMOTE_PROCESS containing 'sqlrunner'")),
                                  QStringLiteral("0"), 30000);
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from T")), serverCommits ? QStringLiteral("2") : QStringLiteral("0"));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));

        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        const QStringList log = kit.untimedLogLines();
        QCOMPARE(log.contains(QStringLiteral("Script déjà appliqué : a.sql")), serverCommits);
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from T")), QStringLiteral("2"));
        QVERIFY(!kit.exists(QStringLiteral("a.sql")));
    }

    // A backup taken between two scripts of a job, restored after the job: the restored
    // database holds the first script's work and record, not the second's; the kit delivered
    // again applies the second only.
    void databaseRestoredFromABackupTakenMidJob()
    {
        TestDatabase db;
        prepareDatabase(db);
        const Scripts scripts = {{"a.sql", kInsert}, {"b.sql", QByteArray(kWaitingUpdate) + kInsert}};
        TestKit kit;
        prepareKit(kit, db, "wait=1", scripts);
        QTemporaryDir backups;
        const QString backup = backups.filePath(QStringLiteral("mid.fbk"));
        const QString password = TestServer::get().password;
        {
            RowLockHolder held(db);
            QProcess runner;
            QVERIFY(startedOnTheHeldRow(kit, db, held, runner));
            QCOMPARE(QProcess::execute(QStringLiteral("gbak"), {QStringLiteral("-b"), QStringLiteral("-user"),
                                                                QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                                                password, db.connectionString(), backup}),
                     0);
            held.release();
            QCOMPARE(waitForEnd(runner, kRunMs), 0);
        }
        QCOMPARE(rows(db), QStringList({"1", "2"}));
        QCOMPARE(QProcess::execute(QStringLiteral("gbak"), {QStringLiteral("-rep"), QStringLiteral("-user"),
                                                            QStringLiteral("SYSDBA"), QStringLiteral("-password"), password,
                                                            backup, db.connectionString()}),
                 0);
        QCOMPARE(rows(db), QStringList({"1"}));

        TestKit again;
        prepareKit(again, db, "wait=1", scripts);
        QCOMPARE(again.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        const QStringList log = again.untimedLogLines();
        QVERIFY2(log.contains(QStringLiteral("Script déjà appliqué : a.sql")), qPrintable(log.join('\n')));
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 1);
        // The restored generator stood at 1: b.sql's row draws 2 again.
        QCOMPARE(rows(db), QStringList({"1", "2"}));
    }

    // Two kit copies on one database: the second waits for the first's lock on the database;
    // given long enough it then finds the script applied, otherwise it stops with status 4 and
    // names who holds the lock. Nothing is applied twice.
    void twoKitCopiesOnOneDatabase_data()
    {
        QTest::addColumn<int>("lockWait");
        QTest::addColumn<int>("secondStatus");
        QTest::newRow("waits, then finds it applied") << 90 << 0;
        QTest::newRow("gives up") << 1 << int(ExitStatus::KitBusy);
    }

    void twoKitCopiesOnOneDatabase()
    {
        QFETCH(int, lockWait);
        QFETCH(int, secondStatus);
        TestDatabase db;
        prepareDatabase(db);
        TestKit one;
        TestKit two;
        for (TestKit* kit : {&one, &two})
            prepareKit(*kit, db, "wait=1\r\nlockwait=" + QByteArray::number(lockWait),
                       {{"a.sql", QByteArray(kWaitingUpdate) + kInsert}});
        RowLockHolder held(db);
        QProcess first;
        QVERIFY(startedOnTheHeldRow(one, db, held, first));
        QProcess second;
        two.start(second, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(second.waitForStarted());
        const QString holder = QStringLiteral("machine %1, processus %2").arg(QSysInfo::machineHostName()).arg(first.processId());
        QTRY_VERIFY_WITH_TIMEOUT(!two.untimedLogLines().filter(QStringLiteral("Base occupée par une autre exécution (")
                                                               + holder + QLatin1Char(')')).isEmpty(),
                                 60000);
        if (secondStatus == int(ExitStatus::KitBusy)) {
            QCOMPARE(waitForEnd(second, kRunMs), secondStatus);
            const QStringList log = two.untimedLogLines();
            QVERIFY2(log.contains(QStringLiteral("Une autre exécution travaille sur cette base (") + holder
                                  + QStringLiteral(") : aucune action.")),
                     qPrintable(log.join('\n')));
            QVERIFY(log.filter(QStringLiteral("-Executing...")).isEmpty());
            QVERIFY(two.exists(QStringLiteral("a.sql")));
        }
        held.release();
        QCOMPARE(waitForEnd(first, kRunMs), 0);
        if (secondStatus == 0) {
            QCOMPARE(waitForEnd(second, kRunMs), 0);
            QVERIFY(two.untimedLogLines().contains(QStringLiteral("Script déjà appliqué : a.sql")));
            QVERIFY(!two.exists(QStringLiteral("a.sql")));
        }
        QCOMPARE(rows(db), QStringList({"1"}));
    }

    // The text that runs is the one identified and counted: a script file that grows, shrinks
    // or changes while it runs fails, its work rolled back and its file kept.
    void scriptChangedWhileItRunsFails_data()
    {
        QTest::addColumn<QByteArray>("changed");
        const QByteArray original = QByteArray(kInsert) + kWaitingUpdate + kInsert;
        QTest::newRow("grown") << original + kInsert;
        QTest::newRow("shrunk") << QByteArray(kInsert) + kWaitingUpdate;
        QTest::newRow("changed") << QByteArray(original).replace("gen_id(G, 1)", "gen_id(G, 2)");
    }

    void scriptChangedWhileItRunsFails()
    {
        QFETCH(QByteArray, changed);
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1",
                   {{"a.sql", QByteArray(kInsert) + kWaitingUpdate + kInsert}, {"b.sql", "insert into T values (100);\r\n"}});
        {
            RowLockHolder held(db);
            QProcess runner;
            QVERIFY(startedOnTheHeldRow(kit, db, held, runner));
            kit.write(QStringLiteral("a.sql"), changed);
            held.release();
            QCOMPARE(waitForEnd(runner, kRunMs), int(ExitStatus::Incomplete));
        }
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(log.filter(QStringLiteral("a.sql : le fichier a changé depuis sa première lecture")).size() == 1,
                 qPrintable(log.join('\n')));
        QVERIFY(log.contains(QStringLiteral("Erreur #1001")));
        QVERIFY(log.contains(kept(QStringLiteral("a.sql"))));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
        // a.sql's work is rolled back; b.sql runs.
        QCOMPARE(rows(db), QStringList({"100"}));
    }

    // A record that cannot be written fails the commit it goes with: the work is rolled back,
    // the reason logged, the file kept; nothing counts as applied.
    void recordThatCannotBeWrittenFailsTheCommit()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"first.sql", "insert into T values (0);\r\n"}});
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        db.isql("create exception NO_RECORD 'no record';\n"
                "set term ^;\n"
                "create trigger REFUSE_RECORD for SQLRUNNER_APPLIED before insert or update as\n"
                "begin\n"
                "  exception NO_RECORD;\n"
                "end^\n"
                "set term ;^\n"
                "commit;");
        kit.write(QStringLiteral("a.sql"), QByteArray(kInsert) + "commit;\r\n" + kInsert);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql"));
        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::Incomplete));
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(log.filter(QStringLiteral("Enregistrement dans SQLRUNNER_APPLIED impossible : ")).size() == 1,
                 qPrintable(log.join('\n')));
        QVERIFY(log.contains(QStringLiteral("Erreur #1001")));
        QVERIFY(log.contains(kept(QStringLiteral("a.sql"))));
        QVERIFY(log.filter(QStringLiteral("Opérations appliquées")).isEmpty());
        QCOMPARE(rows(db), QStringList({"0"}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
    }

    // A record that cannot be reached (here the run lock's table is a view of the database's own
    // that takes no row): the script does not run, the log names the table the server names,
    // and the report gives the reason.
    void recordThatCannotBeReachedNamesItsTable()
    {
        TestDatabase db;
        prepareDatabase(db);
        db.isql("create view SQLRUNNER_RUN_LOCK (ID, HOLDER) as select 1, cast('x' as varchar(200)) from RDB$DATABASE;\n"
                "commit;");
        TestKit kit;
        prepareKit(kit, db, "", {{"a.sql", kInsert}});
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), int(ExitStatus::Incomplete));
        const QStringList log = kit.untimedLogLines();
        const QStringList lines = log.filter(QStringLiteral("Registre des scripts appliqués inaccessible ("));
        QVERIFY2(lines.size() == 1 && lines.first().contains(QStringLiteral("(SQLRUNNER_RUN_LOCK) : ")), qPrintable(log.join('\n')));
        const QJsonObject script = RunReportFile::script(RunReportFile::only(kit.dir()), QStringLiteral("a.sql"));
        QCOMPARE(script[QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
        QVERIFY2(script[QStringLiteral("reason")].toString().startsWith(
                     QStringLiteral("the record of applied work cannot be reached (SQLRUNNER_RUN_LOCK): ")),
                 qPrintable(script[QStringLiteral("reason")].toString()));
        QCOMPARE(rows(db), QStringList());
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
    }
};

QTEST_GUILESS_MAIN(TestAppliedWorkFaults)
#include "tst_appliedwork_faults.moc"
