#include "BulkRun.h"
#include "StatementRunner.h"
#include "Transaction.h"

#include <QTest>

#include <optional>

// Bulk execution gives the result of one-by-one execution, including what a rollback does not
// undo: generator values drawn by a BEFORE INSERT trigger and rows written by a trigger in an
// autonomous transaction. Every statement runs once, whichever statement fails and however.
class TestBulkEquivalence : public QObject {
    Q_OBJECT

private:
    // T takes its key from a generator, as Firebird schemas usually number rows; every row
    // written to T (and kept or not) leaves a row in SEEN that no rollback removes.
    static QByteArray schema()
    {
        return "create table T (ID integer not null primary key, K varchar(20) not null unique, V varchar(40));\n"
               "create generator G;\n"
               "create table SEEN (N integer, K varchar(20));\n"
               "create exception REFUSED 'value refused';\n"
               "set term ^;\n"
               "create trigger T_BI for T before insert as begin\n"
               "  new.ID = gen_id(G, 1);\n"
               "  if (new.V = 'refused') then exception REFUSED;\n"
               "end^\n"
               "create trigger T_AI for T after insert or update as begin\n"
               "  in autonomous transaction do insert into SEEN values (new.ID, new.K);\n"
               "end^\n"
               "set term ;^ commit;";
    }

    static QStringList dumps()
    {
        return {QStringLiteral("select ID || ':' || K || ':' || coalesce(V, '-') from T order by ID"),
                QStringLiteral("select gen_id(G, 0) from RDB$DATABASE"),
                QStringLiteral("select N || ':' || K from SEEN order by N, K")};
    }

    static QByteArray inserts(int from, int to) { return BulkRun::lines("insert into T (K) values ('k%N');", from, to); }

    // Runs the script without batches, then with: the run without, or nothing (the first
    // difference reported) when the two leave other rows or another log.
    static std::optional<BulkRun::Outcome> sameWithAndWithoutBatches(const QByteArray& schema, const QByteArray& script,
                                                                      const QStringList& dumps)
    {
        const BulkRun::Outcome alone = BulkRun::run(schema, script, dumps, false);
        const BulkRun::Outcome bulk = BulkRun::run(schema, script, dumps, true);
        if (!QTest::qCompare(bulk.rows, alone.rows, "bulk.rows", "alone.rows", __FILE__, __LINE__)
            || !QTest::qCompare(bulk.log, alone.log, "bulk.log", "alone.log", __FILE__, __LINE__))
            return std::nullopt;
        return alone;
    }

private slots:
    void sameEffectsWithAndWithoutBatches_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("failures");

