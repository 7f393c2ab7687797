#include "RunReportFile.h"
#include "TestKit.h"
#include "TestServer.h"

#include "CbcCipher.h"
#include "ExitStatus.h"
#include "KeyDigest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStringList>
#include <QTest>

#include <array>

// sqlrunner and its kit folder, against the private server: two runs of one kit, the lock left
// by a crashed run, an encrypted script with a final block no encryptor writes, one cut while it
// runs.
class TestRunnerFaultsKit : public QObject {
    Q_OBJECT

    static constexpr int kRunMs = 90000;

private slots:
    void secondRunOfAKitTouchesNothing()
    {
        TestDatabase db;
        db.isql("insert into CENTRE values (1, 10); commit;");
        RowLockHolder holder(db);
        TestKit kit;
        QProcess first;
        kit.startRunnerOnHeldRow(db, holder, first);
        if (QTest::currentTestFailed())
            return;
        const QStringList filesBefore = kit.files();

        // Started from another folder with the same kit: the lock is the kit's, not the folder's.
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {kit.path(QStringLiteral("job.ini"))}, QDir::tempPath(), kRunMs),
                 int(ExitStatus::KitBusy));
        // No second log, every script still there; only the second run's report, which says so.
        QStringList filesAfter = kit.files();
        const QStringList reports = RunReportFile::files(kit.dir());
        QCOMPARE(reports.size(), 1);
        QCOMPARE(RunReportFile::read(kit.path(reports.first()))[QStringLiteral("status")].toInt(), int(ExitStatus::KitBusy));
        filesAfter.removeOne(reports.first());
        QCOMPARE(filesAfter, filesBefore);

        holder.release();
        QCOMPARE(waitForEnd(first), int(ExitStatus::Applied));
        QCOMPARE(db.column("select CTR_ID || ':' || CTR_GENERATOR from CENTRE order by CTR_ID"),
                 QStringList({"1:20", "5:0", "7:0"}));
        QCOMPARE(kit.untimedLogLines().filter(QStringLiteral("Opérations appliquées")).size(), 2);

        // The lock went with the first run: the kit runs again.
        kit.write(QStringLiteral("c.sql"), "insert into CENTRE values (9, 0);\r\n");
        kit.write(QStringLiteral("again.ini"), TestKit::jobText(db, "", "1=c.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("again.ini")}, {}, kRunMs), int(ExitStatus::Applied));
        QCOMPARE(db.scalar("select count(*) from CENTRE where CTR_ID = 9"), QStringLiteral("1"));
    }

    // A kit on a file system that fills up (a small tmpfs, filled but for freeKb): the work is
    // done all the same; a report is whole or absent, never a short file under its name; the lines
    // the log could not take are said on the terminal, and the status (2) says the run's record
    // on disk is incomplete.
    void fullDiskLeavesAWholeReportOrNone_data()
    {
        QTest::addColumn<int>("freeKb");
        QTest::newRow("full") << 0;
        QTest::newRow("room for a few lines") << 4;
        QTest::newRow("room for a few pages") << 8;
    }
    void fullDiskLeavesAWholeReportOrNone()
    {
        QFETCH(int, freeKb);
        QTemporaryDir disk;
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("size=256m"), QStringLiteral("tmpfs"), disk.path()}) != 0)
            QSKIP("mounting a file system needs root");
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), disk.path()}); });
        TestDatabase db;
        {
            TestKit kit(disk.path());
            kit.prepareRunner();
            kit.platform.clear();   // on a terminal
            QByteArray script;
            for (int id = 1; id <= 50; ++id)
                script += "insert into CENTRE values (" + QByteArray::number(100 + id) + ", 0);\r\n";
            kit.write(QStringLiteral("a.sql"), script);
            kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql;Articles\r\n"));
            // Filled to the last byte, then freed of freeKb.
            const QString filler = disk.filePath(QStringLiteral("filler"));
            QProcess::execute(QStringLiteral("dd"), {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + filler,
                                                    QStringLiteral("bs=64k"), QStringLiteral("status=none")});
            QVERIFY(QFile::resize(filler, QFileInfo(filler).size() - qint64(freeKb) * 1024));

            const int status = kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs);
            const QString output = QString::fromUtf8(kit.lastOutput());
            QCOMPARE(db.scalar("select count(*) from CENTRE where CTR_ID > 100"), QStringLiteral("50"));
            // With a few pages free the whole run may fit (the script's file, once applied,
            // frees its own): then everything is whole and said so.
            const QStringList reports = RunReportFile::files(kit.dir());
            if (freeKb > 0 && status == 0) {
                QCOMPARE(reports.size(), 1);
                QCOMPARE(RunReportFile::read(kit.path(reports.first()))[QStringLiteral("log_complete")].toBool(), true);
                return;
            }
            QCOMPARE(status, int(ExitStatus::Incomplete));
            QVERIFY2(output.contains(QStringLiteral("Journal incomplet : une ligne n'a pas pu être écrite dans "))
                         || output.contains(QStringLiteral("Journal impossible à créer")),
                     qPrintable(output));
            QVERIFY(reports.size() <= 1);
            if (reports.isEmpty()) {
                QVERIFY2(output.contains(QStringLiteral("Rapport d'exécution impossible à écrire : ")), qPrintable(output));
            } else {
                const QJsonObject report = RunReportFile::read(kit.path(reports.first()));
                QCOMPARE(report[QStringLiteral("status")].toInt(), int(ExitStatus::Incomplete));
                QCOMPARE(report[QStringLiteral("log_complete")].toBool(), false);
                QVERIFY(report[QStringLiteral("log_lines_lost")].toInt() > 0);
            }
            // No short file of the report's beside the kit either.
            for (const QString& name : kit.files())
                QVERIFY2(!name.endsWith(QLatin1String(".json")) || reports.contains(name), qPrintable(name));
        }
    }

    void lockLeftByACrashedRunIsFree()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (3, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql"));
        // A runner killed outright leaves its lock file behind, naming a process that is gone.
        QProcess crashed;
        kit.start(crashed, QStringLiteral("sqlrunner"), {QStringLiteral("nothing-yet.ini")});
        QVERIFY(crashed.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(kit.exists(QStringLiteral(".sqlrunner.lock")), 20000);
        crashed.kill();
        crashed.waitForFinished();
        QVERIFY(kit.exists(QStringLiteral(".sqlrunner.lock")));

        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), int(ExitStatus::Applied));
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("1"));
    }

    // A run killed between creating its lock file and writing its owner into it leaves an empty
    // file: it names no live run, so the next run takes it (after a short wait for a writer).
    void emptyLockFileIsFree()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (3, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql"));
        kit.write(QStringLiteral(".sqlrunner.lock"), QByteArray());

        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), int(ExitStatus::Applied));
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("1"));
    }

    // Right key, right count byte (1), but a byte that is not zero before the count: the final
    // block an encryptor of this format never writes. The script is refused before any of its
    // statements runs, also when it is read in many pieces and commits on the way.
    void encryptedScriptWithNonZeroFillerIsInvalid_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("one piece") << QByteArray("insert into CENTRE values (4, 0)"); // two whole blocks
        QByteArray committing("insert into CENTRE values (4, 0);\r\ncommit;\r\n");
        for (int id = 10; id < 20000; ++id)
            committing += "insert into CENTRE values (" + QByteArray::number(id) + ", 0);\r\n";
        committing += QByteArray((16 - committing.size() % 16) % 16, ' ');
        QTest::newRow("commit before the final block") << committing;
    }
    void encryptedScriptWithNonZeroFillerIsInvalid()
    {
        QFETCH(QByteArray, body);
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        std::array<uint8_t, 16> key{};
        DeriveKey(key.data(), 16, "Kit2026!");
        QByteArray last(16, '\0');
        last[0] = ';';
        last[13] = 'Z';
        last[15] = 1;
        body += last;
        const QByteArray chain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        CbcCipher(key.data(), 16, true, reinterpret_cast<const uint8_t*>(chain.constData()))
            .update(reinterpret_cast<const uint8_t*>(body.constData()), reinterpret_cast<uint8_t*>(body.data()),
                    size_t(body.size()));
        kit.write(QStringLiteral("odd.rblv"), chain + body);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=odd.rblv"));
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(kit.log().contains("-Erreur : "), 60000);
        runner.terminate();   // the report box waits for OK
        waitForEnd(runner, 20000);

        QVERIFY2(kit.untimedLogLines().filter(QStringLiteral("-Erreur : ")).value(0).contains(
                     QStringLiteral("odd.rblv : Invalid file format")),
                 kit.log().constData());
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("0"));
        QVERIFY(kit.exists(QStringLiteral("odd.rblv")));
    }

    // An encrypted script that read through before it ran, then lost its final block while its
    // statements ran (the file cut in place while the runner waits on a held row): the script
    // fails with the reason in the log, its work is rolled back, its file stays, and the next
    // script runs.
    void encryptedScriptCutWhileItRuns()
    {
        TestDatabase db;
        db.isql("insert into CENTRE values (1, 10); commit;");
        TestKit kit;
        kit.prepareRunner();
        QByteArray plain("insert into CENTRE values (4, 0);\r\nupdate CENTRE set CTR_GENERATOR = 20 where CTR_ID = 1;\r\n");
        for (int id = 10; id < 20000; ++id)   // far more than the runner reads ahead
            plain += "insert into CENTRE values (" + QByteArray::number(id) + ", 0);\r\n";
        kit.writeEncrypted(QStringLiteral("cut.rblv"), plain, "Kit2026!");
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (7, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1", "1=cut.rblv\r\n2=b.sql"));
        QProcess runner;
        {
            RowLockHolder holder(db);
            QTRY_VERIFY_WITH_TIMEOUT(holder.holding(), 15000);
            kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
            QVERIFY(runner.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20"), runner.processId()),
                                     60000);
            QFile cut(kit.path(QStringLiteral("cut.rblv")));
            QVERIFY(cut.resize(cut.size() - 16));   // in place: the runner's open file sees it
        }
        QCOMPARE(waitForEnd(runner), 2);   // README: could not complete

        const QStringList log = kit.untimedLogLines();
        const qsizetype failed = log.indexOf(QStringLiteral("Erreur #1001"));
        QVERIFY2(failed > 0 && log.at(failed - 1).endsWith(QStringLiteral("cut.rblv : Invalid file format")),
                 qPrintable(log.join(u'\n')));
        QVERIFY(log.contains(RunLogText::kept(QStringLiteral("cut.rblv"))));
        QVERIFY(kit.exists(QStringLiteral("cut.rblv")));
        QVERIFY(!kit.exists(QStringLiteral("b.sql")));
        QCOMPARE(db.column("select CTR_ID || ':' || CTR_GENERATOR from CENTRE order by CTR_ID"),
                 QStringList({"1:10", "7:0"}));
    }
};

QTEST_GUILESS_MAIN(TestRunnerFaultsKit)
#include "tst_runner_faults_kit.moc"
