/*
 * Runs sqlrunner as a separate process on small SQL scripts and checks what it leaves in the
 * database, the log and the kit folder. A test makes its own database and kit, writes the scripts,
 * then the job file, runs the program and compares. Most go through runJob; the two that must act
 * while the program is still running start it with a QProcess. The expectations rest on one rule:
 * a failing statement rolls back the work since the last commit and the script goes on. The
 * setting param1=1 turns on debug mode, which logs statement errors and keeps the script files, so
 * tests that look for errors set it.
 */
#include "TestKit.h"
#include "TestServer.h"
#include "Windows1252.h"

#include "CryptCbc.h"
#include "KeyDigest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <array>

// sqlrunner applying jobs to the private server, as an operator runs it: a kit folder with the
// program copied in, the job file and its scripts; the log and the database checked afterwards.
class TestScriptJobs : public QObject {
    Q_OBJECT

private:
    // Ties the job to this test's database. The settings and scripts are raw job file lines, so
    // several entries in one argument are joined with CR LF.
    static QByteArray job(const TestDatabase& db, const QByteArray& settings, const QByteArray& scripts)
    {
        return TestKit::jobText(db.path(), settings, scripts);
    }

    static void prepareKit(TestKit& kit) { kit.prepareRunner(); }

    // Runs the job file and returns the log lines without time stamps.
    static QStringList runJob(TestKit& kit, const QByteArray& jobText, const QString& workingDir = {})
    {
        kit.write(QStringLiteral("job.ini"), jobText);
        // From another working directory the bare name would not be found, so the full path is
        // passed there.
        const QString job = workingDir.isEmpty() ? QStringLiteral("job.ini") : kit.path(QStringLiteral("job.ini"));
        const int code = kit.run(QStringLiteral("sqlrunner"), {job}, workingDir);
        // A non-zero exit code is only a warning here. The caller's checks on the log and the
        // database decide whether the test fails.
        if (code != 0)
            qWarning("sqlrunner ended with %d: %s", code, kit.lastOutput().constData());
        return kit.untimedLogLines();
    }

