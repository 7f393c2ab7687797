#include "RecordingUi.h"
#include "RunLog.h"
#include "RunState.h"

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
};

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"
