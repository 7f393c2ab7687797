/*
 * Feeds short scripts to SqlTokenizer and compares what comes out with an expected list. The
 * helper tokens() drains the tokenizer through next() and turns each token into one string, so a
 * failed row shows line, type and text together. The rows cover line counting, quoting,
 * terminators and input that ends too early; a last test checks the keyword comparisons of a token
 * directly.
 */
#include "SqlTokenizer.h"

#include <QTest>

// The one tokenizer of scripts: typed tokens with their lines, the terminator in force.
class TestSqlTokenizer : public QObject {
    Q_OBJECT

private:
    // Each token as "line:type:text".
    static QStringList tokens(const QByteArray& text, const QByteArray& terminator)
    {
        // Indexed by the numeric value of the token type, so the order here must follow the enum,
        // and a new type needs its name added at the matching place.
        static const char* const names[] = {"word", "string", "name", "comment", "term", "other"};
        // The view does not own its bytes; text belongs to the caller and outlives the loop.
        SqlTokenizer tokenizer(QByteArrayView(text.constData(), text.size()), terminator);
        QStringList out;
        SqlToken token;
        while (tokenizer.next(token)) {
            out << QStringLiteral("%1:%2:%3%4")
                       .arg(token.line)
                       .arg(QLatin1String(names[int(token.type)]))
                       .arg(QString::fromLatin1(token.text.toByteArray()))
                       .arg(token.closed ? QString() : QStringLiteral(" (open)"));
        }
        return out;
    }

private slots:
    void typedTokensWithLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("terminator");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("statement") << QByteArray("insert into T values (1, 'a;b');") << QByteArray(";")
                                   << QStringList{"1:word:insert", "1:word:into", "1:word:T", "1:word:values", "1:other:(",
                                                  "1:other:1", "1:other:,", "1:string:'a;b'", "1:other:)", "1:term:;"};
        // CR LF counts as one line break, a lone LF or CR as one each. LF followed by CR is
        // therefore two, which takes the count from 4 at d to 6 at e.
        QTest::newRow("lines: CR LF, LF, CR") << QByteArray("a\r\nb\nc\rd\n\re") << QByteArray(";")
                                              << QStringList{"1:word:a", "2:word:b", "3:word:c", "4:word:d", "6:word:e"};
        QTest::newRow("multi-line string and comments count their lines")
            << QByteArray("'x\r\ny' -- c ;\r\n/* d\n\n*/ \"N\"\"M\" ;") << QByteArray(";")
            << QStringList{"1:string:'x\r\ny'", "2:comment:-- c ;", "3:comment:/* d\n\n*/", "5:name:\"N\"\"M\"", "5:term:;"};
        QTest::newRow("doubled quote stays in the string") << QByteArray("'it''s';") << QByteArray(";")
                                                           << QStringList{"1:string:'it''s'", "1:term:;"};
        // After q'{ only }' closes the string, so the quote after a and the lone } stay inside. A
        // q that ends a longer word opens nothing: xq is a word and 'c' a plain string.
        QTest::newRow("alternative quotes") << QByteArray("q'{a'}b}' Q'!x;!' xq'c'") << QByteArray(";")
                                            << QStringList{"1:string:q'{a'}b}'", "1:string:Q'!x;!'", "1:word:xq", "1:string:'c'"};
        QTest::newRow("numbers are no words") << QByteArray("1e5 0x1F $a _b9$") << QByteArray(";")
                                              << QStringList{"1:other:1e5", "1:other:0x1F", "1:other:$a", "1:word:_b9$"};
        // A single ^ is only part of the terminator, so it comes out as an ordinary token.
        QTest::newRow("terminator of several bytes") << QByteArray("end^^ a^b") << QByteArray("^^")
                                                     << QStringList{"1:word:end", "1:term:^^", "1:word:a", "1:other:^", "1:word:b"};
        // The terminator is looked for inside words too: CATEGORY splits at GO.
        QTest::newRow("terminator of letters ends a word") << QByteArray("CATEGORY") << QByteArray("GO")
                                                           << QStringList{"1:word:CATE", "1:term:GO", "1:word:RY"};
        QTest::newRow("no terminator") << QByteArray("a;b") << QByteArray()
                                       << QStringList{"1:word:a", "1:other:;", "1:word:b"};
        // An unclosed string takes everything to the end, terminator and line break included, and
        // is still handed out, with closed false.
        QTest::newRow("open string") << QByteArray("a 'b;\nc") << QByteArray(";")
                                     << QStringList{"1:word:a", "1:string:'b;\nc (open)"};
        QTest::newRow("open comment") << QByteArray("a /* b") << QByteArray(";")
                                      << QStringList{"1:word:a", "1:comment:/* b (open)"};
        // Each byte above ASCII is a token of its own and does not join the letter beside it.
        QTest::newRow("bytes above ASCII") << QByteArray("\xE9t\xE9") << QByteArray(";")
                                           << QStringList{QString::fromLatin1("1:other:\xE9"), "1:word:t", QString::fromLatin1("1:other:\xE9")};
    }

    void typedTokensWithLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, terminator);
        QFETCH(QStringList, expected);
        QCOMPARE(tokens(text, terminator), expected);
    }

    void keywordsInAnyCase()
    {
        SqlTokenizer tokenizer("SeT tErMiNaToR");
        SqlToken set;
        SqlToken term;
        // The && keeps the order: the first word must be read into set before the second goes into
        // term.
        QVERIFY(tokenizer.next(set) && tokenizer.next(term));
        QVERIFY(set.is("SET"));
        QVERIFY(!set.is("SE"));
        QVERIFY(!set.is("SETS"));
        // The number is the shortest length accepted. A token longer than the keyword does not
        // match, as the next check but one shows.
        QVERIFY(term.abbreviates("TERMINATOR", 4));
        QVERIFY(!term.abbreviates("TERM", 4));
    }
};

QTEST_GUILESS_MAIN(TestSqlTokenizer)
#include "tst_sqltokenizer.moc"
