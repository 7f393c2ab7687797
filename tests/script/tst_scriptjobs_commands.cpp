/*
 * Checks how a job's script is cut into statements and which commands sqlrunner handles by itself.
 * Each test creates its own database and kit folder, writes one script, runs it as a job, then
 * reads back the table rows and the log. The rows are the main evidence: a statement cut at the
 * wrong place, or a command taken for a failing statement, would change the list of rows. One of
 * the tests runs twice, without and with param1=1, which turns on the debug lines in the log.
 */
#include "TestKit.h"
#include "TestServer.h"

#include <QStringList>
#include <QTest>

// sqlrunner reading the command-line tool's own commands in a job's script, against the private
// server: terminators, COMMIT and ROLLBACK, SET TERM, and the display and session commands that
// never reach the server.
class TestScriptJobsCommands : public QObject {
    Q_OBJECT

private slots:
    void clientCommandsAndTerminators()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        // Semicolons stand inside comments, a quoted column name, both kinds of string literal
        // and, under SET TERM ^, the procedure and trigger bodies; none of them may end a
        // statement there. The last insert has no terminator and must still run at the end of the
        // file.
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
        const QStringList log = kit.runJob(TestKit::jobText(db, "", "1=a.sql"));
        QVERIFY2(log.contains(QStringLiteral(" - Opérations appliquées.")), qPrintable(log.join('\n')));
        // Row 3 is absent because the script rolled it back. V has no coalesce on purpose:
        // concatenating a null gives null, so row 5 reads "trigger;" only if the trigger was
        // created whole and fired.
        QCOMPARE(db.column("select ID || '|' || coalesce(\"odd;name\", '-') || '|' || V from T order by ID"),
                 QStringList({"1|a;b|it's; fine", "2|x;y|z", "4|-|from procedure;", "5|-|trigger;"}));
    }

    // The command-line tool's display and session commands never reach the server, so the
    // failure rule never throws away the work before them.
    void toolCommandsAreTakenAndChangeNothing_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("normal") << false;
        QTest::newRow("debug") << true;
    }

    void toolCommandsAreTakenAndChangeNothing()
    {
        QFETCH(bool, debug);
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        // SHOW TABLE T stands between two uncommitted inserts, so if it counted as a failure row 1
        // would be undone and missing at the end.
        QByteArray script = "CREATE TABLE T (I INTEGER); COMMIT; INSERT INTO T VALUES (1); SHOW TABLE T; "
                            "INSERT INTO T VALUES (2); COMMIT;\r\n";
        const char* const commands[] = {
            "show generators", "SHOW TABLES", "show", "HELP", "?", "OUTPUT out.txt", "OUT", "SHELL touch shell-ran",
            "EDIT", "BLOBDUMP 12:34 blob.bin", "BLOBVIEW 12:34", "SET", "SET LIST ON", "SET COUNT ON", "SET ECHO ON",
            "SET STAT ON", "SET PLAN ON", "SET PLANONLY OFF", "SET TIME ON", "SET HEADING OFF", "SET WIDTH I 5",
            "SET BLOB ALL", "SET ROWCOUNT 1", "SET MAXROWS 1", "SET WARNINGS OFF", "SET BAIL ON",
            "SET EXEC_PATH_DISPLAY BLR", "SET KEEP_TRAN_PARAMS ON", "set transaction read only no wait",
        };
        int row = 2;
        // Each command is followed by an insert that stays uncommitted while the next command is
        // read. One command treated as a failure would therefore remove the rows added before it,
        // not just one.
        for (const char* command : commands)
            script += QByteArray(command) + ";\r\nINSERT INTO T VALUES (" + QByteArray::number(++row) + ");\r\n";
        kit.write(QStringLiteral("a.sql"), script);
        const QStringList log = kit.runJob(TestKit::jobText(db, debug ? "param1=1" : "", "1=a.sql"));

        // Rows 1 and 2 come from the script's first line and one more from each command, so with
        // 29 commands the expected list runs from 1 to 31.
        QStringList rows;
        for (int i = 1; i <= row; ++i)
            rows << QString::number(i);
        QCOMPARE(db.column("select I from T order by I"), rows);
        QVERIFY2(log.filter(QStringLiteral("-ExecuteError")).isEmpty(), qPrintable(log.join('\n')));
        // SHELL, OUTPUT and BLOBDUMP were given these file names, so a file found here would mean
        // the command was carried out.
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
};

// Qt Test runs the private slots without a GUI and feeds a slot from the one of the same name
// ending in _data. The class is declared in a .cpp file, so its .moc has to be included below for
// Q_OBJECT to link.
QTEST_GUILESS_MAIN(TestScriptJobsCommands)
#include "tst_scriptjobs_commands.moc"
