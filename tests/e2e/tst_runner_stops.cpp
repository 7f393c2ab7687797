#include "AppliedWorkKit.h"
#include "RunReportFile.h"

#include <QDir>
#include <QDirIterator>

using namespace AppliedWorkKit;

// sqlrunner stopped, or unable to delete what it applied, then run again: every script is applied
// exactly once. Each statement of the scripts draws a value of the generator G, which no rollback
// gives back, so the rows of T and the generator tell what reached the server, and how often.
// Exit statuses are compared with the numbers the README documents.
class TestRunnerStops : public QObject {
    Q_OBJECT

private slots:
    void stopWhileAStatementWaitsThenRunAgain_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("resumed");        // the operator line of the second run
        QTest::addColumn<QStringList>("firstRows");  // T after the stopped run
        QTest::addColumn<QStringList>("finalRows");  // T after the second run (b.sql's row last)

        // The insert after the COMMIT drew 3 before the stop undid it; run again it draws 4.
        QTest::newRow("work between the COMMIT and the stop")
            << QByteArray(QByteArray(kInsert) + kInsert + "commit;\r\n" + kInsert + kWaitingUpdate + kInsert)
            << QStringLiteral("Reprise de a.sql après l'instruction 3") << QStringList({"1", "2"})
            << QStringList({"1", "2", "4", "5", "6"});
        QTest::newRow("stop just after the COMMIT")
            << QByteArray(QByteArray(kInsert) + kInsert + "commit;\r\n" + kWaitingUpdate + kInsert)
            << QStringLiteral("Reprise de a.sql après l'instruction 3") << QStringList({"1", "2"})
            << QStringList({"1", "2", "3", "4"});
    }

    void stopWhileAStatementWaitsThenRunAgain()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, resumed);
        QFETCH(QStringList, firstRows);
        QFETCH(QStringList, finalRows);

        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", script}, {"b.sql", kInsert}});
        {
            RowLockHolder held(db);
            QProcess runner;
            QVERIFY(startedOnTheHeldRow(kit, db, held, runner));
            ::kill(pid_t(runner.processId()), SIGTERM);
            QCOMPARE(waitForEnd(runner, 20000), 3);
        }

        // The stop undid the work after the COMMIT; what the COMMIT made stays, once.
        QStringList log = kit.untimedLogLines();
        const qsizetype executing = log.indexOf(QStringLiteral("-Executing..."));
        QCOMPARE(log.mid(executing, 9),
                 QStringList({QStringLiteral("-Executing..."),
                              QStringLiteral("-Arrêt demandé (SIGTERM) pendant a.sql : son travail depuis la dernière "
                                             "validation est annulé."),
                              QStringLiteral("Erreur #1001"), QStringLiteral("-Erreur"),
                              QStringLiteral("Annulation en cours..."), QStringLiteral("Erreur."),
                              RunLogText::kept(QStringLiteral("a.sql")), RunLogText::separator,
                              QStringLiteral("-Arrêt demandé (SIGTERM) : exécution interrompue, transaction annulée.")}));
        QCOMPARE(db.column(QStringLiteral("select ID from T order by ID")), firstRows);
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
        QVERIFY(kit.exists(QStringLiteral("b.sql")));
        // The report says the same: stopped, a.sql not applied (its COMMIT kept), b.sql not run.
        QJsonObject report = RunReportFile::only(kit.dir());
        QCOMPARE(report[QStringLiteral("status")].toInt(), 3);
        QCOMPARE(report[QStringLiteral("stopped_by")].toString(), QStringLiteral("SIGTERM"));
        QCOMPARE(RunReportFile::outcomes(report), QStringList({"a.sql:failed", "b.sql:not run"}));
        QVERIFY(RunReportFile::script(report, QStringLiteral("a.sql"))[QStringLiteral("committed")].toBool());

        // Run again, nothing held: a.sql goes on after its COMMIT, b.sql runs once.
        for (const QString& name : kit.logFiles() + RunReportFile::files(kit.dir()))
            QFile::remove(kit.path(name));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        report = RunReportFile::only(kit.dir());
        QCOMPARE(report[QStringLiteral("status")].toInt(), 0);
        QCOMPARE(RunReportFile::outcomes(report), QStringList({"a.sql:resumed", "b.sql:applied"}));
        QCOMPARE(RunReportFile::script(report, QStringLiteral("a.sql"))[QStringLiteral("resumed_after")].toString(),
                 QStringLiteral("3"));
        log = kit.untimedLogLines();
        QVERIFY2(log.contains(resumed), qPrintable(log.join('\n')));
        QCOMPARE(log.filter(QStringLiteral(" - Opérations appliquées.")).size(), 2);
        QCOMPARE(db.column(QStringLiteral("select ID from T order by ID")), finalRows);
        // Only the statements after the COMMIT and b.sql's drew values in the second run.
        QCOMPARE(db.scalar(QStringLiteral("select gen_id(G, 0) from rdb$database")), finalRows.last());
        QCOMPARE(db.scalar(QStringLiteral("select CTR_GENERATOR from CENTRE where CTR_ID = 1")), QStringLiteral("20"));
        QVERIFY(!kit.exists(QStringLiteral("a.sql")));
        QVERIFY(!kit.exists(QStringLiteral("b.sql")));
    }

    void stopAfterTheLastCommitIsAFinishedScript()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"a.sql", kInsert}});
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        // The script is committed and closed; the closing message ("Opération terminée.", 6 s) is
        // up or about to be: a stop now ends the run there.
        QTRY_VERIFY_WITH_TIMEOUT(kit.untimedLogLines().endsWith(RunLogText::separator), 60000);
        ::kill(pid_t(runner.processId()), SIGTERM);
        QCOMPARE(waitForEnd(runner, 20000), 3);

        const QStringList log = kit.untimedLogLines();
        QCOMPARE(log.mid(log.size() - 3),
                 QStringList({QStringLiteral(" - Opérations appliquées."), RunLogText::separator,
                              QStringLiteral("-Arrêt demandé (SIGTERM) : exécution interrompue.")}));
        QVERIFY(log.filter(QStringLiteral("Erreur")).isEmpty());
        QCOMPARE(db.column(QStringLiteral("select ID from T")), QStringList({"1"}));
        QVERIFY(!kit.exists(QStringLiteral("a.sql")));
    }

    void appliedScriptWhoseFileCannotBeDeletedIsNotAppliedAgain()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db.path(), "", "1=a.sql"));
        // The script lies in the current folder, which the runner's user may read but not change.
        QTemporaryDir current;
        QFile script(current.filePath(QStringLiteral("a.sql")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(kInsert);
        script.close();
        QVERIFY(QFile::setPermissions(current.path(), QFile::permissions(current.path()) | QFileDevice::ExeOther
                                                          | QFileDevice::ReadOther));
        QVERIFY(QFile::setPermissions(script.fileName(), script.permissions() | QFileDevice::ReadOther));
        QVERIFY(TestKit::giveToNobody(kit.dir()));
        QVERIFY(TestKit::giveToNobody(kit.programFilesDir()));
        kit.launcher = TestKit::asNobody();

        for (int round = 1; round <= 2; ++round) {
            for (const QString& name : kit.logFiles() + RunReportFile::files(kit.dir()))
                QFile::remove(kit.path(name));
            QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {kit.path(QStringLiteral("job.ini"))}, current.path(), kRunMs), 0);
            const QStringList log = kit.untimedLogLines();
            QVERIFY2(log.contains(QStringLiteral("Script appliqué, fichier toujours présent : a.sql")),
                     qPrintable(log.join('\n')));
            QCOMPARE(log.contains(QStringLiteral("Script déjà appliqué : a.sql")), round == 2);
            QCOMPARE(RunReportFile::outcomes(RunReportFile::only(kit.dir())),
                     QStringList({round == 1 ? QStringLiteral("a.sql:applied") : QStringLiteral("a.sql:already applied")}));
            QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), round == 1 ? 1 : 0);
            QCOMPARE(db.column(QStringLiteral("select ID from T")), QStringList({"1"}));
            QCOMPARE(db.scalar(QStringLiteral("select gen_id(G, 0) from rdb$database")), QStringLiteral("1"));
            QVERIFY(script.exists());
        }
    }

    void readOnlyKitFolderRunsOnce()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"a.sql", kInsert}});
        // The kit belongs to root; the runner's user may read it, not write in it.
        QCOMPARE(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("o+rX"), kit.dir()}), 0);
        QVERIFY(TestKit::giveToNobody(kit.programFilesDir()));
        QTemporaryDir userData;
        QVERIFY(TestKit::giveToNobody(userData.path()));
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", userData.path().toLocal8Bit());
        const auto restoreData = qScopeGuard([&savedData] {
            if (savedData.isEmpty())
                qunsetenv("XDG_DATA_HOME");
            else
                qputenv("XDG_DATA_HOME", savedData);
        });
        kit.launcher = TestKit::asNobody();

        for (int round = 1; round <= 2; ++round) {
            QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
            QCOMPARE(db.column(QStringLiteral("select ID from T")), QStringList({"1"}));
            QCOMPARE(db.scalar(QStringLiteral("select gen_id(G, 0) from rdb$database")), QStringLiteral("1"));
            // The log and the report went where the lock goes, and the terminal (the second
            // run has no display) says where.
            const QString output = QString::fromUtf8(kit.lastOutput());
            if (round == 2)
                QVERIFY2(output.contains(QStringLiteral("Dossier du kit non accessible en écriture : journal et rapport dans ")
                                         + userData.path() + QStringLiteral("/sqlrunner/kits/")),
                         qPrintable(output));
            kit.platform.clear();
        }
        // One log and one report per run, whole, of their own.
        QStringList logs;
        QList<QJsonObject> reports;
        QDirIterator runFiles(userData.path(), {QStringLiteral("Log*")}, QDir::Files, QDirIterator::Subdirectories);
        while (runFiles.hasNext()) {
            const QString path = runFiles.next();
            if (path.endsWith(QLatin1String(".json")))
                reports << RunReportFile::read(path);
            else
                logs << path;
        }
        QCOMPARE(logs.size(), 2);
        QCOMPARE(reports.size(), 2);
        QCOMPARE(reports[0][QStringLiteral("status")].toInt(), 0);
        QVERIFY(reports[0][QStringLiteral("log")].toString() != reports[1][QStringLiteral("log")].toString());
        // Nothing could be written in the kit (not even the log); the database knows the script
        // as applied, no file does.
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
        QVERIFY(kit.logFiles().isEmpty());
        QCOMPARE(db.scalar(QStringLiteral("select STATE from SQLRUNNER_APPLIED where SCRIPT_NAME = 'a.sql'")),
                 QStringLiteral("done"));
        QDirIterator journals(userData.path(), {QStringLiteral(".sqlrunner.journal")}, QDir::Files | QDir::Hidden,
                              QDirIterator::Subdirectories);
        QVERIFY(!journals.hasNext());
    }

    // One script copied for two centres (%CENTRE% in it), each copy named by a job of its own
    // centre: their records tell the copies apart, both are applied.
    void sameScriptForTwoCentres()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        const QByteArray script = "insert into CENTRE values (%CENTRE%, 0);\r\n";
        kit.write(QStringLiteral("a.sql"), script);
        kit.write(QStringLiteral("b.sql"), script);
        kit.write(QStringLiteral("one.ini"), TestKit::jobText(db, "centre=1", "1=a.sql"));
        kit.write(QStringLiteral("two.ini"), TestKit::jobText(db, "centre=2", "1=b.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("one.ini")}, {}, kRunMs), 0);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("two.ini")}, {}, kRunMs), 0);
        QCOMPARE(db.column("select CTR_ID from CENTRE order by CTR_ID"), QStringList({"1", "2"}));
        QVERIFY(!kit.exists(QStringLiteral("b.sql")));
    }
};

QTEST_GUILESS_MAIN(TestRunnerStops)
#include "tst_runner_stops.moc"