        QTest::newRow("run-time failure first of a batch")
            << "insert into T (K) values ('k0');\ncommit;\n" + inserts(1, 1).replace("k1", "k0") + inserts(1, 40) << 1;
        QTest::newRow("run-time failures early and late in batches")
            << inserts(1, 2) + "insert into T (K) values ('k1');\n" + inserts(3, 190)
                   + "insert into T (K, V) values ('k300', 'refused');\n" + inserts(191, 199)
                   + "insert into T (K) values ('k195');\n" + inserts(200, 260)
            << 3;
        QTest::newRow("run-time failure last of a full batch")
            << inserts(1, 199) + "insert into T (K) values ('k7');\n" + inserts(200, 220) << 1;
        QTest::newRow("failure that depends on a row written earlier in the batch")
            << inserts(1, 10) + "insert into T (K, V) values ('new', 'first');\n" + inserts(11, 20)
                   + "update T set K = 'k1' where K = 'k2';\n" + inserts(21, 30) + "insert into T (K, V) values ('k25', 'again');\n"
                   + inserts(31, 40) + "update T set V = 'changed' where K = 'k35';\n"
            << 2;
        QTest::newRow("failures at compile time")
            << inserts(1, 20) + "insert into T (K, NO_SUCH_COLUMN) values ('x', 1);\n" + inserts(21, 40)
                   + "insert into T (K V) values ('y', 'z');\n" + inserts(41, 60) + "delete from NO_SUCH_TABLE;\n"
                   + inserts(61, 70)
            << 3;
        QTest::newRow("compile-time failure after a run-time failure in the same batch")
            << inserts(1, 10) + "insert into T (K) values ('k3');\n" + inserts(11, 20)
                   + "insert into T (K, NO_SUCH_COLUMN) values ('x', 1);\n" + inserts(21, 30)
            << 2;
        QTest::newRow("commits between failing batches")
            << inserts(1, 30) + "commit;\n" + inserts(31, 60) + "insert into T (K) values ('k40');\n" + inserts(61, 90)
                   + "commit;\n" + inserts(91, 120) + "insert into T (K, V) values ('k500', 'refused');\n" + inserts(121, 130)
            << 2;
    }

    void sameEffectsWithAndWithoutBatches()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, failures);
        const std::optional<BulkRun::Outcome> alone = sameWithAndWithoutBatches(schema(), script, dumps());
        QVERIFY(alone);
        QCOMPARE(alone->log.filter(QStringLiteral("-ExecuteError #")).size(), failures);
        // Committed; the line names the failures, if any.
        QVERIFY2(alone->log.filter(QStringLiteral(" - Opérations appliquées")).size() == 1,
                 qPrintable(alone->log.join('\n')));
        QCOMPARE(alone->log.contains(QStringLiteral(" - Opérations appliquées.")), failures == 0);
    }

    // A block that fails to compile ran nothing: the statements before the failing one still reach
    // the server as a block, whether the server names the failing line with "At line" or with
    // "Token unknown - line". A trigger notes, in a transaction of its own that the failure's
    // rollback leaves alone, whether a block was running when each row was written.
    void compileFailureKeepsTheStatementsBeforeInABlock_data()
    {
        QTest::addColumn<QByteArray>("failing");
        QTest::newRow("At line") << QByteArray("insert into T (ID, NO_SUCH_COLUMN) values (9, 1);");
        QTest::newRow("Token unknown") << QByteArray("insert into T (ID V) values (9, 1);");
    }

    void compileFailureKeepsTheStatementsBeforeInABlock()
    {
        QFETCH(QByteArray, failing);
        const QByteArray schema = "create table T (ID integer not null primary key, V integer);\n"
                                  "create table IN_BLOCK (ID integer, BLOCKS integer);\n"
                                  "set term ^;\n"
                                  "create trigger T_AI for T after insert as begin\n"
                                  "  in autonomous transaction do insert into IN_BLOCK select new.ID, count(*)\n"
                                  "    from mon$statements s where s.mon$attachment_id = current_connection\n"
                                  "    and s.mon$state = 1 and s.mon$sql_text starting with 'EXECUTE BLOCK';\n"
                                  "end^\n"
                                  "set term ;^ commit;";
        const QString select = QStringLiteral("select ID || ':' || BLOCKS from IN_BLOCK order by ID");
        const BulkRun::Outcome outcome = BulkRun::run(
            schema, BulkRun::lines("insert into T values (%N, 0);", 1, 3) + failing + "\n", {select}, true);
        QCOMPARE(outcome.rows, QStringList({select + QStringLiteral(": 1:1|2:1|3:1")}));
        QCOMPARE(outcome.log.filter(QStringLiteral("-ExecuteError #")).size(), 1);
    }

    // A trigger whose EXECUTE STATEMENT runs a block that raises an exception: the server's error
    // names the inner block's line first, then the trigger's, then the batch's. The failing
    // statement is the one at the batch's line, the last named, in a block of text and in a block
    // with parameters alike; the inner block's line (4) names another statement of the batch.
    void innerBlockOfATriggerFails_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::newRow("block of text") << QByteArray("upper('%V')");
        QTest::newRow("block with parameters") << QByteArray("'%V'");
    }

    void innerBlockOfATriggerFails()
    {
        QFETCH(QByteArray, values);
        const QByteArray schema = "create table T2 (ID integer not null primary key, V varchar(20));\n"
                                  "create generator G2;\n"
                                  "create table SEEN2 (N integer, ID integer);\n"
                                  "create exception REFUSED2 'refused inside';\n"
                                  "set term ^;\n"
                                  "create trigger T2_BI for T2 before insert as begin\n"
                                  "  in autonomous transaction do insert into SEEN2 values (gen_id(G2, 1), new.ID);\n"
                                  "  if (new.V = 'BAD' or new.V = 'bad') then execute statement 'execute block as begin\n"
                                  "\n"
                                  "\n"
                                  "exception REFUSED2;\n"
                                  "end';\n"
                                  "end^\n"
                                  "set term ;^ commit;";
        QByteArray script;
        for (int i = 1; i <= 20; ++i)
            script += "insert into T2 (ID, V) values (" + QByteArray::number(i) + ", "
                      + QByteArray(values).replace("%V", i == 11 ? "bad" : "ok") + ");\r\n";
        const QStringList dumps = {QStringLiteral("select ID || ':' || V from T2 order by ID"),
                                   QStringLiteral("select N || ':' || ID from SEEN2 order by N")};
        const std::optional<BulkRun::Outcome> alone = sameWithAndWithoutBatches(schema, script, dumps);
        QVERIFY(alone);
        const QStringList failures = alone->log.filter(QStringLiteral("-ExecuteError #"));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QStringLiteral(" - line11 : ")), qPrintable(failures.first()));
    }

    // The blocks prepared for a shape keep its table in use: a DDL statement between runs of one
    // shape changes the table all the same, and the runs after it see the table as changed.
    void tableAlteredBetweenRunsOfOneShape()
    {
        const QByteArray schema = "create table T3 (ID integer not null primary key, V varchar(5)); commit;";
        const QByteArray script = BulkRun::lines("insert into T3 (ID, V) values (%N, 'abcd');", 1, 20)
                                  + "alter table T3 alter V type varchar(10);\r\n"
                                  + BulkRun::lines("insert into T3 (ID, V) values (%N, 'abcdefgh');", 21, 40)
                                  + "alter table T3 add W integer;\r\n"
                                  + BulkRun::lines("insert into T3 (ID, V) values (%N, 'x');", 41, 60)
                                  + BulkRun::lines("insert into T3 (ID, V, W) values (%N, 'y', 1);", 61, 80);
        const QStringList dumps = {QStringLiteral("select ID || ':' || V || ':' || coalesce(W, '-') from T3 order by ID")};
        const std::optional<BulkRun::Outcome> alone = sameWithAndWithoutBatches(schema, script, dumps);
        QVERIFY(alone);
        QCOMPARE(alone->log.filter(QStringLiteral("-ExecuteError #")), QStringList());
    }

    // An error handler that keeps the transaction keeps the statements before the failing one,
    // as without batches, although the server undid them with the failed block.
    void handlerThatKeepsTheTransaction_data()
    {
        QTest::addColumn<bool>("bulk");
        QTest::newRow("bulk") << true;
        QTest::newRow("bulk=0") << false;
    }

    void handlerThatKeepsTheTransaction()
    {
        QFETCH(bool, bulk);
        TestDatabase testDb;
        testDb.isql("create table T (ID integer not null primary key); commit;");
        Database db;
        openAsAdmin(db, testDb.connectionString());
        StatementRunner runner(db.defaultTransaction());
        runner.setBulk(bulk);
        QList<int> failedLines;
        runner.setOnExecuteError([&failedLines](ScriptError& error) {
            failedLines << error.line;
            error.doRollBack = false;
            error.stop = false;
        });
        runner.execute(BulkRun::lines("insert into T values (%N);", 1, 5) + "insert into T values (2);\r\n"
                       + BulkRun::lines("insert into T values (%N);", 6, 8));
        db.defaultTransaction().commit();
        QCOMPARE(failedLines, QList<int>({6}));
        QCOMPARE(testDb.column(QStringLiteral("select ID from T order by ID")),
                 QStringList({"1", "2", "3", "4", "5", "6", "7", "8"}));
    }
};

QTEST_GUILESS_MAIN(TestBulkEquivalence)
#include "tst_bulkequivalence.moc"
