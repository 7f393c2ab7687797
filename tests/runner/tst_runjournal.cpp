/*
 * Checks what lets a later run resume or skip work, and what keeps two runs of one kit apart. A
 * ScriptPosition is a list of statement numbers, one for each level of INPUT nesting, and covers()
 * decides whether a statement is already committed. RunJournal stores such positions, or a "done"
 * mark, under a script's content digest together with its database. RunLock claims the kit folder,
 * or a folder of the user when the kit cannot be written. Each test works in its own temporary
 * folder, so the tests share no state.
 */
#include "RunJournal.h"
#include "RunLock.h"
#include "ScriptPosition.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The kit's journal of committed work, the positions it records, and the run lock beside it.
class TestRunJournal : public QObject {
    Q_OBJECT

    static QList<int> path(std::initializer_list<int> numbers) { return QList<int>(numbers); }

    // Replaces the old content, which the digest test relies on when it rewrites a file. A QVERIFY
    // that fails here leaves only this helper; the calling test continues with the failure
    // recorded.
    static void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    // The rows follow one rule: compare number by number, and the first difference decides. If the
    // shorter list runs out first, the statement is covered, so {5} covers {5, 9} and {5, 2}
    // covers {5}. The empty position is the exception and covers nothing.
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

    // One bad part spoils the whole text: "12.x" gives the empty position and not {12}. Zero is
    // refused as well, since statements are numbered from 1.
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
        // Only valid texts are turned back. The refused ones all become the same empty position,
        // so their text cannot be recovered.
        if (!position.isEmpty())
            QCOMPARE(ScriptPosition{position}.text(), text);
    }

    void journalKeepsTheLastEntryOfEachScriptAndDatabase()
    {
        QTemporaryDir dir;
        const RunJournal journal(dir.filePath(RunJournal::fileName()));
        const QByteArray a = "aaaa";
        const QByteArray b = "bbbb";
        const QString base = QStringLiteral("127.0.0.1/3050:r40_gestion");
        const QString other = QStringLiteral("127.0.0.1/3050:autre");

        // Asked before anything was recorded, when the journal file does not exist yet: the answer
        // is "not known", not an error.
        QVERIFY(!journal.lookup(a, base).known());
        QVERIFY(journal.recordCommittedThrough(a, base, ScriptPosition{{3}}));
        // Written for the same script and database as the entry before, so {7, 2} must replace {3}
        // for every later lookup.
        QVERIFY(journal.recordCommittedThrough(a, base, ScriptPosition{{7, 2}}));
        QVERIFY(journal.recordDone(b, base));

        // A new reader sees what was recorded: the last entry of a script counts.
        const RunJournal later(journal.path());
        RunJournal::Entry entry = later.lookup(a, base);
        QVERIFY(!entry.done);
        QCOMPARE(entry.committedThrough.path, path({7, 2}));
        QVERIFY(later.lookup(b, base).done);
        // The same script on another database is not known there.
        QVERIFY(!later.lookup(a, other).known());
        QVERIFY(!later.lookup(b, other).known());

        QVERIFY(journal.recordDone(a, base));
        // The reader was made before this entry was recorded and still finds it, so lookup() must
        // not answer from what it read earlier.
        QVERIFY(later.lookup(a, base).done);
    }

    void noJournalKnowsAndRecordsNothing()
    {
        // The braces matter: with round brackets this line would declare a function instead of an
        // object.
        const RunJournal none{QString()};
        QVERIFY(!none.enabled());
        // Recording reports false rather than failing, so a caller without a journal can carry on
        // and simply has nothing to resume from.
        QVERIFY(!none.recordDone("aaaa", QStringLiteral("db")));
        QVERIFY(!none.lookup("aaaa", QStringLiteral("db")).known());
    }

    void digestFollowsTheFileContent()
    {
        QTemporaryDir dir;
        const QString one = dir.filePath(QStringLiteral("one.sql"));
        const QString two = dir.filePath(QStringLiteral("two.sql"));
        writeFile(one, "insert into T values (1);\r\n");
        writeFile(two, "insert into T values (1);\r\n");
        // The digest is 64 characters long, whatever the size of the file.
        QCOMPARE(RunJournal::digestOfFile(one).size(), 64);
        QCOMPARE(RunJournal::digestOfFile(one), RunJournal::digestOfFile(two));   // the name does not count
        writeFile(two, "insert into T values (2);\r\n");
        QVERIFY(RunJournal::digestOfFile(one) != RunJournal::digestOfFile(two));
        // A file that cannot be read gives an empty digest, which a caller can tell from a real
        // one by its length.
        QVERIFY(RunJournal::digestOfFile(dir.filePath(QStringLiteral("absent.sql"))).isEmpty());
    }

    void lockHeldByALiveRunIsBusy()
    {
        QTemporaryDir kit;
        const QString folder = kit.path() + QLatin1Char('/');
        RunLock first(folder);
        QCOMPARE(first.tryAcquire(), RunLock::Result::Acquired);
        QCOMPARE(first.folder(), folder);
        RunLock second(folder);
        // The first lock is still in scope and holds the folder. Even within one process, a second
        // RunLock object counts as another run.
        QCOMPARE(second.tryAcquire(), RunLock::Result::HeldByLiveRun);
    }

    void lockOfAKitFolderThatCannotBeWrittenGoesToTheUsersFolder()
    {
        QTemporaryDir root;
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        // Moves the user's data folder into the temporary one, so the test neither finds nor
        // leaves locks in the real one.
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
        // A kit "folder" below a plain file: no lock file can be made there, whoever runs.
        writeFile(root.filePath(QStringLiteral("plain")), "x");
        const QString kitFolder = root.filePath(QStringLiteral("plain/kit")) + QLatin1Char('/');

        RunLock first(kitFolder);
        QCOMPARE(first.tryAcquire(), RunLock::Result::Acquired);
        // folder() tells where the lock really is, which here is not the kit folder that was asked
        // for.
        QCOMPARE(first.folder(), RunLock::userFolderFor(kitFolder));
        QVERIFY(first.folder().startsWith(root.filePath(QStringLiteral("data/sqlrunner/kits/"))));
        // A second run of that kit finds the lock held there.
        RunLock second(kitFolder);
        QCOMPARE(second.tryAcquire(), RunLock::Result::HeldByLiveRun);

        // Where the user's folder cannot be made either, the lock cannot be created: not busy.
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("plain/data")).toLocal8Bit());
        RunLock third(kitFolder);
        // The first lock is still held, but in the earlier data folder, where this run no longer
        // looks. The result must differ from "busy", because no other run stands in the way.
        QCOMPARE(third.tryAcquire(), RunLock::Result::CannotCreate);
        // qgetenv returns an empty value for a variable that was not set, so in that case the
        // variable is removed instead of being set to nothing.
        if (savedData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedData);
    }

    void usersFolderIsKeyedByTheRealPath()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("kit"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("kit")), root.filePath(QStringLiteral("link"))));
        const QString real = RunLock::userFolderFor(root.filePath(QStringLiteral("kit")) + QLatin1Char('/'));
        // A kit started once by its own path and once through a link must meet the same lock. With
        // a folder for each spelling, both runs would acquire one.
        QCOMPARE(RunLock::userFolderFor(root.filePath(QStringLiteral("link")) + QLatin1Char('/')), real);
        QVERIFY(RunLock::userFolderFor(root.path() + QLatin1Char('/')) != real);
    }
};

// Only files, locks and environment variables are used here, so a main() without a graphical
// application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestRunJournal)
#include "tst_runjournal.moc"
