#include "ExitStatus.h"
#include "RecordingUi.h"
#include "RunControl.h"
#include "RunLog.h"
#include "RunState.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

namespace {

const char kChildLog[] = "FORCEDSTOP_CHILD_LOG";
const char kChildCommit[] = "FORCEDSTOP_CHILD_COMMIT";

// The runner's main thread stuck where nothing can be cancelled, with or without a commit in
// flight, and a stop watcher whose interrupter never returns (a cancel call waiting on the
// client library's lock): only the deadline armed at the signal can end the process.
[[noreturn]] void stuckRunner(const QString& logFile, const QString& committing)
{
    RunState state;
    state.Stop = StopSignals::sharedToken();   // as the front ends hand it down
    state.LogFileName = logFile;
    RecordingUi ui;
    RunLog log(state, &ui);
    log.ensureLogFile();
    RunControl control(state, log, ui, QString());
    control.armLastResort();
    StopSignals::token().setInterrupter([] {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    });
    if (!committing.isEmpty())
        state.Committing.begin(committing);
    log.write(QStringLiteral("ready"));
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace

// The stop's last resort: a runner that cannot act on the stop by itself still ends, as
// stopped (status 3, never 0), a few seconds after the signal, with the line that says why; a
// commit in flight is named, since the server may still complete it.
class TestForcedStop : public QObject {
    Q_OBJECT

private slots:
    void stuckRunnerEndsAsStopped_data()
    {
        QTest::addColumn<QString>("committing");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("while a statement runs")
            << QString() << QStringLiteral("-Arrêt demandé (SIGTERM) : exécution interrompue, transaction annulée.");
        QTest::newRow("while the server commits")
            << QStringLiteral("a.sql")
            << QStringLiteral("-Arrêt forcé pendant la validation de a.sql : vérifier la base avant de relancer ce script.");
    }

    void stuckRunnerEndsAsStopped()
    {
        QFETCH(QString, committing);
        QFETCH(QString, lastLine);
        QTemporaryDir dir;
        const QString logFile = dir.filePath(QStringLiteral("Log.txt"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildLog), logFile);
        environment.insert(QString::fromLatin1(kChildCommit), committing);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        auto lines = [&] {
            QFile f(logFile);
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"),
                                                                                          Qt::SkipEmptyParts)
                                               : QStringList();
        };
        QTRY_VERIFY_WITH_TIMEOUT(lines().contains(QStringLiteral("ready")), 30000);
        child.terminate();   // SIGTERM
        // The margin is for a busy machine; the deadline itself is a few seconds.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), int(ExitStatus::Stopped));
        const QStringList log = lines();
        QVERIFY2(!log.isEmpty(), "no log");
        QString last = log.last();
        last.remove(0, 8);   // hh:mm:ss
        QCOMPARE(last, lastLine);
        QCOMPARE(log.size(), 2);   // "ready", then that line alone
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildLog)) {
        StopSignals::install();   // before any other thread, as the runner does
        QCoreApplication app(argc, argv);
        stuckRunner(qEnvironmentVariable(kChildLog), qEnvironmentVariable(kChildCommit));
    }
    QCoreApplication app(argc, argv);
    TestForcedStop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_forcedstop.moc"
