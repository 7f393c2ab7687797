/*
 * Puts each script through the runner twice, once statement by statement and once in batches, each
 * time on a new database, and requires the same table contents and the same log from both. The
 * data function supplies the schema, the script, the queries that read the result and the number
 * of statements expected to fail. The test function compares the two runs first, then holds the
 * one without batches to that number, so that two runs miscounting alike do not pass.
 */
#include "BulkRun.h"
#include "Transaction.h"
#include "Windows1252.h"

#include <QTest>

using namespace BulkRun;

// Bulk execution against the private server: the same scripts run with batches and without leave
// the same tables and the same log, failing statements included.
class TestBulkExecution : public QObject {
    Q_OBJECT

private slots:
    void sameTablesAndLogWithAndWithoutBatches_data()
    {
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("dumps");
        QTest::addColumn<int>("failures");

        const QByteArray table = "create table T (ID integer not null primary key, V varchar(80)); commit;";
        const QStringList rowsOfT = {QStringLiteral("select ID || ':' || coalesce(V, '-') from T order by ID")};

        // Keys 1, 7 and 450 come twice. Each was inserted after the failure before it, so its
        // duplicate fails even when that failure has rolled back the earlier rows: 7 is among 3 to
        // 240, 450 among 241 to 450.
        QTest::newRow("failing statements early and late in batches")
            << table
            << lines("insert into T values (%N, 'row %N');", 1, 2) + "insert into T values (1, 'early duplicate');\r\n"
                   + lines("insert into T values (%N, 'row %N');", 3, 240) + "insert into T values (7, 'late duplicate');\r\n"
                   + lines("insert into T values (%N, 'row %N');", 241, 450)
                   + "update T set V = 'last of all' where ID = 449; insert into T values (450, 'very last');"
            << rowsOfT << 3;
        // Row 5 is committed before its duplicate arrives, so the rollback after the failure can
        // undo rows 21 to 30 but not the key that makes the insert fail.
        QTest::newRow("commit inside the script keeps the work before it")
            << table
            << lines("insert into T values (%N, 'kept');", 1, 20) + "commit;\r\n"
                   + lines("insert into T values (%N, 'undone');", 21, 30) + "insert into T values (5, 'dup');\r\n"
                   + lines("insert into T values (%N, 'after');", 31, 40)
            << rowsOfT << 1;
        // An UPDATE that finds no row is no failure, so keys 11 and 12 do not count. The two
        // expected are the unknown column and the unknown table, which the server refuses when it
        // compiles the statement.
        QTest::newRow("a statement that fails when compiled")
            << table
            << lines("insert into T values (%N, 'a');", 1, 10) + "insert into T (ID, NO_SUCH_COLUMN) values (99, 'x');\r\n"
                   + lines("update T set V = 'b' where ID = %N;", 1, 12) + "delete from NO_SUCH_TABLE;\r\n"
                   + lines("insert into T values (%N, 'c');", 11, 20)
            << rowsOfT << 2;
        // The trigger writes AUDIT in the statement's own transaction, so those rows come and go
        // with the ones of T, and the second query shows a statement that ran twice or not at all.
        QTest::newRow("triggers that write other rows")
            << table + "create table AUDIT (N integer, WHAT varchar(80)); create generator AUDIT_SEQ;\n"
                       "create exception NO_SEVEN 'seven refused';\n"
                       "set term ^; create trigger T_AI for T after insert or update as begin\n"
                       "  if (new.ID = 7 and new.V = 'bad') then exception NO_SEVEN;\n"
                       "  insert into AUDIT values (new.ID, coalesce(new.V, '') || ' seen');\n"
                       "end^ set term ;^ commit;"
            << lines("insert into T values (%N, 'x');", 1, 30) + "update T set V = 'bad' where ID = 7;\r\n"
                   + lines("update T set V = 'y%N' where ID = %N;", 8, 20) + lines("insert into T values (%N, 'z');", 31, 35)
            << QStringList{rowsOfT.first(), QStringLiteral("select N || ':' || WHAT from AUDIT order by N, WHAT")} << 1;
        // Semicolons and comment marks stand inside strings, and a semicolon inside a comment:
        // taking one for a terminator would cut a statement in two. The one failure is the second
        // insert of ID 1.
        QTest::newRow("accented text")
            << table
            << Windows1252::encode(QStringLiteral("insert into T values (1, 'Crème brûlée à 5 € « ÿ » Œuvre');\r\n"
                                                  "insert into T values (2, 'l''été ; -- pas un commentaire');\r\n"
                                                  "insert into T values (3, q'{Noël; \"guillemets\"}'); -- fin ; commentaire\r\n"
                                                  "update T set V = V || ' ñ' where ID = 1;\r\n"
                                                  "insert into T values (1, 'déjà là');\r\n"
                                                  "insert into T values (4, 'après l''échec');\r\n"))
            << rowsOfT << 1;
        // While ^ is the terminator a semicolon belongs to the statement, so rows 3 and 4 reach
        // the server as one text, which it refuses. ROW_COUNT and :name have a meaning inside a
        // block that they lack in a statement of its own. Row 10's terminator is on the next line
        // because on the same line it would vanish into the comment.
        QTest::newRow("SET TERM blocks and statements that stay alone")
            << table
            << QByteArray("insert into T values (1, 'a');\n"
                          "SET TERM ^ ;\n"
                          "create procedure ADD_ROW (N integer) as begin insert into T values (:N, 'proc;'); end^\n"
                          "insert into T values (2, 'b')^\n"
                          "insert into T values (3, 'c'); insert into T values (4, 'd')^\n"
                          "execute block as begin insert into T values (5, 'block'); end^\n"
                          "SET TERM ; ^\n"
                          "execute procedure ADD_ROW(6);\n"
                          "insert into T values (7, 'returning') returning ID;\n"
                          "insert into T values (80, 'beside the next one');\n"
                          "insert into T values (8, 'no ' || row_count);\n"
                          "insert into T values (9, :name);\n"
                          "insert into T values (10, 'comment at the end') -- swallows nothing\n;\n"
                          "insert into T values (11, 'x') /* ; */;\n"
                          "insert into T values (12, 'last')")
            << rowsOfT << 3;
        // The 300 rows are committed with the schema, so no rollback in the script removes them:
        // setting ID 2 to 1 meets an existing key, and the deletes find their rows.
        QTest::newRow("more UPDATE contexts than one request holds")
            << table + lines("insert into T values (%N, 'a');", 1, 300) + "commit;"
            << lines("update T set V = 'u%N' where ID = %N;", 1, 300) + "update T set ID = 1 where ID = 2;\r\n"
                   + lines("delete from T where ID = %N;", 250, 300)
            << rowsOfT << 1;
        QTest::newRow("a script of DDL only")
            << QByteArray()
            << QByteArray("create table A (X integer);\ncreate table B (Y integer);\ncreate table A (Z integer);\n"
                          "alter table B add Z varchar(10);\ncreate index B_Y on B (Y);\n")
            << QStringList{QStringLiteral("select trim(RDB$RELATION_NAME) || '.' || trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS "
                                          "where RDB$SYSTEM_FLAG = 0 and RDB$RELATION_NAME in ('A', 'B') order by 1")}
            << 1;
    }

    void sameTablesAndLogWithAndWithoutBatches()
    {
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, script);
        QFETCH(QStringList, dumps);
        QFETCH(int, failures);

        const Outcome alone = run(schema, script, dumps, false);
        const Outcome bulk = run(schema, script, dumps, true);
        QCOMPARE(bulk.rows, alone.rows);
        QCOMPARE(bulk.log, alone.log);
        // One log is enough to count, as the comparison above has already made both equal.
        QCOMPARE(alone.log.filter(QStringLiteral("-ExecuteError #")).size(), failures);
        // Committed; the line names the failures, if any.
        QVERIFY2(alone.log.filter(QStringLiteral(" - Opérations appliquées")).size() == 1, qPrintable(alone.log.join('\n')));
        QCOMPARE(alone.log.contains(QStringLiteral(" - Opérations appliquées.")), failures == 0);
    }
};

QTEST_GUILESS_MAIN(TestBulkExecution)
#include "tst_bulkexecution.moc"