    // Writes the plain text to a temporary file, encrypts that file into the kit under the given
    // name with a 16-byte key derived from the passphrase, and removes the temporary file. The
    // removal matters to encryptedScriptLeavesNoPlainText, which searches the whole kit for the
    // plain text afterwards.
    static void encrypt(const TestKit& kit, const QString& name, const QByteArray& plain,
                        const QByteArray& passphrase = "Kit2026!")
    {
        const QString plainPath = kit.path(QStringLiteral("plain.tmp"));
        QFile f(plainPath);
        // In a helper, QVERIFY marks the test as failed but returns from this function only; the
        // calling test runs on without the encrypted file.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(plain);
        f.close();
        std::array<uint8_t, 16> key{};
        DeriveKey(key.data(), 16, passphrase.toStdString());
        CryptFileCbc(plainPath.toStdString(), kit.path(name).toStdString(), key.data(), 16, true);
        QFile::remove(plainPath);
    }

private slots:
    void failingStatementRollsBackSinceLastDdlAndGoesOn_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("normal") << false;
        QTest::newRow("debug") << true;
    }

    // The expected rows follow from where the commits fall. Row 1 is committed along with the
    // creation of U, row 2 goes when the duplicate key fails, and row 3 and the row in U are
    // committed at the end, which leaves 1 and 3. Both modes must give the same data; they differ
    // in the log and in whether a.sql stays.
    void failingStatementRollsBackSinceLastDdlAndGoesOn()
    {
        QFETCH(bool, debug);
        TestDatabase db;
        db.isql("create table T (ID integer not null primary key, V varchar(20)); commit;");
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"),
                  "insert into T values (1, 'before ddl');\r\n"
                  "create table U (X integer);\r\n"           // commits row 1 with it
                  "insert into T values (2, 'undone');\r\n"
                  "insert into T values (1, 'duplicate');\r\n" // fails: undoes row 2
                  "insert into T values (3, 'after');\r\n"
                  "insert into U values (7);\r\n");
        const QStringList log = runJob(kit, job(db, debug ? "param1=1" : "", "1=a.sql;Essai"));

        QCOMPARE(db.column("select ID from T order by ID"), QStringList({"1", "3"}));
        QCOMPARE(db.scalar("select X from U"), QStringLiteral("7"));
        // The tail is compared from the end of the log, since the number of lines before it
        // depends on the mode.
        const QStringList expectedTail = {QStringLiteral("-Done"),
                                          QStringLiteral("Execution script terminée"),
                                          QStringLiteral("-Done ok"),
                                          QStringLiteral("Validation en cours..."),
                                          QStringLiteral(" - Opérations appliquées."),
                                          QStringLiteral(" - - - - - - - - - - - - - - - - - - - - - -")};
        QCOMPARE(log.mid(log.size() - expectedTail.size()), expectedTail);
        // Six statements on six lines; the final CR LF adds no seventh.
        QVERIFY2(log.contains(QStringLiteral("6 lignes chargées")), qPrintable(log.join('\n')));
        const QStringList errors = log.filter(QStringLiteral("-ExecuteError #"));
        if (debug) {
            QCOMPARE(errors.size(), 1);
            // -803 is Firebird's code for a duplicate key, and the duplicate insert stands on the
            // fourth line of a.sql.
            QVERIFY2(errors.first().startsWith(QStringLiteral("-ExecuteError #-803 - line4 : ")), qPrintable(errors.first()));
            QVERIFY(!errors.first().contains(QLatin1Char('\n')));
            QVERIFY(kit.exists(QStringLiteral("a.sql")));
            QVERIFY(log.contains(QStringLiteral("mode DEBUG")));
            // The job names no centre, and the context is then activated for 1000.
            QVERIFY(log.contains(QStringLiteral("-Ctx enabled #1000")));
        } else {
            QVERIFY(errors.isEmpty());
            QVERIFY(!kit.exists(QStringLiteral("a.sql")));
            QVERIFY(log.filter(QStringLiteral("-Ctx enabled")).isEmpty());
        }
    }

    // Pins the log from its first line to "-Done", in order. The text after the semicolon in the
    // job entry, "Centres", appears as the title line.
    void fullLogOfAScript()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (5, 0);");
        const QStringList log = runJob(kit, job(db, "", "s1=a.sql;Centres"));
        const QString path = kit.path(QStringLiteral("a.sql"));
        const QString connection = QStringLiteral("127.0.0.1/%1:%2").arg(TestServer::get().port).arg(db.path());
        const QStringList expected = {
            QStringLiteral("-Added : ") + path,
            QString(),
            QStringLiteral("Centres"),
            QStringLiteral(" - Chargement fichier : a.sql"),
            QStringLiteral("---Opening script \"%1\"").arg(path),
        };
        QCOMPARE(log.mid(0, expected.size()), expected);
        // The end of this line, after the opening bracket, is not fixed here, so only its start is
        // compared. With five lines before it, it has index 5, and the comparison of the rest
        // resumes at index 6.
        QVERIFY2(log.at(expected.size()).startsWith(QStringLiteral("---Opening DB \"%1\" (").arg(connection)),
                 qPrintable(log.at(expected.size())));
        const QStringList rest = {
            QStringLiteral("Connexion base ") + connection,
            QStringLiteral("---DB Opened"),
            QStringLiteral("Execution script..."),
            QStringLiteral("1 lignes chargées"),
            QStringLiteral("-Executing..."),
            QStringLiteral("-Done"),
        };
        QCOMPARE(log.mid(expected.size() + 1, rest.size()), rest);
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("1"));
        QCOMPARE(db.column("select CENTRE from CTX_CALLS"), QStringList({"1000"}));
    }

    // The script is cut into statements correctly only if semicolons inside comments, string
    // literals, a q'{...}' literal and a quoted column name are skipped, and if SET TERM lets the
    // procedure and trigger bodies keep theirs. The last insert has no terminator and must run all
    // the same. Statement errors are not logged without debug mode, so a wrong cut shows up in the
    // rows.
    void clientCommandsAndTerminators()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"),
                  "SET SQL DIALECT 3;\n"
                  "SET NAMES ISO8859_1;\n"
                  "SET ECHO OFF;\n"
                  "/* a comment; with a terminator */\n"
                  "create table T (ID integer, \"odd;name\" varchar(40), V varchar(40));\n"
                  "insert into T values (1, 'a;b', 'it''s; fine'); -- trailing; comment\n"
                  "insert into T values (2, q'{x;y}', /* ; */ 'z');\n"
                  "commit work;\n"
                  "insert into T values (3, 'rolled back by the script', null);\n"
                  "rollback;\n"
                  "SET TERM ^ ;\n"
                  "create procedure ADD_ROW (N integer) as\n"
                  "begin\n"
                  "  insert into T (ID, V) values (:N, 'from procedure;');\n"
                  "end^\n"
                  "create trigger T_BI for T before insert as\n"
                  "begin\n"
                  "  if (new.V is null) then new.V = 'trigger;';\n"
                  "end^\n"
                  "SET TERM ; ^\n"
                  "execute procedure ADD_ROW(4);\n"
                  "insert into T (ID) values (5)");
        const QStringList log = runJob(kit, job(db, "", "1=a.sql"));
        QVERIFY2(log.contains(QStringLiteral(" - Opérations appliquées.")), qPrintable(log.join('\n')));
        // Row 3 is missing because the script's own rollback undid it, while "commit work" had
        // already kept rows 1 and 2. Row 4 comes from the procedure, and row 5 has its null V
        // filled by the trigger. The coalesce is needed because joining a null to a string gives
        // null.
        QCOMPARE(db.column("select ID || '|' || coalesce(\"odd;name\", '-') || '|' || V from T order by ID"),
                 QStringList({"1|a;b|it's; fine", "2|x;y|z", "4|-|from procedure;", "5|-|trigger;"}));
    }

    // Connecting elsewhere and dropping the database count as failing statements, with the usual
    // rollback: the connect undoes row 1, the drop undoes row 2, and row 3 is committed at the
    // end. That the row can be read afterwards also shows that the database still exists.
    void refusedClientStatementsFailWithoutStoppingTheScript()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"),
                  "insert into CENTRE values (1, 0);\n"
                  "connect 'elsewhere.fdb';\n"
                  "insert into CENTRE values (2, 0);\n"
                  "drop database;\n"
                  "insert into CENTRE values (3, 0);\n");
        const QStringList log = runJob(kit, job(db, "param1=1", "1=a.sql"));
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"3"}));
        QCOMPARE(log.filter(QStringLiteral("-ExecuteError #")).size(), 2);
    }

    void encryptedScriptLeavesNoPlainText()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        // The extension is in capitals to show that its case does not matter to the runner. The
        // marker stands in a comment, so it never becomes data, and finding it in a file would
        // mean that the decrypted text had been written out.
        encrypt(kit, QStringLiteral("secret.RBLV"), "insert into CENTRE values (%CENTRE%, 0);\r\n-- PLAINMARKER\r\n");
        const QStringList log = runJob(kit, job(db, "centre=42", "1=secret.RBLV;Secret"));
        QCOMPARE(db.scalar("select CTR_ID from CENTRE"), QStringLiteral("42"));
        QVERIFY(!kit.exists(QStringLiteral("secret.RBLV")));
        // For an encrypted script not even the line count goes into the log.
        QVERIFY(log.filter(QStringLiteral("lignes chargées")).isEmpty());
        // No plain copy anywhere in the kit, whatever its name.
        QDirIterator it(kit.dir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("PLAINMARKER"), qPrintable(f.fileName()));
        }
    }

    // A script that cannot be decrypted is handled unlike a failing statement: the whole job
    // stops, b.sql is not run, and both files stay in the kit.
    void damagedEncryptedScriptStopsTheBatchAndStays()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("bad.rblv"), QByteArray(24, 'x'));   // less than two blocks
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (2, 0);");
        kit.write(QStringLiteral("job.ini"), job(db, "", "1=bad.rblv\r\n2=b.sql"));
        // runJob waits for the program to end, but here it stays open with its error report. The
        // test starts it directly, watches the log and kills it.
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        // The report waits for the operator; the log already says why.
        QTRY_VERIFY_WITH_TIMEOUT(kit.log().contains("-Erreur : "), 60000);
        runner.kill();
        // Waits for the killed process to be gone before the log, the files and the database are
        // examined.
        runner.waitForFinished();
        const QStringList errors = kit.untimedLogLines().filter(QStringLiteral("-Erreur : "));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("bad.rblv : Invalid file format")), qPrintable(errors.first()));
        QVERIFY(kit.exists(QStringLiteral("bad.rblv")));
        QVERIFY(kit.exists(QStringLiteral("b.sql")));
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("0"));
    }

    // With centre=0 the number is taken from the database, where the generator stands at 700000123
    // and centre 7 has 700000000, so it becomes 7. The first script still sees 0: %CENTRE%00 reads
    // 000 and inserts row 0. In the second, %CENTRE%01 reads 701.
    void centreContextMarkerAndSubstitution()
    {
        TestDatabase db;
        db.isql("set generator IDGENERIQUE to 700000123; insert into CENTRE values (7, 700000000); commit;");
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "/* activates CONTEXT_ACTIVATION itself */ insert into CENTRE values (%CENTRE%00, 1);");
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (%CENTRE%01, %CENTRE%); insert into CENTRE values (9, char_length('%centre%'));");
        const QStringList log = runJob(kit, job(db, "centre=0\r\nparam1=1", "1=a.sql\r\n2=b.sql"));
        // The first script names the marker: no activation, and centre 0 not looked up yet.
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"0", "7", "9", "701"}));
        QCOMPARE(db.scalar("select count(*) from CENTRE where CTR_ID = 0"), QStringLiteral("1"));
        QCOMPARE(db.scalar("select CTR_GENERATOR from CENTRE where CTR_ID = 701"), QStringLiteral("7"));
        // The lower-case %centre% is left as it is: its eight characters are what char_length
        // counted. Had it been replaced by 7, the value would be 1.
        QCOMPARE(db.scalar("select CTR_GENERATOR from CENTRE where CTR_ID = 9"), QStringLiteral("8"));
        // One activation for two scripts: a.sql contains the word CONTEXT_ACTIVATION, and being
        // inside a comment is enough for the runner to leave the activation to the script.
        QCOMPARE(db.column("select CENTRE from CTX_CALLS"), QStringList({"7"}));
        QCOMPARE(log.filter(QStringLiteral("-Ctx enabled #")), QStringList({"-Ctx enabled #7"}));
    }

    // One activation is set to fail. The error is logged once, yet all three inserts arrive, so a
    // failed activation neither stops its own script nor prevents a later one from activating
    // centre 12.
    void failingContextActivationIsRetriedByTheNextScript()
    {
        TestDatabase db;
        db.isql("update CTX_FAIL set REMAINING = 1; commit;");
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);");
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (2, 0);");
        kit.write(QStringLiteral("c.sql"), "insert into CENTRE values (3, 0);");
        const QStringList log = runJob(kit, job(db, "centre=12", "1=a.sql\r\n2=b.sql\r\n3=c.sql"));
        QCOMPARE(log.filter(QStringLiteral("Erreur Ctx")).size(), 1);
        QCOMPARE(db.column("select CENTRE from CTX_CALLS order by N"), QStringList({"12", "12"}));
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("3"));
    }

    // The job lists the same file twice. In normal mode the file is removed after its first run,
    // so the second entry finds nothing: that is logged and does not count as applied. Debug mode
    // would keep the file and defeat the test.
    void scriptGoneBeforeItsTurn()
    {
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);");
        const QStringList log = runJob(kit, job(db, "", "1=a.sql\r\n2=a.sql"));
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("1"));
        QCOMPARE(log.filter(QStringLiteral("-File not found")).size(), 1);
        QVERIFY(log.contains(QStringLiteral("Fichier non trouvé")));
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 1);
    }

    void accentedDataReadsBackIdentical()
    {
        TestDatabase db;
        db.isql("create table T (V varchar(60)); commit;");
        TestKit kit;
        prepareKit(kit);
        // The script is written as Windows-1252 bytes, not UTF-8, and the same bytes are compared
        // at the end, with no decoding in between that could hide a change.
        const QByteArray text = Windows1252::encode(QStringLiteral("Crème brûlée à 5 € ; « ÿ » Œuvre"));
        kit.write(QStringLiteral("a.sql"), "insert into T values ('" + text + "');");
        runJob(kit, job(db, "", "1=a.sql"));
        // ISO8859_1 has no euro sign or Œ: those bytes travel unchanged all the same.
        QCOMPARE(db.isql("set heading off; select V from T;").trimmed(), text);
    }

    void lockConflict_data()
    {
        QTest::addColumn<bool>("wait");
        QTest::newRow("nowait fails at once") << false;
        QTest::newRow("wait goes on once the lock is gone") << true;
    }

    // Three values tell the outcomes apart. 10 is the committed start, 20 is the runner's update
    // and 99 is the holder's, which is rolled back and must never be seen. Without waiting, the
    // runner's update fails and 10 remains; with waiting, it goes through after the rollback and
    // gives 20.
    void lockConflict()
    {
        QFETCH(bool, wait);
        TestDatabase db;
        db.isql("insert into CENTRE values (1, 10); commit;");
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("a.sql"), "update CENTRE set CTR_GENERATOR = 20 where CTR_ID = 1;");

        // Another connection holds the row for a few seconds, then rolls back.
        QProcess holder;
        holder.setProcessChannelMode(QProcess::MergedChannels);
        holder.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                                 QStringLiteral("-password"), TestServer::get().password,
                                                 db.connectionString()});
        QVERIFY(holder.waitForStarted());
        // The select comes after the update in the same session, so its answer shows that the
        // update has been carried out and the row is locked. The runner must not start before
        // that.
        holder.write("update CENTRE set CTR_GENERATOR = 99 where CTR_ID = 1;\nselect 'held' from rdb$database;\n");
        // waitForReadyRead collects new output, and peek leaves it in the buffer, so "held" is
        // found even when it arrives in pieces over several tries.
        QTRY_VERIFY_WITH_TIMEOUT((holder.waitForReadyRead(100), holder.peek(4096).contains("held")), 15000);
        // The lock goes two seconds after the runner's statements started.
        QTimer release;
        // Checks the log every 50 ms and, at the first sight of "-Executing...", stops itself so
        // that the rollback is sent once. Counting from that line rather than from the program's
        // start ensures that the runner has reached its statements while the lock is still held.
        // The holder is the context object, so a pending release is dropped if the test returns
        // early and destroys it.
        QObject::connect(&release, &QTimer::timeout, &holder, [&] {
            if (!kit.log().contains("-Executing..."))
                return;
            release.stop();
            QTimer::singleShot(2000, &holder, [&holder] {
                holder.write("rollback;\nquit;\n");
                holder.closeWriteChannel();
            });
        });
        release.start(50);

        kit.write(QStringLiteral("job.ini"), job(db, wait ? "param1=1\r\nwait=1" : "param1=1", "1=a.sql"));
        QProcess runner;
        kit.start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
        QVERIFY(runner.waitForStarted());
        // QTRY_VERIFY keeps the event loop turning while it waits. A blocking waitForFinished
        // would stop the release timer, and a runner waiting for the lock would never get it.
        QTRY_VERIFY_WITH_TIMEOUT(runner.state() == QProcess::NotRunning, 60000);
        holder.waitForFinished(10000);

        const QStringList log = kit.untimedLogLines();
        if (wait) {
            QVERIFY(log.contains(QStringLiteral(" transaction \"Wait\"")));
            QVERIFY(log.filter(QStringLiteral("-ExecuteError")).isEmpty());
            QCOMPARE(db.scalar("select CTR_GENERATOR from CENTRE"), QStringLiteral("20"));
        } else {
            // -913 is Firebird's code for a deadlock or update conflict.
            QVERIFY2(log.filter(QStringLiteral("-ExecuteError #-913")).size() == 1, qPrintable(log.join('\n')));
            QCOMPARE(db.scalar("select CTR_GENERATOR from CENTRE"), QStringLiteral("10"));
        }
    }

    // The command-line tool's display and session commands never reach the server, so the
    // failure rule never throws away the work before them.
    void toolCommandsAreTakenAndChangeNothing_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("normal") << false;
        QTest::newRow("debug") << true;
    }

    // Each command is followed by an insert, and nothing is committed between the first line and
    // the end of the script. A command that failed would therefore undo the rows inserted before
    // it, and the unbroken sequence from 1 shows that none did.
    void toolCommandsAreTakenAndChangeNothing()
    {
        QFETCH(bool, debug);
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        // SHOW stands between two inserts on the first line, with row 1 not yet committed, so a
        // failure there would lose that row.
        QByteArray script = "CREATE TABLE T (I INTEGER); COMMIT; INSERT INTO T VALUES (1); SHOW TABLE T; "
                            "INSERT INTO T VALUES (2); COMMIT;\r\n";
        // Keep "set transaction" last, because the line number expected in the debug log is worked
        // out for the last command.
        const char* const commands[] = {
            "show generators", "SHOW TABLES", "show", "HELP", "?", "OUTPUT out.txt", "OUT", "SHELL touch shell-ran",
            "EDIT", "BLOBDUMP 12:34 blob.bin", "BLOBVIEW 12:34", "SET", "SET LIST ON", "SET COUNT ON", "SET ECHO ON",
            "SET STAT ON", "SET PLAN ON", "SET PLANONLY OFF", "SET TIME ON", "SET HEADING OFF", "SET WIDTH I 5",
            "SET BLOB ALL", "SET ROWCOUNT 1", "SET MAXROWS 1", "SET WARNINGS OFF", "SET BAIL ON",
            "SET EXEC_PATH_DISPLAY BLR", "SET KEEP_TRAN_PARAMS ON", "set transaction read only no wait",
        };
        int row = 2;
        for (const char* command : commands)
            script += QByteArray(command) + ";\r\nINSERT INTO T VALUES (" + QByteArray::number(++row) + ");\r\n";
        kit.write(QStringLiteral("a.sql"), script);
        const QStringList log = runJob(kit, job(db, debug ? "param1=1" : "", "1=a.sql"));

        QStringList rows;
        for (int i = 1; i <= row; ++i)
            rows << QString::number(i);
        QCOMPARE(db.column("select I from T order by I"), rows);
        QVERIFY2(log.filter(QStringLiteral("-ExecuteError")).isEmpty(), qPrintable(log.join('\n')));
        QVERIFY(!kit.exists(QStringLiteral("shell-ran")));
        QVERIFY(!kit.exists(QStringLiteral("out.txt")));
        QVERIFY(!kit.exists(QStringLiteral("blob.bin")));
        const QStringList ignored = log.filter(QStringLiteral("-Ignored"));
        if (debug)
            QCOMPARE(ignored, QStringList({QStringLiteral("-Ignored - line%1 : set transaction read only no wait").arg(row * 2 - 4)}));
        else
            QVERIFY(ignored.isEmpty());
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 1);
    }

    // INPUT runs a plain script where it stands, in the same transaction, with the terminator
    // and the AUTODDL switch in force (its own changes to them last after it) and the centre
    // number; the name is looked for beside the program, then from the current folder; the
    // file stays; one that cannot be read is a failing statement.
    void inputRunsTheNamedScriptInPlace_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("normal") << false;
        QTest::newRow("debug") << true;
    }

    // Rows 1 and 2 go with the division by zero in sub.sql, which shows that both files share a
    // transaction. Row 42 follows that failure, and the explicit commit keeps it together with 4
    // and 5. Row 7 comes after the missing file and is committed at the end.
    void inputRunsTheNamedScriptInPlace()
    {
        QFETCH(bool, debug);
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        // The program runs with this folder as its current one. sub.sql is found beside the
        // program, here.sql only here, and missing.sql in neither place.
        QTemporaryDir elsewhere;
        kit.write(QStringLiteral("a.sql"),
                  "create table T (I integer, V varchar(40));\r\n"
                  "insert into T values (1, 'undone by the failure in sub');\r\n"
                  "INPUT 'sub.sql';\r\n"
                  "insert into T values (4, 'main after input')^\r\n"
                  "IN here.sql^\r\n"
                  "commit^\r\n"
                  "create table U (X integer)^\r\n" // not committed: AUTODDL OFF came from sub.sql
                  "input 'missing.sql'^\r\n"
                  "insert into T values (7, 'after the missing one')^\r\n");
        kit.write(QStringLiteral("sub.sql"),
                  "insert into T values (2, 'undone too');\n"
                  "insert into T values (1/0, 'fails');\n"
                  "insert into T values (%CENTRE%, 'centre');\n"
                  "SET AUTODDL OFF;\n"
                  "SET TERM ^ ;\n");
        QFile here(elsewhere.filePath(QStringLiteral("here.sql")));
        QVERIFY(here.open(QIODevice::WriteOnly));
        here.write("insert into T values (5, 'from the current folder')^");
        here.close();

        const QStringList log = runJob(kit, job(db, debug ? "centre=42\r\nparam1=1" : "centre=42", "1=a.sql"),
                                       elsewhere.path());
        QCOMPARE(db.column("select I from T order by I"), QStringList({"4", "5", "7", "42"}));
        // With AUTODDL off, the creation of U was still uncommitted when the INPUT of missing.sql
        // failed, so the rollback took the table away.
        QCOMPARE(db.scalar("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'U'"), QStringLiteral("0"));
        QVERIFY(kit.exists(QStringLiteral("sub.sql")));
        QVERIFY(here.exists());
        QCOMPARE(kit.exists(QStringLiteral("a.sql")), debug);
        // Only the nine lines of a.sql are counted; the files run by INPUT add neither to the
        // number nor a count line of their own.
        QVERIFY(log.contains(QStringLiteral("9 lignes chargées")));
        QCOMPARE(log.filter(QStringLiteral("lignes chargées")).size(), 1);
        const QStringList errors = log.filter(QStringLiteral("-ExecuteError"));
        if (debug) {
            QCOMPARE(errors.size(), 2);
            QVERIFY2(errors.at(0).startsWith(QStringLiteral("-ExecuteError #-802 - line2 : ")), qPrintable(errors.at(0)));
            QCOMPARE(errors.at(1), QStringLiteral("-ExecuteError #-901 - line8 : INPUT file not found: missing.sql"));
        } else {
            QVERIFY(errors.isEmpty());
        }
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 1);
    }

    // A script that runs itself stops at the nesting bound; encrypted scripts and folders are
    // not run by INPUT. Each is a failing statement and the script goes on.
    void inputThatCannotRunFails()
    {
        // loop.sql inserts the row count plus one and commits before it calls itself, so each
        // level leaves its own number. Ten levels give 1 to 10, and the eleventh INPUT is refused.
        // Without the commit, that failure would roll back the rows of all ten levels.
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        QVERIFY(QDir(kit.dir()).mkdir(QStringLiteral("adir")));
        encrypt(kit, QStringLiteral("secret.rblv"), "insert into T values (500);");
        kit.write(QStringLiteral("a.sql"),
                  "create table T (I integer);\n"
                  "INPUT loop.sql;\n"
                  "INPUT secret.rblv;\n"
                  "INPUT adir;\n"
                  "insert into T values (100);\n");
        kit.write(QStringLiteral("loop.sql"),
                  "insert into T select count(*) + 1 from T;\n"
                  "commit;\n"
                  "INPUT loop.sql;\n");
        const QStringList log = runJob(kit, job(db, "param1=1", "1=a.sql"));
        QCOMPARE(db.column("select I from T order by I"),
                 QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "100"}));
        // The first "line3" is in loop.sql, where the refused call stands, the second in a.sql. A
        // folder is reported like a file that does not exist.
        QCOMPARE(log.filter(QStringLiteral("-ExecuteError")),
                 QStringList({QStringLiteral("-ExecuteError #-901 - line3 : INPUT nested more than 10 deep: loop.sql"),
                              QStringLiteral("-ExecuteError #-901 - line3 : INPUT of an encrypted script is not supported: secret.rblv"),
                              QStringLiteral("-ExecuteError #-901 - line4 : INPUT file not found: adir")}));
        QVERIFY(kit.exists(QStringLiteral("secret.rblv")));
    }

    // EXIT ends the script as its end does (the commit follows), QUIT after rolling back the
    // work since the last commit; from an INPUT script too. The job goes on with its next script.
    void exitAndQuitEndTheScript_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("fromInput");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("exit") << QByteArray("EXIT") << false << QStringList({"1", "2", "10"});
        QTest::newRow("quit") << QByteArray("quit") << false << QStringList({"1", "10"});
        QTest::newRow("exit in input") << QByteArray("exit") << true << QStringList({"1", "2", "5", "10"});
        QTest::newRow("quit in input") << QByteArray("QUIT") << true << QStringList({"1", "10"});
    }

    // Row 1 is committed by the script itself and survives in every case. EXIT keeps row 2, and
    // row 5 when it comes from end.sql; QUIT loses both. Rows 3 and 6 stand after the command and
    // must never appear, which for 3 means that ending an INPUT script also ends the one that
    // called it.
    void exitAndQuitEndTheScript()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, fromInput);
        QFETCH(QStringList, rows);
        TestDatabase db;
        TestKit kit;
        prepareKit(kit);
        kit.write(QStringLiteral("end.sql"), "insert into T values (5);\n" + command + ";\ninsert into T values (6);\n");
        kit.write(QStringLiteral("a.sql"),
                  "create table T (I integer);\n"
                  "insert into T values (1);\n"
                  "commit;\n"
                  "insert into T values (2);\n"
                  + (fromInput ? QByteArray("input end.sql") : command) + ";\n"
                  "insert into T values (3);\n");
        kit.write(QStringLiteral("b.sql"), "insert into T values (10);");
        const QStringList log = runJob(kit, job(db, "param1=1", "1=a.sql\r\n2=b.sql"));
        QCOMPARE(db.column("select I from T order by I"), rows);
        QVERIFY2(log.filter(QStringLiteral("-ExecuteError")).isEmpty(), qPrintable(log.join('\n')));
        // Two successes for two scripts: ending early, even by QUIT, counts as applied and not as
        // an error.
        QCOMPARE(log.filter(QStringLiteral("-Done ok")).size(), 2);
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 2);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so the moc output has to be included below
// it. Without it the class's meta-object code would be missing at link time.
QTEST_GUILESS_MAIN(TestScriptJobs)
#include "tst_scriptjobs.moc"
