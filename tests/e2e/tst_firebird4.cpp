#include "AppliedWorkKit.h"
#include "Database.h"
#include "ExitStatus.h"
#include "FbError.h"
#include "TestKit.h"
#include "TestServer.h"
#include "TextStatement.h"
#include "Transaction.h"

#include <QProcess>
#include <QTest>

// What a Firebird 4 server does differently, met by the runner with this machine's Firebird 3
// client library: the types 4.0 added, statement timeouts, the session settings a resume must
// set again, ALTER SESSION RESET, the error codes the client cannot name, and READ CONSISTENCY.
// Run by scripts/test-fb4 against its 4.0 server; skipped against an older one.
class TestFirebird4 : public QObject {
    Q_OBJECT

private:
    static bool onFirebird4()
    {
        return TestServer::get().version >= 4;
    }

    static void openAsAdmin(Database& db, const TestDatabase& testDb)
    {
        db.setDBName(testDb.connectionString());
        db.setLibraryName(QStringLiteral("libfbclient.so.2"));
        db.setParams({QStringLiteral("SYSDBA"), TestServer::get().password.toStdString(), QStringLiteral("ISO8859_1")});
        db.open();
    }

    // Runs one script as the job's only one (debug mode: failing statements logged with their text).
    static QStringList runScript(TestKit& kit, const TestDatabase& db, const QByteArray& script, int& status,
                                 const QByteArray& settings = "param1=1")
    {
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), script);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, settings, "1=a.sql"));
        status = kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, AppliedWorkKit::kRunMs);
        return kit.untimedLogLines();
    }

