// The Windows side of the platform seam, run under wine: the registry's Program Files folder, the
// client library's lookup order, the menu program, the Recycle Bin with the kit's masks, file
// names in the ANSI code page, durable appends, console stop events and the system's AES.

#include "AesContext.h"
#include "CbcCipher.h"
#include "ClientLibraryChooser.h"
#include "FbClient.h"
#include "KitCleaner.h"
#include "Platform.h"
#include "RunLock.h"
#include "StopSignals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <csignal>

namespace {

const char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

void setProgramFilesDir(const QByteArray& value)
{
    QVERIFY(RegSetKeyValueA(HKEY_LOCAL_MACHINE, kCurrentVersion, "ProgramFilesDir", REG_SZ, value.constData(),
                            DWORD(value.size() + 1)) == ERROR_SUCCESS);
}

void touch(const QString& path)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a library");
}

QByteArray hex(const uint8_t* bytes, int size)
{
    return QByteArray(reinterpret_cast<const char*>(bytes), size).toHex();
}

} // namespace

class TestWindowsPlatform : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Each test starts from wine's own value.
        setProgramFilesDir("C:\\Program Files");
    }

    void programFilesFolderComesFromTheRegistry_data()
    {
        QTest::addColumn<QByteArray>("registry");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wine's own") << QByteArray("C:\\Program Files") << QStringLiteral("C:/Program Files");
        QTest::newRow("another drive") << QByteArray("D:\\Programmes\\") << QStringLiteral("D:/Programmes");
        QTest::newRow("accented") << QByteArray("C:\\Logiciels \xe9t\xe9") << QStringLiteral("C:/Logiciels été");
    }
    void programFilesFolderComesFromTheRegistry()
    {
        QFETCH(QByteArray, registry);
        QFETCH(QString, expected);
        setProgramFilesDir(registry);
        QCOMPARE(Platform::programFilesDir(), expected);
    }

    // Beside the program, then below the registry's Program Files in the product's folder, then
    // the server's Firebird folder, else "gds32.dll" through the system's search.
    void clientLibraryIsLookedForInOrder_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        const QString beside = QStringLiteral("PROGRAM/fbclient.dll");
        const QString product = QStringLiteral("PROGRAMFILES/belvo system/program/fbclient.dll");
        const QString server = QStringLiteral("C:/Program Files/Firebird/Firebird_3_0/fbclient.dll");
        QTest::newRow("all three") << QStringList{beside, product, server} << beside;
        QTest::newRow("product and server") << QStringList{product, server} << product;
        QTest::newRow("server only") << QStringList{server} << server;
        QTest::newRow("none") << QStringList{} << QStringLiteral("gds32.dll");
    }
    void clientLibraryIsLookedForInOrder()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir program;
        QTemporaryDir programFiles;
        setProgramFilesDir(QDir::toNativeSeparators(programFiles.path()).toLocal8Bit());
        const auto real = [&](QString path) {
            return path.replace(QStringLiteral("PROGRAMFILES"), programFiles.path())
                .replace(QStringLiteral("PROGRAM"), program.path());
        };
        for (const QString& file : present)
            touch(real(file));
        const QString chosen = ClientLibraryChooser::ChooseClientLibrary(program.path() + QLatin1Char('/'),
                                                                         Platform::programFilesDir());
        QFile::remove(Platform::serverClientLibraryPath());
        QCOMPARE(chosen, real(expected));
    }

    // A file that is no library is refused by LoadLibrary, with the path and the system's reason.
    void aFileThatIsNoLibraryIsRefused()
    {
        QTemporaryDir dir;
        const QString fake = dir.filePath(QStringLiteral("fbclient.dll"));
        touch(fake);
        try {
            FbClient::load(fake);
            QFAIL("a file that is no library was loaded");
        } catch (const FbError& e) {
            QVERIFY2(QString::fromStdString(e.what()).contains(QStringLiteral("cannot load the client library ") + fake), e.what());
        }
    }

    // Started through the shell, hidden, from the registry's Program Files folder.
    void theMenuProgramIsStarted()
    {
        QTemporaryDir programFiles;
        setProgramFilesDir(QDir::toNativeSeparators(programFiles.path()).toLocal8Bit());
        const QString menu = Platform::productProgramPath(Platform::programFilesDir(), Platform::menuProgramName());
        QVERIFY(QDir().mkpath(QFileInfo(menu).absolutePath()));
        QVERIFY(QFile::copy(qEnvironmentVariable("SQLKIT_TESTS_DIR", QCoreApplication::applicationDirPath())
                                + QStringLiteral("/") + QStringLiteral(SQLKIT_MENU_PROGRAM), menu));
        QVERIFY(Platform::startHiddenProgram(menu));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QFileInfo(menu).absolutePath() + QStringLiteral("/menu-started")), 60000);
    }

    // The launcher's clean-up: exactly the kit's masks, letters in any case and names in the
    // ANSI code page, go to the Recycle Bin; the launcher and other files stay.
    void cleanUpSendsTheKitsFilesToTheRecycleBin()
    {
        QTemporaryDir kit;
        const QStringList removed{QStringLiteral("articles.sql"), QStringLiteral("DOCUMENTS.SQL"),
                                  QStringLiteral("données.lob"), QStringLiteral("import-paramètres.ini"),
                                  QStringLiteral("Log20261216.txt"), QStringLiteral("sqlrunner.exe")};
        const QStringList kept{QStringLiteral("importer.exe"), QStringLiteral("lisez-moi.txt"),
                               QStringLiteral("articles.sql.bak"), QStringLiteral("Qt6Core.dll")};
        for (const QString& name : removed + kept)
            touch(kit.filePath(name));
        QVERIFY(KitCleaner(kit.path()).cleanUp());

        QStringList left = QDir(kit.path()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        QStringList expected = kept;
        expected.sort(Qt::CaseInsensitive);
        QCOMPARE(left, expected);
        const QString trash = qEnvironmentVariable("SQLKIT_TRASH_DIR");
        QVERIFY(!trash.isEmpty());
        QStringList trashed = QDir(trash).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
        QStringList expectedTrash = removed;
        expectedTrash.sort(Qt::CaseInsensitive);
        QCOMPARE(trashed, expectedTrash);
    }

    void fileNamesUseTheAnsiCodePage()
    {
        QCOMPARE(GetACP(), UINT(1252));
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("import-paramètres.ini"));
        touch(name);
        // The name as the ANSI functions see it: "è" is one byte, 0xE8.
        const QByteArray ansi = QDir::toNativeSeparators(name).toLocal8Bit();
        QVERIFY(ansi.contains("param\xe8tres"));
        QVERIFY(GetFileAttributesA(ansi.constData()) != INVALID_FILE_ATTRIBUTES);
    }

    // Where the kit folder cannot hold the lock, it goes below %LOCALAPPDATA%.
    void theLocksFallbackFolderIsInLocalAppData()
    {
        const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
        QVERIFY(!local.isEmpty());
        const QString folder = RunLock::userFolderFor(QStringLiteral("C:/kits/import"));
        QVERIFY2(folder.startsWith(local + QLatin1Char('/'), Qt::CaseInsensitive), qPrintable(folder));
    }

    void appendsReachTheFile()
    {
        QTemporaryDir dir;
        const QString journal = dir.filePath(QStringLiteral("journal été.txt"));
        QVERIFY(Platform::appendDurably(journal, "first\n"));
        QVERIFY(Platform::appendDurably(journal, "second\n"));
        QFile file(journal);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("first\nsecond\n"));
        QVERIFY(!Platform::appendDurably(dir.filePath(QStringLiteral("missing/journal.txt")), "x"));
    }

    // Ctrl-C from the console asks the run to stop, as SIGINT does on Linux: the interrupter
    // runs, the request is noted and named. (Wine's consoles deliver Ctrl-C events but refuse to
    // generate Ctrl-Break ones; both reach the same handler.)
    void aConsoleControlEventAsksTheRunToStop()
    {
        // A console of the program's own, which wine lets it send events to.
        FreeConsole();
        QVERIFY(AllocConsole());
        std::atomic<int> interrupted{0};
        StopSignals::install();
        StopSignals::token().setInterrupter([&] { ++interrupted; });
        QVERIFY(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        QTRY_VERIFY_WITH_TIMEOUT(StopSignals::requested(), 30000);
        QCOMPARE(interrupted.load(), 1);
        QCOMPARE(StopSignals::signalNumber(), SIGINT);
        QCOMPARE(StopSignals::requestName(), QStringLiteral("Ctrl-C"));
        StopSignals::token().setInterrupter({});
    }

    // FIPS-197 C.1 and SP 800-38A F.2.1 through CNG, both directions.
    void aesMatchesThePublishedVectors()
    {
        const uint8_t key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
        uint8_t block[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
        AesContext encrypt;
        AesInit(key, 16, encrypt, true);
        AesBlock(encrypt, block);
        QCOMPARE(hex(block, 16), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
        AesContext decrypt;
        AesInit(key, 16, decrypt, false);
        AesBlock(decrypt, block);
        QCOMPARE(hex(block, 16), QByteArray("00112233445566778899aabbccddeeff"));

        const QByteArray cbcKey = QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
        const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
        QByteArray data = plain;
        auto* bytes = reinterpret_cast<uint8_t*>(data.data());
        // Two calls: the chaining value is carried from one to the next.
        CbcCipher cbc(reinterpret_cast<const uint8_t*>(cbcKey.constData()), 16, true,
                      reinterpret_cast<const uint8_t*>(iv.constData()));
        cbc.update(bytes, bytes, 16);
        cbc.update(bytes + 16, bytes + 16, 16);
        QCOMPARE(data.toHex(), QByteArray("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"));
        CbcCipher back(reinterpret_cast<const uint8_t*>(cbcKey.constData()), 16, false,
                       reinterpret_cast<const uint8_t*>(iv.constData()));
        back.update(bytes, bytes, 32);
        QCOMPARE(data, plain);
    }
};

QTEST_GUILESS_MAIN(TestWindowsPlatform)
#include "tst_windows_platform.moc"
