#include "TestKit.h"
#include "TestServer.h"

#include <QStringList>
#include <QTest>

// sqlrunner meeting EXIT and QUIT in a job's script or in a script it runs by INPUT, against the
// private server; the log and the database checked afterwards.
class TestScriptJobsExit : public QObject {
    Q_OBJECT

private slots:
    // EXIT ends the script as its end does (the commit follows), QUIT after rolling back the
    // work since the last commit; from an INPUT script too. The job goes on with its next script.
    void exitAndQuitEndTheScript_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("fromInput");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("exit") << QByteArray("EXIT") << false << QStringList({"1", "2", "10"});
        QTest::newRow("quit") << QByteArray("quit") << false << QStringList({"1", "10"});
        QTest::newRow("exit in input") << QByteArray("exit") << true << QStringList({"1", "2", "5", "10"});
        QTest::newRow("quit in input") << QByteArray("QUIT") << true << QStringList({"1", "10"});
    }

    void exitAndQuitEndTheScript()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, fromInput);
        QFETCH(QStringList, rows);
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("end.sql"), "insert into T values (5);\n" + command + ";\ninsert into T values (6);\n");
        kit.write(QStringLiteral("a.sql"),
                  "create table T (I integer);\n"
                  "insert into T values (1);\n"
                  "commit;\n"
                  "insert into T values (2);\n"
                  + (fromInput ? QByteArray("input end.sql") : command) + ";\n"
                  "insert into T values (3);\n");
        kit.write(QStringLiteral("b.sql"), "insert into T values (10);");
        const QStringList log = kit.runJob(TestKit::jobText(db, "param1=1", "1=a.sql\r\n2=b.sql"));
        QCOMPARE(db.column("select I from T order by I"), rows);
        QVERIFY2(log.filter(QStringLiteral("-ExecuteError")).isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(log.filter(QStringLiteral("-Done ok")).size(), 2);
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestScriptJobsExit)
#include "tst_scriptjobs_exit.moc"
