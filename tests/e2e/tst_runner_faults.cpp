#include "TestKit.h"
#include "TestServer.h"

#include "CbcCipher.h"
#include "ExitStatus.h"
#include "KeyDigest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <array>
#include <csignal>

#include <signal.h>

// sqlrunner on an operator's bad day, against the private server: a commit the server refuses,
// a connection the server kills, a stop signal, two runs of one kit, damaged or odd script
// files. Nothing that failed may read as applied, no script may be lost, and the run always
// ends. The log, the files and the database are checked afterwards.
class TestRunnerFaults : public QObject {
    Q_OBJECT

    static constexpr int kRunMs = 90000;
    static inline const QString kSeparator = QStringLiteral(" - - - - - - - - - - - - - - - - - - - - - -");

    static QByteArray job(const TestDatabase& db, const QByteArray& settings, const QByteArray& scripts)
    {
        return TestKit::jobText(db.path(), settings, scripts);
    }

    static void prepareKit(TestKit& kit) { kit.prepareRunner(); }

    static QString kept(const QString& name)
    {
        return QStringLiteral("Script non appliqué, fichier conservé : ") + name;
    }

    // The lines of the log from the first one equal to `from`, count of them.
    static QStringList linesFrom(const QStringList& log, const QString& from, qsizetype count)
    {
        const qsizetype at = log.indexOf(from);
        return at < 0 ? QStringList() : log.mid(at, count);
    }

    // Another user's connection (isql) that holds row 1 of CENTRE until released.
    class RowLockHolder {
    public:
        explicit RowLockHolder(const TestDatabase& db)
        {
            m_isql.setProcessChannelMode(QProcess::MergedChannels);
            m_isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                                     QStringLiteral("-password"), TestServer::get().password,
                                                     db.connectionString()});
            m_isql.waitForStarted();
            m_isql.write("update CENTRE set CTR_GENERATOR = 99 where CTR_ID = 1;\nselect 'held' from rdb$database;\n");
        }
        ~RowLockHolder() { release(); }
        bool holding()
        {
            m_isql.waitForReadyRead(100);
            return m_isql.peek(4096).contains("held");
        }
        void release()
        {
            if (m_isql.state() == QProcess::NotRunning)
                return;
            m_isql.write("rollback;\nquit;\n");
            m_isql.closeWriteChannel();
            if (!m_isql.waitForFinished(10000))
                m_isql.kill();
        }

    private:
        QProcess m_isql;
    };

    // A kit whose a.sql inserts row 5 and then waits on row 1, held by another user, and whose
    // b.sql inserts row 7. Starts the runner and returns once a.sql's statements wait.
    void startRunnerOnHeldRow(TestKit& kit, const TestDatabase& db, RowLockHolder& holder, QProcess& runner)
    {
        QTRY_VERIFY_WITH_TIMEOUT(holder.holding(), 15000);
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (5, 0);\r\n"
                                           "update CENTRE set CTR_GENERATOR = 20 where CTR_ID = 1;\r\n");
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (7, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), job(db, "wait=1", "1=a.sql\r\n2=b.sql"));
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(kit.log().contains("-Executing..."), 60000);
        // The update is the one waiting once the server shows the runner's statement stalled.
        QTRY_VERIFY_WITH_TIMEOUT(
            db.scalar(QStringLiteral("select count(*) from MON$STATEMENTS s join MON$ATTACHMENTS a "
                                     "on a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID where a.MON$REMOTE_PID = %1 "
                                     "and s.MON$STATE = 1 and s.MON$SQL_TEXT containing 'CTR_GENERATOR = 20'")
                          .arg(runner.processId()))
                == QStringLiteral("1"),
            30000);
    }

    static int waitForEnd(QProcess& runner, int timeoutMs = kRunMs)
    {
        if (!runner.waitForFinished(timeoutMs)) {
            runner.kill();
            runner.waitForFinished();
            return -1;
        }
        return runner.exitStatus() == QProcess::NormalExit ? runner.exitCode() : -1;
    }

