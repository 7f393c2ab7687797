#include "RunLock.h"
#include "RunReportFile.h"
#include "TestKit.h"
#include "TestServer.h"

#include <QLockFile>
#include <QTest>

// sqlrunner's exit status for those who start it from their own scripts, compared with the
// numbers the README documents (not with the program's own names for them): a renumbered status
// is a broken contract. The stop (3) is pinned with the stop tests. The run report beside the log
// carries the same status and tells each script's outcome.
class TestRunnerExitStatus : public QObject {
    Q_OBJECT

private slots:
    void statusIsTheDocumentedNumber_data()
    {
        QTest::addColumn<QByteArray>("scripts");   // the job's "scripts" lines; empty: no job
        QTest::addColumn<bool>("kitBusy");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("outcomes");   // the report's "name:outcome" of each script
        QTest::addColumn<QStringList>("failures");   // the report's failures of the last script
        QTest::newRow("every script applied") << QByteArray("1=a.sql") << false << 0 << QStringList{"a.sql:applied"}
                                              << QStringList{};
        QTest::newRow("a failing statement") << QByteArray("1=a.sql\r\n2=fails.sql") << false << 1
                                             << QStringList{"a.sql:applied", "fails.sql:failed"}
                                             << QStringList{"fails.sql:2:-803"};
        QTest::newRow("a missing script") << QByteArray("1=a.sql\r\n2=absent.sql") << false << 1
                                          << QStringList{"a.sql:applied", "absent.sql:failed"} << QStringList{};
        QTest::newRow("a commit refused") << QByteArray("1=refused.sql") << false << 2
                                          << QStringList{"refused.sql:failed"} << QStringList{};
        QTest::newRow("silent, a failing statement") << QByteArray("1=fails.sql") << false << 1
                                                     << QStringList{"fails.sql:failed"} << QStringList{"fails.sql:2:-803"};
        QTest::newRow("no script") << QByteArray("") << false << 1 << QStringList{} << QStringList{};
        QTest::newRow("another run under way") << QByteArray("1=a.sql") << true << 4 << QStringList{}
                                               << QStringList{};
        QTest::newRow("no argument") << QByteArray() << false << 5 << QStringList{} << QStringList{};
    }

    void statusIsTheDocumentedNumber()
    {
        QFETCH(QByteArray, scripts);
        QFETCH(bool, kitBusy);
        QFETCH(int, status);
        QFETCH(QStringList, outcomes);
        QFETCH(QStringList, failures);
        TestDatabase db;
        TestKit::refuseCommitsWithCentre66(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);\r\n");
        kit.write(QStringLiteral("fails.sql"), "insert into CENTRE values (2, 0);\r\ninsert into CENTRE values (2, 0);\r\n");
        kit.write(QStringLiteral("refused.sql"), "insert into CENTRE values (66, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db.path(), "", scripts));
        // A live process (this test) holds the kit's lock.
        QLockFile otherRun(kit.path(RunLock::fileName()));
        if (kitBusy)
            QVERIFY(otherRun.tryLock(0));
        const bool noArgument = QByteArray(QTest::currentDataTag()) == "no argument";
        if (QByteArray(QTest::currentDataTag()).startsWith("silent"))   // the report is written all the same
            kit.write(QStringLiteral("job.ini"), TestKit::jobText(db.path(), "param2=1", scripts));
        const QStringList arguments = noArgument ? QStringList() : QStringList{QStringLiteral("job.ini")};
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), arguments, {}, 90000), status);

        const QJsonObject report = RunReportFile::only(kit.dir());
        QVERIFY2(!report.isEmpty(), qPrintable(RunReportFile::files(kit.dir()).join(u' ')));
        QCOMPARE(report[QStringLiteral("status")].toInt(), status);
        QCOMPARE(RunReportFile::outcomes(report), outcomes);
        if (!outcomes.isEmpty()) {
            const QString last = outcomes.last().section(u':', 0, 0);
            QCOMPARE(RunReportFile::failures(RunReportFile::script(report, last)), failures);
        }
        // Beside the log, with its time stamp; where the run wrote a log, the report names it.
        const QString reportName = RunReportFile::files(kit.dir()).first();
        QCOMPARE(report[QStringLiteral("log")].toString(), reportName.chopped(5) + QStringLiteral(".txt"));
        if (!kit.logFiles().isEmpty())
            QCOMPARE(kit.logFiles(), QStringList{report[QStringLiteral("log")].toString()});
    }
};

QTEST_GUILESS_MAIN(TestRunnerExitStatus)
#include "tst_runner_exitstatus.moc"
