#include "RecordingUi.h"
#include "RunLog.h"
#include "RunState.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestRunLog : public QObject {
    Q_OBJECT

    QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void fileNameIsBesideTheProgram()
    {
        const QDateTime created(QDate(2025, 2, 1), QTime(9, 3, 7));
        QCOMPARE(RunLog::makeFileName(QStringLiteral("/kit/"), created), QStringLiteral("/kit/Log010225-090307.txt"));
        const QDateTime afternoon(QDate(2024, 12, 14), QTime(14, 5, 9));
        QCOMPARE(RunLog::makeFileName(QStringLiteral("/kit/"), afternoon), QStringLiteral("/kit/Log141224-140509.txt"));
    }

    void linesAreWindows1252WithCrLfAndAppended()
    {
        QTemporaryDir dir;
        RunState state;
        state.LogFileName = dir.filePath(QStringLiteral("Log.txt"));
        RecordingUi ui;
        RunLog log(state, &ui);

        log.ensureLogFile();
        log.write(QStringLiteral("Opération terminée à l'heure"));
        log.write(QString());
        log.write(QStringLiteral("Validation en cours..."), true);

        QCOMPARE(contents(state.LogFileName),
                 QByteArray("Op\xE9ration termin\xE9""e \xE0 l'heure\r\n\r\nValidation en cours...\r\n"));
        QCOMPARE(ui.logView, QStringList{QStringLiteral("Validation en cours...")});

        // A second EnsureLogFile (same second, second run) keeps what is there.
        log.ensureLogFile();
        log.writeStamped(QStringLiteral("-Executing..."));
        const QList<QByteArray> lines = contents(state.LogFileName).split('\n');
        QCOMPARE(lines.size(), 5);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d-Executing\\.\\.\\.\r$"))
                    .match(QString::fromLatin1(lines.at(3))).hasMatch());
    }

    void nothingIsWrittenBeforeTheFileExists()
    {
        QTemporaryDir dir;
        RunState state;
        state.LogFileName = dir.filePath(QStringLiteral("Log.txt"));
        RunLog log(state, nullptr);
        log.write(QStringLiteral("lost"));
        QVERIFY(!QFile::exists(state.LogFileName));
    }

    void silentRunKeepsAnEmptyFileAndStillShowsWindowLines()
    {
        QTemporaryDir dir;
        RunState state;
        state.LogFileName = dir.filePath(QStringLiteral("Log.txt"));
        RecordingUi ui;
        RunLog log(state, &ui);
        log.ensureLogFile();   // before the job turns silent mode on
        state.SilentMode = true;
        log.write(QStringLiteral("# Ce poste n'est pas un serveur, aucune action."), true);
        log.writeStamped(QStringLiteral("-Added : a.sql"));
        QVERIFY(QFile::exists(state.LogFileName));
        QCOMPARE(QFileInfo(state.LogFileName).size(), 0);
        QCOMPARE(ui.logView.size(), 1);

        RunState silentFromStart;
        silentFromStart.SilentMode = true;
        silentFromStart.LogFileName = dir.filePath(QStringLiteral("Other.txt"));
        RunLog(silentFromStart, nullptr).ensureLogFile();
        QVERIFY(!QFile::exists(silentFromStart.LogFileName));
    }

    void unwritableFolderNeverFails()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("notafolder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        RunState state;
        state.LogFileName = dir.filePath(QStringLiteral("notafolder/Log.txt"));
        RecordingUi ui;
        RunLog log(state, &ui);
        log.ensureLogFile();
        log.write(QStringLiteral("Execution script..."), true);
        log.writeStamped(QStringLiteral("-Done"));
        QVERIFY(!QFile::exists(state.LogFileName));
        QCOMPARE(ui.logView, QStringList{QStringLiteral("Execution script...")});
    }

    // Runs of one second, in one folder, from one program or several: each claims a name of its
    // own, the first in the plain form; a name held by a report alone (a run that made no log)
    // is taken by nobody else.
    void runsOfOneSecondHaveFilesOfTheirOwn()
    {
        QTemporaryDir dir;
        QTemporaryDir fallback;
        const QString folder = dir.path() + QLatin1Char('/');
        const QDateTime second(QDate(2025, 2, 1), QTime(9, 3, 7));
        RunFiles first, second2, reportOnly, fourth;
        for (RunFiles* files : {&first, &second2, &reportOnly, &fourth})
            files->prepare(folder, second, fallback.path() + QLatin1Char('/'));
        QCOMPARE(first.firstLogPath(), folder + QStringLiteral("Log010225-090307.txt"));
        QCOMPARE(first.claim(), folder + QStringLiteral("Log010225-090307.txt"));
        QCOMPARE(first.claim(), folder + QStringLiteral("Log010225-090307.txt"));   // once
        QCOMPARE(second2.claim(), folder + QStringLiteral("Log010225-090307-2.txt"));
        // A run that kept no log: its report holds the name once its empty log is gone.
        const QString third = reportOnly.claim();
        QCOMPARE(third, folder + QStringLiteral("Log010225-090307-3.txt"));
        QFile report(third.chopped(4) + QStringLiteral(".json"));
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.close();
        QVERIFY(QFile::remove(third));
        QCOMPARE(fourth.claim(), folder + QStringLiteral("Log010225-090307-4.txt"));
        QVERIFY(!first.fellBack());
    }

    // A kit folder that takes no file: the run's files go to the fallback folder (made when
    // missing), and the log's first line, also on the view, says where; none at all: every
    // line is counted lost, the first one said, and the status is 2.
    void unwritableKitFolderFallsBackOrSaysTheLogIsLost_data()
    {
        QTest::addColumn<bool>("fallback");
        QTest::newRow("to the user's folder") << true;
        QTest::newRow("nowhere") << false;
    }
    void unwritableKitFolderFallsBackOrSaysTheLogIsLost()
    {
        QFETCH(bool, fallback);
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("notafolder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString user = dir.filePath(fallback ? QStringLiteral("user/kit/") : QStringLiteral("notafolder/user/"));
        RunState state;
        state.Files->prepare(dir.filePath(QStringLiteral("notafolder/")), QDateTime(QDate(2025, 2, 1), QTime(9, 3, 7)), user);
        state.LogFileName = state.Files->firstLogPath();
        RecordingUi ui;
        RunLog log(state, &ui);
        log.ensureLogFile();
        log.write(QStringLiteral("Execution script..."), true);
        log.writeStamped(QStringLiteral("-Done"));
        if (fallback) {
            QCOMPARE(state.LogFileName, user + QStringLiteral("Log010225-090307.txt"));
            const QList<QByteArray> lines = contents(state.LogFileName).split('\n');
            QCOMPARE(lines.size(), 4);
            QCOMPARE(lines.at(0), "Dossier du kit non accessible en \xE9""criture : journal et rapport dans "
                                      + QFile::encodeName(user.chopped(1)) + "\r");
            QCOMPARE(ui.logView.first(), QString::fromLatin1(lines.at(0).chopped(1)));
            QCOMPARE(state.Files->lostLines(), 0);
            QCOMPARE(state.Outcome.exitCode(), 0);
        } else {
            QCOMPARE(state.Files->lostLines(), 3);
            QCOMPARE(ui.logView.size(), 2);
            QVERIFY(ui.logView.first().startsWith(QStringLiteral("Journal impossible à créer")));
            QCOMPARE(state.Outcome.exitCode(), int(ExitStatus::Incomplete));
        }
    }

    // A line the disk refuses (a device that is always full) is counted and said once on the
    // view; the status says the run's record on disk is incomplete.
    void lineTheDiskRefusesIsSaid()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        QTemporaryDir dir;
        RunState state;
        state.Files->prepare(dir.path() + QLatin1Char('/'), QDateTime(QDate(2025, 2, 1), QTime(9, 3, 7)), {});
        RecordingUi ui;
        RunLog log(state, &ui);
        log.ensureLogFile();
        log.write(QStringLiteral("kept"));
        QCOMPARE(state.Files->lostLines(), 0);
        // The claimed name now leads to the full device.
        QVERIFY(QFile::remove(state.LogFileName));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), state.LogFileName));
        log.write(QStringLiteral("lost"));
        log.write(QStringLiteral("lost too"));
        QCOMPARE(state.Files->lostLines(), 2);
        QCOMPARE(ui.logView, QStringList{QStringLiteral("Journal incomplet : une ligne n'a pas pu être écrite dans ")
                                         + state.LogFileName});
        QCOMPARE(state.Outcome.exitCode(), int(ExitStatus::Incomplete));
    }
};

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"
