/*
 * Tests the database harness through its own helpers: each test creates databases, changes them
 * through isql and reads the result back with scalar.
 */
#include "TestServer.h"

#include <QTest>

// The harness itself: a fresh database holds the product's objects and records context calls.
class TestTestServer : public QObject {
    Q_OBJECT
private slots:
    void freshDatabaseHasProductSchema()
    {
        TestDatabase db;
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("0"));
        // The rollback ends the caller's transaction, so the row read below shows that the call
        // record outlives it.
        db.isql("execute procedure CONTEXT_ACTIVATION(0, 7, ''); rollback;");
        QCOMPARE(db.scalar("select CENTRE from CTX_CALLS"), QStringLiteral("7"));
    }
    void databasesAreSeparate()
    {
        TestDatabase a, b;
        a.isql("insert into CENTRE values (1, 0); commit;");
        QCOMPARE(b.scalar("select count(*) from CENTRE"), QStringLiteral("0"));
        QCOMPARE(a.scalar("select count(*) from CENTRE"), QStringLiteral("1"));
    }
};

QTEST_GUILESS_MAIN(TestTestServer)
#include "tst_testserver.moc"
