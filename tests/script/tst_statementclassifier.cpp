/*
 * Gives statement texts to StatementClassifier::classify() and checks the StatementClass it
 * returns. Two large tables check the kind alone: one for statements in general, one for the
 * commands of the command-line tool and their near misses. Two smaller tables check the details
 * that come with a kind: the file name of an INPUT, the AUTODDL switch, the RETAIN flag and the
 * new terminator. Each call gets one statement without its terminator and depends on nothing that
 * was classified before.
 */
#include "StatementClassifier.h"

#include <QTest>

class TestStatementClassifier : public QObject {
    Q_OBJECT
private slots:
    // Rows for classify(), which stands further down; QTest pairs the two by the _data suffix.
    void classify_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<StatementKind>("kind");

        using K = StatementKind;
        // Words are compared whole and in any case, with comments and line breaks skipped, so
        // CREATEX and a quoted "CREATE" are Other. A known first word is not enough: CREATE TABLE
        // is Ddl but CREATE DATABASE is Refused, and SET TIME ON is a ClientSetting while SET TIME
        // ZONE is Other. A tail that does not fit is Refused, as in COMMIT EVERYTHING or SET
        // AUTODDL ON OFF, but ROLLBACK TO SAVEPOINT goes to Other. Forbidden words inside a string
        // literal do not count.
        const struct { const char* text; K kind; } rows[] = {
            {"CREATE TABLE T (ID INTEGER)", K::Ddl},
            {"create or alter procedure P as begin end", K::Ddl},
            {"Alter Table T Add X Integer", K::Ddl},
            // Firebird 4: the server would roll back the script's work and drop its context.
            {"ALTER SESSION RESET", K::Refused},
            {"alter /* all */ session\r\nreset", K::Refused},
            {"SET TIME ZONE 'Europe/Paris'", K::Other},
            {"SET BIND OF INT128 TO LEGACY", K::Other},
            {"set decfloat round ceiling", K::Other},
            {"SET STATEMENT TIMEOUT 10 SECOND", K::Other},
            {"RECREATE VIEW V AS SELECT 1 FROM T", K::Ddl},
            {"DROP TABLE T", K::Ddl},
            {"DECLARE EXTERNAL FUNCTION F RETURNS INTEGER ENTRY_POINT 'f' MODULE_NAME 'm'", K::Ddl},
            {"GRANT SELECT ON T TO PUBLIC", K::Ddl},
            {"REVOKE SELECT ON T FROM PUBLIC", K::Ddl},
            {"COMMENT ON TABLE T IS 'x'", K::Ddl},
            {"SET GENERATOR G TO 10", K::Ddl},
            {"set statistics index IX_T", K::Ddl},
            {"/* lead */ -- line\n create\ttable T (X int)", K::Ddl},
            {"SET /* between */ GENERATOR G TO 1", K::Ddl},
            {"CREATE DATABASE '/tmp/x.fdb'", K::Refused},
            {"create schema '/tmp/x.fdb'", K::Refused},
            {"DROP DATABASE", K::Refused},
            {"CONNECT '/tmp/x.fdb' USER 'SYSDBA'", K::Refused},
            {"COMMIT", K::Commit},
            {"commit work", K::Commit},
            {"COMMIT RETAIN", K::Commit},
            {"ROLLBACK", K::Rollback},
            {"Rollback Work -- done", K::Rollback},
            {"ROLLBACK TO SAVEPOINT S1", K::Other},
            {"COMMIT EVERYTHING", K::Refused},
            {"SET AUTODDL ON", K::SetAutoDdl},
            {"set auto off", K::SetAutoDdl},
            {"SET AUTODDL", K::SetAutoDdl},
            {"SET AUTODDL MAYBE", K::Refused},
            {"SET AUTODDL ON OFF", K::Refused},
            {"SET TERM ^", K::SetTerm},
            {"SET TERMINATOR !!", K::SetTerm},
            {"SET TERM", K::Refused},
            {"SET SQL DIALECT 3", K::ClientSetting},
            {"SET NAMES ISO8859_1", K::ClientSetting},
            {"SET ECHO ON", K::ClientSetting},
            {"set list on", K::ClientSetting},
            {"SET COUNT ON", K::ClientSetting},
            {"SET STATS", K::ClientSetting},
            {"SET PLAN ON", K::ClientSetting},
            {"SET PLANONLY", K::ClientSetting},
            {"SET HEADING OFF", K::ClientSetting},
            {"SET BAIL ON", K::ClientSetting},
            {"SET WARNINGS OFF", K::ClientSetting},
            {"SET TIME ON", K::ClientSetting},
            {"SET BLOB ALL", K::ClientSetting},
            {"SET TIME ZONE 'Europe/Paris'", K::Other},
            {"SET TRANSACTION READ COMMITTED", K::SetTransaction},
            {"INSERT INTO T VALUES ('CREATE DATABASE')", K::Other},
            {"update T set X = 1", K::Other},
            {"EXECUTE PROCEDURE P", K::Other},
            {"EXECUTE BLOCK AS BEGIN END", K::Other},
            {"CREATEX TABLE T", K::Other},
            {"\"CREATE\" TABLE T", K::Other},
            {"(select 1 from rdb$database)", K::Other},
        };
        // The statement text doubles as the row name, so a failure shows which statement was
        // misjudged.
        for (const auto& row : rows)
            QTest::newRow(row.text) << QByteArray(row.text) << row.kind;
    }

    // The command-line tool's own commands, in the shortest forms it accepts, and the statements
    // that look like them but belong to the server.
    void clientCommands_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<StatementKind>("kind");

        using K = StatementKind;
        // Short forms have a lower limit, and one letter less makes the statement Other: OUT but
        // not OU, IN but not I, SET TRANS but not SET TRAN. Longer words do not match either, as
        // SHOWS and INPUTS show. SET STAT is a ClientSetting, yet SET STATISTICS is Ddl, so
        // matching by prefix alone would go wrong. Commands with a strict form are Refused when
        // the rest does not fit: EXIT NOW, or INPUT with no file, an empty name, an unclosed quote
        // or two names. A lone ? is a ClientSetting, but with anything after it, it is Other.
        const struct { const char* text; K kind; } rows[] = {
            // Display and session commands: taken and ignored.
            {"SHOW TABLES", K::ClientSetting},
            {"show table T", K::ClientSetting},
            {"SHOW GENERATORS", K::ClientSetting},
            {"show gen", K::ClientSetting},
            {"SHOW", K::ClientSetting},
            {"SHOW SQL DIALECT", K::ClientSetting},
            {"HELP", K::ClientSetting},
            {"help set", K::ClientSetting},
            {"?", K::ClientSetting},
            {"OUTPUT", K::ClientSetting},
            {"OUTPUT result.txt", K::ClientSetting},
            {"out result.txt", K::ClientSetting},
            {"outp", K::ClientSetting},
            {"BLOBDUMP 12:34 blob.bin", K::ClientSetting},
            {"BLOBVIEW 12:34", K::ClientSetting},
            {"EDIT", K::ClientSetting},
            {"edit script.sql", K::ClientSetting},
            {"SHELL rm -rf /", K::ClientSetting},
            {"shell", K::ClientSetting},
            {"SET", K::ClientSetting},
            {"SET LIST ON", K::ClientSetting},
            {"SET COUNT ON", K::ClientSetting},
            {"SET ECHO OFF", K::ClientSetting},
            {"SET STATS ON", K::ClientSetting},
            {"SET STAT", K::ClientSetting},
            {"SET PLAN", K::ClientSetting},
            {"SET PLANONLY ON", K::ClientSetting},
            {"SET EXPLAIN ON", K::ClientSetting},
            {"SET TIME ON", K::ClientSetting},
            {"SET HEADING OFF", K::ClientSetting},
            {"SET WIDTH NAME 20", K::ClientSetting},
            {"SET BLOBDISPLAY 1", K::ClientSetting},
            {"SET BLOB ALL", K::ClientSetting},
            {"SET ROWCOUNT 10", K::ClientSetting},
            {"SET MAXROWS 10", K::ClientSetting},
            {"SET WARNINGS OFF", K::ClientSetting},
            {"SET WARNING OFF", K::ClientSetting},
            {"SET WNG OFF", K::ClientSetting},
            {"SET BAIL ON", K::ClientSetting},
            {"SET EXEC_PATH_DISPLAY BLR", K::ClientSetting},
            {"SET KEEP_TRAN_PARAMS ON", K::ClientSetting},
            {"SET KEEP_TRAN ON", K::ClientSetting},
            {"SET SQLDA_DISPLAY ON", K::ClientSetting},
            {"SET PER_TABLE_STATS ON", K::ClientSetting},
            {"SET SQL DIALECT 3", K::ClientSetting},
            {"SET NAMES WIN1252", K::ClientSetting},
            {"/* lead */ show -- line\n tables", K::ClientSetting},
            // SET TRANSACTION, down to SET TRANS.
            {"SET TRANSACTION", K::SetTransaction},
            {"set transaction read only isolation level read committed", K::SetTransaction},
            {"SET TRANS NO WAIT", K::SetTransaction},
            // INPUT, down to IN.
            {"INPUT data.sql", K::Input},
            {"input 'data_0001.sql'", K::Input},
            {"IN data.sql", K::Input},
            {"inp \"data.sql\" -- comment", K::Input},
            {"INPUT", K::Refused},
            {"INPUT ''", K::Refused},
            {"INPUT 'unclosed.sql", K::Refused},
            {"INPUT a.sql b.sql", K::Refused},
            // EXIT and QUIT take nothing after them.
            {"EXIT", K::Exit},
            {"exit -- done", K::Exit},
            {"QUIT", K::Quit},
            {"Quit /* undo */", K::Quit},
            {"EXIT NOW", K::Refused},
            {"QUIT 1", K::Refused},
            // Near misses: the server's statements.
            {"SET GENERATOR G TO 1", K::Ddl},
            {"SET STATISTICS INDEX IX_T", K::Ddl},
            {"SET TRAN", K::Other},
            {"SET DEFAULT", K::Other},
            {"SET BIND OF DECFLOAT TO LEGACY", K::Other},
            {"SET ROLE R", K::Other},
            {"SET DECFLOAT ROUND CEILING", K::Other},
            {"SET STATEMENT TIMEOUT 10", K::Other},
            {"SET SESSION IDLE TIMEOUT 10", K::Other},
            {"SET TIME ZONE LOCAL", K::Other},
            {"SET BULK_INSERT INSERT INTO T VALUES (?)", K::Other},
            {"SET LI", K::Other},
            {"SHOWS", K::Other},
            {"SHO TABLES", K::Other},
            {"I data.sql", K::Other},
            {"INPUTS data.sql", K::Other},
            {"INSERT INTO T (INPUT) VALUES (1)", K::Other},
            {"INSERT INTO T VALUES ('SHOW TABLES')", K::Other},
            {"OU result.txt", K::Other},
            {"EXITS", K::Other},
            {"\"SHOW\" TABLES", K::Other},
            {"? 1", K::Other},
            {"UPDATE T SET LIST = 1", K::Other},
            {"EXECUTE BLOCK AS BEGIN EXIT; END", K::Other},
            {"CREATE PROCEDURE P AS BEGIN EXIT; END", K::Ddl},
        };
        for (const auto& row : rows)
            QTest::newRow(row.text) << QByteArray(row.text) << row.kind;
    }

    // Makes the same comparison as classify(), in a slot of its own because QTest ties one data
    // table to one test function.
    void clientCommands()
    {
        QFETCH(QByteArray, text);
        QFETCH(StatementKind, kind);
        QCOMPARE(StatementClassifier::classify(text).kind, kind);
    }

    // Every row here is a valid INPUT; the malformed ones are in the table of clientCommands(),
    // where they are Refused.
    void inputFileName_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("file");

        QTest::newRow("bare") << QByteArray("INPUT data_0001.sql") << QByteArray("data_0001.sql");
        // The outer quotes are removed and the blank inside them is kept; without quotes a blank
        // would end the name.
        QTest::newRow("quoted") << QByteArray("input 'sub dir/data.sql'") << QByteArray("sub dir/data.sql");
        QTest::newRow("double quoted") << QByteArray("IN \"data.sql\"") << QByteArray("data.sql");
        // A doubled quote inside the name stands for one: 'it''s.sql' gives it's.sql.
        QTest::newRow("doubled quote") << QByteArray("INPUT 'it''s.sql'") << QByteArray("it's.sql");
        // Comments before, between and after the words are no part of the name.
        QTest::newRow("comments around") << QByteArray("/* a */ INPUT /* b */ x.sql -- c") << QByteArray("x.sql");
        // The name stays raw bytes: each \xe9 comes back as that one byte, with no conversion of
        // character set.
        QTest::newRow("path and high byte") << QByteArray("INPUT '/tmp/r\xe9sum\xe9.sql'") << QByteArray("/tmp/r\xe9sum\xe9.sql");
    }

    void inputFileName()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, file);
        const StatementClass c = StatementClassifier::classify(text);
        // QCOMPARE leaves the function when it fails, so a wrong kind is reported before the file
        // name is looked at.
        QCOMPARE(c.kind, StatementKind::Input);
        QCOMPARE(c.inputFile, file);
    }

    // Checks the kind only; the other fields of the result have their own tests.
    void classify()
    {
        QFETCH(QByteArray, text);
        QFETCH(StatementKind, kind);
        QCOMPARE(StatementClassifier::classify(text).kind, kind);
    }

    void switchesAndArguments_data()
    {
        // The values of a row are streamed in the order of these columns, and QFETCH finds them by
        // name and type, so a change here must be made in the rows and in switchesAndArguments()
        // as well.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<AutoDdlSwitch>("autoDdl");
        QTest::addColumn<bool>("retain");
        QTest::addColumn<QByteArray>("newTerminator");

        QTest::newRow("autoddl on") << QByteArray("SET AUTODDL ON") << AutoDdlSwitch::On << false << QByteArray();
        QTest::newRow("autoddl off") << QByteArray("set autoddl Off") << AutoDdlSwitch::Off << false << QByteArray();
        // Toggle is the answer when neither ON nor OFF is given. The COMMIT, ROLLBACK and SET TERM
        // rows below expect it as well, so autoDdl means something only once the kind is known to
        // be SetAutoDdl.
        QTest::newRow("autoddl toggles") << QByteArray("SET AUTODDL") << AutoDdlSwitch::Toggle << false << QByteArray();
        // RETAIN is recognised after the optional WORK and with SNAPSHOT behind it.
        QTest::newRow("commit retain") << QByteArray("COMMIT WORK RETAIN SNAPSHOT") << AutoDdlSwitch::Toggle << true << QByteArray();
        QTest::newRow("rollback") << QByteArray("ROLLBACK WORK") << AutoDdlSwitch::Toggle << false << QByteArray();
        // The blanks around the terminator are dropped: two before and one after leave just ^^.
        QTest::newRow("term") << QByteArray("SET TERM  ^^ ") << AutoDdlSwitch::Toggle << false << QByteArray("^^");
        // A single byte above ASCII is accepted as a terminator and returned unchanged.
        QTest::newRow("term high byte") << QByteArray("SET TERM \xa7") << AutoDdlSwitch::Toggle << false << QByteArray("\xa7");
    }

    void switchesAndArguments()
    {
        QFETCH(QByteArray, text);
        QFETCH(AutoDdlSwitch, autoDdl);
        QFETCH(bool, retain);
        QFETCH(QByteArray, newTerminator);
        const StatementClass c = StatementClassifier::classify(text);
        // All three fields are compared for every row, so a statement must also leave alone the
        // fields it has no use for: a ROLLBACK has retain false and an empty terminator.
        QCOMPARE(c.autoDdl, autoDdl);
        QCOMPARE(c.retain, retain);
        // toByteArray() makes a copy to compare, taken while text is still in scope.
        QCOMPARE(c.newTerminator.toByteArray(), newTerminator);
    }
};

// No application object is created: classifying bytes needs no event loop.
QTEST_APPLESS_MAIN(TestStatementClassifier)
#include "tst_statementclassifier.moc"
