#include "ExitStatus.h"
#include "HeldRow.h"
#include "TestKit.h"
#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <signal.h>

using namespace RunLogText;

// The record of applied work kept in the database itself: whatever happens to the kit (copied
// again, run from another folder, under another server name), to the runner (killed at its
// commit) or to the database (restored from a backup), each script's work is there once. Each
// statement of the scripts draws a value of the generator G, which no rollback gives back, so
// the rows of T and the generator tell what reached the server, and how often.
class TestAppliedWork : public QObject {
    Q_OBJECT

    static constexpr int kRunMs = 90000;
    static constexpr char kInsert[] = "insert into T values (gen_id(G, 1));\r\n";
    static constexpr char kWaitingUpdate[] = "update CENTRE set CTR_GENERATOR = 20 where CTR_ID = 1;\r\n";

    static void prepareDatabase(const TestDatabase& db)
    {
        db.isql("create table T (ID integer); create generator G; insert into CENTRE values (1, 10); commit;");
    }

    // Two rows committed by the script's own COMMIT, then a statement that waits on row 1 of
    // CENTRE while another session holds it, then one more row.
    static QByteArray partlyCommittingScript()
    {
        return QByteArray(kInsert) + kInsert + "commit;\r\n" + kWaitingUpdate + kInsert;
    }

    static QStringList rows(const TestDatabase& db) { return db.column(QStringLiteral("select ID from T order by ID")); }

    // Runs the kit's job.ini while row 1 of CENTRE is held, stops the runner with SIGTERM once
    // its statement waits there; the runner's exit code.
    static int runStoppedOnTheHeldRow(TestKit& kit, const TestDatabase& db)
    {
        RowLockHolder held(db);
        if (!QTest::qWaitFor([&] { return held.holding(); }, 15000))
            return -2;
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        if (!runner.waitForStarted())
            return -2;
        if (!QTest::qWaitFor(
                [&] { return HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20"), runner.processId()); },
                60000))
            return -2;
        ::kill(pid_t(runner.processId()), SIGTERM);
        return waitForEnd(runner, 20000);
    }

    static void removeLogs(TestKit& kit)
    {
        for (const QString& name : kit.logFiles())
            QFile::remove(kit.path(name));
    }

private slots:
    // A run stopped after the script's own COMMIT, then the kit run again as an operator would:
    // the committed part is not applied again, however the kit and the server are reached.
    void partlyCommittedScriptResumes_data()
    {
        QTest::addColumn<bool>("freshKit");        // the kit copied anew (journal, if any, gone)
        QTest::addColumn<QByteArray>("settings");  // the job's settings in the second run
        QTest::newRow("same kit folder") << false << QByteArray();
        QTest::newRow("kit copied afresh") << true << QByteArray();
        QTest::newRow("server named localhost") << true << QByteArray("ip=localhost");
    }

    void partlyCommittedScriptResumes()
    {
        QFETCH(bool, freshKit);
        QFETCH(QByteArray, settings);
        const NoLeakCheckAtExit stoppedRunner;
        TestDatabase db;
        prepareDatabase(db);
        TestKit first;
        first.prepareRunner();
        first.write(QStringLiteral("a.sql"), partlyCommittingScript());
        first.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1\r\nip=127.0.0.1", "1=a.sql"));
        QCOMPARE(runStoppedOnTheHeldRow(first, db), int(ExitStatus::Stopped));
        QCOMPARE(rows(db), QStringList({"1", "2"}));

        TestKit fresh;
        TestKit& again = freshKit ? fresh : first;
        if (freshKit) {
            fresh.prepareRunner();
            fresh.write(QStringLiteral("a.sql"), partlyCommittingScript());
        }
        removeLogs(again);
        again.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1\r\n" + settings, "1=a.sql"));
        QCOMPARE(again.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        const QStringList log = again.untimedLogLines();
        QVERIFY2(log.contains(QStringLiteral("Reprise de a.sql après l'instruction 3")), qPrintable(log.join('\n')));
        // The statements after the COMMIT ran, once: the update, and the insert drawing 3.
        QCOMPARE(rows(db), QStringList({"1", "2", "3"}));
        QCOMPARE(db.scalar(QStringLiteral("select STATE from SQLRUNNER_APPLIED where SCRIPT_NAME = 'a.sql'")),
                 QStringLiteral("done"));
    }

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
        const NoLeakCheckAtExit killedRunner;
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
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), QByteArray(kInsert) + kInsert);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1", "1=a.sql"));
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

