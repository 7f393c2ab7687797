/*
 * Runs scriptcrypt as a separate process in a temporary folder and judges it by exit code, output
 * and the files it leaves. The expected keys and held passwords are computed in the test process,
 * and CbcReference reads and writes the same file format, so the program's encryption and
 * decryption are not only tested against each other. SQLKIT_BIN_DIR must name the folder of the
 * program before the tests start.
 */
#include "CbcReference.h"
#include "CryptCbc.h"
#include "HeldPassword.h"
#include "KeyDigest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The scriptcrypt program as a deployer runs it, in a scratch folder.
class TestScriptCrypt : public QObject {
    Q_OBJECT

    struct Run {
        // Stays at -1 when the program did not start, crashed or ran out of time, so a test
        // expecting 0 or 1 fails in those cases.
        int exitCode = -1;
        QByteArray out, err;
    };

    QString m_program;

    Run scriptcrypt(const QStringList& arguments, const QString& folder, const QByteArray& input = {})
    {
        QProcess p;
        // File names in the arguments are relative and resolve against this folder.
        p.setWorkingDirectory(folder);
        p.start(m_program, arguments);
        p.write(input);
        // Closing the channel gives the program an end of input. Without it, a run that reads its
        // passphrase from "-" could wait until the timeout.
        p.closeWriteChannel();
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    static void writeFile(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        // QVERIFY returns from the enclosing function, which must therefore return void. A failure
        // here leaves only this helper, and the calling test carries on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // A missing file and an empty one both give an empty array, so callers compare with
        // content that is not empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static QByteArray keyOf(const QByteArray& passphrase)
    {
        QByteArray key(16, '\0');
        DeriveKey(reinterpret_cast<uint8_t*>(key.data()), 16, std::string_view(passphrase.constData(), passphrase.size()));
        return key;
    }

private slots:
    void initTestCase()
    {
        m_program = QDir(qEnvironmentVariable("SQLKIT_BIN_DIR")).filePath("scriptcrypt");
        // A failure in initTestCase makes Qt Test skip the test functions, so a wrong folder is
        // reported once with the path that was tried.
        QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("passphraseFile");
        // All three files must yield the passphrase Kit2024!, since only the first line counts and
        // its LF or CR LF is not part of it.
        QTest::newRow("LF") << QByteArray("Kit2024!\nignored second line\n");
        QTest::newRow("CR LF") << QByteArray("Kit2024!\r\nignored\r\n");
        QTest::newRow("no line end") << QByteArray("Kit2024!");
    }
    void roundTrip()
    {
        QFETCH(QByteArray, passphraseFile);
        QTemporaryDir dir;
        // Mixes CR LF line ends with the byte 0xE9, which is not valid UTF-8 here, so any text
        // conversion on the way would alter the result.
        const QByteArray plain = "insert into CENTRE values (%CENTRE%, 1);\r\ncommit;\r\n\xe9t\xe9\r\n";
        writeFile(dir.filePath("pass.txt"), passphraseFile);
        writeFile(dir.filePath("import.sql"), plain);

        Run enc = scriptcrypt({"encrypt", "--passphrase-file", "pass.txt", "import.sql", "import.rblv"}, dir.path());
        QCOMPARE(enc.exitCode, 0);
        QVERIFY(!enc.out.contains("Kit2024!") && !enc.err.contains("Kit2024!"));
        const QByteArray file = readFile(dir.filePath("import.rblv"));
        // The 56 bytes of text give 16 * (3 + 2) = 80. The division rounds down, so text that
        // already ends on a block boundary grows by two full blocks: 64 bytes would give 96.
        QCOMPARE(file.size(), 16 * (plain.size() / 16 + 2));
        // The key is the digest of the first line, which is what the runner derives from candidate 1.
        QVERIFY(CbcReference::DecryptBody(keyOf("Kit2024!"), file).startsWith(plain));

        // Encryption took the passphrase from a file; here the same bytes arrive on standard
        // input, so a row covers both sources.
        Run dec = scriptcrypt({"decrypt", "--passphrase-file", "-", "import.rblv", "back.sql"}, dir.path(), passphraseFile);
        QCOMPARE(dec.exitCode, 0);
        QCOMPARE(readFile(dir.filePath("back.sql")), plain);
    }

    void independentFileDecrypts()
    {
        QTemporaryDir dir;
        const QByteArray plain = "execute procedure CONTEXT_ACTIVATION(0, %CENTRE%, '');\n";
        writeFile(dir.filePath("pass.txt"), "abcdefgh\n");
        // The file comes from the reference code with a fixed 16-byte block, so decryption is
        // tested without the program's own encryption.
        writeFile(dir.filePath("x.rblv"), CbcReference::Encrypt(keyOf("abcdefgh"), QByteArray(16, '\x5a'), plain));
        Run dec = scriptcrypt({"decrypt", "--passphrase-file", "pass.txt", "x.rblv", "x.sql"}, dir.path());
        QCOMPARE(dec.exitCode, 0);
        QCOMPARE(readFile(dir.filePath("x.sql")), plain);
    }

    void badFileLeavesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Twenty bytes are neither whole 16-byte blocks nor as long as the 32 that the size rule
        // in roundTrip gives for empty text.
        QTest::newRow("too short") << QByteArray("only twenty bytes!!!");
        QTest::newRow("bad count byte")
            << CbcReference::Encrypt(keyOf("abc"), QByteArray(16, '\x01'), QByteArray(40, 'x'), 200);
        // Count 3, but the fourth byte of the final block, where a zero belongs, is an 'x'.
        QTest::newRow("filler not zero")
            << CbcReference::Encrypt(keyOf("abc"), QByteArray(16, '\x01'), QByteArray(44, 'x'), 3);
        // The file is well formed, but the key from "abc" garbles its final block, and the program
        // reports that as a format error. The fixed inputs make the outcome the same on each run.
        QTest::newRow("other passphrase")
            << CbcReference::Encrypt(keyOf("another"), QByteArray(16, '\x02'), QByteArray(44, 'x'));
    }
    void badFileLeavesNothing()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        writeFile(dir.filePath("pass.txt"), "abc\n");
        writeFile(dir.filePath("bad.rblv"), content);
        writeFile(dir.filePath("existing.sql"), "kept");

        // Runs once with a new output name and once over an existing file, because a failed
        // decryption must neither create the first nor touch the second.
        for (const QString& output : {QStringLiteral("new.sql"), QStringLiteral("existing.sql")}) {
            Run dec = scriptcrypt({"decrypt", "--passphrase-file", "pass.txt", "bad.rblv", output}, dir.path());
            QCOMPARE(dec.exitCode, 1);
            QVERIFY2(dec.err.contains("Invalid file format"), dec.err.constData());
            QVERIFY2(dec.err.contains("bad.rblv"), dec.err.constData());
        }
        // No partial output and no temporary file; an existing output is left as it was.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({"bad.rblv", "existing.sql", "pass.txt"}));
        // The listing above only proves that the name is still there; this proves the content.
        QCOMPARE(readFile(dir.filePath("existing.sql")), QByteArray("kept"));
    }

