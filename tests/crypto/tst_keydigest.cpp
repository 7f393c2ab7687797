/*
 * Checks a pool-based digest and the keys cut from it against fixed results, its visible state and
 * its length limits. Two small wrappers, Derive and Digest, turn the pointer-and-length calls into
 * byte arrays that can be compared. The context tests call DigestInit before any update and look
 * straight into the pool and the two indexes, while the fixed-key and output-length tests go
 * through the one-call functions.
 */
#include "KeyDigest.h"

#include <QTest>

#include <cstring>
#include <vector>

namespace {

QByteArray Derive(const QByteArray& passphrase, int n = 16)
{
    QByteArray key(n, '\0');
    // The view gets an explicit size, so a zero byte inside a passphrase counts as data and does
    // not end it.
    DeriveKey(reinterpret_cast<uint8_t*>(key.data()), n, std::string_view(passphrase.constData(), passphrase.size()));
    return key;
}

QByteArray Digest(const QByteArray& input)
{
    QByteArray out(256, '\0');
    DigestBuffer(reinterpret_cast<uint8_t*>(out.data()), 256, reinterpret_cast<const uint8_t*>(input.constData()),
                 input.size());
    return out;
}

QByteArray Pattern(int size)
{
    // 37 is odd, so the values run through all 256 bytes before they repeat: byte 0 is 11, byte 1
    // is 48, and byte 256 is 11 again.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 37 + 11) & 0xFF);
    return bytes;
}

} // namespace

class TestKeyDigest : public QObject {
    Q_OBJECT
private slots:
    void knownKeys_data()
    {
        QTest::addColumn<QByteArray>("passphrase");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray::fromHex("2aa17baa76a4c4cd4b73a5f934b4cc1a");
        QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("0bd132aa831c56ac1f92e61084a342d2");
        QTest::newRow("eight bytes") << QByteArray("abcdefgh") << QByteArray::fromHex("0cb74ff73a8f99b21dee99f6c97540da");
    }
    void knownKeys()
    {
        QFETCH(QByteArray, passphrase);
        QFETCH(QByteArray, key);
        QCOMPARE(Derive(passphrase).toHex(), key.toHex());
    }

    void poolStartsWithPi()
    {
        DigestContext context;
        // Filling the context with 0xEE first proves that DigestInit sets the checked fields
        // itself and does not count on zeroed memory.
        std::memset(static_cast<void*>(&context), 0xEE, sizeof context);
        DigestInit(context);
        const QByteArray pool(reinterpret_cast<const char*>(context.Pool), DigestPoolSize);
        QCOMPARE(pool.left(16).toHex(), QByteArray("243f6a8885a308d313198a2e03707344"));
        QCOMPARE(pool.right(8).toHex(), QByteArray("a15486af7c72e993")); // hex digits 505 to 512
        QCOMPARE(context.DigestIndex, 0);
        QCOMPARE(context.KeyIndex, 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(context.KeyBlock), 16), QByteArray(16, '\x55'));
    }

    void splitUpdatesMatchOneUpdate_data()
    {
        QTest::addColumn<QList<int>>("pieces");
        // The pieces of a row must add up to 600, for example 255 + 2 + 343, because both contexts
        // have to absorb the same input.
        QTest::newRow("empty pieces") << QList<int> {0, 600, 0};
        QTest::newRow("bytewise start") << QList<int> {1, 1, 1, 1, 1, 1, 1, 1, 1, 591};
        QTest::newRow("across a stir") << QList<int> {7, 2, 591};
        QTest::newRow("across the wrap") << QList<int> {255, 2, 343};
        QTest::newRow("pool-sized") << QList<int> {256, 256, 88};
    }
    void splitUpdatesMatchOneUpdate()
    {
        QFETCH(QList<int>, pieces);
        const QByteArray input = Pattern(600);
        DigestContext whole, split;
        DigestInit(whole);
        DigestUpdate(whole, reinterpret_cast<const uint8_t*>(input.constData()), input.size());
        DigestInit(split);
        int offset = 0;
        for (int piece : pieces) {
            DigestUpdate(split, reinterpret_cast<const uint8_t*>(input.constData()) + offset, piece);
            offset += piece;
        }
        QCOMPARE(offset, input.size());
        // Compares the whole state before finishing, so a difference in an index or the key block
        // shows up even if the outputs agreed. A byte that DigestInit left unset would make this
        // unreliable.
        QCOMPARE(std::memcmp(&whole, &split, sizeof whole), 0);

        uint8_t a[256], b[256];
        DigestFinal(whole, a, 256);
        DigestFinal(split, b, 256);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(a), 256), Digest(input));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(b), 256), Digest(input));
    }

    void negativeLengthAbsorbsNothing()
    {
        DigestContext fresh, touched;
        DigestInit(fresh);
        DigestInit(touched);
        const uint8_t byte = 0x42;
        // The pointer covers a single byte, so a length of -5 taken as unsigned would read far
        // beyond it.
        DigestUpdate(touched, &byte, -5);
        DigestUpdate(touched, &byte, 0);
        QCOMPARE(std::memcmp(&fresh, &touched, sizeof fresh), 0);
    }

    void longInputWrapsAroundThePool()
    {
        const QByteArray input = Pattern(300);
        DigestContext start, context;
        DigestInit(start);
        DigestInit(context);
        DigestUpdate(context, reinterpret_cast<const uint8_t*>(input.constData()), input.size());
        // The index continues from the start of the pool after 256 bytes: 300 bytes leave it at
        // 44.
        QCOMPARE(context.DigestIndex, 300 - 256);
        for (int i = 0; i < DigestPoolSize; ++i) {
            // Input is XORed into the pool. Pattern repeats after 256 bytes, so at positions 0 to
            // 43 the two XORs cancel and the start value is expected back.
            uint8_t expected = start.Pool[i] ^ uint8_t(input[i]);
            if (i + 256 < input.size())
                expected ^= uint8_t(input[i + 256]);
            QCOMPARE(context.Pool[i], expected);
        }
        QVERIFY(Digest(input) != Digest(input.left(256)));
    }

    void outputLength_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("written");
        // The count written is n held between 0 and 256.
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("key") << 16 << 16;
        QTest::newRow("whole pool") << 256 << 256;
        QTest::newRow("above the pool") << 257 << 256;
        QTest::newRow("far above") << 1000 << 256;
    }
    void outputLength()
    {
        QFETCH(int, n);
        QFETCH(int, written);
        // The buffer is longer than the largest request of 1000, so an overrun up to that length
        // lands on 0xEE markers instead of foreign memory.
        std::vector<uint8_t> out(1100, 0xEE);
        DeriveKey(out.data(), n, "passphrase");
        const QByteArray full = Digest("passphrase");
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out.data()), written), full.left(written));
        for (std::size_t i = written; i < out.size(); ++i)
            QCOMPARE(out[i], uint8_t(0xEE));
    }
};

QTEST_GUILESS_MAIN(TestKeyDigest)
#include "tst_keydigest.moc"
