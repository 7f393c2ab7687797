/*
 * Runs the kitcheck program, and the make-kit script around it, as child processes on kit folders
 * made in temporary directories, then compares exit codes and printed lines with exact
 * expectations. Most tests start from one clean kit written by writeKit, change or remove a few
 * files, run the check and pick the findings out of its output. The clean kit has to stay free of
 * findings, because the tests built on it put down whatever is reported to their own change.
 * initTestCase reads the two folder settings that the other tests need to find the programs. The
 * connection test also needs a live test server.
 */
#include "CryptCbc.h"
#include "HeldPassword.h"
#include "KeyDigest.h"
#include "TestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <map>
#include <sstream>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The kit check as a kit preparer runs it: kitcheck on a kit folder, and scripts/make-kit that
// runs it after assembling a kit (or alone with --check).
class TestKitCheck : public QObject {
    Q_OBJECT

    static constexpr const char* kPassphrase = "Kit2026!";

    // The defaults double as the failure value: run() returns them untouched when the program does
    // not end normally, and since the tests expect 0, 1 or 2, an exit code of -1 matches none of
    // them.
    struct Run {
        int exitCode = -1;
        QByteArray out, err;
    };

    // Folder of the built programs, read from the environment by initTestCase; make-kit gets the
    // same folder through --bin.
    QString m_binDir;
    // Root of the source tree, where the tests find scripts/make-kit and the demo kit; also set by
    // initTestCase.
    QString m_sourceDir;

    // Feeds the whole input to the program, waits for its end and collects both outputs. A program
    // that cannot start, crashes or runs longer than two minutes gives a default Run, so its
    // partial output is not seen by the caller.
    static Run run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess p;
        p.start(program, arguments);
        p.write(input);
        // The program sees the end of its input once the data is written; without this, one that
        // reads standard input to the end, with a passphrase file given as "-", could wait until
        // the timeout.
        p.closeWriteChannel();
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    Run kitCheck(const QString& kit) const { return run(m_binDir + QStringLiteral("/kitcheck"), {kit}); }

    // Creates the parent folders first, so callers can name files in folders that do not exist
    // yet, and replaces a file already there. A failed open marks the test as failed but returns
    // from this helper alone: the calling code goes on.
    static void writeFile(const QString& path, const QByteArray& data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        f.write(data);
    }

    // Builds the bytes of a ".rblv" file in memory: a 16-byte key is derived from the passphrase,
    // then the text goes through the CBC stream routine. The conversions through std::string carry
    // their length, so zero bytes in the result are kept.
    static QByteArray encrypted(const QByteArray& plain, const QByteArray& passphrase)
    {
        std::array<uint8_t, 16> key{};
        DeriveKey(key.data(), int32_t(key.size()), passphrase.toStdString());
        std::istringstream in(plain.toStdString());
        std::ostringstream out;
        CryptStreamCbc(in, out, key.data(), int32_t(key.size()), true);
        return QByteArray::fromStdString(out.str());
    }

