/*
 * Tests script positions, text digests, the check of a script's second reading and the run lock,
 * as a Qt Test program without a GUI. Each _data slot fills a table that the slot of the same name
 * reads with QFETCH, once per row, so column names and types must agree between the two. The
 * second-reading test chains its classes: a pass through FileScriptSource fills a ScriptPieces,
 * and UnchangedScriptSource checks another pass against those digests. The lock tests work in
 * temporary folders; one steers the user's folder through XDG_DATA_HOME, which is process-wide, so
 * it saves the old value first.
 */
#include "ScriptFingerprint.h"
#include "RunLock.h"
#include "ScriptPosition.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

// How a script is known (its text's digest, its pieces on a second reading), the positions its
// record holds, and the kit's run lock.
class TestScriptFingerprint : public QObject {
    Q_OBJECT

    static QList<int> path(std::initializer_list<int> numbers) { return QList<int>(numbers); }

    // A failing QVERIFY here returns from this helper only: the test is marked failed, but the
    // calling slot goes on.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        // The whole content is replaced: writing "aaaabbbb" over the ten bytes "aaaabbbbcc" leaves
        // eight.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The QFile destructor closes the file on return, which flushes the bytes before the
        // caller opens it again.
        f.write(bytes);
    }

private slots:
    // A position is a path of statement numbers, outermost first: {5, 2} is statement 2 inside the
    // INPUT that is statement 5. The rows expect the first differing number to decide, the lower
    // one being covered. When one path is the beginning of the other the statement is covered too,
    // except that an empty committed path covers nothing.
    void positionCovers_data()
    {
        QTest::addColumn<QList<int>>("committed");
        QTest::addColumn<QList<int>>("statement");
        QTest::addColumn<bool>("covered");
        QTest::newRow("start covers nothing") << path({}) << path({1}) << false;
        QTest::newRow("before") << path({5}) << path({4}) << true;
        QTest::newRow("the committing statement") << path({5}) << path({5}) << true;
        QTest::newRow("after") << path({5}) << path({6}) << false;
        QTest::newRow("the INPUT that holds it") << path({5, 2}) << path({5}) << true;
        QTest::newRow("inside that INPUT, before") << path({5, 2}) << path({5, 1}) << true;
        QTest::newRow("inside that INPUT, after") << path({5, 2}) << path({5, 3}) << false;
        QTest::newRow("inside a committed INPUT") << path({5}) << path({5, 9}) << true;
        // 4 is below 5 at the first level, so the 7 against 2 one level down no longer counts.
        QTest::newRow("inside an INPUT before") << path({5, 2}) << path({4, 7}) << true;
        QTest::newRow("after, deeper") << path({5, 2}) << path({6}) << false;
    }

    void positionCovers()
    {
        QFETCH(QList<int>, committed);
        QFETCH(QList<int>, statement);
        QFETCH(bool, covered);
        QCOMPARE(ScriptPosition{committed}.covers(statement), covered);
    }

    // Numbers start at 1 and are joined by dots. One bad part refuses the whole text: "12.x" gives
    // an empty path, not {12}.
    void positionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("position");
        QTest::newRow("top") << "12" << path({12});
        QTest::newRow("nested") << "12.3.1" << path({12, 3, 1});
        QTest::newRow("not a number") << "12.x" << path({});
        QTest::newRow("zero") << "0" << path({});
        QTest::newRow("empty") << "" << path({});
    }

    void positionText()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, position);
        QCOMPARE(ScriptPosition::fromText(text).path, position);
        // Only accepted texts are turned back: the refused ones all give the same empty path, from
        // which their text cannot be rebuilt.
        if (!position.isEmpty())
            QCOMPARE(ScriptPosition{position}.text(), text);
    }

    // The digest of a script's plain text: line ends do not count, anything else does, and a
    // line end cut between two pieces reads as one.
    void textDigest_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("sameAsReference");
        const QList<QByteArray> reference{"insert into T values (1);\ninsert into T values (2);\n"};
        QTest::newRow("the same") << reference << true;
        QTest::newRow("CR LF") << QList<QByteArray>{"insert into T values (1);\r\ninsert into T values (2);\r\n"} << true;
        QTest::newRow("CR alone") << QList<QByteArray>{"insert into T values (1);\rinsert into T values (2);\r"} << true;
        // The CR ending one piece and the LF opening the next are one line end, so these three
        // pieces hold two line ends, not four. The digest therefore has to remember a trailing CR
        // from one add() to the next.
        QTest::newRow("CR LF cut between pieces")
            << QList<QByteArray>{"insert into T values (1);\r", "\ninsert into T values (2);\r", "\n"} << true;
        QTest::newRow("another value") << QList<QByteArray>{"insert into T values (1);\ninsert into T values (3);\n"}
                                       << false;
        // Only the form of a line end is ignored; their number still counts, so an added blank
        // line changes the digest.
        QTest::newRow("one more line end") << QList<QByteArray>{"insert into T values (1);\n\ninsert into T values (2);\n"}
                                           << false;
        QTest::newRow("grown") << QList<QByteArray>{reference.first() + "insert into T values (4);\n"} << false;
    }

    void textDigest()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, sameAsReference);
        // The reference is fed in a single piece, so the rows with several pieces also show that
        // the cutting does not matter.
        ScriptTextDigest reference;
        reference.add("insert into T values (1);\ninsert into T values (2);\n");
        ScriptTextDigest digest;
        for (const QByteArray& piece : pieces)
            digest.add(piece);
        const QByteArray hex = digest.hex();
        // 64 hex characters stand for a digest of 32 bytes.
        QCOMPARE(hex.size(), 64);
        QCOMPARE(hex == reference.hex(), sameAsReference);
    }

    // A second reading that hands out other pieces than the first fails before handing out the
    // first piece that differs.
    void unchangedSourceRefusesAChangedText_data()
    {
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("piecesHandedOut");   // -1: read to its end without failing
        QTest::newRow("the same") << QByteArray("aaaabbbbcc") << -1;
        // Read four bytes at a time, the first text is "aaaa", "bbbb", "cc". Here the third piece
        // is "ccdd", so two pieces come out before the failure.
        QTest::newRow("grown") << QByteArray("aaaabbbbccdd") << 2;
        // Both pieces match, but the text ends where a third was recorded: reaching the end early
        // must fail as well.
        QTest::newRow("shrunk to a piece's end") << QByteArray("aaaabbbb") << 2;
        // "aaaa" matches and "bxbb" does not, so one piece is handed out.
        QTest::newRow("changed in the middle") << QByteArray("aaaabxbbcc") << 1;
    }

    void unchangedSourceRefusesAChangedText()
    {
        QFETCH(QByteArray, second);
        QFETCH(int, piecesHandedOut);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("a.sql"));
        writeFile(file, "aaaabbbbcc");
        ScriptPieces first;
        {
            // The block ends this reader's life before the file is rewritten below, while the
            // recorded pieces in first outlive it.
            FileScriptSource source(file, 4);
            QString error;
            QVERIFY(source.open(error));
            QByteArray piece;
            while (source.read(piece))
                first.add(piece);
        }
        writeFile(file, second);
        // Opened here, before the move: the checking source takes ownership of a reader that is
        // ready, and plain is null afterwards.
        auto plain = std::make_unique<FileScriptSource>(file, 4);
        QString error;
        QVERIFY(plain->open(error));
        UnchangedScriptSource checked(std::move(plain), first.digests(), file);
        int handedOut = 0;
        bool failed = false;
        try {
            QByteArray piece;
            while (checked.read(piece))
                ++handedOut;
        } catch (const std::runtime_error& e) {
            failed = true;
            // The failure's text must begin with the script's path, so that whoever reads it knows
            // which file changed.
            QVERIFY(QString::fromLocal8Bit(e.what()).startsWith(file));
        }
        // -1 in the table means no failure is expected; the count of pieces is compared only for
        // the rows that fail.
        QCOMPARE(failed, piecesHandedOut >= 0);
        if (failed)
            QCOMPARE(handedOut, piecesHandedOut);
    }

    // Both locks live in this one process, so the second must be refused even when the holder is
    // the same process. first stays in scope and keeps its lock until the slot ends.
    void lockHeldByALiveRunIsBusy()
    {
        QTemporaryDir kit;
        const QString folder = kit.path() + QLatin1Char('/');
        RunLock first(folder);
        QCOMPARE(first.tryAcquire(), RunLock::Result::Acquired);
        QCOMPARE(first.folder(), folder);
        RunLock second(folder);
        QCOMPARE(second.tryAcquire(), RunLock::Result::HeldByLiveRun);
    }

    void lockOfAKitFolderThatCannotBeWrittenGoesToTheUsersFolder()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX only: the folder is made unwritable through POSIX permissions and XDG_DATA_HOME; Windows' fallback is in tst_windows_platform");
