/*
 * Gives scripts to the code whole and in pieces of 1 to 40 bytes and demands equal results.
 * PieceSource, or FileScriptSource for a real file, hands out pieces through read();
 * ScriptTextFilter wraps such a source, drops a leading byte-order mark and replaces %CENTRE%;
 * StatementSplitter takes its text from either. describe() turns a splitter's whole output into
 * lines that can be compared at once. LineCounter and WordWatcher work the other way round and
 * have the pieces pushed into them with add().
 */
#include "ScriptSource.h"
#include "StatementSplitter.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A text handed out in pieces of a fixed size, so that every byte of it falls on a boundary
// for one size or another.
class PieceSource : public ScriptSource {
public:
    // The piece size must be above 0: with 0 the first read would return nothing, which means the
    // end of the text.
    PieceSource(QByteArray text, qsizetype pieceSize) : m_text(std::move(text)), m_pieceSize(pieceSize) {}
    // Returns true with a piece that is not empty, or false with an empty one at the end, and
    // stays at the end if called again.
    bool read(QByteArray& piece) override
    {
        // mid() stops at the end of the text, so the last piece may be shorter; advancing by its
        // real size keeps m_at from passing the end.
        piece = m_text.mid(m_at, m_pieceSize);
        m_at += piece.size();
        return !piece.isEmpty();
    }

private:
    QByteArray m_text;
    qsizetype m_pieceSize;
    qsizetype m_at = 0;
};

// Every field of every statement, one line each, for comparison.
QByteArrayList describe(StatementSplitter& splitter)
{
    QByteArrayList out;
    Statement s;
    while (splitter.next(s)) {
        // The brackets show an empty terminator or file name as such, and the copied text stays
        // valid after the next call overwrites the statement.
        out << QByteArray::number(s.number) + " line " + QByteArray::number(s.line) + " at "
                   + QByteArray::number(s.offset) + (s.terminated ? " ; " : " open ")
                   + QByteArray::number(int(s.kind)) + " [" + s.newTerminator + "] [" + s.inputFile + "] "
                   + s.ownedText();
    }
    // Taken after the loop, so a streamed splitter that miscounts its input differs here even when
    // its statements agree.
    out << "position " + QByteArray::number(splitter.position()) + " of " + QByteArray::number(splitter.size());
    return out;
}

// Larger than the 8-byte %CENTRE% and the 18-byte word in counters(), so the sizes tried include
// some that must cut these and some that can hold them whole.
const qsizetype kLargestPiece = 40;

} // namespace