    // A kit with every category's job, plain and encrypted scripts, an INPUT and a SET TERM
    // block: nothing in it calls for a finding. The files of `changes` replace or join those of
    // the clean kit (a ".rblv" given as plain text, encrypted with rblvPassphrase, by default
    // the kit's candidate 1); those of `removed` are left out.
    static void writeKit(const QString& kit, const QVariantMap& changes = {}, const QStringList& removed = {},
                         const QByteArray& rblvPassphrase = {})
    {
        // Keyed by file name, so that a change under an existing name replaces the clean content
        // instead of adding a second file. The accented letters in articles.sql are single bytes
        // such as \xe9, which keeps the clean kit clear of the UTF-8 warning, and the semicolon
        // inside a quoted name there must not split a statement. sqlrunner.ini holds the
        // passphrase that encrypts the scripts as candidate 1, so the two must change together.
        std::map<QString, QByteArray> files{
            {QStringLiteral("import-articles.ini"),
             "[configuration]\r\ncentre=7\r\nparam3=1\r\n\r\n[scripts]\r\n1=articles.sql;Articles\r\n2=tarifs.rblv;Tarifs\r\n"},
            {QStringLiteral("import-articles-2.ini"),
             "[configuration]\r\nbulk=0\r\n\r\n[scripts]\r\n1=articles-old.sql;Old\r\n2=articles.sql;Articles\r\n"
             "3=tarifs.rblv;Tarifs\r\n"},
            {QStringLiteral("import-documents.ini"), "[configuration]\r\n\r\n[scripts]\r\n1=documents.sql;Documents\r\n"},
            {QStringLiteral("import-paramètres.ini"), "[configuration]\r\ncentre=3\r\n\r\n[scripts]\r\n1=parametres.rblv\r\n"},
            {QStringLiteral("import-stats.ini"), "[configuration]\r\n\r\n[scripts]\r\n1=stats.sql;Statistiques\r\n"},
            {QStringLiteral("import-TEP.ini"), "[configuration]\r\ncentre=1\r\n\r\n[scripts]\r\n1=tep.sql;TEP\r\n"},
            {QStringLiteral("import-plg.ini"), "[configuration]\r\n\r\n[scripts]\r\n1=planning.sql;Planning\r\n"},
            {QStringLiteral("articles.sql"),
             "INSERT INTO ARTICLES (ID, NOM) VALUES (%CENTRE%1, 'Caf\xe9 ; moulu');\r\n"
             "INSERT INTO ARTICLES (ID, NOM) VALUES (%CENTRE%2, 'Th\xe9');\r\n"
             "UPDATE ARTICLES SET NOM = 'x' WHERE ID = 0;\r\n"},
            {QStringLiteral("articles-old.sql"), "DELETE FROM ARTICLES WHERE ID < 0;\r\n"},
            {QStringLiteral("tarifs.rblv"), "-- tarifs\r\nUPDATE ARTICLES SET PRIX = 1 WHERE ID = 71;\r\nCOMMIT;\r\n"},
            {QStringLiteral("documents.sql"),
             "CREATE TABLE T (A INTEGER);\r\nSET TERM ^ ;\r\nEXECUTE BLOCK AS BEGIN INSERT INTO T VALUES (1); END^\r\n"
             "SET TERM ; ^\r\nINPUT doc-lines.sql;\r\nSELECT 1 FROM RDB$DATABASE;\r\n"},
            {QStringLiteral("doc-lines.sql"), "INSERT INTO T VALUES (2);\r\n"},
            {QStringLiteral("parametres.rblv"), "EXECUTE PROCEDURE CONTEXT_ACTIVATION(%CENTRE%);\r\nINSERT INTO P VALUES (1);\r\n"},
            {QStringLiteral("stats.sql"), "DELETE FROM S;\r\nINSERT INTO S VALUES (1);\r\n"},
            {QStringLiteral("tep.sql"), "/* TEP */\r\nINSERT INTO TEP VALUES ('a');\r\n"},
            {QStringLiteral("planning.sql"), "UPDATE PLANNING SET X = 1;\r\n"},
            {QStringLiteral("sqlrunner.ini"),
             "[Administration]\r\nCandidate0=masterkey\r\nCandidate1=" + QByteArray::fromStdString(HeldPasswordHex(kPassphrase))
                 + "\r\nCandidate2=\r\n"},
        };
        for (auto it = changes.begin(); it != changes.end(); ++it)
            files[it.key()] = it.value().toByteArray();
        // Removal comes after the changes are merged, so a name given in both is left out of the
        // kit.
        for (const QString& name : removed)
            files.erase(name);
        for (const auto& [name, bytes] : files) {
            const bool encrypt = name.endsWith(QStringLiteral(".rblv"));
            // The other passphrase goes to changed files alone. With tarifs.rblv changed and
            // another passphrase given, parametres.rblv still opens with candidate 1, and the
            // check has a single wrong file to report.
            const QByteArray passphrase = changes.contains(name) && !rblvPassphrase.isEmpty() ? rblvPassphrase : QByteArray(kPassphrase);
            writeFile(kit + QLatin1Char('/') + name, encrypt ? encrypted(bytes, passphrase) : bytes);
        }
    }

    // Picks the lines that carry a severity between colons. The closing line "kit check: 0 errors,
    // 0 warnings" is not taken, since a number follows its colon, and neither are the per-job
    // counts.
    static QList<QByteArray> findings(const QByteArray& out)
    {
        QList<QByteArray> lines;
        for (const QByteArray& line : out.split('\n')) {
            if (line.contains(": error: ") || line.contains(": warning: "))
                lines.append(line);
        }
        return lines;
    }

