/*
 * Checks what a failing statement undoes and how the runner tells the operator about it. Tables
 * are created with a primary key, so inserting an existing ID gives a failure at a known line with
 * SQLCODE -803. The rows left in the database show which work was undone, and the log and the run
 * report must then describe that same loss. Rollback reaches back to the last commit, whether it
 * came from COMMIT, from a DDL statement or from an earlier failure having already emptied the
 * transaction.
 */
#include "TestKit.h"
#include "TestServer.h"
#include "RunReportFile.h"

#include <QStringList>
#include <QTest>

// sqlrunner applying a job's statements to the private server, as an operator runs it: a failing
// statement undoes the work since the last commit and the script goes on; statements refused on
// purpose fail the same way. A kit folder with the program copied in, the job file and its
// scripts; the log and the database checked afterwards.
class TestScriptJobsFailures : public QObject {
    Q_OBJECT

private slots:
    void failingStatementRollsBackSinceLastDdlAndGoesOn_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("normal") << false;
        QTest::newRow("debug") << true;
    }

    void failingStatementRollsBackSinceLastDdlAndGoesOn()
    {
        QFETCH(bool, debug);
        TestDatabase db;
        db.isql("create table T (ID integer not null primary key, V varchar(20)); commit;");
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"),
                  "insert into T values (1, 'before ddl');\r\n"
                  "create table U (X integer);\r\n"           // commits row 1 with it
                  "insert into T values (2, 'undone');\r\n"
                  "insert into T values (1, 'duplicate');\r\n" // fails: undoes row 2
                  "insert into T values (3, 'after');\r\n"
                  "insert into U values (7);\r\n");
        const QStringList log = kit.runJob(TestKit::jobText(db, debug ? "param1=1" : "", "1=a.sql;Essai"));

        QCOMPARE(db.column("select ID from T order by ID"), QStringList({"1", "3"}));
        QCOMPARE(db.scalar("select X from U"), QStringLiteral("7"));
        // The log must end with exactly these lines, so the comparison below counts back from its
        // end. They are the same with or without debug.
        const QStringList expectedTail = {QStringLiteral("-Done"),
                                          QStringLiteral("Execution script terminée"),
                                          QStringLiteral("-Done ok"),
                                          QStringLiteral("Validation en cours..."),
                                          QStringLiteral(" - Opérations appliquées, 1 instruction en échec annulée (ligne 4)"),
                                          QStringLiteral("Instruction en échec ligne 4 de a.sql (SQLCODE -803) : annulée avec "
                                                         "elle, 1 instruction passée depuis la dernière validation (ligne 3)"),
                                          QStringLiteral(" - - - - - - - - - - - - - - - - - - - - - -")};
        QCOMPARE(log.mid(log.size() - expectedTail.size()), expectedTail);
        QVERIFY2(log.contains(QStringLiteral("6 lignes chargées")), qPrintable(log.join('\n')));
        // The error line with the server's message is written in debug only; the summary above
        // gives the operator the line and SQLCODE in both modes.
        const QStringList errors = log.filter(QStringLiteral("-ExecuteError #"));
        if (debug) {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(QStringLiteral("-ExecuteError #-803 - line4 : ")), qPrintable(errors.first()));
            // The server's message can span several lines, but it must be logged as one, or a
            // search by line would lose part of it.
            QVERIFY(!errors.first().contains(QLatin1Char('\n')));
            // Debug keeps the script after the run, whereas a normal run removes it.
            QVERIFY(kit.exists(QStringLiteral("a.sql")));
            QVERIFY(log.contains(QStringLiteral("mode DEBUG")));
            QVERIFY(log.contains(QStringLiteral("-Ctx enabled #1000")));
        } else {
            QVERIFY(errors.isEmpty());
            QVERIFY(!kit.exists(QStringLiteral("a.sql")));
            QVERIFY(log.filter(QStringLiteral("-Ctx enabled")).isEmpty());
        }
    }

    // The lines after the applied line say, for each failure, the file and line of the failing
    // statement (an INPUT file's own) and what its rollback undid with it: every statement since
    // the last commit, as a count and a range; beyond ten failures they are counted. The report
    // says the same. Batches or not, the same.
    void failureLinesSayWhatWasUndone_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::newRow("in batches") << true;
        QTest::newRow("one by one") << false;
    }
    void failureLinesSayWhatWasUndone()
    {
        QFETCH(bool, bulk);
        TestDatabase db;
        db.isql("create table T (ID integer not null primary key, V varchar(20)); commit;");
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"),
                  "insert into T values (1, 'a');\r\n"
                  "commit;\r\n"
                  "insert into T values (2, 'b');\r\n"
                  "insert into T values (3, 'c');\r\n"
                  "input 'data.sql';\r\n"
                  "insert into T values (1, 'again');\r\n"   // fails alone: nothing else open
                  "insert into T values (9, 'after');\r\n");
        kit.write(QStringLiteral("data.sql"),
                  "insert into T values (4, 'd');\r\n"
                  "insert into T values (1, 'dup');\r\n");    // undoes 2, 3 and 4
        QByteArray many;
        for (int i = 0; i < 12; ++i)
            many += "insert into T values (1, 'dup');\r\n";
        kit.write(QStringLiteral("b.sql"), "insert into T values (20, 'x');\r\n" + many);
        // bulk=0 makes the runner send the inserts one by one. Both ways must blame the same line,
        // even when the failing row was sent in a batch with others.
        const QStringList log = kit.runJob(TestKit::jobText(db, bulk ? "" : "bulk=0", "1=a.sql\r\n2=b.sql"));

        QCOMPARE(db.column("select ID from T order by ID"), QStringList({"1", "9"}));
        // The first failure happened in an INPUT file, so the applied line names data.sql. For
        // b.sql further down it gives the line alone, because the failing statement is in the
        // job's own script.
        const qsizetype applied = log.indexOf(QStringLiteral(" - Opérations appliquées, 2 instructions en échec annulées (première : ligne 2 de data.sql)"));
        QVERIFY2(applied >= 0, qPrintable(log.join('\n')));
        QCOMPARE(log.mid(applied + 1, 3),
                 QStringList({QStringLiteral("Instruction en échec ligne 2 de data.sql (SQLCODE -803) : annulées avec elle, 3 "
                                             "instructions passées depuis la dernière validation (lignes 3 de a.sql à 1 de data.sql)"),
                              QStringLiteral("Instruction en échec ligne 6 de a.sql (SQLCODE -803) : rien d'autre d'annulé"),
                              QStringLiteral(" - - - - - - - - - - - - - - - - - - - - - -")}));
        const qsizetype second = log.indexOf(QStringLiteral(" - Opérations appliquées, 12 instructions en échec annulées (première : ligne 2)"));
        QVERIFY2(second >= 0, qPrintable(log.join('\n')));
        QCOMPARE(log.at(second + 1), QStringLiteral("Instruction en échec ligne 2 de b.sql (SQLCODE -803) : annulée avec elle, 1 "
                                                    "instruction passée depuis la dernière validation (ligne 1)"));
        QCOMPARE(log.at(second + 2), QStringLiteral("Instruction en échec ligne 3 de b.sql (SQLCODE -803) : rien d'autre d'annulé"));
        QCOMPARE(log.at(second + 10), QStringLiteral("Instruction en échec ligne 11 de b.sql (SQLCODE -803) : rien d'autre d'annulé"));
        QCOMPARE(log.at(second + 11), QStringLiteral("... et 2 autres instructions en échec (le rapport les compte, détaille les 10 premières)"));

        const QJsonObject report = RunReportFile::only(kit.dir());
        const QJsonObject a = RunReportFile::script(report, QStringLiteral("a.sql"));
        // A failure inside data.sql is listed under a.sql, the job's script that called it, but
        // keeps its own file and line.
        QCOMPARE(RunReportFile::failures(a), QStringList({"data.sql:2:-803", "a.sql:6:-803"}));
        const QJsonObject undone = a.value("failures").toArray().at(0).toObject().value("undone").toObject();
        QCOMPARE(undone, (QJsonObject{{"statements", 3}, {"from_file", "a.sql"}, {"from_line", 3},
                                      {"to_file", "data.sql"}, {"to_line", 1}}));
        // The objects must match exactly, so when nothing else was undone the report gives a zero
        // count and no from or to fields.
        QCOMPARE(a.value("failures").toArray().at(1).toObject().value("undone").toObject(), (QJsonObject{{"statements", 0}}));
        const QJsonObject b = RunReportFile::script(report, QStringLiteral("b.sql"));
        // The count covers the twelve failures, while the detailed list stops at ten, so the size
        // of the list must not be used as the number of failures.
        QCOMPARE(b.value("failed_statements").toInt(), 12);
        QCOMPARE(b.value("failures").toArray().size(), 10);
    }

    void refusedClientStatementsFailWithoutStoppingTheScript()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        // CONNECT and DROP DATABASE each follow an uncommitted insert, so each refusal must undo
        // the row before it: 1, then 2. Row 3 comes after both and is the only one kept.
        kit.write(QStringLiteral("a.sql"),
                  "insert into CENTRE values (1, 0);\n"
                  "connect 'elsewhere.fdb';\n"
                  "insert into CENTRE values (2, 0);\n"
                  "drop database;\n"
                  "insert into CENTRE values (3, 0);\n");
        // param1=1 is needed here because the error lines counted below are written in debug only.
        const QStringList log = kit.runJob(TestKit::jobText(db, "param1=1", "1=a.sql"));
        // Reading the table also shows that the database is still there after the refused DROP
        // DATABASE.
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"3"}));
        QCOMPARE(log.filter(QStringLiteral("-ExecuteError #")).size(), 2);
    }
};

// Each test builds its own database and kit folder, so none relies on rows or files left by
// another and they can be run one at a time.
QTEST_GUILESS_MAIN(TestScriptJobsFailures)
#include "tst_scriptjobs_failures.moc"