#endif
        QTemporaryDir root;
        // qgetenv gives an empty array for an unset variable, which is why the end of the test
        // chooses between unsetting and restoring.
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
        // A kit "folder" below a plain file: no lock file can be made there, whoever runs.
        writeFile(root.filePath(QStringLiteral("plain")), "x");
        const QString kitFolder = root.filePath(QStringLiteral("plain/kit")) + QLatin1Char('/');

        RunLock first(kitFolder);
        QCOMPARE(first.tryAcquire(), RunLock::Result::Acquired);
        // folder() tells where the lock really landed, here the user's folder for this kit instead
        // of the kit folder asked for.
        QCOMPARE(first.folder(), RunLock::userFolderFor(kitFolder));
        QVERIFY(first.folder().startsWith(root.filePath(QStringLiteral("data/sqlrunner/kits/"))));
        // A second run of that kit finds the lock held there.
        RunLock second(kitFolder);
        QCOMPARE(second.tryAcquire(), RunLock::Result::HeldByLiveRun);

        // Where the user's folder cannot be made either, the lock cannot be created: not busy.
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("plain/data")).toLocal8Bit());
        // first still holds its lock under the earlier data folder. A lock that went on using that
        // path would answer HeldByLiveRun, so CannotCreate also shows that the variable is read
        // again.
        RunLock third(kitFolder);
        QCOMPARE(third.tryAcquire(), RunLock::Result::CannotCreate);
        if (savedData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedData);
    }

    // Two runs that reach one kit by different paths must meet at the same lock, so a symbolic
    // link and its target have to give the same user folder.
    void usersFolderIsKeyedByTheRealPath()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX only: symbolic links");
#endif
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("kit"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("kit")), root.filePath(QStringLiteral("link"))));
        const QString real = RunLock::userFolderFor(root.filePath(QStringLiteral("kit")) + QLatin1Char('/'));
        QCOMPARE(RunLock::userFolderFor(root.filePath(QStringLiteral("link")) + QLatin1Char('/')), real);
        // Another folder, here the kit's parent, must give another result; otherwise a constant
        // answer would pass the comparison above.
        QVERIFY(RunLock::userFolderFor(root.path() + QLatin1Char('/')) != real);
    }
};

// Creates a QCoreApplication only, so these tests need no display. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestScriptFingerprint)
#include "tst_scriptfingerprint.moc"
