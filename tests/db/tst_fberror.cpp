#include "FbError.h"

#include <firebird/Interface.h>

#include <QTest>

// Which database errors end a script instead of failing one statement: the attachment is gone
// (the next script connects anew), or the operation was cancelled (a stop signal).
class TestFbError : public QObject {
    Q_OBJECT
private slots:
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<qlonglong>>("codes");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("statementError");
        const int db = int(FbError::Kind::Database);
        QTest::newRow("unique key") << db << QList<qlonglong>{isc_unique_key_violation, isc_random} << false << false << true;
        QTest::newRow("lock conflict") << db << QList<qlonglong>{isc_lock_conflict, isc_concurrent_transaction}
                                       << false << false << true;
        QTest::newRow("network read") << db << QList<qlonglong>{isc_network_error, isc_net_read_err} << true << false << false;
        QTest::newRow("network write") << db << QList<qlonglong>{isc_net_write_err} << true << false << false;
        QTest::newRow("connection lost") << db << QList<qlonglong>{isc_lost_db_connection} << true << false << false;
        QTest::newRow("attachment shut down") << db << QList<qlonglong>{isc_att_shutdown} << true << false << false;
        QTest::newRow("database shut down") << db << QList<qlonglong>{isc_shutdown} << true << false << false;
        QTest::newRow("cancelled") << db << QList<qlonglong>{isc_cancelled} << false << true << false;
        // Firebird 4's statement timeouts: the server cancels that statement only.
        QTest::newRow("statement timeout") << db << QList<qlonglong>{isc_cancelled, 335545129} << false << false << true;
        QTest::newRow("attachment timeout") << db << QList<qlonglong>{isc_cancelled, 335545128} << false << false << true;
        QTest::newRow("configured timeout") << db << QList<qlonglong>{isc_cancelled, 335545127} << false << false << true;
        // ALTER SESSION RESET's warning that the work was rolled back: the script's end.
        QTest::newRow("session reset") << db << QList<qlonglong>{335545208, 335545209} << false << false << false;
        QTest::newRow("library") << int(FbError::Kind::Library) << QList<qlonglong>{} << false << false << false;
        QTest::newRow("usage with a code") << int(FbError::Kind::Usage) << QList<qlonglong>{isc_network_error}
                                           << false << false << false;
    }
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(QList<qlonglong>, codes);
        QFETCH(bool, gone);
        QFETCH(bool, cancelled);
        QFETCH(bool, statementError);
        std::vector<intptr_t> vector;
        for (qlonglong code : codes)
            vector.push_back(static_cast<intptr_t>(code));
        const FbError error(static_cast<FbError::Kind>(kind), "text", -902, vector);
        QCOMPARE(error.attachmentGone(), gone);
        QCOMPARE(error.cancelled(), cancelled);
        QCOMPARE(error.isStatementError(), statementError);
    }

    // The server's message as the connection's code page gives it: Windows-1252, where bytes
    // 0x80 to 0x9F are signs (the euro, typographic quotes), not control characters.
    void messageDecodedAsWindows1252_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("euro and quotes") << QByteArray("prix \x80 \x93" "cher\x94 l\x92" "article")
                                         << QStringLiteral("prix € “cher” l’article");
        QTest::newRow("Latin-1 letters") << QByteArray("d\xe9j\xe0") << QStringLiteral("déjà");
    }
    void messageDecodedAsWindows1252()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const FbError error(FbError::Kind::Database, bytes.toStdString(), -803, {});
        QCOMPARE(error.text(), text);
    }
};

QTEST_GUILESS_MAIN(TestFbError)
#include "tst_fberror.moc"
