/*
 * Cuts SQL scripts into statements with StatementSplitter and compares their texts, starting lines
 * and other fields with what is expected. splitAll calls next() until it returns false and copies
 * what it gets, which split() checks against the table in split_data. The remaining tests call
 * next() step by step, because they look at or change the splitter between two statements: the
 * terminator in force decides where the following statement ends. A test reuses one Statement
 * object, so its fields describe only the latest successful call.
 */
#include "StatementSplitter.h"

#include <QTest>

namespace {

// Two parallel lists: entry i of both belongs to statement i. They are kept apart so that each can
// be compared directly with a column of the test table.
struct Split {
    QByteArrayList texts;
    QList<int> lines;
};

Split splitAll(const QByteArray& script)
{
    Split out;
    StatementSplitter splitter(script);
    Statement s;
    while (splitter.next(s)) {
        // An owned copy is needed because statements point into the splitter's text, and the
        // splitter is destroyed when this function returns.
        out.texts << s.ownedText();
        out.lines << s.line;
    }
    return out;
}

// SET TERM is itself ended by the old terminator, so the first line closes with a semicolon and
// the sixth with ^. In between, the semicolons of the body must not split the procedure.
const QByteArray procedureScript =
    "SET TERM ^ ;\n"
    "CREATE PROCEDURE ADD_ROW (V INTEGER) AS\n"
    "BEGIN\n"
    "  INSERT INTO T VALUES (:V); -- one row\n"
    "END^\n"
    "set term ; ^\n"
    "INSERT INTO T VALUES (2);\n";

const QByteArray triggerScript =
    "set\tterm !! ;\n"
    "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS\n"
    "BEGIN\n"
    "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G, 1);\n"
    "  NEW.NAME = ';!';\n"
    "END!!\n"
    "SET TERM\n;\n!!\n"
    "INSERT INTO T (NAME) VALUES ('x');";

} // namespace

class TestStatementSplitter : public QObject {
    Q_OBJECT
private slots:
    void split_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArrayList>("texts");
        // Lines count from 1 and refer to the first byte kept in the text, not to where the
        // previous statement ended.
        QTest::addColumn<QList<int>>("lines");