private slots:
    void commitRefusedByTheServerIsNotApplied()
    {
        TestDatabase db;
        db.isql("create exception NO_COMMIT 'commit refused';\n"
                "set term ^;\n"
                "create trigger REFUSE_COMMIT on transaction commit as\n"
                "begin\n"
                "  if (exists(select 1 from CENTRE where CTR_ID = 66)) then exception NO_COMMIT;\n"
                "end^\n"
                "set term ;^\n"
                "commit;");
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (66, 0);\r\ninsert into CENTRE values (67, 0);\r\n");
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (8, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), job(db, "", "1=a.sql\r\n2=b.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::Incomplete));

        const QStringList log = kit.untimedLogLines();
        QCOMPARE(linesFrom(log, QStringLiteral("-Done ok"), 7),
                 QStringList({QStringLiteral("-Done ok"), QStringLiteral("Validation en cours..."),
                              QStringLiteral("Erreur #1002"), QStringLiteral("Erreur."), kept(QStringLiteral("a.sql")),
                              kSeparator, QStringLiteral(" - Chargement fichier : b.sql")}));
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 1);   // b.sql only
        // The forced end rolled back: nothing of a.sql is in the database, and its file stays.
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"8"}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
        QVERIFY(!kit.exists(QStringLiteral("b.sql")));
    }

    void transactionThatCannotStartFailsTheScript()
    {
        TestDatabase db;
        // Once BLOCKER has a row, the runner's transactions can no longer start.
        db.isql("create table BLOCKER (ID integer);\n"
                "create exception NO_START 'no transaction';\n"
                "set term ^;\n"
                "create trigger REFUSE_START on transaction start as\n"
                "begin\n"
                "  if (exists(select 1 from BLOCKER) and rdb$get_context('SYSTEM', 'CLIENT_PROCESS') containing 'sqlrunner')\n"
                "  then exception NO_START;\n"
                "end^\n"
                "set term ;^\n"
                "commit;");
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);\r\n"
                                           "insert into BLOCKER values (1);\r\n"
                                           "commit;\r\n"
                                           "insert into CENTRE values (2, 0);\r\n"
                                           "insert into CENTRE values (3, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), job(db, "centre=1\r\nparam1=1", "1=a.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::Incomplete));

        // Not a failing statement that lets the script go on and be reported applied.
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(log.filter(QStringLiteral("-ExecuteError")).isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(linesFrom(log, QStringLiteral("Erreur #1001"), 5),
                 QStringList({QStringLiteral("Erreur #1001"), QStringLiteral("-Erreur"), QStringLiteral("Annulation en cours..."),
                              QStringLiteral("Erreur."), kSeparator}));
        QVERIFY(log.filter(QStringLiteral("Opérations appliquées")).isEmpty());
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"1"}));   // committed by the script
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
    }

    void connectionKilledByTheServerThenNextScriptConnectsAnew()
    {
        TestDatabase db;
        db.isql("insert into CENTRE values (1, 10); commit;");
        RowLockHolder holder(db);
        TestKit kit;
        QProcess runner;
        startRunnerOnHeldRow(kit, db, holder, runner);
        if (QTest::currentTestFailed())
            return;

        // An administrator ends the runner's attachment while its update waits on the lock.
        db.isql(QStringLiteral("delete from MON$ATTACHMENTS where MON$REMOTE_PID = %1; commit;")
                    .arg(runner.processId()).toUtf8());
        const int code = waitForEnd(runner);
        holder.release();
        QCOMPARE(code, int(ExitStatus::Incomplete));

        // a.sql ends as a script whose statements could not run: rolled back, file kept.
        const QStringList log = kit.untimedLogLines();
        QCOMPARE(linesFrom(log, QStringLiteral("-Executing..."), 8),
                 QStringList({QStringLiteral("-Executing..."), QStringLiteral("Erreur #1001"), QStringLiteral("-Erreur"),
                              QStringLiteral("Annulation en cours..."), QStringLiteral("Erreur."), kept(QStringLiteral("a.sql")),
                              kSeparator, QStringLiteral(" - Chargement fichier : b.sql")}));
        // b.sql connects anew before its file is touched, and is applied.
        const QStringList bPart = log.mid(log.indexOf(QStringLiteral(" - Chargement fichier : b.sql")));
        QVERIFY2(bPart.filter(QStringLiteral("---Opening DB")).size() == 1, qPrintable(log.join('\n')));
        QVERIFY(bPart.contains(QStringLiteral(" - Opérations appliquées.")));
        QCOMPARE(db.column("select CTR_ID || ':' || CTR_GENERATOR from CENTRE order by CTR_ID"),
                 QStringList({"1:10", "7:0"}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
        QVERIFY(!kit.exists(QStringLiteral("b.sql")));
    }

    void stopSignalDuringALockWait_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void stopSignalDuringALockWait()
    {
        QFETCH(int, signalNumber);
        // Under AddressSanitizer, LeakSanitizer's own tracer crashes in the exit check of a runner
        // stopped here (a fault of the tool, seen without our stop handling too), which turns the
        // exit status into an abort: that run skips the leak check, the rest of it stays checked.
        const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
        if (!sanitizerOptions.isEmpty())
            qputenv("ASAN_OPTIONS", sanitizerOptions + ":detect_leaks=0");
        const auto restoreOptions = qScopeGuard([&sanitizerOptions] {
            if (!sanitizerOptions.isEmpty())
                qputenv("ASAN_OPTIONS", sanitizerOptions);
        });
        TestDatabase db;
        db.isql("insert into CENTRE values (1, 10); commit;");
        RowLockHolder holder(db);
        TestKit kit;
        QProcess runner;
        startRunnerOnHeldRow(kit, db, holder, runner);
        if (QTest::currentTestFailed())
            return;

        // A menu program that leaves a mark if it is started.
        const QString menuDir = kit.programFilesDir() + QStringLiteral("/belvo system/program/");
        QFile menu(menuDir + QStringLiteral("menur39"));
        QVERIFY(menu.open(QIODevice::WriteOnly));
        menu.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
        menu.close();
        menu.setPermissions(menu.permissions() | QFileDevice::ExeOwner);

        ::kill(pid_t(runner.processId()), signalNumber);
        // The lock is still held: only the stop ends the wait (the margin is for a busy machine).
        const int code = waitForEnd(runner, 20000);
        holder.release();
        QCOMPARE(code, int(ExitStatus::Stopped));

        const QStringList log = kit.untimedLogLines();
        const QString name = signalNumber == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
        QCOMPARE(linesFrom(log, QStringLiteral("-Executing..."), 8),
                 QStringList({QStringLiteral("-Executing..."), QStringLiteral("Erreur #1001"), QStringLiteral("-Erreur"),
                              QStringLiteral("Annulation en cours..."), QStringLiteral("Erreur."), kept(QStringLiteral("a.sql")),
                              kSeparator,
                              QStringLiteral("-Arrêt demandé (%1) : exécution interrompue, transaction annulée.").arg(name)}));
        QVERIFY(!log.contains(QStringLiteral(" - Chargement fichier : b.sql")));   // the next script never began
        QVERIFY(log.filter(QStringLiteral("Opérations appliquées")).isEmpty());
        QCOMPARE(db.column("select CTR_ID || ':' || CTR_GENERATOR from CENTRE order by CTR_ID"), QStringList({"1:10"}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
        QVERIFY(kit.exists(QStringLiteral("b.sql")));
        QTest::qWait(500);
        QVERIFY(!QFile::exists(menuDir + QStringLiteral("started")));
    }

    void stopSignalEndsTheWaitingErrorBox()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("bad.rblv"), QByteArray(24, 'x'));   // less than two blocks
        kit.write(QStringLiteral("job.ini"), job(db, "", "1=bad.rblv"));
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

    void secondRunOfAKitTouchesNothing()
    {
        TestDatabase db;
        db.isql("insert into CENTRE values (1, 10); commit;");
        RowLockHolder holder(db);
        TestKit kit;
        QProcess first;
        startRunnerOnHeldRow(kit, db, holder, first);
        if (QTest::currentTestFailed())
            return;
        const QStringList filesBefore = kit.files();

        // Started from another folder with the same kit: the lock is the kit's, not the folder's.
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {kit.path(QStringLiteral("job.ini"))}, QDir::tempPath(), kRunMs),
                 int(ExitStatus::KitBusy));
        QCOMPARE(kit.files(), filesBefore);   // no second log, every script still there

        holder.release();
        QCOMPARE(waitForEnd(first), int(ExitStatus::Applied));
        QCOMPARE(db.column("select CTR_ID || ':' || CTR_GENERATOR from CENTRE order by CTR_ID"),
                 QStringList({"1:20", "5:0", "7:0"}));
        QCOMPARE(kit.untimedLogLines().filter(QStringLiteral("Opérations appliquées")).size(), 2);

        // The lock went with the first run: the kit runs again.
        kit.write(QStringLiteral("c.sql"), "insert into CENTRE values (9, 0);\r\n");
        kit.write(QStringLiteral("again.ini"), job(db, "", "1=c.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("again.ini")}, {}, kRunMs), int(ExitStatus::Applied));
        QCOMPARE(db.scalar("select count(*) from CENTRE where CTR_ID = 9"), QStringLiteral("1"));
    }

    void lockLeftByACrashedRunIsFree()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (3, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), job(db, "", "1=a.sql"));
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

    void encryptedScriptWithNonZeroFillerIsInvalid()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        // Right key, right count byte (1), but a byte that is not zero before the count: the
        // final block an encryptor of this format never writes.
        std::array<uint8_t, 16> key{};
        DeriveKey(key.data(), 16, "Kit2026!");
        QByteArray body = "insert into CENTRE values (4, 0)";   // 32 bytes: two whole blocks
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
        kit.write(QStringLiteral("job.ini"), job(db, "", "1=odd.rblv"));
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

    void byteOrderMarkIsSkipped()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "\xEF\xBB\xBFinsert into CENTRE values (1, 0);\r\ninsert into CENTRE values (2, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), job(db, "param1=1", "1=a.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), int(ExitStatus::Applied));
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"1", "2"}));
        QVERIFY(kit.untimedLogLines().filter(QStringLiteral("-ExecuteError")).isEmpty());
    }

    void exitStatusTellsWhatWasApplied_data()
    {
        QTest::addColumn<QByteArray>("scripts");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("all applied") << QByteArray("1=a.sql\r\n2=b.sql") << int(ExitStatus::Applied)
                                     << QStringList({"1", "2"});
        QTest::newRow("a failing statement") << QByteArray("1=a.sql\r\n2=fails.sql") << int(ExitStatus::NotAllApplied)
                                             << QStringList({"1", "3"});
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
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);\r\n");
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (2, 0);\r\n");
        kit.write(QStringLiteral("fails.sql"), "insert into CENTRE values (1, 0);\r\ninsert into CENTRE values (3, 0);\r\n");
        kit.write(QStringLiteral("job.ini"), job(db, "", scripts));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), status);
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), rows);
    }
};

QTEST_GUILESS_MAIN(TestRunnerFaults)
#include "tst_runner_faults.moc"
