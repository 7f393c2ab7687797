#include "DbTestKit.h"
#include "FbError.h"
#include "Query.h"
#include "StatementRunner.h"
#include "Transaction.h"

#include <optional>

// Wherever the database layer gives a client library reference back (a transaction ended by a
// script's COMMIT or ROLLBACK, statements and cursors of queries, failures half-way through), the
// server must be told: the paths run many times on one connection, then the server's monitoring
// tables must show no transaction and no statement of that connection left behind.
class TestHandleRelease : public QObject {
    Q_OBJECT

    static constexpr int rounds = 40;

    struct Leftovers {
        int transactions = 0;
        int statements = 0;
    };

    // What the server holds for this connection, seen from a new transaction (a fresh
    // monitoring snapshot), apart from that transaction and the statements it runs.
    static Leftovers leftovers(Database& db)
    {
        Transaction monitor(db);
        monitor.start();
        Query q(monitor);
        Leftovers found;
        q.setSql("select count(*) from MON$TRANSACTIONS where MON$ATTACHMENT_ID = current_connection"
                 " and MON$TRANSACTION_ID <> current_transaction");
        q.execute();
        found.transactions = q.fieldAsInt(0);
        // A prepared statement that is not running belongs to no transaction.
        q.setSql("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = current_connection"
                 " and MON$TRANSACTION_ID is distinct from current_transaction");
        q.execute();
        found.statements = q.fieldAsInt(0);
        q.free();
        monitor.commit();
        return found;
    }

    // Statements a job's script holds: COMMIT and ROLLBACK in the middle, rows returned and
    // discarded, a failure at prepare and one while fetching, a DDL committed at once.
    static QByteArray script(int round)
    {
        const QByteArray n = QByteArray::number(round);
        return "insert into T values (" + n + ");\n"
               "commit;\n"
               "insert into T values (-1);\n"
               "rollback;\n"
               "select A from T;\n"
               "insert into NOWHERE values (1);\n"
               "insert into T values (" + n + ");\n"
               "commit work;\n"
               "select 1 / (A - A) from T;\n"
               "set term ^ ;\n"
               "execute block returns (X integer) as begin X = 1; suspend; end^\n"
               "set term ; ^\n"
               "create table TMP" + n + " (A integer);\n"
               "drop table TMP" + n + ";\n"
               "commit retain;\n"
               "insert into T values (" + n + ");\n"
               "commit;\n";
    }

    // Queries left in every state a query can be given back in.
    static void runQueries(Database& db, int round)
    {
        Transaction t(db);
        t.start();
        {
            Query q(t);
            q.setSql("select A from T where A >= :a order by A");
            q.setParamInt(0, round);
            q.execute();                        // cursor open
            q.execute();                        // closed, then opened again
            q.setSql("insert into T values (?)");   // the previous statement freed
            q.setParamInt(0, -round);
            q.execute();
            q.setSql("select A from T");
            q.execute();                        // left open: the destructor ends it
        }
        {
            Query failing(t);
            failing.setSql("select 1 / (A - A) from T");
            QVERIFY_THROWS_EXCEPTION(FbError, failing.execute());   // fails on the first fetch
            failing.setSql("select A from NOWHERE");
            QVERIFY_THROWS_EXCEPTION(FbError, failing.execute());   // fails at prepare
        }
        Query open(t);
        open.setSql("select A from T");
        open.execute();
        t.execute("delete from T where A < 0");
        t.execute("commit");                    // the handle is replaced under the open cursor
        QVERIFY(!t.active());
        t.start();
        t.execute("select A from T");           // rows discarded
        t.execute("rollback");
        QVERIFY(!t.active());
        t.start();                              // the destructor ends it
    }

private slots:
    void theMonitoringSeesWhatIsLeftOpen()
    {
        TestDatabase testDb(QStringLiteral("release"));
        Database db;
        openAsAdmin(db, testDb.connectionString());
        QCOMPARE(leftovers(db).transactions, 0);
        QCOMPARE(leftovers(db).statements, 0);

        Transaction t(db);
        t.start();
        Query q(t);
        q.setSql("select RDB$RELATION_ID from RDB$DATABASE");
        q.execute();
        const Leftovers open = leftovers(db);
        QCOMPARE(open.transactions, 1);
        QCOMPARE(open.statements, 1);
        q.free();
        t.commit();
        QCOMPARE(leftovers(db).transactions, 0);
        QCOMPARE(leftovers(db).statements, 0);
    }

    void scriptsAndQueriesLeaveNothingOnTheServer()
    {
        TestDatabase testDb(QStringLiteral("release"));
        testDb.isql("create table T (A integer); commit;");
        Database db;
        openAsAdmin(db, testDb.connectionString());

        int errors = 0;
        for (int round = 1; round <= rounds; ++round) {
            StatementRunner runner(db.defaultTransaction());
            // Alternately the runner's rollback and the transaction kept after a failure.
            runner.setOnExecuteError([&](ScriptError& e) {
                ++errors;
                e.stop = false;
                e.doRollBack = round % 2 == 0;
            });
            runner.execute(script(round));
            QVERIFY(!db.defaultTransaction().active());
            runQueries(db, round);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(errors, 2 * rounds);

        const Leftovers left = leftovers(db);
        QCOMPARE(left.transactions, 0);
        QCOMPARE(left.statements, 0);
        // Each round committed its three rows; every other row was rolled back or deleted.
        QCOMPARE(testDb.scalar("select count(*) from T"), QString::number(3 * rounds));
    }
};

QTEST_GUILESS_MAIN(TestHandleRelease)
#include "tst_handlerelease.moc"
