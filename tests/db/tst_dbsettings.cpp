/*
 * Checks connection settings using only temporary files and in-memory objects. Most tests are
 * data-driven: Qt runs the slot whose name ends in _data first, then calls the matching test once
 * per row, and QFETCH reads that row's columns by name. Settings and library files are written
 * under a QTemporaryDir local to the test function, so no row sees what another row left behind.
 * The expected values therefore depend only on the row and on the files written just before the
 * call.
 */
#include "AdminPasswordCandidates.h"
#include "ClientLibraryChooser.h"
#include "Database.h"
#include "DatabaseConnector.h"
#include "HeldPassword.h"
#include "Query.h"
#include "RecordingUi.h"
#include "RunLog.h"
#include "RunState.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Settings of the connection that need no server: password candidates, client library
// choice, connection string.
class TestDbSettings : public QObject {
    Q_OBJECT

    static void writeFile(const QString& path, const QByteArray& text)
    {
        // Creates the parent folders first, because QFile::open creates a missing file but not a
        // missing folder, and the library paths below are nested.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void namedMarkersBecomePositional_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("procedure call") << QByteArray("execute procedure CONTEXT_ACTIVATION(0,:idctr,'')")
                                        << QByteArray("execute procedure CONTEXT_ACTIVATION(0,?,'')");
        QTest::newRow("in a literal") << QByteArray("select ':a' from T where X = :b") << QByteArray("select ':a' from T where X = ?");
        // Double quotes delimit an SQL identifier, so the colon inside belongs to the name and the
        // text must come back unchanged.
        QTest::newRow("in a quoted name") << QByteArray("select \":a\" from T") << QByteArray("select \":a\" from T");
        QTest::newRow("in comments") << QByteArray("-- :a\r\n/* :b */ :c") << QByteArray("-- :a\r\n/* :b */ ?");
        // A marker needs a name after its colon: one followed by another colon, a space or a digit
        // stays as it is.
        QTest::newRow("not a name") << QByteArray("select 1 :: 2, :9") << QByteArray("select 1 :: 2, :9");
    }
    void namedMarkersBecomePositional()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, sent);
        QCOMPARE(Query::positionalText(sql), sent);
    }

    void candidatePassword_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("0 plain") << 0 << QByteArray("masterkey");
        QTest::newRow("1 unscrambled") << 1 << QByteArray("Secr\xe9t-1");
        // The equals sign and the space never reach the settings file as such, since this
        // candidate is written there as hex digits.
        QTest::newRow("2 unscrambled") << 2 << QByteArray("an=other 11");
        QTest::newRow("3 empty") << 3 << QByteArray();
        // Indexes on either side of 0 to 2 must give empty text rather than fail.
        QTest::newRow("-1 empty") << -1 << QByteArray();
    }
    void candidatePassword()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sqlrunner.ini"));
        // Section and keys are matched without regard to case.
        writeFile(path, "[administration]\r\nCandidate0=masterkey\r\ncandidate1="
                            + QByteArray::fromStdString(HeldPasswordHex("Secr\xe9t-1"))
                            + "\r\nCANDIDATE2="
                            + QByteArray::fromStdString(HeldPasswordHex("an=other 11")) + "\r\n");
        // Candidate 0 is stored as plain text and compared as is, while 1 and 2 are stored in held
        // hex form and must come back as the original bytes. Comparing QByteArrays keeps the 0xE9
        // byte out of any text decoding.
        const auto candidates = AdminPasswordCandidates::load(path);
        QCOMPARE(QByteArray::fromStdString(candidates.GetCandidatePassword(index)), expected);
    }

    void heldHexIsTheScrambledFormInHex()
    {
        // 'a' ^ 2, 'b' ^ 4
        QCOMPARE(HeldPasswordHex("ab"), std::string("6366"));
    }

    void missingOrBadSettingsGiveEmptyText()
    {
        QTemporaryDir dir;
        // Loading a file that does not exist must still yield a usable object, with empty text for
        // each of the three indexes.
        const auto none = AdminPasswordCandidates::load(dir.filePath(QStringLiteral("absent.ini")));
        for (int i = 0; i < 3; ++i)
            QVERIFY(none.GetCandidatePassword(i).empty());

        const QString path = dir.filePath(QStringLiteral("sqlrunner.ini"));
        // Each entry is bad in its own way: 6g holds a character that is not a hex digit, abc has
        // an odd number of digits, and Candidate0 is absent.
        writeFile(path, "[Administration]\nCandidate1=6g\nCandidate2=abc\n");
        const auto bad = AdminPasswordCandidates::load(path);
        QVERIFY(bad.GetCandidatePassword(0).empty());
        QVERIFY(bad.GetCandidatePassword(1).empty());
        QVERIFY(bad.GetCandidatePassword(2).empty());
    }

    void clientLibraryOrder_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("product");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all three: beside the program") << true << true << true << "beside";
        QTest::newRow("product and server: product") << false << true << true << "product";
        QTest::newRow("server only") << false << false << true << "server";
        // This expected value is not a key of the names map below, so the lookup falls back to the
        // text itself.
        QTest::newRow("none: bare fallback name") << false << false << false << "libfbclient.so.2";
    }
    void clientLibraryOrder()
    {
        QFETCH(bool, beside);
        QFETCH(bool, product);
        QFETCH(bool, server);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString programDir = dir.filePath(QStringLiteral("kit")) + QLatin1Char('/');
        const QString programFiles = dir.filePath(QStringLiteral("programs"));
        const QString paths[] = {
            programDir + QStringLiteral("libfbclient.so"),
            programFiles + QStringLiteral("/belvo system/program/libfbclient.so"),
            dir.filePath(QStringLiteral("opt/firebird/lib/libfbclient.so")),
        };
        QDir().mkpath(programDir);
        // A folder by the right name is not a library.
        QDir().mkpath(programDir + QStringLiteral("libfbclient.so"));
        // The folder made above has to go before a file can take its path. In rows where beside is
        // false it stays, and the choice must pass over it.
        if (beside) {
            QDir().rmdir(paths[0]);
            writeFile(paths[0], "x");
        }
        if (product)
            writeFile(paths[1], "x");
        if (server)
            writeFile(paths[2], "x");
        const QMap<QString, QString> names{{"beside", paths[0]}, {"product", paths[1]}, {"server", paths[2]}};
        // The first two arguments are base folders under which the library is looked for, whereas
        // the third is the full path of the server's library.
        QCOMPARE(ClientLibraryChooser::ChooseClientLibrary(programDir, programFiles, paths[2]),
                 names.value(expected, expected));
    }

    void connectionStringCarriesAnyPortButTheDefault_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("services");
        QTest::newRow("3050") << 3050 << "10.0.0.5:r40_gestion" << "10.0.0.5:service_mgr";
        QTest::newRow("3051") << 3051 << "10.0.0.5/3051:r40_gestion" << "10.0.0.5/3051:service_mgr";
    }
    void connectionStringCarriesAnyPortButTheDefault()
    {
        QFETCH(int, port);
        QFETCH(QString, database);
        QFETCH(QString, services);
        RunState state;
        state.ServerSettings.ServerAddress = QStringLiteral("10.0.0.5");
        state.ServerSettings.ServerPort = port;
        RecordingUi ui;
        RunLog log(state, &ui);
        Database db;
        // The Database is never opened and the candidates are empty, because both strings are
        // built from the address and port in state.
        DatabaseConnector connector(state, log, ui, db, AdminPasswordCandidates());
        QCOMPARE(connector.connectionString(), database);
        QCOMPARE(connector.serviceManagerName(), services);
    }
};

QTEST_GUILESS_MAIN(TestDbSettings)
#include "tst_dbsettings.moc"