    void failuresNameTheFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("named");
        QTest::newRow("missing input") << QStringList {"encrypt", "--passphrase-file", "pass.txt", "missing.sql", "out.rblv"}
                                       << QByteArray("missing.sql");
        // The input is pass.txt, which exists, so the passphrase file is the only thing missing
        // and the message has to name that one.
        QTest::newRow("missing passphrase file") << QStringList {"encrypt", "--passphrase-file", "nopass.txt", "pass.txt", "out.rblv"}
                                                 << QByteArray("nopass.txt");
        QTest::newRow("output folder missing") << QStringList {"encrypt", "--passphrase-file", "pass.txt", "pass.txt", "no/out.rblv"}
                                               << QByteArray("no/out.rblv");
        QTest::newRow("unknown command") << QStringList {"scramble", "--passphrase-file", "pass.txt"} << QByteArray("scramble");
    }
    void failuresNameTheFile()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, named);
        QTemporaryDir dir;
        writeFile(dir.filePath("pass.txt"), "abc\n");
        Run run = scriptcrypt(arguments, dir.path());
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(named), run.err.constData());
        QVERIFY(!QFile::exists(dir.filePath("out.rblv")));
    }

    void holdPassword()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("pass.txt"), "Kit2024!\r\n");
        Run run = scriptcrypt({"hold-password", "--passphrase-file", "pass.txt"}, dir.path());
        QCOMPARE(run.exitCode, 0);
        // The same function scrambles and restores: applied to its own result it gives back the
        // passphrase, which the check further down relies on.
        const QByteArray held = QByteArray::fromStdString(ScrambleHeldPassword("Kit2024!"));
        // The output has to be exactly the lower-case hexadecimal text and one line feed, so it
        // can be copied into a settings file as it is.
        QCOMPARE(run.out, held.toHex() + "\n");
        // What the deployment stores turns back into the passphrase.
        QCOMPARE(ScrambleHeldPassword(QByteArray::fromHex(run.out.trimmed()).toStdString()), std::string("Kit2024!"));
        QVERIFY(!run.out.contains("Kit2024!"));
    }

    void helpExplains()
    {
        QTemporaryDir dir;
        Run run = scriptcrypt({"--help"}, dir.path());
        QCOMPARE(run.exitCode, 0);
        // The help must also quote the error text for bad files, which badFileLeavesNothing
        // expects from a failed decryption.
        for (const char* word : {"encrypt", "decrypt", "hold-password", "--passphrase-file", "Invalid file format"})
            QVERIFY2(run.out.contains(word), word);
    }
};

QTEST_GUILESS_MAIN(TestScriptCrypt)
#include "tst_scriptcrypt.moc"
