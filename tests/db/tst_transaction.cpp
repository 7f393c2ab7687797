#include "DbTestKit.h"
#include "DatabaseConnector.h"
#include "FbError.h"
#include "Query.h"
#include "Transaction.h"

#include <atomic>
#include <optional>
#include <thread>

// The runner's transaction on the private server: its parameter sets in a real lock
// conflict, statements run as text, and what closing the database does to open work.
class TestTransaction : public QObject {
    Q_OBJECT

    // Runs a one-integer query in its own short transaction (a fresh monitoring snapshot each time).
    static int readInt(Database& db, const QByteArray& sql, std::optional<int32_t> param = {})
    {
        Transaction t(db);
        t.start();
        Query q(t);
        q.setSql(sql);
        if (param)
            q.setParamInt(0, *param);
        q.execute();
        const int value = q.fieldAsInt(0);
        q.free();
        t.commit();
        return value;
    }

    // The runner's connection to the test database, its TransR40 set up by the connector.
    struct Runner {
        DbTestKit kit;
        Database db;
        std::unique_ptr<DatabaseConnector> connector;

        Runner(const TestDatabase& testDb, bool waitOnLocks)
            : kit(testDb.path())
        {
            kit.state.WaitOnLocks = waitOnLocks;
            const std::string real = DbTestKit::realPassword();
            connector = std::make_unique<DatabaseConnector>(
                kit.state, kit.log, kit.ui, db, AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
            connector->setProgramDir(kit.programDir());
        }
    };

private slots:
    void nowaitFailsAtOnceOnALockedRow()
    {
        TestDatabase testDb(QStringLiteral("nowait"));
        testDb.isql("insert into CENTRE values (1, 0); commit;");
        Database other;
        openAsAdmin(other, testDb.connectionString());
        Transaction holder(other);
        holder.start();
        holder.execute("update CENTRE set CTR_GENERATOR = 1 where CTR_ID = 1");

        Runner runner(testDb, false);
        QVERIFY(runner.connector->ConnectDatabase());
        Transaction& trans = runner.db.defaultTransaction();
        trans.start();
        QCOMPARE(trans.params(), QStringList({"write", "nowait", "rec_version", "read_committed"}));
        try {
            trans.execute("update CENTRE set CTR_GENERATOR = 2 where CTR_ID = 1");
            QFAIL("the update of a locked row went through");
        } catch (const FbError& e) {
            QVERIFY(e.isDatabaseError());
            QVERIFY2(e.hasErrorCode(isc_update_conflict), e.what());
            QCOMPARE(e.sqlcode(), -913);
        }
        trans.rollback();
        holder.commit();
    }

    void waitBlocksUntilTheOtherTransactionEnds()
    {
        TestDatabase testDb(QStringLiteral("wait"));
        testDb.isql("insert into CENTRE values (1, 0); commit;");
        Database other;
        openAsAdmin(other, testDb.connectionString());
        Transaction holder(other);
        holder.start();
        holder.execute("update CENTRE set CTR_GENERATOR = 1 where CTR_ID = 1");

        Runner runner(testDb, true);
        QVERIFY(runner.connector->ConnectDatabase());
        const int runnerAttachment = readInt(runner.db, "select current_connection from rdb$database");
        Transaction& trans = runner.db.defaultTransaction();
        trans.start();
        QCOMPARE(trans.params(), QStringList({"write", "wait", "rec_version", "read_committed"}));

        std::atomic<bool> finished = false;
        std::optional<FbError> failure;
        std::thread waiting([&] {
            try {
                trans.execute("update CENTRE set CTR_GENERATOR = 2 where CTR_ID = 1");
            } catch (const FbError& e) {
                failure = e;
            }
            finished = true;
        });

        // The server shows the runner's update as a running statement: it waits on the lock.
        Database monitor;
        openAsAdmin(monitor, testDb.connectionString());
        const QByteArray running = "select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = ? and MON$STATE = 1";
        QTRY_VERIFY_WITH_TIMEOUT(readInt(monitor, running, runnerAttachment) == 1, 30000);
        QVERIFY(!finished);

        holder.rollback();
        waiting.join();
        QVERIFY2(!failure, failure ? failure->what() : "");
        trans.commit();
        QCOMPARE(testDb.scalar("select CTR_GENERATOR from CENTRE"), QStringLiteral("2"));
    }

    void statementsRunAsText()
    {
        TestDatabase testDb(QStringLiteral("exec"));
        Database db;
        openAsAdmin(db, testDb.connectionString());
        Transaction& t = db.defaultTransaction();
        t.start();
        t.execute("create table T1 (A integer, B varchar(20))");
        t.commit();
        t.start();
        // Bytes go as they are, in the connection's ISO8859_1.
        t.execute("insert into T1 values (1, 'caf\xe9')");
        t.execute("insert into T1 values (2, 'x')");
        t.execute("select A from T1");                                   // rows discarded
        t.execute("execute block as begin update T1 set A = A + 10; end");
        try {
            t.execute("insert into NOWHERE values (1)");
            QFAIL("an unknown table was accepted");
        } catch (const FbError& e) {
            QVERIFY(e.isDatabaseError());
            QCOMPARE(e.sqlcode(), -204);
        }
        QVERIFY(t.active());
        t.execute("commit");
        QVERIFY(!t.active());
        QCOMPARE(testDb.column("select A || B from T1 order by A"), QStringList({QString::fromLatin1("11caf\xe9"), "12x"}));

        try {
            t.execute("insert into T1 values (3, 'y')");
            QFAIL("a statement ran without a transaction");
        } catch (const FbError& e) {
            QVERIFY(!e.isDatabaseError());
        }
    }

    void closingCommitsOpenWork()
    {
        TestDatabase testDb(QStringLiteral("close"));
        {
            Database db;
            openAsAdmin(db, testDb.connectionString());
            Transaction& t = db.defaultTransaction();
            t.start();
            t.execute("insert into CENTRE values (5, 0)");
            db.close();
            QVERIFY(!t.active());
            QVERIFY(!db.connected());
            db.close();   // not connected: nothing
        }
        QCOMPARE(testDb.scalar("select count(*) from CENTRE"), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
