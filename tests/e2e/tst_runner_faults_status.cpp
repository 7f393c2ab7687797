/*
 * Every case makes its own TestDatabase and TestKit, writes scripts and a job.ini into the kit,
 * and runs sqlrunner once. What the run left is then compared with the expectation: the exit
 * status, the rows of CENTRE or the log lines. The _data functions supply the cases of the test
 * they are named after, and QFETCH finds their columns by name and type, so both sides must change
 * together. prepareRunner comes before the run, and the log is read after it.
 */
#include "TestKit.h"
#include "TestServer.h"

#include "ExitStatus.h"

#include <QStringList>
#include <QTest>

// sqlrunner's exit status against the private server: what it says of a run that applied
// everything, met a failing statement or missed a script; and a script that begins with a
// byte-order mark, which must run as if it had none.
class TestRunnerFaultsStatus : public QObject {
    Q_OBJECT

    static constexpr int kRunMs = 90000;

private slots:
    void exitStatusTellsWhatWasApplied_data()
    {
        QTest::addColumn<QByteArray>("scripts");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("all applied") << QByteArray("1=a.sql\r\n2=b.sql") << int(ExitStatus::Applied)
                                     << QStringList({"1", "2"});
        // a.sql has already inserted key 1, so the first insert of fails.sql is refused while its
        // second still goes in: rows 1 and 3.
        QTest::newRow("a failing statement") << QByteArray("1=a.sql\r\n2=fails.sql") << int(ExitStatus::NotAllApplied)
                                             << QStringList({"1", "3"});
        // absent.sql is never written to the kit. The row from a.sql must survive the missing
        // script.
        QTest::newRow("a missing script") << QByteArray("1=a.sql\r\n2=absent.sql") << int(ExitStatus::NotAllApplied)
                                          << QStringList({"1"});
    }

    void exitStatusTellsWhatWasApplied()
    {
        QFETCH(QByteArray, scripts);
        QFETCH(int, status);
        QFETCH(QStringList, rows);
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);\r\n");
        // Written in every case but run only when the job lists it; a row 2 in the other cases
        // would show a script run unasked.
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (2, 0);\r\n");
        kit.write(QStringLiteral("fails.sql"), "insert into CENTRE values (1, 0);\r\ninsert into CENTRE values (3, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", scripts));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), status);
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), rows);
    }

    // A script committed with statements that failed does not end on the plain success line:
    // the log says how many failed and where the first one starts, in every mode that logs;
    // debug mode keeps its line per failure.
    void failedStatementsAreNamedInTheLog_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("executeErrors");
        const QByteArray three = "insert into CENTRE values (1, 0);\r\ninsert into NO_SUCH_TABLE values (1);\r\n"
                                 "insert into CENTRE values (2, 0);\r\n\r\ninsert into NO_SUCH_TABLE values (2);\r\n"
                                 "insert into NO_SUCH_TABLE values (3);\r\n";
        QTest::newRow("three") << QByteArray() << three
                               << QStringLiteral(" - Opérations appliquées, 3 instructions en échec annulées (première : ligne 2)") << 0;
        QTest::newRow("three, debug") << QByteArray("param1=1") << three
                                      << QStringLiteral(" - Opérations appliquées, 3 instructions en échec annulées (première : ligne 2)")
                                      << 3;
        QTest::newRow("one, one by one")
            << QByteArray("bulk=0") << QByteArray("insert into CENTRE values (1, 0);\r\n\r\ninsert into NO_SUCH_TABLE values (1);\r\n")
            << QStringLiteral(" - Opérations appliquées, 1 instruction en échec annulée (ligne 3)") << 0;
        QTest::newRow("none") << QByteArray() << QByteArray("insert into CENTRE values (1, 0);\r\n")
                              << QStringLiteral(" - Opérations appliquées.") << 0;
    }
    void failedStatementsAreNamedInTheLog()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, script);
        QFETCH(QString, line);
        QFETCH(int, executeErrors);
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), script);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, settings, "1=a.sql"));
        kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs);
        const QStringList log = kit.untimedLogLines();
        // Matches a whole line, so the plain success line cannot pass for one that counts
        // failures.
        QVERIFY2(log.contains(line), qPrintable(log.join(u'\n')));
        // filter matches substrings: this rules out a plain success line logged beside the
        // detailed one.
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 1);
        QCOMPARE(log.filter(QStringLiteral("-ExecuteError #")).size(), executeErrors);
    }

    void byteOrderMarkIsSkipped()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        // The \xBF escape ends at "insert" only because "i" is no hex digit; a script starting
        // with "commit" would need the literal split there.
        kit.write(QStringLiteral("a.sql"), "\xEF\xBB\xBFinsert into CENTRE values (1, 0);\r\ninsert into CENTRE values (2, 0);\r\n");
        // Debug mode makes a failed statement leave an -ExecuteError line; without it the last
        // check would prove nothing.
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "param1=1", "1=a.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), int(ExitStatus::Applied));
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"1", "2"}));
        QVERIFY(kit.untimedLogLines().filter(QStringLiteral("-ExecuteError")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRunnerFaultsStatus)
#include "tst_runner_faults_status.moc"
