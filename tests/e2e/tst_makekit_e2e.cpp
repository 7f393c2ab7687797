/*
 * Starts the make-kit script as a child process on throwaway source folders, then inspects the kit
 * folder it leaves: file names, contents, permissions and, for encrypted scripts, the text that
 * scriptcrypt recovers from them. Each test function takes its rows from the matching _data
 * function, writes its sources with writeFile, calls makeKit and judges the returned exit status
 * and output before looking at the disk. The folder of built programs and the script's path come
 * from the environment and are set once, before the tests. Rows work in their own temporary
 * directories, except the library checks, which share one kit built by the first of them.
 */
#include "HeldPassword.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// scripts/make-kit as a kit preparer runs it: a source folder in a temporary directory, the
// programs of the build, and the kit folder it assembles.
class TestMakeKitEndToEnd : public QObject {
    Q_OBJECT

    struct Run {
        // Stays -1 when the script could not be started, ran out of time or crashed, so such a run
        // matches neither the expected 0 nor the expected 1.
        int exitCode = -1;
        QByteArray out, err;
    };

    QString m_binDir;
    QString m_script;
    QTemporaryDir m_scratch;
    // Empty until the first library row has built the kit; later rows reuse it. It lies in
    // m_scratch, which lives as long as the test object, so the kit outlasts the single row.
    QString m_kitWithLibraries;

