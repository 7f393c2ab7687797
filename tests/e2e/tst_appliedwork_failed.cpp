#include "AppliedWorkKit.h"
#include "ExitStatus.h"
#include "RunReportFile.h"

using namespace AppliedWorkKit;

// The failed statements of an applied script, as later runs of the kit see them (kept apart from
// tst_appliedwork so that each program stays well within the test runner's time limit).
class TestAppliedWorkFailed : public QObject {
    Q_OBJECT

private slots:
    // A script applied with failed statements stays so for later runs: the kit delivered again
    // says it was applied with them, and the report names them, until they are marked handled
    // in SQLRUNNER_FAILED (after the work was applied by hand).
    void failedStatementsStayVisibleUntilHandled()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        const QByteArray script = QByteArray(kInsert) + "insert into NO_SUCH_TABLE values (1);\r\n" + kInsert;
        prepareKit(kit, db, "", {{"a.sql", script}});
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 1);
        QCOMPARE(rows(db), QStringList({"2"}));

        const QString line = QStringLiteral("Appliqué avec 1 instruction en échec (première : a.sql ligne 2), non traitée : "
                                            "leur travail manque à la base ; une fois appliqué à la main, marquer traité "
                                            "dans SQLRUNNER_FAILED (voir docs/applied-work.md)");
        for (int run = 1; run <= 2; ++run) {
            kit.write(QStringLiteral("a.sql"), script);   // the kit delivered again
            removeLogs(kit);
            for (const QString& report : RunReportFile::files(kit.dir()))
                QFile::remove(kit.path(report));
            QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
            const QStringList log = kit.untimedLogLines();
            const qsizetype applied = log.indexOf(QStringLiteral("Script déjà appliqué : a.sql"));
            QVERIFY2(applied >= 0, qPrintable(log.join('\n')));
            const QJsonObject a = RunReportFile::script(RunReportFile::only(kit.dir()), QStringLiteral("a.sql"));
            QCOMPARE(a.value("outcome").toString(), QStringLiteral("already applied"));
            // The status says it too, before any run.
            kit.write(QStringLiteral("a.sql"), script);
            QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("--status"), QStringLiteral("job.ini")}, {}, kRunMs), 0);
            const QString status = QString::fromUtf8(kit.lastOutput());
            const QString statusLine = QStringLiteral(", avec 1 instruction(s) en échec non traitée(s) (première : a.sql ligne 2)");
            QVERIFY2(status.contains(statusLine) == (run == 1), qPrintable(status));
            if (run == 1) {
                QCOMPARE(log.value(applied + 1), line);
                QCOMPARE(a.value("earlier_failed_statements").toInt(), 1);
                QCOMPARE(a.value("earlier_failures").toString(), QStringLiteral("applied with 1 failed statement (first: a.sql line 2)"));
                // Applied by hand, then marked handled, as docs/applied-work.md says.
                db.isql("update SQLRUNNER_FAILED set HANDLED_AT = current_timestamp where SCRIPT_NAME = 'a.sql' "
                        "and HANDLED_AT is null; commit;");
            } else {
                QVERIFY2(log.filter(QStringLiteral("Appliqué avec")).isEmpty(), qPrintable(log.join('\n')));
                QCOMPARE(a.value("earlier_failed_statements").toInt(), 0);
                QVERIFY(a.value("earlier_failures").isNull());
            }
        }
        QCOMPARE(rows(db), QStringList({"2"}));
    }
};

QTEST_GUILESS_MAIN(TestAppliedWorkFailed)
#include "tst_appliedwork_failed.moc"
