#include "StatementSplitter.h"

#include <QTest>

Q_DECLARE_METATYPE(Statement::Unclosed)

// What the splitter tells about a script whose last string, quoted name or comment is never
// closed: what was left open and where it began. A closed one, a last statement without its
// terminator and text that only looks open (inside a comment or a string) tell nothing.
class TestSplitterUnclosed : public QObject {
    Q_OBJECT

private slots:
    void lastStatement_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<Statement::Unclosed>("unclosed");
        QTest::addColumn<qsizetype>("offset");
        QTest::addColumn<bool>("terminated");

        using U = Statement::Unclosed;
        QTest::newRow("closed") << QByteArray("SELECT 1;\nSELECT 'a';\n") << U::Nothing << qsizetype(0) << true;
        QTest::newRow("no terminator") << QByteArray("SELECT 1;\nSELECT 'a'\n") << U::Nothing << qsizetype(0) << false;
        QTest::newRow("string") << QByteArray("SELECT 1;\nSELECT 'a;\nSELECT 2;\n") << U::String << qsizetype(17) << false;
        QTest::newRow("string ending in a doubled quote") << QByteArray("SELECT 'l''") << U::String << qsizetype(7) << false;
        QTest::newRow("string closed at the last byte") << QByteArray("SELECT 'l'''") << U::Nothing << qsizetype(0) << false;
        QTest::newRow("alternative string") << QByteArray("SELECT q'{a}';\nSELECT q'[b;\n") << U::String << qsizetype(22) << false;
        QTest::newRow("quoted name") << QByteArray("SELECT \"A;\n") << U::QuotedName << qsizetype(7) << false;
        QTest::newRow("comment inside a statement") << QByteArray("SELECT 1 /* a;\n") << U::Comment << qsizetype(9) << false;
        QTest::newRow("comment before a statement") << QByteArray("SELECT 1;\n/* a;\n") << U::Comment << qsizetype(10) << false;
        QTest::newRow("quote inside a line comment") << QByteArray("SELECT 1 -- it's\n;") << U::Nothing << qsizetype(0) << true;
        QTest::newRow("comment opener inside a string") << QByteArray("SELECT '/*';") << U::Nothing << qsizetype(0) << true;
    }
    void lastStatement()
    {
        QFETCH(QByteArray, script);
        QFETCH(Statement::Unclosed, unclosed);
        QFETCH(qsizetype, offset);
        QFETCH(bool, terminated);

        StatementSplitter splitter(script);
        Statement statement;
        Statement last;
        while (splitter.next(statement))
            last = statement;
        QCOMPARE(last.unclosed, unclosed);
        QCOMPARE(last.terminated, terminated);
        if (unclosed != Statement::Unclosed::Nothing)
            QCOMPARE(last.unclosedOffset, offset);
    }

    // A statement handed out after one that was left open starts afresh.
    void statementObjectReused()
    {
        StatementSplitter first("SELECT 'a");
        Statement statement;
        QVERIFY(first.next(statement));
        QCOMPARE(statement.unclosed, Statement::Unclosed::String);
        StatementSplitter second("SELECT 1;");
        QVERIFY(second.next(statement));
        QCOMPARE(statement.unclosed, Statement::Unclosed::Nothing);
    }
};

QTEST_GUILESS_MAIN(TestSplitterUnclosed)
#include "tst_splitterunclosed.moc"
