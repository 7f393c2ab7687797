#include "CryptCbc.h"
#include "EncryptedScriptSource.h"
#include "ScriptFileReader.h"
#include "StatementSplitter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>
#include <stdexcept>

namespace {

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const int kStatements = 6000;

// Statements over several decryption chunks; the last whole block of the text is all "x", so
// that a file cut before its final block ends on a block whose count byte is not valid.
QByteArray plainScript()
{
    QByteArray text;
    for (int i = 0; i < kStatements; ++i)
        text += "select " + QByteArray::number(i % 10) + " from T;\n";
    text += "--";
    while ((text.size() + 16) % 16 != 0)
        text += ' ';
    return text + QByteArray(16, 'x');
}

QByteArray encrypted(const QByteArray& plain)
{
    std::istringstream in(plain.toStdString());
    std::ostringstream out;
    CryptStreamCbc(in, out, kKey, 16, true);
    return QByteArray::fromStdString(out.str());
}

} // namespace

class TestEncryptedSource : public QObject {
    Q_OBJECT
private slots:
    // Decrypted piece by piece, the statements come as from the plain text; a file cut before
    // its final block gives the statements of the blocks before, then an error naming the file.
    void statementsThenFinalBlockRefused_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("whole file") << false;
        QTest::newRow("final block missing") << true;
    }
    void statementsThenFinalBlockRefused()
    {
        QFETCH(bool, cut);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("script.rblv"));
        QByteArray file = encrypted(plainScript());
        if (cut)
            file.chop(16);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();

        EncryptedScriptSource source(path, kKey, 16);
        StatementSplitter splitter(source);
        Statement statement;
        int count = 0;
        QString error;
        try {
            while (splitter.next(statement)) {
                QCOMPARE(statement.text, "select " + QByteArray::number(count % 10) + " from T");
                ++count;
            }
        } catch (const std::runtime_error& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        if (cut) {
            QVERIFY2(count > 1000 && count < kStatements, qPrintable(QString::number(count)));
            QVERIFY2(error.contains(path) && error.contains(QStringLiteral("Invalid file format")), qPrintable(error));
        } else {
            QCOMPARE(count, kStatements);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
    }

    // What decrypts is script text in the Windows code page, or it is refused before any of it
    // runs: text with a control byte other than tab, line feed, form feed, carriage return and
    // the end-of-file mark is what a wrong key gives.
    void decryptedTextChecked_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("lines, tabs, accents") << QByteArray("insert into T values ('\xe9t\xe9');\r\n\tcommit;\n") << true;
        QTest::newRow("form feed, end-of-file mark") << QByteArray("select 1 from T;\f\r\n\x1a") << true;
        QTest::newRow("UTF-8 bytes, byte-order mark") << QByteArray("\xef\xbb\xbfselect '\xc3\xa9\xc3\x81' from T;") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("NUL") << QByteArray("select 1 from T;\0select 2 from T;", 33) << false;
        QTest::newRow("start of heading") << QByteArray("select \x01 from T;") << false;
        QTest::newRow("escape") << QByteArray("select 1 from T;\x1b") << false;
        QTest::newRow("delete") << QByteArray("\x7fselect 1 from T;") << false;
        QTest::newRow("in a later piece") << QByteArray(plainScript() + QByteArray("\x02")) << false;
    }
    void decryptedTextChecked()
    {
        QFETCH(QByteArray, plain);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("script.rblv"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(encrypted(plain));
        out.close();
        try {
            EncryptedScriptSource source(path, kKey, 16);
            QCOMPARE(readWhole(source), plain);
            QVERIFY2(accepted, "text with a stray control byte accepted");
        } catch (const std::runtime_error& e) {
            QVERIFY2(!accepted, e.what());
            QCOMPARE(QString::fromLocal8Bit(e.what()), path + QStringLiteral(" : Invalid file format"));
        }
    }

    // Files that decrypt, under the key tried, with a final block the format accepts (about one
    // in 256, as with a wrong key): every one is refused for what it decrypts to. Fixed seed.
    void wrongKeyRefusedEveryTime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("wrong.rblv"));
        QRandomGenerator random(20261219);
        int passedTheFormat = 0;
        for (int trial = 0; trial < 200000 && passedTheFormat < 64; ++trial) {
            QByteArray file(16 * 18, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(file.data()), file.size() / 4);
            std::istringstream in(file.toStdString());
            std::ostringstream plain;
            try {
                CryptStreamCbc(in, plain, kKey, 16, false);
            } catch (const std::exception&) {
                continue;   // the format's own check refuses it
            }
            ++passedTheFormat;
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(file);
            out.close();
            EncryptedScriptSource source(path, kKey, 16);
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, readWhole(source));
        }
        QCOMPARE(passedTheFormat, 64);
    }

    // A script file and an INPUT file are read alike: the byte-order mark goes, bytes stay;
    // %CENTRE% takes the centre's number; a file that is not there is an error naming it.
    void scriptFileReadAsTheRunnerReadsIt()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.sql"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBFSET TERM ^ ;\r\n\xE9 %CENTRE%");
        f.close();
        QCOMPARE(readWhole(*openScriptFile(path, {})), QByteArray("SET TERM ^ ;\r\n\xE9 %CENTRE%"));
        QCOMPARE(readWhole(*openScriptFile(path, {}, "12")), QByteArray("SET TERM ^ ;\r\n\xE9 12"));
        const QString missing = dir.filePath(QStringLiteral("none.sql"));
        try {
            openScriptFile(missing, {});
            QFAIL("read a file that is not there");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromLocal8Bit(e.what()).contains(missing), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestEncryptedSource)
#include "tst_encryptedsource.moc"
