#include "RunReportFile.h"
#include "SilentListener.h"
#include "TestKit.h"
#include "TestServer.h"

#include "ExitStatus.h"

#include <QProcess>
#include <QStringList>
#include <QTest>

#include <csignal>

#include <signal.h>

using namespace RunLogText;

// sqlrunner stopped by a signal, against the private server: while a statement waits on another
// user's lock and while a box waits for OK. The open transaction is rolled back, the scripts
// stay, the log says so and the run ends with its own status.
class TestRunnerFaultsStop : public QObject {
    Q_OBJECT

private slots:
    void stopSignalDuringALockWait_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void stopSignalDuringALockWait()
    {
        QFETCH(int, signalNumber);
        TestDatabase db;
        db.isql("insert into CENTRE values (1, 10); commit;");
        RowLockHolder holder(db);
        TestKit kit;
        QProcess runner;
        kit.startRunnerOnHeldRow(db, holder, runner);
        if (QTest::currentTestFailed())
            return;

        kit.installMenuProgram();

        ::kill(pid_t(runner.processId()), signalNumber);
        // The lock is still held: only the stop ends the wait (the margin is for a busy machine).
        const int code = waitForEnd(runner, 20000);
        holder.release();
        QCOMPARE(code, int(ExitStatus::Stopped));

        const QStringList log = kit.untimedLogLines();
        const QString name = signalNumber == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
        QCOMPARE(linesFrom(log, QStringLiteral("-Executing..."), 9),
                 QStringList({QStringLiteral("-Executing..."),
                              QStringLiteral("-Arrêt demandé (%1) pendant a.sql : son travail depuis la dernière "
                                             "validation est annulé.").arg(name),
                              QStringLiteral("Erreur #1001"), QStringLiteral("-Erreur"),
                              QStringLiteral("Annulation en cours..."), QStringLiteral("Erreur."), kept(QStringLiteral("a.sql")),
                              separator,
                              QStringLiteral("-Arrêt demandé (%1) : exécution interrompue, transaction annulée.").arg(name)}));
        QVERIFY(!log.contains(QStringLiteral(" - Chargement fichier : b.sql")));   // the next script never began
        QVERIFY(log.filter(QStringLiteral("Opérations appliquées")).isEmpty());
        QCOMPARE(db.column("select CTR_ID || ':' || CTR_GENERATOR from CENTRE order by CTR_ID"), QStringList({"1:10"}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
        QVERIFY(kit.exists(QStringLiteral("b.sql")));
        QVERIFY(!kit.menuProgramStarted());
    }

    void stopSignalEndsTheWaitingErrorBox()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("bad.rblv"), QByteArray(24, 'x'));   // less than two blocks
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=bad.rblv"));
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        // The box that reports the unreadable script waits for OK, until the signal.
        QTRY_VERIFY_WITH_TIMEOUT(kit.log().contains("-Erreur : "), 60000);
        QTest::qWait(1000);
        QCOMPARE(runner.state(), QProcess::Running);
        ::kill(pid_t(runner.processId()), SIGHUP);
        QCOMPARE(waitForEnd(runner, 20000), int(ExitStatus::Stopped));

        const QStringList log = kit.untimedLogLines();
        const QStringList errors = log.filter(QStringLiteral("-Erreur : "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("bad.rblv : Invalid file format")), qPrintable(errors.first()));
        QVERIFY(log.contains(kept(QStringLiteral("bad.rblv"))));
        QVERIFY(kit.exists(QStringLiteral("bad.rblv")));
    }

    // A runner stuck where nothing can be cancelled (connecting to a listener that never
    // answers) ends by force a few seconds after the stop: stopped, never "applied", and its
    // run report says so.
    void stopWhileConnectingToAServerThatNeverAnswers()
    {
        SilentListener silent;
        QVERIFY(silent.port() > 0);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);\r\n");
        kit.write(QStringLiteral("job.ini"),
                  TestKit::jobText(QStringLiteral("r40_gestion"), "port=" + QByteArray::number(silent.port()), "1=a.sql"));
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(kit.untimedLogLines().contains(QStringLiteral("Connexion base 127.0.0.1/%1:r40_gestion")
                                                                     .arg(silent.port())),
                                 60000);
        ::kill(pid_t(runner.processId()), SIGTERM);
        QCOMPARE(waitForEnd(runner, 20000), int(ExitStatus::Stopped));
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(log.last().startsWith(QStringLiteral("-Arrêt demandé (SIGTERM) : exécution interrompue")),
                 qPrintable(log.join('\n')));
        const QJsonObject report = RunReportFile::only(kit.dir());
        QCOMPARE(report[QStringLiteral("status")].toInt(), int(ExitStatus::Stopped));
        QCOMPARE(report[QStringLiteral("stopped_by")].toString(), QStringLiteral("SIGTERM"));
        QCOMPARE(report[QStringLiteral("connected")].toBool(), false);
        QCOMPARE(RunReportFile::outcomes(report), QStringList({QStringLiteral("a.sql:failed")}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
    }
};

QTEST_GUILESS_MAIN(TestRunnerFaultsStop)
#include "tst_runner_faults_stop.moc"