    // One text under two names (a refresh script used twice in a job): two scripts, both run.
    void sameTextUnderTwoNamesRunsTwice()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("refresh.sql"), kInsert);
        kit.write(QStringLiteral("refresh-again.sql"), kInsert);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=refresh.sql\r\n2=refresh-again.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(log.filter(QStringLiteral("déjà appliqué")).isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(rows(db), QStringList({"1", "2"}));
    }

    // After a complete run, a script of the same name with another text is a new import: it runs.
    // The same text again (encrypted this time, other line ends) is the same script: it does not.
    void sameNameAfterACompleteRun_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("runs");
        QTest::newRow("new text") << QByteArray("insert into T values (gen_id(G, 1) + 100);\r\n") << false << true;
        QTest::newRow("same text, LF line ends") << QByteArray("insert into T values (gen_id(G, 1));\n") << false << false;
        QTest::newRow("same text, encrypted") << QByteArray(kInsert) << true << false;
    }

    void sameNameAfterACompleteRun()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, encrypted);
        QFETCH(bool, runs);
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), kInsert);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QCOMPARE(rows(db), QStringList({"1"}));

        // The same name in the job, wherever the file comes from.
        const QString name = encrypted ? QStringLiteral("a.rblv") : QStringLiteral("a.sql");
        if (encrypted) {
            kit.writeEncrypted(name, text);
            kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.rblv"));
            // The record knows the script by its name in the job: a.sql and a.rblv differ.
            QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
            QCOMPARE(rows(db), QStringList({"1", "2"}));
            kit.writeEncrypted(name, text);   // made again: new bytes, same text
        } else {
            kit.write(name, text);
        }
        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        const QStringList log = kit.untimedLogLines();
        QCOMPARE(log.contains(QStringLiteral("Script déjà appliqué : ") + name), !runs);
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from T")), QString::number(runs || encrypted ? 2 : 1));
    }

    // A script committed up to its own COMMIT, then edited by the operator: not run, status 2,
    // a line that says what was committed and how to go on; its file stays.
    void partlyCommittedScriptEditedIsNotRun()
    {
        const NoLeakCheckAtExit stoppedRunner;
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), partlyCommittingScript());
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1", "1=a.sql"));
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));

        kit.write(QStringLiteral("a.sql"), partlyCommittingScript() + kInsert);
        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::Incomplete));
        const QStringList log = kit.untimedLogLines();
        const QStringList refused = log.filter(QStringLiteral("Script modifié depuis sa validation partielle : a.sql"));
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.first().contains(QStringLiteral("validé jusqu'à l'instruction 3")));
        QVERIFY(refused.first().contains(QStringLiteral("SQLRUNNER_APPLIED")));
        QVERIFY(log.contains(kept(QStringLiteral("a.sql"))));
        QVERIFY(log.filter(QStringLiteral("-Executing...")).isEmpty());
        QCOMPARE(rows(db), QStringList({"1", "2"}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));

        // The committed text put back: the script goes on after its COMMIT.
        kit.write(QStringLiteral("a.sql"), partlyCommittingScript());
        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QCOMPARE(rows(db), QStringList({"1", "2", "3"}));
    }

    // A backup taken between two scripts of a job, restored after the job: the restored
    // database holds the first script's work and record, not the second's; the kit delivered
    // again applies the second only.
    void databaseRestoredFromABackupTakenMidJob()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), kInsert);
        kit.write(QStringLiteral("b.sql"), QByteArray(kWaitingUpdate) + kInsert);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1", "1=a.sql\r\n2=b.sql"));
        QTemporaryDir backups;
        const QString backup = backups.filePath(QStringLiteral("mid.fbk"));
        const QString password = TestServer::get().password;
        {
            RowLockHolder held(db);
            QTRY_VERIFY_WITH_TIMEOUT(held.holding(), 15000);
            QProcess runner;
            kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
            QVERIFY(runner.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20"), runner.processId()),
                                     60000);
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
        again.prepareRunner();
        again.write(QStringLiteral("a.sql"), kInsert);
        again.write(QStringLiteral("b.sql"), QByteArray(kWaitingUpdate) + kInsert);
        again.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1", "1=a.sql\r\n2=b.sql"));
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
        const QByteArray script = QByteArray(kWaitingUpdate) + kInsert;
        const QByteArray job = TestKit::jobText(db, "wait=1\r\nlockwait=" + QByteArray::number(lockWait), "1=a.sql");
        TestKit one;
        TestKit two;
        for (TestKit* kit : {&one, &two}) {
            kit->prepareRunner();
            kit->write(QStringLiteral("a.sql"), script);
            kit->write(QStringLiteral("job.ini"), job);
        }
        RowLockHolder held(db);
        QTRY_VERIFY_WITH_TIMEOUT(held.holding(), 15000);
        QProcess first;
        one.start(first, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20"), first.processId()),
                                 60000);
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

    // A script that activates its own context, stopped after its COMMIT: the resumed run
    // activates it again before going on, so its later rows carry the centre. A context set
    // where replaying it would redo other work is not resumed: status 2 and a clear line.
    void resumeRestoresTheScriptsOwnContext_data()
    {
        QTest::addColumn<QByteArray>("activation");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("the product's procedure") << QByteArray("execute procedure CONTEXT_ACTIVATION(0, 7, '');\r\n")
                                                 << true;
        QTest::newRow("context variable") << QByteArray("select rdb$set_context('USER_SESSION', 'CENTRE', 7) from rdb$database;\r\n")
                                          << true;
        QTest::newRow("in a block that writes too")
            << QByteArray("set term ^;\r\nexecute block as begin rdb$set_context('USER_SESSION', 'CENTRE', 7); "
                          "insert into C values ('block'); end^\r\nset term ;^\r\n")
            << false;
    }

    void resumeRestoresTheScriptsOwnContext()
    {
        QFETCH(QByteArray, activation);
        QFETCH(bool, resumed);
        const NoLeakCheckAtExit stoppedRunner;
        TestDatabase db;
        prepareDatabase(db);
        db.isql("create table C (CENTRE varchar(20)); commit;");
        const QByteArray row = "insert into C values (coalesce(rdb$get_context('USER_SESSION', 'CENTRE'), 'none'));\r\n";
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), activation + row + "commit;\r\n" + kWaitingUpdate + row);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1", "1=a.sql"));
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        const QStringList before = db.column(QStringLiteral("select CENTRE from C order by CENTRE"));

        removeLogs(kit);
        const int status = kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs);
        const QStringList log = kit.untimedLogLines();
        if (resumed) {
            QCOMPARE(status, 0);
            QVERIFY2(log.filter(QStringLiteral("Reprise de a.sql après l'instruction")).size() == 1,
                     qPrintable(log.join('\n')));
            QCOMPARE(db.column(QStringLiteral("select CENTRE from C")), QStringList({"7", "7"}));
        } else {
            QCOMPARE(status, int(ExitStatus::Incomplete));
            QCOMPARE(log.filter(QStringLiteral("Reprise impossible de a.sql")).size(), 1);
            QCOMPARE(db.column(QStringLiteral("select CENTRE from C order by CENTRE")), before);
            QVERIFY(kit.exists(QStringLiteral("a.sql")));
        }
    }

    // A resume whose first run applied and removed a script: that script, missing now, is
    // known applied by the database; the run ends with status 0.
    void missingScriptAppliedEarlierCountsAsApplied()
    {
        const NoLeakCheckAtExit stoppedRunner;
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), kInsert);
        kit.write(QStringLiteral("b.sql"), partlyCommittingScript());
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1", "1=a.sql\r\n2=b.sql"));
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        QVERIFY(!kit.exists(QStringLiteral("a.sql")));

        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        const QStringList log = kit.untimedLogLines();
        QVERIFY(log.contains(QStringLiteral("-Not found : 1=a.sql")));
        QVERIFY2(log.contains(QStringLiteral("Script déjà appliqué : a.sql")), qPrintable(log.join('\n')));
        QCOMPARE(rows(db), QStringList({"1", "2", "3", "4"}));

        // A script that no run applied is still missing work.
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql\r\n2=never.sql\r\n3=c.sql"));
        kit.write(QStringLiteral("c.sql"), kInsert);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::NotAllApplied));
    }

    // A debug job records nothing and consults nothing: run twice, it applies its script twice.
    void debugJobRecordsNothing()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), kInsert);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "param1=1", "1=a.sql"));
        for (int round = 1; round <= 2; ++round)
            QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QCOMPARE(rows(db), QStringList({"1", "2"}));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME starting 'SQLRUNNER'")),
                 QStringLiteral("0"));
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
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), QByteArray(kInsert) + kWaitingUpdate + kInsert);
        kit.write(QStringLiteral("b.sql"), "insert into T values (100);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1", "1=a.sql\r\n2=b.sql"));
        {
            RowLockHolder held(db);
            QTRY_VERIFY_WITH_TIMEOUT(held.holding(), 15000);
            QProcess runner;
            kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
            QVERIFY(runner.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20"), runner.processId()),
                                     60000);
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
};

QTEST_GUILESS_MAIN(TestAppliedWork)
#include "tst_appliedwork.moc"
