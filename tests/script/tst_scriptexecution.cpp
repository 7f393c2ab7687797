/*
 * Checks two rules with data-driven Qt tests: how many lines a script text has, and which paths
 * name an encrypted script. Each _data slot fills a table, and Qt Test runs the slot of the same
 * name once per row, fetching the columns by name.
 */
#include "DatabaseApplier.h"
#include "ScriptFileKind.h"
#include "ScriptSource.h"

#include <QTest>

// The small rules of a script's execution that need no database.
class TestScriptExecution : public QObject {
    Q_OBJECT
private slots:
    void lineCount_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("no line end") << QByteArray("a") << 1;
        QTest::newRow("final LF adds no line") << QByteArray("a\n") << 1;
        QTest::newRow("final CR LF adds no line") << QByteArray("a\r\n") << 1;
        QTest::newRow("CR alone ends a line") << QByteArray("a\rb") << 2;
        // The LF ends "a", the CR after it ends an empty second line, and "b" is the third, so 3.
        // Only CR followed by LF pairs up.
        QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << 3;
        QTest::newRow("empty lines count") << QByteArray("a\n\n\nb\n") << 4;
        QTest::newRow("just a line end") << QByteArray("\r\n") << 1;
    }
    void lineCount()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, lines);
        // Whole, and a byte at a time: a CR LF split between two pieces is one line end.
        LineCounter whole;
        whole.add(text);
        QCOMPARE(whole.lines(), lines);
        // The counter has to remember a trailing CR from one add to the next, or "a\r\n" fed
        // bytewise would give 2.
        LineCounter byBytes;
        for (const char c : text)
            byBytes.add(QByteArray(1, c));
        QCOMPARE(byBytes.lines(), lines);
    }

    void encryptedByExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("rblv") << "/kit/a.rblv" << true;
        QTest::newRow("capitals") << "/kit/a.RbLv" << true;
        QTest::newRow("sql") << "/kit/a.sql" << false;
        QTest::newRow("other") << "/kit/a.txt" << false;
        // Only the extension of the last path part decides, so a folder called kit.rblv changes
        // nothing.
        QTest::newRow("dot in folder only") << "/kit.rblv/a" << false;
        QTest::newRow("rblv then more") << "/kit/a.rblv.sql" << false;
    }
    void encryptedByExtension()
    {
        QFETCH(QString, path);
        QFETCH(bool, encrypted);
        QCOMPARE(ScriptFileKind::isEncrypted(path), encrypted);
    }
};

QTEST_GUILESS_MAIN(TestScriptExecution)
#include "tst_scriptexecution.moc"