class TestStreamedScript : public QObject {
    Q_OBJECT
private slots:
    // A script read in pieces splits as the same script held whole, field for field, wherever
    // the pieces end: inside statements, strings, comments, SET TERM, line ends and
    // multi-byte characters.
    void splitsAsWhole_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::newRow("statements") << QByteArray("insert into T values (1);\ninsert into T values (2);\nselect 1 from rdb$database;");
        QTest::newRow("strings") << QByteArray("insert into T values ('a;b''c;d');\r\ninsert into T values (q'{x;}y}');\nx;");
        QTest::newRow("comments") << QByteArray("-- one; two\r\n/* three;\r\n four */ select /* ; */ 1 -- ;\n from T;\n/* last; */");
        // A piece may end between the two characters of ^^ or GO, when half a terminator has been
        // seen and the statement cannot be ended yet.
        QTest::newRow("set term") << QByteArray("SET TERM ^^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  INSERT INTO T VALUES (1);\nEND^^\n"
                                                "SET TERM ; ^^\ncommit;\nSET TERM GO ;\nselect 1 from T GO\nSET TERM ; GO\nx;");
        // When a piece ends between CR and LF, the LF at the start of the next one must not count
        // as a second line end.
        QTest::newRow("line ends") << QByteArray("a;\r\nb;\rc;\n\r\n\rd\r\n;\r");
        // The literal is broken after \xe9 because a hex escape takes all hex digits that follow,
        // and the e would become part of it.
        QTest::newRow("cp1252") << QByteArray("insert into T values ('cr\xe8me br\xfbl\xe9" "e n\xb0 1');\ninsert into T values ('\x80\x9c');");
        QTest::newRow("utf-8") << QByteArray("insert into T values ('cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e \xe2\x82\xac');\n"
                                             "-- \xf0\x9f\x98\x80;\ninsert into T values ('\xe2\x82\xac');");
        QTest::newRow("string never closed") << QByteArray("select 1 from T;\ninsert into T values ('open;\nselect 2;\n");
        QTest::newRow("comment never closed") << QByteArray("select 1 from T;\n/* open;\nselect 2;");
        QTest::newRow("no terminator at the end") << QByteArray("select 1 from T;\n select 2 from T \r\n");
        QTest::newRow("input") << QByteArray("INPUT 'other file.sql';\nselect 1 from T;");
        QTest::newRow("empty statements") << QByteArray(";;\n;select 1 from T;;;");
    }
    void splitsAsWhole()
    {
        QFETCH(QByteArray, script);
        StatementSplitter whole(script);
        // Walking the splitter uses it up, so the expected lines are made once and kept for all
        // the sizes.
        const QByteArrayList expected = describe(whole);
        for (qsizetype size = 1; size <= kLargestPiece; ++size) {
            // A source remembers its position, so each size needs a new one; it is declared before
            // the splitter that reads from it and so outlives it.
            PieceSource source(script, size);
            StatementSplitter streamed(source);
            QCOMPARE(describe(streamed), expected);
        }
    }

    // A statement far longer than a piece is read whole, and so is one never terminated.
    void longStatement()
    {
        const QByteArray value(100000, 'x');
        // The first value spans about a hundred pieces of 1000 bytes. The last statement has
        // neither closing quote nor terminator, so its end is known only when the source runs out.
        const QByteArray script = "insert into T values ('" + value + "');\nselect 1 from T;\n'" + value;
        StatementSplitter whole(script);
        PieceSource source(script, 1000);
        StatementSplitter streamed(source);
        QCOMPARE(describe(streamed), describe(whole));
    }

    // A plain file read in small pieces, the byte-order mark and %CENTRE% straddling them.
    void fileInPieces()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("script.sql"));
        // Besides whole markers, the script has one without its final percent sign, two back to
        // back, and one followed by a spare percent sign, which has to remain.
        const QByteArray script = "\xEF\xBB\xBFinsert into T values (%CENTRE%, '%CENTRE');\r\nSET TERM ^ ;\r\n"
                                  "select %CENTRE%%CENTRE% from T^\r\nSET TERM ; ^\r\nselect '\xe9%CENTRE%%' from T;";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        // Closing writes out what QFile still buffers; the sources below open the file by its
        // path.
        file.close();

        // The expected text is made in memory: the three bytes of the mark are cut off and the
        // markers replaced.
        QByteArray held = script.mid(3);
        held.replace("%CENTRE%", "417");
        StatementSplitter whole(held);
        const QByteArrayList expected = describe(whole);
        for (qsizetype size = 1; size <= kLargestPiece; ++size) {
            auto bytes = std::make_unique<FileScriptSource>(path, size);
            QString error;
            // Open the file before the source is moved into the filter: after the move, bytes is
            // null.
            QVERIFY(bytes->open(error));
            ScriptTextFilter text(std::move(bytes), "417");
            StatementSplitter streamed(text);
            QCOMPARE(describe(streamed), expected);
        }
    }

    // The filter gives the text a whole-text replacement gives, wherever the pieces end.
    void filter_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("centre");
        // Expected result: 12a1212b%1212%%CENTRE. The unfinished marker at the end has to be held
        // back until the source ends and then given out unchanged.
        QTest::newRow("markers") << QByteArray("%CENTRE%a%CENTRE%%CENTRE%b%%CENTRE%%CENTRE%%%CENTRE") << QByteArray("12");
        // The percent sign that breaks off %CENTR begins a real marker, so matching must restart
        // at it: the result is %CENTR7%CEN%C%.
        QTest::newRow("half markers") << QByteArray("%CENTR%CENTRE%%CEN%C%") << QByteArray("7");
        // Only a mark at the very start is dropped; the second one is ordinary text.
        QTest::newRow("mark") << QByteArray("\xEF\xBB\xBF%CENTRE%\xEF\xBB\xBF") << QByteArray("3");
        QTest::newRow("mark alone") << QByteArray("\xEF\xBB\xBF") << QByteArray("3");
        // Two bytes could still become a mark, but the text ends, so they must come out as they
        // are.
        QTest::newRow("start of a mark") << QByteArray("\xEF\xBB") << QByteArray("3");
        QTest::newRow("no substitution") << QByteArray("\xEF\xBB\xBFx %CENTRE% y") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray("3");
    }
    void filter()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, centre);
        QByteArray expected = text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text;
        // An empty centre means no substitution; replacing with it would delete the markers. The
        // mark is dropped either way.
        if (!centre.isEmpty())
            expected.replace("%CENTRE%", centre);
        for (qsizetype size = 1; size <= kLargestPiece; ++size) {
            ScriptTextFilter filter(std::make_unique<PieceSource>(text, size), centre);
            QCOMPARE(readWhole(filter), expected);
        }
    }

    // Lines and a word counted piece by piece as over the whole text.
    void counters_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one line") << QByteArray("select 1");
        QTest::newRow("mixed ends") << QByteArray("a\r\nb\rc\n\r\n\r\rd\r\n");
        // At a final CR a counter cannot know whether an LF will follow, so this tests what it
        // reports without one.
        QTest::newRow("CR at the end") << QByteArray("a\r\nb\r");
        QTest::newRow("word") << QByteArray("x\nCONTEXT_ACTIVATION\r\n");
        // The first word is one letter short, but the second contains the full word, so contains()
        // is true: a match needs no word boundary.
        QTest::newRow("near word") << QByteArray("CONTEXT_ACTIVATIO CONTEXT_ACTIVATIONS\n");
    }
    void counters()
    {
        QFETCH(QByteArray, text);
        const QByteArray word = "CONTEXT_ACTIVATION";
        for (qsizetype size = 1; size <= kLargestPiece; ++size) {
            PieceSource source(text, size);
            // Created anew for each size, since both carry state from one piece to the next.
            LineCounter lines;
            WordWatcher watcher(word);
            QByteArray piece;
            while (source.read(piece)) {
                lines.add(piece);
                watcher.add(piece);
            }
            LineCounter whole;
            // For the empty text, lines gets no add() call at all and this counter gets one with
            // no bytes; both have to report the same count.
            whole.add(text);
            QCOMPARE(lines.lines(), whole.lines());
            QCOMPARE(watcher.found(), text.contains(word));
        }
    }
};

QTEST_GUILESS_MAIN(TestStreamedScript)
#include "tst_streamedscript.moc"