    // The input is written whole and the channel then closed, so that a script reading its
    // passphrase from standard input reaches the end of it instead of waiting for more. With no
    // input the script sees an end of file at once, which is what the "empty standard input" row
    // relies on.
    Run makeKit(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess p;
        p.start(m_script, arguments);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // Missing parent folders are created first, so a path such as src/encrypt/x.sql needs no
    // preparation. QVERIFY returns from this helper only: a failed open marks the test as failed,
    // but the caller carries on.
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // A file that cannot be opened reads as empty, so a missing file shows up as a mismatch
    // wherever some text is expected.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static int modeOf(const QString& path)
    {
        struct stat status {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            return -1;
        // Drops the file type and keeps the permission bits along with setuid, setgid and sticky:
        // a regular file's 0100600 becomes 0600.
        return static_cast<int>(status.st_mode & 07777);
    }

    // The plain text of an encrypted script of the kit, decrypted with the passphrase.
    QByteArray decrypt(const QString& rblv, const QByteArray& passphrase)
    {
        // The plain text is written to a folder that disappears on return. If scriptcrypt fails,
        // there is no plain.sql and the result is empty, which differs from the scripts compared
        // here.
        QTemporaryDir scratch;
        QProcess p;
        p.start(m_binDir + QStringLiteral("/scriptcrypt"),
                {QStringLiteral("decrypt"), QStringLiteral("--passphrase-file"), QStringLiteral("-"), rblv,
                 scratch.filePath(QStringLiteral("plain.sql"))});
        p.write(passphrase + '\n');
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return readFile(scratch.filePath(QStringLiteral("plain.sql")));
    }

private slots:
    // Qt Test calls this once before the other tests, and a failure here skips them all. A wrong
    // environment is thus reported once, with the path that was tried.
    void initTestCase()
    {
        m_binDir = qEnvironmentVariable("SQLKIT_BIN_DIR");
        m_script = qEnvironmentVariable("SQLKIT_SOURCE_DIR") + QStringLiteral("/scripts/make-kit");
        QVERIFY2(QFile::exists(m_binDir + QStringLiteral("/scriptcrypt")), qPrintable(m_binDir));
        QVERIFY2(QFile::exists(m_script), qPrintable(m_script));
    }

    void everyScriptGetsThePassphrase_data()
    {
        QTest::addColumn<bool>("fromStandardInput");
        QTest::newRow("passphrase file -") << true;
        QTest::newRow("passphrase file") << false;
    }
    void everyScriptGetsThePassphrase()
    {
        QFETCH(bool, fromStandardInput);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src"));
        const QString kit = dir.filePath(QStringLiteral("kit"));
        writeFile(src + QStringLiteral("/import-articles.ini"), "[scripts]\r\n1=Articles.SQL;Articles\r\n");
        writeFile(src + QStringLiteral("/Articles.SQL"), "select 0;\r\n");
        // The three names vary the extension's case and one has an accented letter, to show that
        // scripts are found whatever the case of .sql and keep their base name: Tarifs.SQL becomes
        // Tarifs.rblv. notes.txt must be left out.
        writeFile(src + QStringLiteral("/encrypt/Tarifs.SQL"), "select 1;\r\n");
        writeFile(src + QStringLiteral("/encrypt/planning.sql"), "select 2;\r\n");
        writeFile(src + QStringLiteral("/encrypt/Paramètres.Sql"), "select 3;\r\n");
        writeFile(src + QStringLiteral("/encrypt/notes.txt"), "not a script");
        writeFile(dir.filePath(QStringLiteral("admin")), "masterkey\n");
        // This file ends its line with CR LF while standard input uses LF alone; both rows expect
        // the same bare passphrase, so neither line ending may become part of it.
        writeFile(dir.filePath(QStringLiteral("passphrase")), "Kit2026!\r\n");

        const QString passphraseFile = fromStandardInput ? QStringLiteral("-") : dir.filePath(QStringLiteral("passphrase"));
        Run run = makeKit({QStringLiteral("--passphrase-file"), passphraseFile, QStringLiteral("--admin-password-file"),
                           dir.filePath(QStringLiteral("admin")), QStringLiteral("--bin"), m_binDir, src, kit},
                          fromStandardInput ? QByteArray("Kit2026!\n") : QByteArray());

        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.out.contains("kit ready"));
        // The whole list is compared, so an extra file fails as surely as a missing one: a plain
        // copy of an encrypted script, notes.txt, or scriptcrypt itself. The order is by character
        // code, capitals before small letters.
        QCOMPARE(QDir(kit).entryList(QDir::Files, QDir::Name),
                 QStringList({"Articles.SQL", "Paramètres.rblv", "Tarifs.rblv", "import-articles.ini", "importer",
                              "planning.rblv", "qt.conf", "sqlrunner", "sqlrunner.ini"}));
        QCOMPARE(QDir(kit).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"sqlkit-lib"});
        QCOMPARE(decrypt(kit + QStringLiteral("/Tarifs.rblv"), "Kit2026!"), QByteArray("select 1;\r\n"));
        QCOMPARE(decrypt(kit + QStringLiteral("/planning.rblv"), "Kit2026!"), QByteArray("select 2;\r\n"));
        QCOMPARE(decrypt(kit + QStringLiteral("/Paramètres.rblv"), "Kit2026!"), QByteArray("select 3;\r\n"));
        // Candidate0 is the administrator password without its newline, and Candidate1 the
        // passphrase in the form HeldPasswordHex gives it. A stray CR in the passphrase would
        // change that value.
        QCOMPARE(readFile(kit + QStringLiteral("/sqlrunner.ini")),
                 "[Administration]\r\nCandidate0=masterkey\r\nCandidate1="
                     + QByteArray::fromStdString(HeldPasswordHex("Kit2026!")) + "\r\nCandidate2=\r\n");
    }

