#include "RunReportFile.h"
#include "AppliedWorkKit.h"
#include "ExitStatus.h"

using namespace AppliedWorkKit;
using namespace RunLogText;

// The record of applied work kept in the database itself, as a kit run again sees it: whatever
// happens to the kit (copied again, run from another folder, under another server name, a
// script edited, missing or run in debug mode), each script's work is there once, and a resume
// restores what the session needs.
class TestAppliedWork : public QObject {
    Q_OBJECT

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
        TestDatabase db;
        prepareDatabase(db);
        TestKit first;
        prepareKit(first, db, "wait=1\r\nip=127.0.0.1", {{"a.sql", partlyCommittingScript()}});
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



    // One text under two names (a refresh script used twice in a job): two scripts, both run.
    void sameTextUnderTwoNamesRunsTwice()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"refresh.sql", kInsert}, {"refresh-again.sql", kInsert}});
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
        prepareKit(kit, db, "", {{"a.sql", kInsert}});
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
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", partlyCommittingScript()}});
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
        TestDatabase db;
        prepareDatabase(db);
        db.isql("create table C (CENTRE varchar(20)); commit;");
        const QByteArray row = "insert into C values (coalesce(rdb$get_context('USER_SESSION', 'CENTRE'), 'none'));\r\n";
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", activation + row + "commit;\r\n" + kWaitingUpdate + row}});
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
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", kInsert}, {"b.sql", partlyCommittingScript()}});
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        QVERIFY(!kit.exists(QStringLiteral("a.sql")));

        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        const QStringList log = kit.untimedLogLines();
        QVERIFY(log.contains(QStringLiteral("-Not found : 1=a.sql")));
        QVERIFY2(log.contains(QStringLiteral("Script déjà appliqué : a.sql")), qPrintable(log.join('\n')));
        QCOMPARE(rows(db), QStringList({"1", "2", "3", "4"}));
        // The report says so too: not a failure.
        const QJsonObject report = RunReportFile::read(kit.path(RunReportFile::files(kit.dir()).last()));
        QCOMPARE(RunReportFile::outcomes(report), QStringList({"a.sql:already applied", "b.sql:resumed"}));

        // A script that no run applied is still missing work.
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql\r\n2=never.sql\r\n3=c.sql"));
        kit.write(QStringLiteral("c.sql"), kInsert);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::NotAllApplied));
    }

    // A finished job run again (every script applied and consumed: a playbook's second run, a
    // resume that comes after the last commit) asks the record before it concludes that nothing
    // is there: each script counts as already applied, in the log and the report; status 0.
    // A script listed twice in the job runs once.
    void finishedJobRunAgainIsASuccess()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"a.sql", kInsert}, {"b.sql", kInsert}});
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql\r\n2=b.sql\r\n3=a.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QVERIFY(kit.untimedLogLines().contains(QStringLiteral("-Doublon ignoré : 3=a.sql")));
        QCOMPARE(RunReportFile::outcomes(RunReportFile::only(kit.dir())), QStringList({"a.sql:applied", "b.sql:applied"}));
        QCOMPARE(rows(db), QStringList({"1", "2"}));

        for (int round = 2; round <= 3; ++round) {
            removeLogs(kit);
            for (const QString& name : RunReportFile::files(kit.dir()))
                QFile::remove(kit.path(name));
            QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
            const QStringList log = kit.untimedLogLines();
            for (const char* line : {"Script déjà appliqué : a.sql", "Script déjà appliqué : b.sql"})
                QVERIFY2(log.contains(QString::fromUtf8(line)), qPrintable(log.join('\n')));
            const QJsonObject report = RunReportFile::only(kit.dir());
            QCOMPARE(report[QStringLiteral("status")].toInt(), 0);
            QCOMPARE(report[QStringLiteral("connected")].toBool(), true);
            QCOMPARE(RunReportFile::outcomes(report), QStringList({"a.sql:already applied", "b.sql:already applied"}));
            QCOMPARE(rows(db), QStringList({"1", "2"}));
        }
    }

    // A debug job records nothing and consults nothing: run twice, it applies its script twice.
    void debugJobRecordsNothing()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "param1=1", {{"a.sql", kInsert}});
        for (int round = 1; round <= 2; ++round)
            QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QCOMPARE(rows(db), QStringList({"1", "2"}));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME starting 'SQLRUNNER'")),
                 QStringLiteral("0"));
    }

};

QTEST_GUILESS_MAIN(TestAppliedWork)
#include "tst_appliedwork.moc"
