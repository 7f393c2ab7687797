/*
 * Checks the script converter against itself, against CbcReference and against the openssl
 * command. An encrypted file is a 16-byte chaining block, the whole data blocks, and a final block
 * of up to 15 data bytes, zero filler and a count byte. Convert() and DecryptCatching() work on
 * memory streams, while WriteFile() and ReadFile() serve the tests on real files in temporary
 * folders. Malformed input must raise the format error, and the tests also pin down which bytes
 * may have been written by then.
 */
#include "CbcReference.h"
#include "CryptCbc.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sstream>

namespace {

const QByteArray Key = QByteArray::fromHex("2aa17baa76a4c4cd4b73a5f934b4cc1a");
// Serves wrongKeyIsDetected() as a key of valid length that did not encrypt the file.
const QByteArray OtherKey = QByteArray::fromHex("0bd132aa831c56ac1f92e61084a342d2");

// The pointer refers to the array's own storage, so the key must outlive the call; the length
// travels separately.
const uint8_t* KeyBytes(const QByteArray& key)
{
    return reinterpret_cast<const uint8_t*>(key.constData());
}

// The same size and seed give the same bytes in each run, so a failure can be reproduced. The
// bound of 256 is exclusive, which gives values 0 to 255.
QByteArray RandomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, '\0');
    for (auto& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

QByteArray Convert(const QByteArray& input, bool encrypt, const QByteArray& key = Key)
{
    // std::string carries its length, so zero bytes in binary input survive the conversion.
    std::istringstream in(input.toStdString());
    std::ostringstream out;
    CryptStreamCbc(in, out, KeyBytes(key), int32_t(key.size()), encrypt);
    return QByteArray::fromStdString(out.str());
}

// Decrypts, and returns what was written before an exception together with its message.
QPair<QByteArray, QString> DecryptCatching(const QByteArray& input, const QByteArray& key = Key)
{
    // An empty error string means that no ECipherException was thrown; an exception of another
    // type passes through to the test.
    std::istringstream in(input.toStdString());
    std::ostringstream out;
    QString error;
    try {
        CryptStreamCbc(in, out, KeyBytes(key), 16, false);
    } catch (const ECipherException& e) {
        error = QString::fromUtf8(e.what());
    }
    return {QByteArray::fromStdString(out.str()), error};
}

// QVERIFY and QCOMPARE return from this helper, not from the calling test, which is marked as
// failed but goes on.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened and an empty one both give an empty array, so tests that must
    // tell them apart ask QFile as well.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCryptCbc : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        // Covers empty input and both sides of the 16 and 32 byte boundaries, where the final
        // block changes between full, nearly full and empty of data.
        for (int size : {0, 1, 15, 16, 17, 31, 32, 100000})
            QTest::addRow("%d bytes", size) << size;
        // Around the converter's 64 KiB reading chunk.
        for (int size : {65488, 65504, 65520, 65536, 131040})
            QTest::addRow("%d bytes (chunk edge)", size) << size;
    }
    void roundTrip()
    {
        QFETCH(int, size);
        const QByteArray plain = RandomBytes(size, quint32(size) + 1);
        QTemporaryDir dir;
        const QString plainPath = dir.filePath("plain.sql"), encPath = dir.filePath("script.rblv"),
                      backPath = dir.filePath("back.sql");
        WriteFile(plainPath, plain);

        CryptFileCbc(plainPath.toStdString(), encPath.toStdString(), KeyBytes(Key), 16, true);
        const QByteArray file = ReadFile(encPath);
        // One chaining block, size / 16 whole blocks and one final block: 17 bytes give 16 * (1 +
        // 2) = 48, and 65504 bytes give exactly 65536.
        QCOMPARE(file.size(), 16 * (size / 16 + 2));

        CryptFileCbc(encPath.toStdString(), backPath.toStdString(), KeyBytes(Key), 16, false);
        QVERIFY(ReadFile(backPath) == plain);
        QVERIFY(QByteArray::fromStdString(DecryptFileToMemory(encPath.toStdString(), KeyBytes(Key), 16)) == plain);

        // Plain AES-128-CBC with the first block as chaining value reads the file too.
        const QByteArray body = CbcReference::DecryptBody(Key, file);
        QVERIFY(body.left(size) == plain);
        const QByteArray last = body.right(16);
        // For 17 bytes the final block holds one data byte, zeros at indexes 1 to 14 and the count
        // 1 at index 15. For 15 bytes the filler is empty.
        QCOMPARE(last.mid(size % 16, 15 - size % 16), QByteArray(15 - size % 16, '\0'));
        QCOMPARE(int(last[15]), size % 16);
    }

    void independentFileDecrypts_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {0, 5, 16, 40, 70001})
            QTest::addRow("%d bytes", size) << size;
    }
    // The input here never passes through the converter's encryption, so a mistake shared by both
    // of its directions cannot cancel itself out as in a round trip.
    void independentFileDecrypts()
    {
        QFETCH(int, size);
        const QByteArray plain = RandomBytes(size, 7);
        const QByteArray file = CbcReference::Encrypt(Key, RandomBytes(16, 8), plain);
        QVERIFY(Convert(file, false) == plain);
    }

    // The same check against the openssl command, on hand-made padded data.
    void opensslCommandFileDecrypts()
    {
        const QString openssl = QStandardPaths::findExecutable("openssl");
        if (openssl.isEmpty())
            QSKIP("no openssl command");
        const QByteArray plain = "select * from CENTRE;\r\n-- 27 bytes + 8 = 35\r\n";
        // The whole text is 45 bytes, so 2 zeros and the count 13 bring it to 48. The command
        // needs whole blocks because -nopad turns its own padding off.
        QByteArray padded = plain + QByteArray(15 - plain.size() % 16, '\0');
        padded.append(char(plain.size() % 16));
        const QByteArray iv = RandomBytes(16, 9);
        QTemporaryDir dir;
        WriteFile(dir.filePath("padded"), padded);
        QProcess enc;
        enc.start(openssl, {"enc", "-aes-128-cbc", "-nopad", "-K", QString::fromLatin1(Key.toHex()), "-iv",
                            QString::fromLatin1(iv.toHex()), "-in", dir.filePath("padded"), "-out", dir.filePath("body")});
        QVERIFY(enc.waitForFinished());
        QCOMPARE(enc.exitCode(), 0);
        // With an explicit -iv the command writes only the ciphertext, so the chaining block is
        // put in front here.
        WriteFile(dir.filePath("script.rblv"), iv + ReadFile(dir.filePath("body")));
        CryptFileCbc(dir.filePath("script.rblv").toStdString(), dir.filePath("out.sql").toStdString(), KeyBytes(Key), 16,
                     false);
        QCOMPARE(ReadFile(dir.filePath("out.sql")), plain);
    }

    void trailingBytesAreIgnored_data()
    {
        QTest::addColumn<int>("extra");
        for (int extra : {1, 8, 15})
            QTest::addRow("%d extra", extra) << extra;
    }
    void trailingBytesAreIgnored()
    {
        QFETCH(int, extra);
        const QByteArray plain = RandomBytes(50, 3);
        // 50 bytes encrypt to 80. Up to 15 more never complete another block, so the real final
        // block stays the last whole one.
        const QByteArray file = Convert(plain, true) + RandomBytes(extra, 4);
        QVERIFY(Convert(file, false) == plain);
    }

    void shortInputIsInvalid_data()
    {
        QTest::addColumn<int>("size");
        // The shortest valid file is 32 bytes, a chaining block and a final block. Sizes 17 and 31
        // have the first but only part of the second.
        for (int size : {0, 1, 15, 16, 17, 31})
            QTest::addRow("%d bytes", size) << size;
    }
    void shortInputIsInvalid()
    {
        QFETCH(int, size);
        const auto [written, error] = DecryptCatching(RandomBytes(size, 5));
        QCOMPARE(error, QStringLiteral("Invalid file format"));
        QVERIFY(written.isEmpty());

        // As a file: the output exists and is empty.
        QTemporaryDir dir;
        WriteFile(dir.filePath("short.rblv"), RandomBytes(size, 5));
        QVERIFY_THROWS_EXCEPTION(ECipherException, CryptFileCbc(dir.filePath("short.rblv").toStdString(),
                                                                dir.filePath("out.sql").toStdString(), KeyBytes(Key), 16, false));
        // The format error comes after the output has been created, whereas a missing input leaves
        // no output at all.
        QVERIFY(QFile::exists(dir.filePath("out.sql")));
        QCOMPARE(QFileInfo(dir.filePath("out.sql")).size(), 0);
    }

    void countByteAbove15IsInvalid_data()
    {
        QTest::addColumn<int>("count");
        // 16 is the first count out of range; 128 and 255 would turn negative, and so pass as
        // small, if the byte were read as signed.
        for (int count : {16, 128, 255})
            QTest::addRow("count %d", count) << count;
    }
    void countByteAbove15IsInvalid()
    {
        QFETCH(int, count);
        const QByteArray plain = RandomBytes(40, 6); // two whole blocks and 8 bytes in the final block
        const QByteArray file = CbcReference::Encrypt(Key, RandomBytes(16, 10), plain, count);
        const auto [written, error] = DecryptCatching(file);
        QCOMPARE(error, QStringLiteral("Invalid file format"));
        QVERIFY(written == plain.left(32)); // the data blocks, nothing of the final block

        // The in-memory reader throws as well, so its caller receives no partial script.
        std::istringstream in(file.toStdString());
        QVERIFY_THROWS_EXCEPTION(ECipherException, DecryptStreamToMemory(in, KeyBytes(Key), 16));
    }

    void encryptionsDifferButDecryptAlike()
    {
        const QByteArray plain = "update CENTRE set ACTIF = 1 where CENTRE = %CENTRE%;";
        const QByteArray first = Convert(plain, true), second = Convert(plain, true);
        // The chaining block must be new for each encryption: with the same key and text, a
        // repeated one would give an identical file.
        QVERIFY(first.left(16) != second.left(16));
        QVERIFY(first != second);
        QCOMPARE(Convert(first, false), plain);
        QCOMPARE(Convert(second, false), plain);
    }

    // Each size leaves two whole blocks before the final one. Size 47 puts 15 bytes in the final
    // block; a count of 14 then claims index 14 as filler, where the 'x' stands.
    void nonZeroFillerIsInvalid_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("count");
        // A count below the true one leaves the last data bytes where zeros belong.
        QTest::newRow("one byte before the count") << 47 << 14;
        // Eight data bytes fill indexes 0 to 7, and a count of 7 makes index 7 the first filler
        // byte.
        QTest::newRow("filler right after the data") << 40 << 7;
        // The one data byte is at index 0, and a count of 0 requires zeros from that index on.
        QTest::newRow("whole final block") << 33 << 0;
    }
    void nonZeroFillerIsInvalid()
    {
        QFETCH(int, size);
        QFETCH(int, count);
        QByteArray plain = RandomBytes(size, 13);
        plain[size - 1] = 'x';   // the byte that lands in the filler is not zero
        const QByteArray file = CbcReference::Encrypt(Key, RandomBytes(16, 14), plain, count);
        const auto [written, error] = DecryptCatching(file);
        QCOMPARE(error, QStringLiteral("Invalid file format"));
        QCOMPARE(written, plain.left(32));   // nothing of the final block
    }

    void cutAtABlockBoundaryIsInvalid()
    {
        // Cut after a data block whose last byte reads as a valid count (3): only the zeros
        // that must follow the count's data bytes tell it from a final block.
        const QByteArray plain = QByteArray("abcdefghijklmno\x03", 16) + "and the rest of the script";
        const QByteArray file = CbcReference::Encrypt(Key, RandomBytes(16, 15), plain);
        // The first 32 bytes are the chaining block and the first data block. Its count of 3 calls
        // for zeros at indexes 3 to 14, where the letters d to o stand.
        const auto [written, error] = DecryptCatching(file.left(32));
        QCOMPARE(error, QStringLiteral("Invalid file format"));
        QVERIFY(written.isEmpty());
    }

    void wrongKeyIsDetected()
    {
        // A wrong key passes the count byte about once in 16 tries; the zero filler stops it
        // but for the chance of several zero bytes in a row.
        const QByteArray plain = RandomBytes(36, 11);
        int countPassed = 0;
        // At one in 16, about 12 of the 200 files should pass the count check. The seeds are
        // fixed, so the number is the same in each run.
        for (quint32 seed = 0; seed < 200; ++seed) {
            const QByteArray file = CbcReference::Encrypt(Key, RandomBytes(16, seed), plain);
            // The reference returns the final block unchecked, which shows the count byte that the
            // converter sees under the wrong key.
            if (uint8_t(CbcReference::DecryptBody(OtherKey, file).back()) < 16)
                ++countPassed;
            QCOMPARE(DecryptCatching(file, OtherKey).second, QStringLiteral("Invalid file format"));
        }
        QVERIFY(countPassed > 0);   // the filler check was what rejected those
    }

    void shortWriteIsAnError_data()
    {
        QTest::addColumn<bool>("encrypt");
        QTest::newRow("encrypt") << true;
        QTest::newRow("decrypt") << false;
    }
    void shortWriteIsAnError()
    {
        QFETCH(bool, encrypt);
        // On Linux, writing to this device fails as on a full disk; systems without it skip the
        // test.
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full");
        QTemporaryDir dir;
        const QByteArray plain = RandomBytes(100000, 12);
        // Decryption gets a valid encrypted file, so that the write is the step that fails and not
        // the format check.
        WriteFile(dir.filePath("in"), encrypt ? plain : Convert(plain, true));
        try {
            CryptFileCbc(dir.filePath("in").toStdString(), "/dev/full", KeyBytes(Key), 16, encrypt);
            QFAIL("a full disk was reported as success");
        } catch (const EWriteError& e) {
            // The message must name the output file, so that an operator can tell which write
            // failed.
            QVERIFY2(QByteArray(e.what()).contains("/dev/full"), e.what());
        }
    }

    void missingInputCreatesNoOutput()
    {
        QTemporaryDir dir;
        // The input has to be opened before the output is created; the reverse order would leave
        // an empty file behind.
        QVERIFY_THROWS_EXCEPTION(EFOpenError, CryptFileCbc(dir.filePath("missing.rblv").toStdString(),
                                                           dir.filePath("out.sql").toStdString(), KeyBytes(Key), 16, false));
        QVERIFY(!QFile::exists(dir.filePath("out.sql")));
        QVERIFY_THROWS_EXCEPTION(EFOpenError, DecryptFileToMemory(dir.filePath("missing.rblv").toStdString(), KeyBytes(Key), 16));
        // A folder counts as an input that cannot be opened. On Linux a file stream may open one
        // and fail only at the first read, so this case has its own check.
        QVERIFY_THROWS_EXCEPTION(EFOpenError, DecryptFileToMemory(dir.path().toStdString(), KeyBytes(Key), 16));
    }

    void uncreatableOutputIsAnError()
    {
        QTemporaryDir dir;
        WriteFile(dir.filePath("in.sql"), "select 1 from RDB$DATABASE;");
        // The parent folders do not exist, so creating the output fails although the input is
        // readable. The input must stay unchanged.
        QVERIFY_THROWS_EXCEPTION(EFCreateError, CryptFileCbc(dir.filePath("in.sql").toStdString(),
                                                             dir.filePath("no/such/folder/out").toStdString(), KeyBytes(Key), 16, true));
        QCOMPARE(ReadFile(dir.filePath("in.sql")), QByteArray("select 1 from RDB$DATABASE;"));
    }

    void unsupportedKeyLengthIsRejected()
    {
        std::istringstream in("text");
        std::ostringstream out;
        // AES-128 takes 16 key bytes. A length of 15 is a caller's mistake and raises
        // std::invalid_argument, not the format error used for bad files.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, CryptStreamCbc(in, out, KeyBytes(Key), 15, true));
    }
};

QTEST_GUILESS_MAIN(TestCryptCbc)
#include "tst_cryptcbc.moc"
