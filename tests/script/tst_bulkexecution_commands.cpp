/*
 * Checks what happens at the borders of batches. One test compares runs with and without batches
 * around script commands, as table contents and log. Another runs with the bulk setting on and off
 * and lets each inserted row record whether a block was running. The last skips the debug job and
 * drives a StatementRunner on its own connection, because it needs the heartbeat's values, which
 * the log comparison does not give.
 */
#include "BulkRun.h"
#include "StatementRunner.h"
#include "Transaction.h"

#include <QTest>

using namespace BulkRun;

// Bulk execution against the private server around the batches: INPUT, EXIT and QUIT between
// them, the job's bulk key, and the progress reported batch by batch.
class TestBulkExecutionCommands : public QObject {
    Q_OBJECT

private slots:
    // INPUT, EXIT and QUIT end a batch where they stand; the input script forms batches of its own.
    void inputExitAndQuitBetweenBatches_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("included");
        QTest::addColumn<int>("failures");
        const QByteArray included = lines("insert into T values (%N, 'input');", 100, 130)
                                    + "insert into T values (101, 'dup in input');\n"
                                    + lines("insert into T values (%N, 'input after');", 131, 140);
        // b.sql is written beside the script by run(), which also puts the folder in place of
        // <kit>. One failure comes from each script: key 101 within the included text and key 35
        // after the return to the outer one.
        QTest::newRow("INPUT between batches")
            << lines("insert into T values (%N, 'before');", 1, 20) + "commit;\n" + lines("insert into T values (%N, 'b');", 21, 30)
                   + "INPUT '<kit>/b.sql';\n" + lines("insert into T values (%N, 'after');", 31, 40)
                   + "insert into T values (35, 'dup after');\n" + lines("insert into T values (%N, 'end');", 41, 45)
            << included << 2;
        QTest::newRow("EXIT ends the batch before it")
            << lines("insert into T values (%N, 'kept');", 1, 20) + "EXIT;\n" + lines("insert into T values (%N, 'never');", 21, 30)
            << QByteArray() << 0;
        // Rows 1 to 10 are committed and must outlive QUIT; 11 to 20 are not. The V values are
        // markers that the test function looks for.
        QTest::newRow("QUIT rolls back the batch before it")
            << lines("insert into T values (%N, 'kept');", 1, 10) + "commit;\n"
                   + lines("insert into T values (%N, 'undone');", 11, 20) + "QUIT;\n"
                   + lines("insert into T values (%N, 'never');", 21, 30)
            << QByteArray() << 0;
    }

    void inputExitAndQuitBetweenBatches()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, included);
        QFETCH(int, failures);
        const QByteArray table = "create table T (ID integer not null primary key, V varchar(80)); commit;";
        const QStringList dumps = {QStringLiteral("select ID || ':' || V from T order by ID")};
        const Outcome alone = run(table, script, dumps, false, included);
        const Outcome bulk = run(table, script, dumps, true, included);
        QCOMPARE(bulk.rows, alone.rows);
        QCOMPARE(bulk.log, alone.log);
        QCOMPARE(alone.log.filter(QStringLiteral("-ExecuteError #")).size(), failures);
        // Equal runs could both have gone on past EXIT or QUIT, so the markers are checked as
        // well. Bulk rows need no check of their own, being equal to these.
        QVERIFY(!alone.rows.first().contains(QStringLiteral("never")));
        QVERIFY(!alone.rows.first().contains(QStringLiteral("undone")));
    }

    // The bulk key decides whether statements reach the server as blocks: the monitoring tables
    // show the statement that is running when a row is written.
    void bulkKeySendsBatches_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<QString>("written");
        QTest::newRow("bulk") << true << QStringLiteral("1:1|2:1|3:1");
        QTest::newRow("bulk=0") << false << QStringLiteral("1:0|2:0|3:0");
    }

    void bulkKeySendsBatches()
    {
        QFETCH(bool, bulk);
        QFETCH(QString, written);
        // Each row stores how many statements of its own connection are active with a text that
        // begins with EXECUTE BLOCK. Sent alone, the INSERT is the active statement and its text
        // begins otherwise, so the count is 0; inside a block it is 1. The test on the beginning
        // matters, since the INSERT contains the same words further on.
        const QByteArray insert = "insert into T values (%N, (select count(*) from mon$statements s "
                                  "where s.mon$attachment_id = current_connection and s.mon$state = 1 "
                                  "and s.mon$sql_text starting with 'EXECUTE BLOCK'));";
        const Outcome outcome = run("create table T (ID integer not null primary key, IN_BLOCK integer); commit;",
                                    lines(insert, 1, 3), {QStringLiteral("select ID || ':' || IN_BLOCK from T order by ID")},
                                    bulk);
        QCOMPARE(outcome.rows, QStringList({QStringLiteral("select ID || ':' || IN_BLOCK from T order by ID: ") + written}));
    }

    // The heartbeat reports the share of statements done at batch boundaries; a batch the server
    // refuses for its size (UPDATEs take two contexts each: 200 of them are too many) is halved.
    void progressAdvancesByBatches_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QList<double>>("shares");
        // 1000 INSERTs in batches of 200 make five steps of 0.2. For the UPDATEs, 200 would take
        // 400 contexts, so they go by 100, and 400 statements make four steps of 0.25.
        QTest::newRow("200 INSERTs a batch") << lines("insert into T values (%N);", 1, 1000)
                                            << QList<double>({0.0, 0.2, 0.4, 0.6, 0.8, 1.0});
        QTest::newRow("UPDATEs halved to 100 a batch") << lines("update T set ID = -ID where ID = %N;", 1, 400)
                                                       << QList<double>({0.0, 0.25, 0.5, 0.75, 1.0});
    }

    void progressAdvancesByBatches()
    {
        QFETCH(QByteArray, script);
        QFETCH(QList<double>, shares);
        TestDatabase testDb;
        // The keys written here are 2001 to 2400, clear of the 1 to 1000 that the INSERTs use. The
        // UPDATEs of keys 1 to 400 find no row, which is enough, as only statements are counted.
        testDb.isql("create table T (ID integer not null primary key); commit;\n"
                    "set term ^; execute block as declare i integer = 1; begin\n"
                    "  while (i <= 400) do begin insert into T values (:i + 2000); i = i + 1; end end^\n"
                    "set term ;^ commit;");
        Database db;
        openAsAdmin(db, testDb.connectionString());
        StatementRunner runner(db.defaultTransaction());
        QList<double> reported;
        runner.setHeartbeat([&reported](double done) { reported << done; }, 0);
        // QFAIL returns from the lambda alone: the test is marked as failed, but the script runs
        // on.
        runner.setOnExecuteError([](ScriptError& error) { QFAIL(qPrintable(error.message)); });
        runner.execute(script);
        db.defaultTransaction().commit();
        QList<double> distinct;
        // Only neighbouring repeats are dropped: 0, 0, 0.2, 0.2, 0.4 becomes 0, 0.2, 0.4. A share
        // that went back to an earlier value would stay in the list and fail the comparison.
        for (double share : reported)
            if (distinct.isEmpty() || distinct.last() != share)
                distinct << share;
        QCOMPARE(distinct, shares);
    }
};

QTEST_GUILESS_MAIN(TestBulkExecutionCommands)
#include "tst_bulkexecution_commands.moc"
