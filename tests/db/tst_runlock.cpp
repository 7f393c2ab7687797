#include "AppliedWork.h"
#include "DbTestKit.h"
#include "TextStatement.h"
#include "Transaction.h"

// The database's run lock and its own runner: a lock held by an earlier attachment of this very
// process (a connection lost and made again while the server keeps the old one) is taken back at
// once, that attachment ended; a lock held by another process is not.
class TestRunLock : public QObject {
    Q_OBJECT

    static QByteArray currentConnection(Database& db)
    {
        Transaction t(db);
        t.start();
        const auto row = TextStatement::run(t, "select current_connection from rdb$database");
        t.commit();
        return row ? row->value(0) : QByteArray();
    }

private slots:
    void lockHeldByAnEarlierAttachment_data()
    {
        QTest::addColumn<bool>("thisProcess");
        QTest::newRow("an earlier attachment of this process") << true;
        QTest::newRow("another process") << false;
    }

    void lockHeldByAnEarlierAttachment()
    {
        QFETCH(bool, thisProcess);
        TestDatabase testDb(QStringLiteral("lock"));
        Database first;
        openAsAdmin(first, testDb.connectionString());
        AppliedWork(first).ensureTables();
        DatabaseRunLock firstLock(first);
        QString holder;
        QVERIFY(firstLock.tryAcquire(holder));
        const QByteArray firstId = currentConnection(first);
        QCOMPARE(testDb.scalar(QStringLiteral("select ATTACHMENT_ID from SQLRUNNER_RUN_LOCK where ID = 2")),
                 QString::fromLatin1(firstId));
        if (!thisProcess)
            testDb.isql("update SQLRUNNER_RUN_LOCK set PROCESS_ID = PROCESS_ID + 1 where ID = 2; commit;");

        // The connection made again, the first one still alive on the server.
        Database second;
        openAsAdmin(second, testDb.connectionString());
        DatabaseRunLock secondLock(second);
        const bool taken = secondLock.tryAcquire(holder);
        QCOMPARE(taken, thisProcess);
        const QString alive = QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ")
            + QString::fromLatin1(firstId);
        if (thisProcess) {
            QCOMPARE(QByteArray::number(secondLock.endedAttachment()), firstId);
            QCOMPARE(testDb.scalar(alive), QStringLiteral("0"));
            QCOMPARE(testDb.scalar(QStringLiteral("select ATTACHMENT_ID from SQLRUNNER_RUN_LOCK where ID = 2")),
                     QString::fromLatin1(currentConnection(second)));
            QVERIFY(secondLock.held());
        } else {
            QCOMPARE(secondLock.endedAttachment(), int64_t(0));
            QVERIFY(holder.startsWith(QStringLiteral("machine ")));
            QCOMPARE(testDb.scalar(alive), QStringLiteral("1"));
            QVERIFY(firstLock.held());
        }
    }
};

QTEST_GUILESS_MAIN(TestRunLock)
#include "tst_runlock.moc"
