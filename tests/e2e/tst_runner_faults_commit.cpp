#include "TestKit.h"
#include "TestServer.h"

#include "ExitStatus.h"

#include <QProcess>
#include <QStringList>
#include <QTest>

using namespace RunLogText;

// sqlrunner on an operator's bad day, against the private server: a commit the server refuses,
// a transaction that cannot start, a connection the server kills. Nothing that failed may read
// as applied and no script may be lost.
class TestRunnerFaultsCommit : public QObject {
    Q_OBJECT

    static constexpr int kRunMs = 90000;

private slots:
    void commitRefusedByTheServerIsNotApplied()
    {
        TestDatabase db;
        TestKit::refuseCommitsWithCentre66(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (66, 0);\r\ninsert into CENTRE values (67, 0);\r\n");
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (8, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql\r\n2=b.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::Incomplete));

        const QStringList log = kit.untimedLogLines();
        QCOMPARE(linesFrom(log, QStringLiteral("-Done ok"), 7),
                 QStringList({QStringLiteral("-Done ok"), QStringLiteral("Validation en cours..."),
                              QStringLiteral("Erreur #1002"), QStringLiteral("Erreur."), kept(QStringLiteral("a.sql")),
                              separator, QStringLiteral(" - Chargement fichier : b.sql")}));
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 1);   // b.sql only
        // The forced end rolled back: nothing of a.sql is in the database, and its file stays.
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"8"}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
        QVERIFY(!kit.exists(QStringLiteral("b.sql")));
    }

    void transactionThatCannotStartFailsTheScript()
    {
        TestDatabase db;
        // Once BLOCKER has a row, the runner's transactions can no longer start.
        db.isql("create table BLOCKER (ID integer);\n"
                "create exception NO_START 'no transaction';\n"
                "set term ^;\n"
                "create trigger REFUSE_START on transaction start as\n"
                "begin\n"
                "  if (exists(select 1 from BLOCKER) and rdb$get_context('SYSTEM', 'CLIENT_PROCESS') containing 'sqlrunner')\n"
                "  then exception NO_START;\n"
                "end^\n"
                "set term ;^\n"
                "commit;");
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);\r\n"
                                           "insert into BLOCKER values (1);\r\n"
                                           "commit;\r\n"
                                           "insert into CENTRE values (2, 0);\r\n"
                                           "insert into CENTRE values (3, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "centre=1\r\nparam1=1", "1=a.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::Incomplete));

        // Not a failing statement that lets the script go on and be reported applied.
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(log.filter(QStringLiteral("-ExecuteError")).isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(linesFrom(log, QStringLiteral("Erreur #1001"), 5),
                 QStringList({QStringLiteral("Erreur #1001"), QStringLiteral("-Erreur"), QStringLiteral("Annulation en cours..."),
                              QStringLiteral("Erreur."), separator}));
        QVERIFY(log.filter(QStringLiteral("Opérations appliquées")).isEmpty());
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"1"}));   // committed by the script
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
    }

    void connectionKilledByTheServerThenNextScriptConnectsAnew()
    {
        TestDatabase db;
        db.isql("insert into CENTRE values (1, 10); commit;");
        RowLockHolder holder(db);
        TestKit kit;
        QProcess runner;
        kit.startRunnerOnHeldRow(db, holder, runner);
        if (QTest::currentTestFailed())
            return;

        // An administrator ends the runner's attachment while its update waits on the lock.
        db.isql(QStringLiteral("delete from MON$ATTACHMENTS where MON$REMOTE_PID = %1; commit;")
                    .arg(runner.processId()).toUtf8());
        const int code = waitForEnd(runner);
        holder.release();
        QCOMPARE(code, int(ExitStatus::Incomplete));

        // a.sql ends as a script whose statements could not run: rolled back, file kept; the log
        // names the lost connection with what the server said.
        QStringList log = kit.untimedLogLines();
        const qsizetype lost = log.indexOf(QStringLiteral("-Executing...")) + 1;
        QVERIFY2(log.value(lost).startsWith(QStringLiteral("Connexion à la base perdue : ")), qPrintable(log.join('\n')));
        QVERIFY(log.value(lost).size() > 30);
        log.removeAt(lost);
        QCOMPARE(linesFrom(log, QStringLiteral("-Executing..."), 8),
                 QStringList({QStringLiteral("-Executing..."), QStringLiteral("Erreur #1001"), QStringLiteral("-Erreur"),
                              QStringLiteral("Annulation en cours..."), QStringLiteral("Erreur."), kept(QStringLiteral("a.sql")),
                              separator, QStringLiteral(" - Chargement fichier : b.sql")}));
        // b.sql connects anew before its file is touched, and is applied.
        const QStringList bPart = log.mid(log.indexOf(QStringLiteral(" - Chargement fichier : b.sql")));
        QVERIFY2(bPart.filter(QStringLiteral("---Opening DB")).size() == 1, qPrintable(log.join('\n')));
        QVERIFY(bPart.contains(QStringLiteral(" - Opérations appliquées.")));
        QCOMPARE(db.column("select CTR_ID || ':' || CTR_GENERATOR from CENTRE order by CTR_ID"),
                 QStringList({"1:10", "7:0"}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
        QVERIFY(!kit.exists(QStringLiteral("b.sql")));
    }
};

QTEST_GUILESS_MAIN(TestRunnerFaultsCommit)
#include "tst_runner_faults_commit.moc"