        QTest::newRow("two statements") << QByteArray("select 1 from rdb$database;\nselect 2 from rdb$database;")
            << QByteArrayList{"select 1 from rdb$database", "select 2 from rdb$database"} << QList<int>{1, 2};
        QTest::newRow("terminator in a string") << QByteArray("insert into t values ('a;b');insert into t values ('c');")
            << QByteArrayList{"insert into t values ('a;b')", "insert into t values ('c')"} << QList<int>{1, 1};
        QTest::newRow("doubled quotes") << QByteArray("insert into t values ('it''s; ''here''');x;")
            << QByteArrayList{"insert into t values ('it''s; ''here''')", "x"} << QList<int>{1, 1};
        // A doubled quote inside a quoted name stands for one quote, so the name goes on and the
        // semicolon after it is part of it.
        QTest::newRow("terminator in a name") << QByteArray("create table \"A;B\" (\"x\"\";\" int);select 1;")
            << QByteArrayList{"create table \"A;B\" (\"x\"\";\" int)", "select 1"} << QList<int>{1, 1};
        QTest::newRow("line comment") << QByteArray("select 1 -- not; here\nfrom t;next;")
            << QByteArrayList{"select 1 -- not; here\nfrom t", "next"} << QList<int>{1, 2};
        // A CR alone has to end the comment. If only LF did, the rest of the script would be
        // comment and a single statement would come out.
        QTest::newRow("line comment ended by CR") << QByteArray("select 1 -- not; here\rfrom t;next;")
            << QByteArrayList{"select 1 -- not; here\rfrom t", "next"} << QList<int>{1, 2};
        QTest::newRow("block comment") << QByteArray("select /* ; \n ; */ 1;next;")
            << QByteArrayList{"select /* ; \n ; */ 1", "next"} << QList<int>{1, 2};
        // The quote before b does not close the string; only } directly followed by a quote does.
        QTest::newRow("q-string braces") << QByteArray("select q'{a;'b}' from t;next;")
            << QByteArrayList{"select q'{a;'b}' from t", "next"} << QList<int>{1, 1};
        QTest::newRow("q-string own delimiter") << QByteArray("select Q'!it's; fine!' from t;next;")
            << QByteArrayList{"select Q'!it's; fine!' from t", "next"} << QList<int>{1, 1};
        // An opening bracket is closed by its counterpart. The first ) is followed by b rather
        // than a quote, so the string runs on to the second.
        QTest::newRow("q-string parentheses") << QByteArray("select q'(a;)b)',q'[;]',q'<;>' from t;next;")
            << QByteArrayList{"select q'(a;)b)',q'[;]',q'<;>' from t", "next"} << QList<int>{1, 1};
        // Here q is the end of the word xq, so '{' is an ordinary string and the semicolon after
        // it splits the statement.
        QTest::newRow("q ending a word is no q-string") << QByteArray("select xq'{';'}' from t;")
            << QByteArrayList{"select xq'{'", "'}' from t"} << QList<int>{1, 1};
        QTest::newRow("SET TERM with a procedure") << procedureScript
            << QByteArrayList{"SET TERM ^",
                              "CREATE PROCEDURE ADD_ROW (V INTEGER) AS\nBEGIN\n  INSERT INTO T VALUES (:V); -- one row\nEND",
                              "set term ;", "INSERT INTO T VALUES (2)"}
            << QList<int>{1, 2, 6, 7};
        QTest::newRow("SET TERM multi-char with a trigger") << triggerScript
            << QByteArrayList{"set\tterm !!",
                              "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS\nBEGIN\n"
                              "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G, 1);\n  NEW.NAME = ';!';\nEND",
                              "SET TERM\n;", "INSERT INTO T (NAME) VALUES ('x')"}
            << QList<int>{1, 2, 7, 10};
        // No blank separates the new terminator from the current one: in "^;" the first character
        // is the argument and the second ends the statement.
        QTest::newRow("SET TERM glued to the terminator") << QByteArray("SET TERM ^;a;b^SET TERM ;^c;")
            << QByteArrayList{"SET TERM ^", "a;b", "SET TERM ;", "c"} << QList<int>{1, 1, 1, 1};
        QTest::newRow("lines with CR LF") << QByteArray("a;\r\n\r\nb;\r\n c;")
            << QByteArrayList{"a", "b", "c"} << QList<int>{1, 3, 4};
        QTest::newRow("lines with LF") << QByteArray("a;\n\nb;\n c;")
            << QByteArrayList{"a", "b", "c"} << QList<int>{1, 3, 4};
        QTest::newRow("lines with CR") << QByteArray("a;\r\rb;\r c;")
            << QByteArrayList{"a", "b", "c"} << QList<int>{1, 3, 4};
        QTest::newRow("lines mixed, inside strings too") << QByteArray("'x\r\ny';\n\r'z\r';\r\n\n\rw;")
            << QByteArrayList{"'x\r\ny'", "'z\r'", "w"} << QList<int>{1, 4, 8};
        // Comments before the first word are dropped and the line is that of the word; once a
        // statement has begun, comments stay in it.
        QTest::newRow("leading comments and blanks dropped") << QByteArray("-- header; x\n/* block; */\n \t select 1 /* kept */;")
            << QByteArrayList{"select 1 /* kept */"} << QList<int>{3};
        // The comment belongs to the statement already begun, while the line ends after it are
        // trimmed.
        QTest::newRow("last statement without terminator") << QByteArray("select 1;\nselect 2 -- last\n\n")
            << QByteArrayList{"select 1", "select 2 -- last"} << QList<int>{1, 2};
        QTest::newRow("trailing comment is no statement") << QByteArray("select 1;\n-- end\n/* done */\n")
            << QByteArrayList{"select 1"} << QList<int>{1};
        QTest::newRow("empty statements skipped") << QByteArray(";;select 1;; ;\n; /* x */ ;select 2;;")
            << QByteArrayList{"select 1", "select 2"} << QList<int>{1, 2};
        QTest::newRow("empty script") << QByteArray("") << QByteArrayList{} << QList<int>{};
        QTest::newRow("only blanks and comments") << QByteArray(" \r\n-- a\n/**/") << QByteArrayList{} << QList<int>{};
        // Such bytes are negative where char is signed. They must be neither altered nor taken for
        // blanks, even as the first byte of a statement.
        QTest::newRow("bytes from 0x80 untouched") << QByteArray("insert into t values ('\xe9t\xe9 \x80\x92\xff');\n\xe0;")
            << QByteArrayList{"insert into t values ('\xe9t\xe9 \x80\x92\xff')", "\xe0"} << QList<int>{1, 2};
        // The semicolons after the open quote are string content, so the rest becomes one
        // statement, without its final line end.
        QTest::newRow("unclosed string takes the rest") << QByteArray("select 1;\ninsert into t values ('abc;\nselect 2;\n")
            << QByteArrayList{"select 1", "insert into t values ('abc;\nselect 2;"} << QList<int>{1, 2};
        QTest::newRow("unclosed name takes the rest") << QByteArray("select \"a;b;")
            << QByteArrayList{"select \"a;b;"} << QList<int>{1};
        QTest::newRow("unclosed comment in a statement") << QByteArray("select 1 /* open; select 2;")
            << QByteArrayList{"select 1 /* open; select 2;"} << QList<int>{1};
        // A closed comment here would be dropped, but an unclosed one comes out as a statement, so
        // the text it swallowed is not lost silently.
        QTest::newRow("unclosed comment before a statement") << QByteArray("select 1;\n/* open; select 2;")
            << QByteArrayList{"select 1", "/* open; select 2;"} << QList<int>{1, 2};
        // The brace is not followed by a quote, so the string stays open to the end.
        QTest::newRow("unclosed q-string takes the rest") << QByteArray("select q'{x}; select 2;")
            << QByteArrayList{"select q'{x}; select 2;"} << QList<int>{1};
    }

    void split()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArrayList, texts);
        QFETCH(QList<int>, lines);
        const Split got = splitAll(script);
        QCOMPARE(got.texts, texts);
        QCOMPARE(got.lines, lines);
    }

    // Number, offset, terminated flag, kinds and the terminator change of one script.
    void statementFields()
    {
        const QByteArray script = "-- x\nSET TERM ^ ;\nSELECT 1 FROM T^\n SET TERM ; ^\nCOMMIT;\nINSERT INTO T VALUES ('open";
        StatementSplitter splitter(script);
        Statement s;

        QVERIFY(splitter.next(s));
        QCOMPARE(s.number, 1);
        QCOMPARE(s.kind, StatementKind::SetTerm);
        QCOMPARE(s.newTerminator, QByteArray("^"));
        // The five bytes of "-- x" and its line end come first, so the offset, counted from 0, is
        // that of the S in SET.
        QCOMPARE(s.offset, 5);
        QVERIFY(s.terminated);
        // The change is already in force when next() returns the SET TERM statement, before the
        // following one is asked for.
        QCOMPARE(splitter.terminator(), QByteArray("^"));

        QVERIFY(splitter.next(s));
        QCOMPARE(s.number, 2);
        QCOMPARE(s.kind, StatementKind::Other);
        // The same object held ^ after the first call, so next() has to clear fields that do not
        // apply to the new statement.
        QVERIFY(s.newTerminator.isEmpty());

        QVERIFY(splitter.next(s));
        QCOMPARE(s.kind, StatementKind::SetTerm);
        QCOMPARE(s.newTerminator, QByteArray(";"));
        QCOMPARE(s.line, 4);

        QVERIFY(splitter.next(s));
        QCOMPARE(s.kind, StatementKind::Commit);
        // SET TERM statements are numbered like the others, which makes COMMIT the fourth.
        QCOMPARE(s.number, 4);

        QVERIFY(splitter.next(s));
        QCOMPARE(s.text, QByteArray("INSERT INTO T VALUES ('open"));
        QVERIFY(!s.terminated);
        QCOMPARE(splitter.position(), splitter.size());
        // Asked twice, because a call at the end must leave the splitter at the end and keep
        // returning false.
        QVERIFY(!splitter.next(s));
        QVERIFY(!splitter.next(s));
    }

    // SET TERM without an argument changes nothing and is refused.
    void setTermWithoutTerminator()
    {
        // With the semicolon still in force, it ends the statement instead of serving as the
        // argument, so SET TERM has none. Splitting then goes on normally.
        StatementSplitter splitter("SET TERM ;select 1;");
        Statement s;
        QVERIFY(splitter.next(s));
        QCOMPARE(s.kind, StatementKind::Refused);
        QCOMPARE(splitter.terminator(), QByteArray(";"));
        QVERIFY(splitter.next(s));
        QCOMPARE(s.text, QByteArray("select 1"));
    }

    // A terminator set from outside (by a script that INPUT ran) holds from the next statement on;
    // INPUT hands out its file name and the next statement's fields are cleared again.
    void terminatorFromOutsideAndInputFile()
    {
        StatementSplitter splitter("INPUT 'a b.sql';select 1^select 2;select 3^");
        Statement s;
        QVERIFY(splitter.next(s));
        QCOMPARE(s.kind, StatementKind::Input);
        QCOMPARE(s.inputFile, QByteArray("a b.sql"));
        // Has to come before the next call, which looks for the end of its statement with the
        // terminator then in force. From here on semicolons are plain text, as the last statement
        // shows.
        splitter.setTerminator("^");
        QVERIFY(splitter.next(s));
        QCOMPARE(s.text, QByteArray("select 1"));
        QVERIFY(s.inputFile.isEmpty());
        QVERIFY(splitter.next(s));
        QCOMPARE(s.text, QByteArray("select 2;select 3"));
    }

    // Statements point into the splitter's own copy: changing the caller's text does not move them.
    void statementsOutliveCallersText()
    {
        QByteArray script = "select 'a';select 'b';";
        StatementSplitter splitter(script);
        // Overwrites the caller's bytes before the first statement is taken; a splitter that
        // merely viewed them would now find only x.
        script.fill('x');
        Statement s;
        QVERIFY(splitter.next(s));
        QCOMPARE(s.text, QByteArray("select 'a'"));
    }
};

// Needs no application object: the tests only handle bytes in memory.
QTEST_APPLESS_MAIN(TestStatementSplitter)
#include "tst_statementsplitter.moc"
