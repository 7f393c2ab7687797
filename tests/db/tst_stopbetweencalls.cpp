#include "DatabaseApplier.h"
#include "DbTestKit.h"

#include <functional>

namespace {

// The front end of a run that is stopped when the script's statements have all been sent and
// nothing runs on the server: the cancel the stop raises finds no call in progress.
class StoppingUi : public RecordingUi {
public:
    std::function<void()> atTheEnd;
    void keepAlive(double scriptDoneFraction) override
    {
        if (scriptDoneFraction >= 1.0 && atTheEnd)
            std::exchange(atTheEnd, {})();
    }
};

} // namespace

// A stop between two server calls: the rollback that follows is not failed by the cancel left
// pending, the run ends with the stop's own lines, never "Erreur #1002".
class TestStopBetweenCalls : public QObject {
    Q_OBJECT
private slots:
    void stopWhileNothingRunsOnTheServer_data()
    {
        QTest::addColumn<bool>("debug");   // without the record, and with it
        QTest::newRow("with the record") << false;
        QTest::newRow("debug job") << true;
    }

    void stopWhileNothingRunsOnTheServer()
    {
        QFETCH(bool, debug);
        TestDatabase testDb(QStringLiteral("between"));
        DbTestKit kit(testDb.path());
        kit.state.BulkExecution = false;
        kit.state.DebugMode = debug;
        StoppingUi ui;
        ui.atTheEnd = [&] { kit.state.stop().request(); };
        const std::string real = DbTestKit::realPassword();
        DatabaseApplier applier(kit.state, kit.log, ui, AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
        applier.connector().setProgramDir(kit.programDir());
        const QString script = kit.dir.filePath(QStringLiteral("a.sql"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("insert into CENTRE values (6, 0);\r\ninsert into CENTRE values (7, 0);\r\n");
        file.close();

        applier.applyScript(script);
        QVERIFY(kit.state.stop().requested());
        applier.closeDatabase();
        const QStringList log = kit.logLines();
        QVERIFY2(log.filter(QStringLiteral("Erreur #1002")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(log.contains(QStringLiteral("Annulation en cours...")), qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY(kit.state.StopUndidWork);
        QCOMPARE(testDb.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID in (6, 7)")), QStringLiteral("0"));
        QVERIFY(QFile::exists(script));
        if (!debug) {
            QCOMPARE(testDb.scalar(QStringLiteral("select OUTCOME || ' ' || REASON from SQLRUNNER_HISTORY")),
                     QStringLiteral("failed stopped by a signal"));
        }
    }
};

QTEST_GUILESS_MAIN(TestStopBetweenCalls)
#include "tst_stopbetweencalls.moc"