    // The programs' libraries beyond the C and C++ runtime travel in the kit; the Firebird client
    // stays the server's own.
    void kitHoldsItsLibraries_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("inKit");
        for (const char* library : {"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6XcbQpa.so.6",
                                    "libcrypto.so.3", "libsimpleini.so.1", "libicuuc.so.72", "libxcb.so.1",
                                    "plugins/platforms/libqxcb.so", "plugins/platforms/libqoffscreen.so"})
            QTest::newRow(library) << QString::fromLatin1(library) << true;
        for (const char* library : {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libfbclient.so.2"})
            QTest::newRow(library) << QString::fromLatin1(library) << false;
    }
    void kitHoldsItsLibraries()
    {
        QFETCH(QString, file);
        QFETCH(bool, inKit);
        // Only the first row pays for a make-kit run. No passphrase option is given because this
        // source has no encrypt folder.
        if (m_kitWithLibraries.isEmpty()) {
            m_kitWithLibraries = m_scratch.filePath(QStringLiteral("kit"));
            writeFile(m_scratch.filePath(QStringLiteral("src/import-articles.ini")), "[scripts]\r\n1=a.sql\r\n");
            writeFile(m_scratch.filePath(QStringLiteral("src/a.sql")), "select 1 from rdb$database;\r\n");
            Run run = makeKit({QStringLiteral("--bin"), m_binDir, m_scratch.filePath(QStringLiteral("src")), m_kitWithLibraries});
            QVERIFY2(run.exitCode == 0, run.err.constData());
        }
        const QFileInfo info(m_kitWithLibraries + QStringLiteral("/sqlkit-lib/") + file);
        QCOMPARE(info.exists(), inKit);
        // A symbolic link would pass the existence check on this machine, yet point at nothing
        // once the kit is copied to another one.
        if (inKit)
            QVERIFY2(!info.isSymLink() && info.size() > 0, qPrintable(file));
        QCOMPARE(readFile(m_kitWithLibraries + QStringLiteral("/qt.conf")),
                 readFile(qEnvironmentVariable("SQLKIT_SOURCE_DIR") + QStringLiteral("/deploy/qt.conf")));
    }

    void fileModes_data()
    {
        QTest::addColumn<bool>("sourceSettings");  // the source brings its own sqlrunner.ini (0644)
        QTest::newRow("settings written by make-kit") << false;
        QTest::newRow("settings copied from the source") << true;
    }
    void fileModes()
    {
        QFETCH(bool, sourceSettings);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src"));
        const QString kit = dir.filePath(QStringLiteral("kit"));
        writeFile(src + QStringLiteral("/import-articles.ini"), "[scripts]\r\n1=a.sql\r\n");
        writeFile(src + QStringLiteral("/a.sql"), "select 1 from rdb$database;\r\n");
        writeFile(src + QStringLiteral("/encrypt/tarifs.sql"), "select 1;\r\n");
        if (sourceSettings)
            writeFile(src + QStringLiteral("/sqlrunner.ini"), "[Administration]\r\nCandidate0=secret\r\n");
        // A kit made before, with settings readable by everyone: they do not stay so.
        writeFile(kit + QStringLiteral("/sqlrunner.ini"), "old");
        QFile::setPermissions(kit + QStringLiteral("/sqlrunner.ini"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

        // The child process inherits the umask, so it is fixed for the run: with 022, a file
        // created as 0666 ends as 0644, the mode expected below, whatever the caller's shell uses.
        // It is restored before the checks, since a failing check returns from the function at
        // once.
        const mode_t previous = ::umask(022);
        Run run = makeKit({QStringLiteral("--passphrase-file"), QStringLiteral("-"), QStringLiteral("--bin"), m_binDir, src, kit},
                          "Kit2026!\n");
        ::umask(previous);

        QVERIFY2(run.exitCode == 0, run.err.constData());
        // Expected in both rows: the settings hold passwords, so neither the source's own mode nor
        // that of the older kit may carry over.
        QCOMPARE(modeOf(kit + QStringLiteral("/sqlrunner.ini")), 0600);
        QCOMPARE(modeOf(kit + QStringLiteral("/tarifs.rblv")), 0644);
        QCOMPARE(modeOf(kit + QStringLiteral("/import-articles.ini")), 0644);
        // Only the three execute bits are compared; the read and write bits are left open.
        QCOMPARE(modeOf(kit + QStringLiteral("/sqlrunner")) & 0111, 0111);
        QCOMPARE(modeOf(kit + QStringLiteral("/importer")) & 0111, 0111);
        // Settings brought by the source are kept byte for byte, even though a passphrase was
        // given and would otherwise be written as a candidate.
        if (sourceSettings)
            QCOMPARE(readFile(kit + QStringLiteral("/sqlrunner.ini")), QByteArray("[Administration]\r\nCandidate0=secret\r\n"));
    }

    void failingStepStops_data()
    {
        QTest::addColumn<QString>("missing");          // program left out of the programs folder
        QTest::addColumn<QString>("failingProgram");   // program replaced by one that fails
        QTest::addColumn<QString>("passphraseFile");   // "-", "none" (no option), or a file name
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("message");

        // Qt Test stores a bare literal as a QString, so values for the QByteArray columns have to
        // be wrapped explicitly.
        QTest::newRow("missing scriptcrypt") << "scriptcrypt" << "" << "-" << QByteArray("pw\n") << QByteArray("scriptcrypt is missing");
        QTest::newRow("missing kitcheck") << "kitcheck" << "" << "-" << QByteArray("pw\n") << QByteArray("kitcheck is missing");
        QTest::newRow("missing sqlrunner") << "sqlrunner" << "" << "-" << QByteArray("pw\n") << QByteArray("sqlrunner is missing");
        QTest::newRow("empty standard input") << "" << "" << "-" << QByteArray() << QByteArray("passphrase");
        QTest::newRow("empty passphrase line") << "" << "" << "-" << QByteArray("\n") << QByteArray("is empty");
        QTest::newRow("empty passphrase file") << "" << "" << "empty" << QByteArray()
                                               << QByteArray("the passphrase file empty-passphrase.txt is empty");
        QTest::newRow("passphrase file missing") << "" << "" << "nowhere.txt" << QByteArray() << QByteArray("nowhere.txt");
        QTest::newRow("encrypt folder without passphrase") << "" << "" << "none" << QByteArray() << QByteArray("--passphrase-file");
        QTest::newRow("scriptcrypt fails") << "" << "scriptcrypt" << "-" << QByteArray("pw\n") << QByteArray("cannot encrypt");
    }
    void failingStepStops()
    {
        QFETCH(QString, missing);
        QFETCH(QString, failingProgram);
        QFETCH(QString, passphraseFile);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, message);

        QTemporaryDir dir;
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        for (const QString& program : {QStringLiteral("importer"), QStringLiteral("sqlrunner"), QStringLiteral("scriptcrypt"),
                                       QStringLiteral("kitcheck")}) {
            if (program == missing)
                continue;
            if (program == failingProgram) {
                writeFile(bin + QLatin1Char('/') + program, "#!/bin/sh\nexit 3\n");
                // The file was created without execute permission, and the shell must also be able
                // to read it to interpret it.
                QFile::setPermissions(bin + QLatin1Char('/') + program, QFile::ReadOwner | QFile::ExeOwner);
            } else {
                // Links to the real programs, so that each row differs from a working folder by
                // one program at most.
                QVERIFY(QFile::link(m_binDir + QLatin1Char('/') + program, bin + QLatin1Char('/') + program));
            }
        }
        const QString src = dir.filePath(QStringLiteral("src"));
        writeFile(src + QStringLiteral("/job.ini"), "[configuration]\r\n");
        // An encrypted script makes the passphrase necessary; without it the passphrase rows would
        // have nothing to fail on.
        writeFile(src + QStringLiteral("/encrypt/Tarifs.SQL"), "select 1;\r\n");
        QStringList arguments{QStringLiteral("--bin"), bin};
        if (passphraseFile == QStringLiteral("empty")) {
            // A file that is there and readable, but holds nothing.
            passphraseFile = QStringLiteral("empty-passphrase.txt");
            // The relative name resolves in the working directory, which the child shares, and
            // appears unchanged in the expected message. It also keeps the file out of the
            // temporary directory, whose contents are listed at the end.
            writeFile(passphraseFile, QByteArray());
        }
        // Runs on every way out, including a failed check, because the file lies outside the
        // temporary directory. In rows that did not create it, the removal does nothing.
        const auto removeEmpty = qScopeGuard([] { QFile::remove(QStringLiteral("empty-passphrase.txt")); });
        if (passphraseFile != QStringLiteral("none"))
            arguments << QStringLiteral("--passphrase-file") << passphraseFile;
        arguments << src << dir.filePath(QStringLiteral("kit"));

        Run run = makeKit(arguments, input);

        // The failing scriptcrypt exits with 3, but make-kit reports its own status 1.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("make-kit: ") && run.err.contains(message), run.err.constData());
        QVERIFY(!run.out.contains("kit ready"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("kit/sqlrunner.ini"))));
        // No half-made kit: neither the kit folder nor the one it was assembled in.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("kit"))));
        // Hidden entries are listed too, so an assembly folder with a dot name would also be
        // noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"bin", "src"}));
    }
};

// Provides the application object without needing a display; the tests only start other programs
// and read files.
QTEST_GUILESS_MAIN(TestMakeKitEndToEnd)
#include "tst_makekit_e2e.moc"