private slots:
    void init()
    {
        if (!onFirebird4())
            QSKIP("needs a Firebird 4 server (scripts/test-fb4)");
    }

    // The connection gets the types 4.0 added in their Firebird 3 forms: a SELECT of them runs,
    // the runner reads them, as on 3.0 (CURRENT_TIMESTAMP is WITH TIME ZONE on 4.0, SUM of a
    // BIGINT an INT128). A script's own SET BIND still wins for its statements.
    void newTypesReadAsTheirFirebird3Forms_data()
    {
        QTest::addColumn<QByteArray>("select");
        QTest::newRow("CURRENT_TIMESTAMP") << QByteArray("select current_timestamp from rdb$database");
        QTest::newRow("CURRENT_TIME") << QByteArray("select current_time from rdb$database");
        QTest::newRow("SUM of a BIGINT") << QByteArray("select sum(cast(ID as bigint)) from T");
        QTest::newRow("INT128") << QByteArray("select cast(170141183460469 as int128) from rdb$database");
        QTest::newRow("NUMERIC(38,2)") << QByteArray("select cast(12.5 as numeric(38,2)) from rdb$database");
        QTest::newRow("DECFLOAT") << QByteArray("select cast(1.5 as decfloat(34)) from rdb$database");
        QTest::newRow("TIMESTAMP WITH TIME ZONE")
            << QByteArray("select timestamp '2026-01-01 10:00:00 Europe/Paris' from rdb$database");
    }
    void newTypesReadAsTheirFirebird3Forms()
    {
        QFETCH(QByteArray, select);
        TestDatabase db;
        db.isql("create table T (ID integer); insert into T values (1); commit;");
        TestKit kit;
        int status = -1;
        const QStringList log = runScript(kit, db, "insert into T values (2);\r\n" + select + ";\r\n", status);
        QVERIFY2(status == 0, qPrintable(log.join('\n')));
        QVERIFY2(log.filter(QStringLiteral("-ExecuteError")).isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from T")), QStringLiteral("2"));

        // The script's own binding: the 3.0 client cannot read the native type again.
        TestDatabase other;
        other.isql("create table T (ID integer); insert into T values (1); commit;");
        TestKit native;
        const QStringList nativeLog
            = runScript(native, other, "set bind of int128 to native;\r\nset bind of decfloat to native;\r\n"
                                       "set bind of time zone to native;\r\n" + select + ";\r\n", status);
        QCOMPARE(status, int(ExitStatus::NotAllApplied));
        QCOMPARE(nativeLog.filter(QStringLiteral("-ExecuteError")).size(), 1);
    }

    // The runner's own reading of the values (TextStatement): integers of the new types come as
    // BIGINT, so read as on 3.0.
    void runnerReadsInt128AsBigint()
    {
        TestDatabase testDb;
        Database db;
        openAsAdmin(db, testDb);
        QCOMPARE(db.serverMajorVersion(), TestServer::get().version);
        Transaction& transaction = db.defaultTransaction();
        transaction.start();
        const auto row = TextStatement::run(transaction,
                                            "select cast(123456789012 as int128), sum(cast(2 as bigint)) from rdb$database");
        QVERIFY(row);
        QCOMPARE(*row, QList<QByteArray>({"123456789012", "2"}));
        transaction.commit();
    }

    // A statement the server cancels for its timeout fails alone: the rollback rule, its line in
    // the log with the server's reason, and the script goes on, unlike a stop or a lost connection.
    void statementTimeoutFailsThatStatement()
    {
        TestDatabase db;
        db.isql("create table T (ID integer); commit;");
        TestKit kit;
        int status = -1;
        const QStringList log = runScript(kit, db,
                                          "insert into T values (1);\r\ncommit;\r\ninsert into T values (2);\r\n"
                                          "set statement timeout 300 millisecond;\r\n"
                                          "select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$fields d;\r\n"
                                          "set statement timeout 0;\r\n"
                                          "insert into T values (3);\r\n",
                                          status);
        QVERIFY2(status == int(ExitStatus::NotAllApplied), qPrintable(log.join('\n')));
        const QStringList failures = log.filter(QStringLiteral("-ExecuteError"));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QStringLiteral(" - line5 : ")), qPrintable(failures.first()));
        QVERIFY2(failures.first().contains(QStringLiteral("Attachment level timeout expired.")), qPrintable(failures.first()));
        QVERIFY2(!log.contains(QStringLiteral("Erreur #1001")), qPrintable(log.join('\n')));
        QVERIFY2(log.filter(QStringLiteral("1 instruction en échec annulée (ligne 5)")).size() == 1, qPrintable(log.join('\n')));
        // 2 went with the rollback rule, 3 came after.
        QCOMPARE(db.column(QStringLiteral("select ID from T order by ID")), QStringList({"1", "3"}));
    }

    // The same at the layer below: a timeout is the statement's own error, not a cancel, and the
    // transaction goes on.
    void timeoutIsAStatementError()
    {
        TestDatabase testDb;
        testDb.isql("create table T (ID integer); commit;");
        Database db;
        openAsAdmin(db, testDb);
        Transaction& transaction = db.defaultTransaction();
        transaction.start();
        transaction.execute("insert into T values (1)");
        transaction.execute("set statement timeout 200 millisecond");
        try {
            transaction.execute("select count(*) from rdb$fields a, rdb$fields b, rdb$fields c, rdb$fields d");
            QFAIL("the statement did not time out");
        } catch (const FbError& e) {
            QVERIFY2(e.timedOut(), e.what());
            QVERIFY(!e.cancelled());
            QVERIFY(!e.attachmentGone());
            QVERIFY(e.isStatementError());
        }
        transaction.execute("insert into T values (2)");
        transaction.commit();
        QCOMPARE(testDb.column(QStringLiteral("select ID from T order by ID")), QStringList({"1", "2"}));
    }

    // A resumed script runs in a new session: the settings of its committed part (SET TIME ZONE,
    // SET DECFLOAT, SET STATEMENT TIMEOUT, SET BIND) are made again before it goes on, so its
    // later rows see them as its earlier rows did.
    void resumeReplaysTheSessionSettings_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QByteArray>("seen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("SET TIME ZONE") << QByteArray("set time zone 'America/New_York';")
                                       << QByteArray("rdb$get_context('SYSTEM', 'SESSION_TIMEZONE')")
                                       << QStringLiteral("America/New_York");
        // 1/3 in 34 digits: ...333 rounded half up, ...334 rounded up.
        QTest::newRow("SET DECFLOAT ROUND") << QByteArray("set decfloat round ceiling;")
                                            << QByteArray("cast(cast(1 as decfloat(16)) / 3 as varchar(40))")
                                            << QStringLiteral("0.3333333333333333333333333333333334");
        QTest::newRow("SET STATEMENT TIMEOUT")
            << QByteArray("set statement timeout 45 second;")
            << QByteArray("(select cast(mon$statement_timeout as varchar(20)) from mon$attachments "
                          "where mon$attachment_id = current_connection)")
            << QStringLiteral("45000");
        // SET BIND is replayed too (it changes only what the client receives, which no row shows):
        // replayed, it does not keep the rest from running.
        QTest::newRow("SET BIND, then SET TIME ZONE")
            << QByteArray("set bind of decfloat to legacy;\r\nset time zone '+03:00';")
            << QByteArray("rdb$get_context('SYSTEM', 'SESSION_TIMEZONE')") << QStringLiteral("+03:00");
    }
    void resumeReplaysTheSessionSettings()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QByteArray, seen);
        QFETCH(QString, expected);
        using namespace AppliedWorkKit;
        TestDatabase db;
        prepareDatabase(db);
        db.isql("create table C (N integer, V varchar(60)); commit;");
        const QByteArray row1 = "insert into C values (1, " + seen + ");\r\n";
        const QByteArray row2 = "insert into C values (2, " + seen + ");\r\n";
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", setting + "\r\n" + row1 + "commit;\r\n" + kWaitingUpdate + row2}});
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        QCOMPARE(db.column(QStringLiteral("select V from C order by N")), QStringList({expected}));

        removeLogs(kit);
        const int status = kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs);
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(status == 0, qPrintable(log.join('\n')));
        QVERIFY2(log.filter(QStringLiteral("Reprise de a.sql après l'instruction")).size() == 1, qPrintable(log.join('\n')));
        QCOMPARE(db.column(QStringLiteral("select V from C order by N")), QStringList({expected, expected}));
    }

    // ALTER SESSION RESET would roll back the script's work (the server says so in a warning
    // only) and drop the centre's context: it is refused as a failing statement with a line
    // that says why; the next script still has the context.
    void sessionResetIsRefused()
    {
        TestDatabase db;
        db.isql("create table T (ID integer); create table C (V varchar(20)); commit;");
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into T values (1);\r\nalter session reset;\r\ninsert into T values (2);\r\n");
        kit.write(QStringLiteral("b.sql"), "insert into C values (rdb$get_context('USER_SESSION', 'CENTRE'));\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "param1=1", "1=a.sql\r\n2=b.sql"));
        const int status = kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, AppliedWorkKit::kRunMs);
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(status == int(ExitStatus::NotAllApplied), qPrintable(log.join('\n')));
        const QStringList failures = log.filter(QStringLiteral("-ExecuteError"));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QStringLiteral(" - line2 : ALTER SESSION RESET not allowed in a script")),
                 qPrintable(failures.first()));
        QCOMPARE(log.filter(QStringLiteral(" - Opérations appliquées.")).size(), 1);   // b.sql only
        QCOMPARE(db.column(QStringLiteral("select ID from T order by ID")), QStringList({"2"}));
        QCOMPARE(db.column(QStringLiteral("select V from C")), QStringList({"1000"}));
    }

    // Below the runner's refusal: the server's warning that it rolled the work back is an error
    // of the statement, never a success, and the connection notes the reset.
    void sessionResetWarningIsAFailure()
    {
        TestDatabase testDb;
        testDb.isql("create table T (ID integer); commit;");
        Database db;
        openAsAdmin(db, testDb);
        Transaction& transaction = db.defaultTransaction();
        transaction.start();
        transaction.execute("insert into T values (1)");
        try {
            transaction.execute("alter session reset");
            QFAIL("the reset's warning went unseen");
        } catch (const FbError& e) {
            QVERIFY2(e.sessionReset(), e.what());
            QVERIFY(!e.isStatementError());
            QVERIFY2(QString::fromLatin1(e.what()).contains(
                         QStringLiteral("Transaction is rolled back due to session reset, all changes are lost")),
                     e.what());
        }
        QCOMPARE(db.sessionResets(), 1);
        transaction.commit();
        QCOMPARE(testDb.scalar(QStringLiteral("select count(*) from T")), QStringLiteral("0"));
    }

    // Error codes the 3.0 client cannot name read with their number, their arguments and their
    // text, in the log as in the error.
    void unknownErrorCodesAreNamed_data()
    {
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<QString>("text");
        QTest::newRow("time zone region") << QByteArray("set time zone 'Mars/Olympus'")
                                          << QStringLiteral("Invalid time zone region: Mars/Olympus (error 335545214)");
        QTest::newRow("OVERRIDING without identity")
            << QByteArray("insert into CENTRE (CTR_ID) overriding system value values (1)")
            << QStringLiteral("OVERRIDING clause can be used only when an identity column is present in the INSERT's "
                              "field list for table/view CENTRE (error 335545134)");
        QTest::newRow("DECFLOAT division by zero")
            << QByteArray("select cast(1 as decfloat) / 0 from rdb$database")
            << QStringLiteral("Decimal float divide by zero.  The code attempted to divide a DECFLOAT value by zero. "
                              "(error 335545139)");
    }
    void unknownErrorCodesAreNamed()
    {
        QFETCH(QByteArray, statement);
        QFETCH(QString, text);
        TestDatabase testDb;
        Database db;
        openAsAdmin(db, testDb);
        Transaction& transaction = db.defaultTransaction();
        transaction.start();
        try {
            transaction.execute(statement);
            QFAIL("the statement ran");
        } catch (const FbError& e) {
            QVERIFY2(QString::fromLatin1(e.what()).contains(text), e.what());
            QVERIFY2(!QString::fromLatin1(e.what()).contains(QStringLiteral("unknown ISC error")), e.what());
        }
        transaction.rollback();

        TestKit kit;
        int status = -1;
        const QStringList log = runScript(kit, testDb, statement + ";\r\n", status);
        QCOMPARE(status, int(ExitStatus::NotAllApplied));
        QVERIFY2(log.filter(text).size() == 1, qPrintable(log.join('\n')));
    }

    // READ CONSISTENCY, 4.0's form of the runner's read-committed transactions: a statement
    // that waited on a row another session changed and then committed is restarted on the
    // committed row and succeeds, where 3.0 fails it with an update conflict. The run lock and
    // the record of applied work are unchanged (the suite's own tests pass on 4.0).
    void updateAfterAConcurrentCommitIsRestarted()
    {
        using namespace AppliedWorkKit;
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1",
                   {{"a.sql", QByteArray("update CENTRE set CTR_GENERATOR = CTR_GENERATOR + 1 where CTR_ID = 1;\r\n")
                                  + kInsert}});
        // Another user changes row 1 (10 to 20) and holds it; the runner's update waits on it,
        // then meets the committed row: 21.
        QProcess other;
        other.setProcessChannelMode(QProcess::MergedChannels);
        other.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                                QStringLiteral("-password"), TestServer::get().password,
                                                db.connectionString()});
        QVERIFY(other.waitForStarted());
        other.write("update CENTRE set CTR_GENERATOR = 20 where CTR_ID = 1;\nselect 'held' from rdb$database;\n");
        QVERIFY(QTest::qWaitFor([&] { other.waitForReadyRead(100); return other.peek(4096).contains("held"); }, 15000));
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        QVERIFY(QTest::qWaitFor(
            [&] { return HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR + 1"), runner.processId()); }, 60000));
        other.write("commit;\nquit;\n");
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
        const int status = waitForEnd(runner, kRunMs);
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(status == 0, qPrintable(log.join('\n')));
        QCOMPARE(db.scalar(QStringLiteral("select CTR_GENERATOR from CENTRE where CTR_ID = 1")), QStringLiteral("21"));
        QCOMPARE(rows(db), QStringList({"1"}));
    }
};

QTEST_GUILESS_MAIN(TestFirebird4)
#include "tst_firebird4.moc"
