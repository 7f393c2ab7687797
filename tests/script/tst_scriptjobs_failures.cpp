#include "TestKit.h"
#include "TestServer.h"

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
        const QStringList expectedTail = {QStringLiteral("-Done"),
                                          QStringLiteral("Execution script terminée"),
                                          QStringLiteral("-Done ok"),
                                          QStringLiteral("Validation en cours..."),
                                          QStringLiteral(" - Opérations appliquées, 1 instruction en échec annulée (ligne 4)"),
                                          QStringLiteral(" - - - - - - - - - - - - - - - - - - - - - -")};
        QCOMPARE(log.mid(log.size() - expectedTail.size()), expectedTail);
        QVERIFY2(log.contains(QStringLiteral("6 lignes chargées")), qPrintable(log.join('\n')));
        const QStringList errors = log.filter(QStringLiteral("-ExecuteError #"));
        if (debug) {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(QStringLiteral("-ExecuteError #-803 - line4 : ")), qPrintable(errors.first()));
            QVERIFY(!errors.first().contains(QLatin1Char('\n')));
            QVERIFY(kit.exists(QStringLiteral("a.sql")));
            QVERIFY(log.contains(QStringLiteral("mode DEBUG")));
            QVERIFY(log.contains(QStringLiteral("-Ctx enabled #1000")));
        } else {
            QVERIFY(errors.isEmpty());
            QVERIFY(!kit.exists(QStringLiteral("a.sql")));
            QVERIFY(log.filter(QStringLiteral("-Ctx enabled")).isEmpty());
        }
    }

    void refusedClientStatementsFailWithoutStoppingTheScript()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"),
                  "insert into CENTRE values (1, 0);\n"
                  "connect 'elsewhere.fdb';\n"
                  "insert into CENTRE values (2, 0);\n"
                  "drop database;\n"
                  "insert into CENTRE values (3, 0);\n");
        const QStringList log = kit.runJob(TestKit::jobText(db, "param1=1", "1=a.sql"));
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"3"}));
        QCOMPARE(log.filter(QStringLiteral("-ExecuteError #")).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestScriptJobsFailures)
#include "tst_scriptjobs_failures.moc"
