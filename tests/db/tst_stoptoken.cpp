#include "DbTestKit.h"
#include "DatabaseApplier.h"
#include "HeldRow.h"
#include "StopSignals.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <thread>

// A stop asked through the run's own token, as a front end hands it down, with no signal sent:
// the statement that waits on the server is cancelled, the script's work is rolled back and its
// file stays for another run. The statement may be one alone, or a block of INSERTs with
// parameters that runs while the runner reads on.
class TestStopToken : public QObject {
    Q_OBJECT
private slots:
    void stopCancelsTheWaitingStatementAndKeepsTheFile_data()
    {
        QTest::addColumn<QByteArray>("statements");
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<QString>("waiting");
        QTest::newRow("statement alone") << QByteArray("update CENTRE set CTR_GENERATOR = 11 where CTR_ID = 5;\r\n")
                                         << QByteArray("update CENTRE set CTR_GENERATOR = 22 where CTR_ID = 5")
                                         << QStringLiteral("CTR_GENERATOR = 11");
        // The last row's key is another session's uncommitted row: the block waits for it.
        QByteArray inserts;
        for (int id = 100; id < 120; ++id)
            inserts += "insert into CENTRE values (" + QByteArray::number(id) + ", 0);\r\n";
        inserts += "insert into CENTRE values (7, 0);\r\n";
        QTest::newRow("block with parameters") << inserts << QByteArray("insert into CENTRE values (7, 1)")
                                               << QStringLiteral("EXECUTE BLOCK (");
    }

    void stopCancelsTheWaitingStatementAndKeepsTheFile()
    {
        QFETCH(QByteArray, statements);
        QFETCH(QByteArray, held);
        QFETCH(QString, waiting);
        TestDatabase testDb(QStringLiteral("token"));
        testDb.isql("insert into CENTRE values (5, 0); commit;");
        DbTestKit kit(testDb.path());
        kit.state.WaitOnLocks = true;
        const std::string real = DbTestKit::realPassword();
        DatabaseApplier applier(kit.state, kit.log, kit.ui,
                                AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
        applier.connector().setProgramDir(kit.programDir());
        const QString script = kit.dir.filePath(QStringLiteral("a.sql"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("insert into CENTRE values (6, 0);\r\n" + statements);
        file.close();

        HeldRow holder(testDb, held);
        QTRY_VERIFY(holder.holding());
        std::atomic<bool> asked{false}, returned{false}, forced{false};
        std::thread stopper([&] {
            QDeadlineTimer deadline(60000);
            while (!deadline.hasExpired() && !HeldRow::statementRunning(testDb, waiting))
                QThread::msleep(100);
            asked = true;
            kit.state.stop().request();
            // A stop that cancels nothing would leave the test waiting on the held row: the other
            // session goes instead, and the test fails rather than hangs.
            deadline.setRemainingTime(30000);
            while (!returned && !deadline.hasExpired())
                QThread::msleep(100);
            if (!returned) {
                forced = true;
                testDb.isql("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection "
                            "and MON$REMOTE_PROCESS containing 'isql';");
            }
        });
        applier.applyScript(script);
        returned = true;
        stopper.join();
        QVERIFY2(!forced, "the stop did not cancel the waiting statement");
        applier.closeDatabase();
        holder.release();

        QVERIFY(asked);
        QVERIFY(kit.state.stop().requested());
        QCOMPARE(testDb.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID = 6 or CTR_ID >= 100")),
                 QStringLiteral("0"));
        QVERIFY(QFile::exists(script));
        QVERIFY2(kit.ui.logView.contains(QStringLiteral("Script non appliqué, fichier conservé : a.sql")),
                 qPrintable(kit.ui.logView.join(QLatin1Char('\n'))));
        // The process's own token was never asked: nothing else in the process stops.
        QVERIFY(!StopSignals::requested());
    }
};

QTEST_GUILESS_MAIN(TestStopToken)
#include "tst_stoptoken.moc"