    // Every entry below the folder, hidden ones included, with its bytes, mode and times.
    static QStringList snapshot(const QString& folder)
    {
        QStringList entries;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // lstat describes a symbolic link itself rather than its target, so a link put in
            // place of a file would show in the mode.
            struct stat status {};
            ::lstat(QFile::encodeName(path).constData(), &status);
            QFile file(path);
            // An entry that cannot be opened for reading, such as a folder, is recorded with empty
            // bytes; its mode and time still count.
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            // The mode is written in octal and the modification time down to the nanosecond, so
            // rewriting a file with the same bytes can still be noticed. The access time is left
            // out because merely reading a file may move it.
            entries.append(QStringLiteral("%1 %2 %3 %4 %5")
                               .arg(QDir(folder).relativeFilePath(path))
                               .arg(status.st_mode, 0, 8)
                               .arg(qint64(status.st_mtim.tv_sec))
                               .arg(qint64(status.st_mtim.tv_nsec))
                               .arg(QString::fromLatin1(bytes.toHex())));
        }
        // The directory iterator promises no order, so two snapshots can be compared only once
        // sorted.
        entries.sort();
        return entries;
    }

private slots:
    // Qt Test calls this before the other test functions and runs none of them if it fails, so a
    // wrong folder gives one clear message with the path instead of a failure in every test.
    void initTestCase()
    {
        m_binDir = qEnvironmentVariable("SQLKIT_BIN_DIR");
        m_sourceDir = qEnvironmentVariable("SQLKIT_SOURCE_DIR");
        QVERIFY2(QFile::exists(m_binDir + QStringLiteral("/kitcheck")), qPrintable(m_binDir));
    }

    // Compares the whole output, so an extra line of any kind fails the test, as does a change in
    // the order of the jobs: a variant comes right after its plain job.
    void cleanKitGivesNoFinding()
    {
        QTemporaryDir dir;
        writeKit(dir.path());

        const Run check = kitCheck(dir.path());

        QCOMPARE(check.exitCode, 0);
        QCOMPARE(check.err, QByteArray());
        // The figures follow from writeKit. articles.sql has 3 statements and tarifs.rblv 2, of
        // which the COMMIT is not batched: 4 of 5 is 80 %. The documents job counts 7: CREATE
        // TABLE, two SET TERM, EXECUTE BLOCK, INPUT, the INSERT of the file it reads, and SELECT;
        // 1 of 7 is 14 %. Any edit of the clean kit's scripts must be carried over here.
        QCOMPARE(check.out,
                 QByteArray("import-articles.ini: 2 scripts, 5 statements, 4 in batches (80 %)\n"
                            "import-articles-2.ini: 3 scripts, 6 statements, none in batches (bulk=0)\n"
                            "import-documents.ini: 1 script, 7 statements, 1 in batches (14 %)\n"
                            "import-paramètres.ini: 1 script, 2 statements, 1 in batches (50 %)\n"
                            "import-stats.ini: 1 script, 2 statements, 2 in batches (100 %)\n"
                            "import-TEP.ini: 1 script, 1 statement, 1 in batches (100 %)\n"
                            "import-plg.ini: 1 script, 1 statement, 1 in batches (100 %)\n"
                            "kit check: 0 errors, 0 warnings, 7 jobs\n"));
    }

    // Each row makes one change to the clean kit that must raise exactly one finding. The finding
    // column holds the start of the expected line, which lets a row stop before text it does not
    // pin down; exitCode is 1 for an error and 0 for a warning.
    void plantedMistake_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QByteArray>("rblvPassphrase");
        QTest::addColumn<QByteArray>("finding");
        QTest::addColumn<int>("exitCode");

        // Shorthand for the common case: one file replaced or added, none removed, the kit's own
        // passphrase. Leaving out the exit code means that a warning is expected.
        auto row = [](const char* name, const QString& file, const QByteArray& text, const QByteArray& finding,
                      int exitCode = 0) {
            QTest::newRow(name) << QVariantMap{{file, text}} << QStringList() << QByteArray() << finding << exitCode;
        };
        const QString stats = QStringLiteral("import-stats.ini");
        const QString plg = QStringLiteral("import-plg.ini");
        const QString tep = QStringLiteral("tep.sql");

        // The job files.
        row("missing script", stats, "[configuration]\r\n\r\n[scripts]\r\n1=stats.sql;S\r\n2=absent.sql;A\r\n",
            "import-stats.ini:5: error: script not found in the kit: absent.sql", 1);
        row("other letter case", stats, "[scripts]\r\n1=Stats.sql;S\r\n",
            "import-stats.ini:2: error: script not found in the kit: Stats.sql (the kit has stats.sql: the letter case differs)", 1);
        // The part before the semicolon is the file name and is empty here; the label after it
        // does not stand in for it.
        row("no file name", stats, "[scripts]\r\n1=stats.sql\r\n2=;Rien\r\n",
            "import-stats.ini:3: error: no script file named in 2=;Rien", 1);
        row("unknown key", plg, "[configuration]\r\nparm2=1\r\n\r\n[scripts]\r\n1=planning.sql;P\r\n",
            "import-plg.ini:2: warning: unknown key \"parm2\" in [configuration]: the runner ignores it");
        // Section and key are written with capitals on purpose: the finding must still recognise
        // the key and give it in lower case.
        row("flag not an integer", plg, "[Configuration]\r\nParam2=oui\r\n\r\n[scripts]\r\n1=planning.sql;P\r\n",
            "import-plg.ini:2: warning: param2=oui is not an integer: the runner takes off");
        // The fallback differs from that of param2 above: an unreadable bulk value counts as on,
        // an unreadable param2 as off.
        row("bulk not an integer", plg, "[configuration]\r\nbulk=non\r\n[scripts]\r\n1=planning.sql;P\r\n",
            "import-plg.ini:2: warning: bulk=non is not an integer: the runner takes on");
        row("job without scripts", plg, "[configuration]\r\ncentre=2\r\n\r\n[scripts]\r\n",
            "import-plg.ini:4: error: job without scripts: the runner has nothing to run", 1);
        row("script named by two jobs", plg, "[scripts]\r\n1=planning.sql;P\r\n2=tep.sql;T\r\n",
            "import-plg.ini:3: warning: tep.sql is also named by import-TEP.ini:5: the run that comes first deletes it, "
            "this one finds nothing");
        row("script named twice in one job", plg, "[scripts]\r\n1=planning.sql;P\r\n2=planning.sql;P\r\n",
            "import-plg.ini:3: error: planning.sql is listed twice in this job (first on line 2): the runner runs it once", 1);
        QTest::newRow("category without job file") << QVariantMap() << QStringList{QStringLiteral("import-TEP.ini")}
                                                   << QByteArray()
                                                   << QByteArray("import-TEP.ini:0: warning: no such job file: the \"TEP\" button is enabled when the launcher opens, "
                                                                  "and its click only tells that no configuration is defined; disabled after the first run")
                                                   << 0;
        // The variant takes over tep.sql from the removed plain job, and the finding is reported
        // under the variant's name, the file that is there. It also replaces the warning of the
        // row above, as one finding is allowed.
        QTest::newRow("variant without plain job")
            << QVariantMap{{QStringLiteral("import-TEP-2.ini"), QByteArray("[scripts]\r\n1=tep.sql;TEP\r\n")}}
            << QStringList{QStringLiteral("import-TEP.ini")} << QByteArray()
            << QByteArray("import-TEP-2.ini:0: warning: variant job without its plain job import-TEP.ini: the \"TEP\" button "
                          "is disabled after the launcher's first run, and before that its click runs the missing "
                          "import-TEP.ini unless the variant's box is ticked")
            << 0;

        // The scripts.
        QTest::newRow("encrypted with another passphrase")
            << QVariantMap{{QStringLiteral("tarifs.rblv"), QByteArray("UPDATE ARTICLES SET PRIX = 1;\r\n")}} << QStringList()
            << QByteArray("Autre2026!")
            << QByteArray("tarifs.rblv:0: error: wrong passphrase (or a damaged file): it does not decrypt with the passphrase "
                          "of sqlrunner.ini, candidate 1 (Invalid file format)") << 1;
        // The expected text stops at the parenthesis, so the explanation that follows it may
        // change without breaking this row or the two after it.
        row("saved as UTF-8", tep, "INSERT INTO TEP VALUES ('a');\r\nINSERT INTO TEP VALUES ('l''\xc3\xa9t\xc3\xa9');\r\n",
            "tep.sql:2: warning: UTF-8 text (");
        // The accented text is in a comment of a file reached through INPUT: comments are examined
        // too, and the finding names that file with its own line number.
        row("an INPUT file saved as UTF-8", QStringLiteral("doc-lines.sql"), "INSERT INTO T VALUES (2);\r\n-- \xe2\x82\xac\r\n",
            "doc-lines.sql:2: warning: UTF-8 text (");
        // The line number counts in the decrypted text, although the file in the kit is encrypted.
        row("an encrypted script saved as UTF-8", QStringLiteral("tarifs.rblv"), "UPDATE ARTICLES SET NOM = 'Th\xc3\xa9';\r\n",
            "tarifs.rblv:1: warning: UTF-8 text (");
        row("string never closed", tep, "INSERT INTO TEP VALUES ('a');\r\nINSERT INTO TEP VALUES ('l''\xe9t\xe9);\r\n",
            "tep.sql:2: error: string never closed: the rest of the script runs as one statement, which fails", 1);
        row("comment never closed", tep, "INSERT INTO TEP VALUES ('a');\r\n\r\n/* fin\r\nINSERT INTO TEP VALUES ('b');\r\n",
            "tep.sql:3: error: comment never closed: the rest of the script runs as one statement, which fails", 1);
        row("quoted name never closed", tep, "INSERT INTO TEP VALUES ('a');\r\nINSERT INTO \"TEP VALUES ('b');\r\n",
            "tep.sql:2: error: quoted name never closed: the rest of the script runs as one statement, which fails", 1);
        row("text after the last terminator", tep, "INSERT INTO TEP VALUES ('a');\r\nINSERT INTO TEP VALUES ('b')\r\n",
            "tep.sql:2: warning: text after the last terminator \";\" runs as a statement: INSERT INTO TEP VALUES ('b')");
        row("terminator never set back", tep, "INSERT INTO TEP VALUES ('a');\r\nSET TERM ^ ;\r\nEXECUTE BLOCK AS BEGIN END^\r\n",
            "tep.sql:2: warning: SET TERM leaves the terminator \"^\" in force to the end of the script: never set back to \";\"");
        // The length is given because a plain literal would be cut at its zero byte: 31 bytes for
        // the first line and 32 for the second make 63. Editing the text means counting again.
        row("NUL byte outside a string", tep, QByteArray("INSERT INTO TEP VALUES ('a');\r\nINSERT INTO TEP\0 VALUES ('b');\r\n", 63),
            "tep.sql:2: error: NUL byte outside a string: the server refuses this statement", 1);
        row("client command", tep, "SET LIST ON;\r\nINSERT INTO TEP VALUES ('a');\r\n",
            "tep.sql:1: warning: client command ignored by the runner: SET LIST ON");
        row("SET TRANSACTION", tep, "SET TRANSACTION READ COMMITTED;\r\nINSERT INTO TEP VALUES ('a');\r\n",
            "tep.sql:1: warning: SET TRANSACTION ignored by the runner, which keeps its own transaction parameters");
        row("refused statement", tep, "CONNECT 'autre.fdb';\r\n", "tep.sql:1: error: the runner refuses this statement: ", 1);
        row("INPUT of a missing file", tep, "INSERT INTO TEP VALUES ('a');\r\nINPUT absent.sql;\r\n",
            "tep.sql:2: error: INPUT file not found: absent.sql", 1);
        row("INPUT of an encrypted script", tep, "INPUT tarifs.rblv;\r\n",
            "tep.sql:1: error: INPUT of an encrypted script is not supported: tarifs.rblv", 1);
        // The documents job reaches this file through INPUT alone, so the row shows that the check
        // follows the command and reports the mistake once, under the file that holds it.
        row("mistake in a script run by INPUT", QStringLiteral("doc-lines.sql"), "INSERT INTO T VALUES ('2);\r\n",
            "doc-lines.sql:1: error: string never closed: the rest of the script runs as one statement, which fails", 1);
    }
    // Runs once per row, on a fresh kit each time.
    void plantedMistake()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QStringList, removed);
        QFETCH(QByteArray, rblvPassphrase);
        QFETCH(QByteArray, finding);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        writeKit(dir.path(), changes, removed, rblvPassphrase);

        const Run check = kitCheck(dir.path());

        const QList<QByteArray> found = findings(check.out);
        // Exactly one finding is demanded, so a planted mistake that sets off a second message
        // fails even when the expected one is there. The full output is shown on failure.
        QVERIFY2(found.size() == 1 && found.first().startsWith(finding), check.out.constData());
        QCOMPARE(check.exitCode, exitCode);
        // The leading line break ties the match to the start of the summary line. The singular "1
        // error" or "1 warning" is part of what is checked, and the exit code decides which of the
        // two is expected.
        QVERIFY2(check.out.contains(exitCode ? "\nkit check: 1 error, 0 warnings, " : "\nkit check: 0 errors, 1 warning, "),
                 check.out.constData());
    }

    // A kit that cannot do its work is not ready: nothing to run, no password to connect with.
    // A NUL byte inside a string is data, not a finding.
    void kitThatCannotWork_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QByteArray>("finding");   // empty: none
        // Takes away all seven job files, variant included, and the finding goes under the file
        // mask because there is no single file to name.
        QTest::newRow("no category job") << QVariantMap()
                                         << QStringList{QStringLiteral("import-articles.ini"), QStringLiteral("import-articles-2.ini"),
                                                        QStringLiteral("import-documents.ini"), QStringLiteral("import-paramètres.ini"),
                                                        QStringLiteral("import-stats.ini"), QStringLiteral("import-TEP.ini"),
                                                        QStringLiteral("import-plg.ini")}
                                         << QByteArray("import-*.ini:0: error: no category job file: the kit has nothing to run");
        QTest::newRow("no sqlrunner.ini") << QVariantMap() << QStringList{QStringLiteral("sqlrunner.ini")}
                                          << QByteArray("sqlrunner.ini:0: error: missing: the runner has no administrator "
                                                        "password to connect with");
        // Here too the length is counted by hand, 33 bytes with the zero byte between a and b.
        QTest::newRow("NUL byte in a string")
            << QVariantMap{{QStringLiteral("tep.sql"), QByteArray("INSERT INTO TEP VALUES ('a\0b');\r\n", 33)}} << QStringList()
            << QByteArray();
    }
    void kitThatCannotWork()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QStringList, removed);
        QFETCH(QByteArray, finding);
        QTemporaryDir dir;
        writeKit(dir.path(), changes, removed);

        const Run check = kitCheck(dir.path());

        if (finding.isEmpty()) {
            QCOMPARE(check.exitCode, 0);
            QVERIFY2(findings(check.out).isEmpty(), check.out.constData());
        } else {
            QCOMPARE(check.exitCode, 1);
            // Unlike plantedMistake, this looks for the complete line anywhere among the findings
            // and accepts others beside it: without sqlrunner.ini, for example, the passphrase of
            // the encrypted scripts is gone as well.
            QVERIFY2(findings(check.out).contains(finding), check.out.constData());
        }
    }

    // A pipe under a job file's name enables the category's button, but the runner finds no job.
    void jobFileThatIsNoFile()
    {
        QTemporaryDir dir;
        writeKit(dir.path(), {}, {QStringLiteral("import-TEP.ini")});
        // The pipe exists under the right name but is not a regular file. Opening it for reading
        // the usual way would block until a writer came, so a check that tried would hang until
        // run() gave up and fail on the exit code.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("import-TEP.ini"))).constData(), 0600), 0);

        const Run check = kitCheck(dir.path());

        QCOMPARE(findings(check.out),
                 QList<QByteArray>{"import-TEP.ini:0: error: the runner cannot read this job file: nothing of it runs"});
        QCOMPARE(check.exitCode, 1);
    }

    void unreadableJobFile()
    {
        // Permission bits do not stop root from reading, so the situation cannot be set up under
        // that account.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        writeKit(dir.path());
        // The file stays visible in the folder but its owner may no longer read it. Removing the
        // temporary folder afterwards still works, as deleting depends on the rights of the
        // folder.
        QFile::setPermissions(dir.filePath(QStringLiteral("import-stats.ini")), QFile::WriteOwner);

        const Run check = kitCheck(dir.path());

        QCOMPARE(findings(check.out),
                 QList<QByteArray>{"import-stats.ini:0: error: the runner cannot read this job file: nothing of it runs"});
        QCOMPARE(check.exitCode, 1);
    }

    // Errors in plain and encrypted scripts, a missing one, a wrong passphrase: the folder stays
    // as it was, to the byte, the time stamps and the modes (no log, no decrypted copy).
    void folderStaysUnchanged()
    {
        QTemporaryDir dir;
        writeKit(dir.path(),
                 {{QStringLiteral("parametres.rblv"), QByteArray("INSERT INTO P VALUES ('x);\r\n")},
                  {QStringLiteral("import-stats.ini"), QByteArray("[scripts]\r\n1=absent.sql\r\n2=stats.sql\r\n")}});
        // Written apart from writeKit, which uses one passphrase for all changed encrypted files:
        // parametres.rblv must open so that its unclosed string is found, while other.rblv must
        // not open.
        writeFile(dir.filePath(QStringLiteral("other.rblv")), encrypted("SELECT 1;\r\n", "Autre2026!"));
        writeFile(dir.filePath(QStringLiteral("import-plg.ini")), "[scripts]\r\n1=planning.sql\r\n2=other.rblv\r\n");
        // Taken after the last write of the test and before the check, so any difference later
        // comes from kitcheck.
        const QStringList before = snapshot(dir.path());

        const Run check = kitCheck(dir.path());

        QCOMPARE(check.exitCode, 1);
        // One finding for each planted mistake: the unclosed string in parametres.rblv, the absent
        // script of the stats job and the wrong passphrase of other.rblv. This proves that each of
        // those paths ran before the folders are compared.
        QVERIFY2(findings(check.out).size() == 3, check.out.constData());
        QCOMPARE(snapshot(dir.path()), before);
    }

    // Exit code 2 tells a wrong call, with no folder or one that does not exist, from code 1, a
    // kit that was checked and has errors.
    void usageError()
    {
        QTemporaryDir dir;
        QCOMPARE(run(m_binDir + QStringLiteral("/kitcheck"), {}).exitCode, 2);
        QCOMPARE(run(m_binDir + QStringLiteral("/kitcheck"), {dir.filePath(QStringLiteral("nowhere"))}).exitCode, 2);
    }

    // The plain script in the source's encrypt folder arrives in the kit as tarifs.rblv, while the
    // job asks for it with a capital letter. make-kit must report this, end with code 1 and not
    // announce the kit as ready, yet leave the assembled folder so that it can be mended.
    void makeKitRefusesAKitWithErrors()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src"));
        const QString kit = dir.filePath(QStringLiteral("kit"));
        writeFile(src + QStringLiteral("/import-articles.ini"), "[scripts]\r\n1=articles.sql\r\n2=Tarifs.rblv\r\n");
        writeFile(src + QStringLiteral("/articles.sql"), "INSERT INTO A VALUES (1);\r\n");
        writeFile(src + QStringLiteral("/encrypt/tarifs.sql"), "UPDATE A SET B = 1;\r\n");
        const QString makeKit = m_sourceDir + QStringLiteral("/scripts/make-kit");

        // The "-" makes the script take the passphrase from standard input, which is the last
        // argument here.
        const Run made = run(makeKit, {QStringLiteral("--bin"), m_binDir, QStringLiteral("--passphrase-file"),
                                       QStringLiteral("-"), src, kit},
                             "Kit2026!\n");

        QCOMPARE(made.exitCode, 1);
        QVERIFY2(made.out.contains("import-articles.ini:3: error: script not found in the kit: Tarifs.rblv (the kit has "
                                   "tarifs.rblv: the letter case differs)\n"),
                 made.out.constData());
        QVERIFY(!made.out.contains("kit ready"));
        QVERIFY2(made.err.contains("make-kit: the kit in " + QFile::encodeName(kit) + " has errors: not ready"),
                 made.err.constData());

        // Mended in place, the kit passes the check alone, candidate 1 opening its encrypted script.
        writeFile(kit + QStringLiteral("/import-articles.ini"), "[scripts]\r\n1=articles.sql\r\n2=tarifs.rblv\r\n");
        // With --check no passphrase is passed: the check has to rely on the settings left in the
        // kit by the first run.
        const Run checked = run(makeKit, {QStringLiteral("--bin"), m_binDir, QStringLiteral("--check"), kit});
        QCOMPARE(checked.exitCode, 0);
        QVERIFY2(checked.out.contains("import-articles.ini: 2 scripts, 2 statements, 2 in batches (100 %)\n"),
                 checked.out.constData());
        // The five warnings are the categories without a job file: six categories, of which this
        // kit fills only articles.
        QVERIFY2(checked.out.endsWith("kit check: 0 errors, 5 warnings, 1 job\n"), checked.out.constData());
    }

    // The demo kit, assembled as scripts/demo assembles it, is ready.
    // --connect tries each job's connection from here: one that connects, a base the server
    // does not have, a server that is not there; the kit's own check without it asks no server.
    void connectionTrialNamesWhatTheServerSays()
    {
        const TestServer& server = TestServer::get();
        TestDatabase testDb(QStringLiteral("kitconnect"));
        QTemporaryDir dir;
        const QString kit = dir.filePath(QStringLiteral("kit"));
        // Builds a job file that carries its own server address, port and base, so each job of the
        // kit can aim at a different target.
        auto job = [&](const QString& base, int port, const QByteArray& script) {
            return QByteArray("[configuration]\r\nip=127.0.0.1\r\nport=") + QByteArray::number(port) + "\r\nbase="
                 + base.toUtf8() + "\r\n\r\n[scripts]\r\n1=" + script + "\r\n";
        };
        // A port nobody listens on: bound, never listening, for the test's time.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The guard keeps the socket open to the end of the test, so the system cannot hand the
        // port to another program while kitcheck tries it.
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        // Zeroed, so the port asked for is 0 and the system picks a free one; getsockname then
        // writes the chosen port back into the same structure.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
                && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
        const int closedPort = ntohs(addr.sin_port);
        // Leaves three jobs, one per outcome, and removes the other four so that no further
        // connection is tried. Candidate 0 becomes the test server's real password, without which
        // the good job could not log in.
        writeKit(kit,
                 {{QStringLiteral("import-articles.ini"), job(testDb.path(), server.port, "articles.sql")},
                  {QStringLiteral("import-documents.ini"), job(QStringLiteral("/nowhere/no-such.fdb"), server.port, "documents.sql")},
                  {QStringLiteral("import-stats.ini"), job(testDb.path(), closedPort, "stats.sql")},
                  {QStringLiteral("sqlrunner.ini"), "[Administration]\r\nCandidate0=" + server.password.toUtf8()
                                                        + "\r\nCandidate1=" + QByteArray::fromStdString(HeldPasswordHex(kPassphrase))
                                                        + "\r\nCandidate2=\r\n"}},
                 {QStringLiteral("import-articles-2.ini"), QStringLiteral("import-paramètres.ini"),
                  QStringLiteral("import-TEP.ini"), QStringLiteral("import-plg.ini")});

        // Without --connect the word must not appear anywhere in the output, even though two of
        // the jobs point at targets that would fail.
        const Run plain = kitCheck(kit);
        QVERIFY2(!plain.out.contains("connect"), plain.out.constData());

        const Run tried = run(m_binDir + QStringLiteral("/kitcheck"), {QStringLiteral("--connect"), kit});
        const QString out = QString::fromLocal8Bit(tried.out);
        // Two of the three connections fail, and a failed connection counts as an error of the
        // kit.
        QCOMPARE(tried.exitCode, 1);
        const QString good = QStringLiteral("127.0.0.1/%1:%2").arg(server.port).arg(testDb.path());
        QVERIFY2(out.contains(QStringLiteral("; connects to ") + good + QLatin1Char('\n')), qPrintable(out));
        // The expected text ends where the server's own message begins, so the test does not
        // depend on that wording.
        QVERIFY2(out.contains(QStringLiteral("import-documents.ini:0: error: cannot connect to 127.0.0.1/%1:/nowhere/no-such.fdb: "
                                             "database missing (server: ")
                                  .arg(server.port)),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("import-stats.ini:0: error: cannot connect to 127.0.0.1/%1:%2: server unreachable "
                                             "(server: ")
                                  .arg(closedPort)
                                  .arg(testDb.path())),
                 qPrintable(out));
        // Nothing of the record's tables was made: the check changed nothing on the server.
        QCOMPARE(testDb.scalar(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME starting with 'SQLRUNNER'")),
                 QStringLiteral("0"));
    }

    // The counterpart of makeKitRefusesAKitWithErrors: the same script and the same way of passing
    // the passphrase, but a source without mistakes, so code 0 and the ready message are due. The
    // count of 12 jobs must follow when jobs are added to the demo kit.
    void demoKitPasses()
    {
        QTemporaryDir dir;
        const Run made = run(m_sourceDir + QStringLiteral("/scripts/make-kit"),
                             {QStringLiteral("--bin"), m_binDir, QStringLiteral("--passphrase-file"), QStringLiteral("-"),
                              m_sourceDir + QStringLiteral("/demo/kit"), dir.filePath(QStringLiteral("kit"))},
                             "Demo2026!\n");

        QVERIFY2(made.exitCode == 0, (made.out + made.err).constData());
        QVERIFY2(findings(made.out).isEmpty(), made.out.constData());
        QVERIFY(made.out.contains("kit check: 0 errors, 0 warnings, 12 jobs\n"));
        QVERIFY(made.out.contains("kit ready"));
    }
};

// The guiless main creates no GUI application, so these tests run on a machine without a display.
QTEST_GUILESS_MAIN(TestKitCheck)
#include "tst_kitcheck.moc"
