/*
 * Calls ActivateCentreContext on a real test database and checks what it leaves in the run state,
 * in the log and in the table CTX_CALLS. The tests open their own administrator connection and
 * hand its default transaction to the context. They start that transaction before the call and end
 * it afterwards, then read the table through the test database.
 */
#include "CentreContext.h"
#include "DbTestKit.h"
#include "FbError.h"
#include "Transaction.h"

// Activating the run's centre in a test database: the lookup when the job gave none, the
// procedure call, the debug line, and a retry after a failed call.
class TestCentreContext : public QObject {
    Q_OBJECT

    static QStringList contextLines(const DbTestKit& kit)
    {
        QStringList out;
        // Dropping the first 8 characters removes the changing prefix of a log line, so the rest
        // can be compared exactly.
        for (const QString& line : kit.logLines())
            if (line.contains(QStringLiteral("-Ctx enabled #")))
                out << line.mid(8);
        return out;
    }

private slots:
    void activatesTheCentre_data()
    {
        QTest::addColumn<int>("centre");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<int>("expected");
        // The setup would lead a lookup to centre 7, so getting 1000 shows that a given centre is
        // used as it is.
        QTest::newRow("given centre, no lookup") << 1000 << "insert into CENTRE values (7, 700000000); set generator IDGENERIQUE to 700000123;" << true << 1000;
        // Only 0 asks for a lookup; a negative centre counts as given.
        QTest::newRow("negative centre") << -5 << "" << false << -5;
        QTest::newRow("lookup finds no centre: 1000") << 0 << "insert into CENTRE values (7, 700000000);" << true << 1000;
        // 700000123 lies between the values of centres 7 and 8, and the lookup must give 7.
        QTest::newRow("lookup finds 7") << 0 << "insert into CENTRE values (7, 700000000); insert into CENTRE values (8, 800000000); set generator IDGENERIQUE to 700000123;" << true << 7;
    }
    void activatesTheCentre()
    {
        QFETCH(int, centre);
        QFETCH(QString, setup);
        QFETCH(bool, debug);
        QFETCH(int, expected);
        TestDatabase testDb(QStringLiteral("ctx"));
        testDb.isql(setup.toUtf8() + "commit;");
        DbTestKit kit(testDb.path());
        kit.state.CentreId = centre;
        kit.state.DebugMode = debug;
        Database db;
        openAsAdmin(db, testDb.connectionString());
        Transaction& trans = db.defaultTransaction();
        trans.start();
        CentreContext context(kit.state, kit.log, trans);

        context.ActivateCentreContext();
        QCOMPARE(kit.state.CentreId, expected);
        QVERIFY(kit.state.ContextActivated);
        QCOMPARE(contextLines(kit), debug ? QStringList{QStringLiteral("-Ctx enabled #%1").arg(expected)} : QStringList());
        QVERIFY(kit.ui.logView.isEmpty());
        // The call has to be found in CTX_CALLS even after this rollback, and exactly once.
        trans.rollback();
        db.close();
        QCOMPARE(testDb.column("select CENTRE from CTX_CALLS"), QStringList{QString::number(expected)});
    }

    void failedCallIsRetriedWithoutASecondLookup()
    {
        TestDatabase testDb(QStringLiteral("ctxretry"));
        // REMAINING = 1 makes the first procedure call fail and lets the second one through.
        testDb.isql("insert into CENTRE values (7, 700000000); set generator IDGENERIQUE to 700000001;"
                    "update CTX_FAIL set REMAINING = 1; commit;");
        DbTestKit kit(testDb.path());
        kit.state.CentreId = 0;
        kit.state.DebugMode = true;
        Database db;
        openAsAdmin(db, testDb.connectionString());
        Transaction& trans = db.defaultTransaction();
        CentreContext context(kit.state, kit.log, trans);

        trans.start();
        QVERIFY_THROWS_EXCEPTION(FbError, context.ActivateCentreContext());
        // The centre found by the lookup is kept although the call failed. As it is no longer 0,
        // the retry skips the lookup.
        QCOMPARE(kit.state.CentreId, 7);
        QVERIFY(!kit.state.ContextActivated);
        QVERIFY(contextLines(kit).isEmpty());
        // The failed transaction is ended here and a new one started for the retry; the context
        // object stays the same.
        trans.rollback();

        // A second lookup would now find no centre and give 1000.
        testDb.isql("delete from CENTRE; commit;");
        trans.start();
        context.ActivateCentreContext();
        QCOMPARE(kit.state.CentreId, 7);
        QVERIFY(kit.state.ContextActivated);
        QCOMPARE(contextLines(kit), QStringList{"-Ctx enabled #7"});
        trans.commit();
        db.close();
        // Two rows are expected because the failed call is recorded too, and both carry the centre
        // found the first time.
        QCOMPARE(testDb.column("select CENTRE from CTX_CALLS order by N"), QStringList({"7", "7"}));
    }
};

QTEST_GUILESS_MAIN(TestCentreContext)
#include "tst_centrecontext.moc"
