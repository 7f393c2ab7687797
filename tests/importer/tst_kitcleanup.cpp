// Closing the launcher removes the kit from its folder, and nothing else.
#include "JobCategory.h"
#include "KitCleaner.h"
#include "KitFolder.h"
#include "LauncherDriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

class tst_KitCleanup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void closingRemovesTheKit_data();
    void closingRemovesTheKit();
    void noKitFileStaysBehind_data();
    void noKitFileStaysBehind();
    void kitAtTheRootOfAFileSystem();
    void removalOrderAndFailures();
    void fileThatCannotBeRemoved();
    void unfinishedCategoryKeepsItsFiles_data();
    void unfinishedCategoryKeepsItsFiles();

private:
    QTemporaryDir m_home;
    QString m_trash;
    QString m_initialDir;
};

void tst_KitCleanup::initTestCase()
{
    m_trash = usePrivateTrash(m_home);
    m_initialDir = QDir::currentPath();
}

void tst_KitCleanup::cleanup()
{
    QDir::setCurrent(m_initialDir);
    QDir(QFileInfo(m_trash).path()).removeRecursively();  // the whole trash, its info files too
}

void tst_KitCleanup::closingRemovesTheKit_data()
{
    QTest::addColumn<bool>("runner");
    QTest::addColumn<bool>("viaQuit");
    QTest::addColumn<QStringList>("expectedLeft");

    const QStringList untouched{u"archive.sql"_s, u"importer"_s, u"mylog.txt"_s, u"notes.txt"_s,
                                u"readme.pdf"_s,  u"script.rblv"_s};
    QTest::newRow("runner beside the launcher, Quitter") << true << true << untouched;
    QTest::newRow("runner beside the launcher, close box") << true << false << untouched;
    QTest::newRow("runner gone: nothing removed") << false << true << QStringList{};
}

void tst_KitCleanup::closingRemovesTheKit()
{
    QFETCH(bool, runner);
    QFETCH(bool, viaQuit);
    QFETCH(QStringList, expectedLeft);

    KitFolder kit;
    kit.addJobFiles();
    kit.addFiles({u"import-articles-2.ini"_s, u"belvo.conf.ini"_s, u"a.sql"_s, u"Script.SQL"_s, u"data.lob"_s,
                  u"DATA2.LOB"_s, u"LOG010225-090307.TXT"_s, u"Log010225-101010.txt"_s, u"log.txt"_s,
                  u".hidden.ini"_s, u"mylog.txt"_s, u"notes.txt"_s, u"script.rblv"_s, u"importer"_s,
                  u"readme.pdf"_s});
    QVERIFY(QDir(kit.path()).mkdir(u"archive.sql"_s));  // a folder, not a kit file
    // A link named like a script goes, the file it points to stays.
    const QString outside = kit.scratchPath() + u"/outside.sql"_s;
    QFile(outside).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(outside, kit.filePath(u"linked.sql"_s)));
    if (runner)
        kit.addRunner();
    const QStringList before = kit.entries();

    // The launcher runs from elsewhere: only its own folder counts.
    QDir::setCurrent(kit.scratchPath());
    auto window = openLauncher(kit.launcherDir());
    MessageBoxAnswerer answerer;
    if (viaQuit)
        button(window.get(), u"btnQuit"_s)->click();
    else
        QVERIFY(window->close());

    QVERIFY(!window->isVisible());
    QVERIFY(answerer.texts.isEmpty());
    QVERIFY(QFile::exists(outside));
    if (!runner) {
        QCOMPARE(kit.entries(), before);
        QVERIFY(!QDir(m_trash).exists());
        return;
    }
    QCOMPARE(kit.entries(), expectedLeft);
    // Everything went to the trash, the runner last among them.
    const QStringList trashed = QDir(m_trash).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : {u"Script.SQL"_s, u"LOG010225-090307.TXT"_s, u"import-paramètres.ini"_s,
                                u"linked.sql"_s, u"sqlrunner"_s})
        QVERIFY2(trashed.contains(name), qPrintable(name));
    QCOMPARE(trashed.size(), before.size() - expectedLeft.size());
}

void tst_KitCleanup::noKitFileStaysBehind_data()
{
    QTest::addColumn<bool>("trashFolder");      // the user's data folder exists, so a trash can be made
    QTest::addColumn<bool>("fromKitFolder");    // the launcher's current directory is the kit

    QTest::newRow("desktop trash") << true << true;
    QTest::newRow("no trash for the user, launcher in the kit") << false << true;
    QTest::newRow("no trash for the user, launcher elsewhere") << false << false;
}

// Neither in the kit folder, nor below it, nor in the launcher's current directory: the kit files
// are in the user's trash (made for a user who had none), and the runner's settings with the
// passwords are erased.
void tst_KitCleanup::noKitFileStaysBehind()
{
    QFETCH(bool, trashFolder);
    QFETCH(bool, fromKitFolder);

    QTemporaryDir home;
    const QString dataFolder = home.filePath(u".local/share"_s);
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", dataFolder.toUtf8());
    const auto restoreHome = qScopeGuard([this] { usePrivateTrash(m_home); });
    if (trashFolder)
        QVERIFY(QDir().mkpath(dataFolder));

    KitFolder kit;
    kit.addRunner();
    kit.addFiles({u"a.sql"_s, u"job.ini"_s, u"data.lob"_s, u"Log010225-090307.txt"_s, u"importer"_s, u"notes.txt"_s});
    const QByteArray secrets = "[Administration]\r\nCandidate0=masterkey\r\nCandidate1=496d723a3a3e3831\r\n";
    kit.addFile(u"sqlrunner.ini"_s, secrets);
    // A second name (hard link) for the same bytes, outside the kit: it shows what became of them.
    const QString secondName = kit.scratchPath() + u"/settings-link"_s;
    QVERIFY(::link(QFile::encodeName(kit.filePath(u"sqlrunner.ini"_s)).constData(), QFile::encodeName(secondName).constData()) == 0);
    const QStringList scratchBefore = QDir(kit.scratchPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QDir::setCurrent(fromKitFolder ? kit.path() : kit.scratchPath());
    auto window = openLauncher(kit.launcherDir());
    button(window.get(), u"btnQuit"_s)->click();
    QVERIFY(!window->isVisible());

    QCOMPARE(kit.entries(), QStringList({u"importer"_s, u"notes.txt"_s}));
    QCOMPARE(QDir(kit.scratchPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), scratchBefore);
    QFile secondCopy(secondName);
    QVERIFY(secondCopy.open(QIODevice::ReadOnly));
    QCOMPARE(secondCopy.readAll(), QByteArray(secrets.size(), '\0'));

    // A user without a data folder gets one, for the owner alone, and the trash in it.
    QVERIFY(QDir(dataFolder).exists());
    if (!trashFolder)
        QCOMPARE(QFileInfo(dataFolder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    const QString trash = dataFolder + u"/Trash/files"_s;
    QCOMPARE(QDir(trash).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({u"Log010225-090307.txt"_s, u"a.sql"_s, u"data.lob"_s, u"job.ini"_s, u"sqlrunner"_s}));
}

// There the desktop trash of that file system (".Trash-UID" at its root) would lie inside the kit,
// and no other trash takes a file of it: the files stay, named, never deleted for good; only the
// runner's settings, which hold the passwords, are erased.
void tst_KitCleanup::kitAtTheRootOfAFileSystem()
{
    QTemporaryDir root;
    if (QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"tmpfs"_s, root.path()}) != 0)
        QSKIP("mounting a file system needs root");
    const auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_s, {root.path()}); });
    KitFolder kit;
    kit.addRunner(root.path());
    for (const QString& name : {u"a.sql"_s, u"job.ini"_s, u"importer"_s, u"sqlrunner.ini"_s}) {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x\n");
    }
    QDir::setCurrent(kit.scratchPath());

    KitCleaner cleaner(root.path());
    QVERIFY(cleaner.cleanUp());

    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({u"a.sql"_s, u"importer"_s, u"job.ini"_s, u"sqlrunner"_s}));
    QCOMPARE(cleaner.leftBehind(), QStringList({u"a.sql"_s, u"job.ini"_s}));
    QCOMPARE(cleaner.erased(), QStringList{u"sqlrunner.ini"_s});
    QFile script(root.filePath(u"a.sql"_s));
    QVERIFY(script.open(QIODevice::ReadOnly));
    QCOMPARE(script.readAll(), QByteArray("x\n"));
}

void tst_KitCleanup::removalOrderAndFailures()
{
    KitFolder kit;
    kit.addRunner();
    kit.addFiles({u"b.sql"_s, u"a.sql"_s, u"c.SQL"_s, u"x.lob"_s, u"job.ini"_s, u"LOG1.txt"_s, u"other.txt"_s});

    QStringList attempts;
    // b.sql and x.lob resist; the others are only noted, so the folder stays as it is.
    KitCleaner cleaner(kit.launcherDir(), [&attempts](const QString& path) {
        attempts << QFileInfo(path).fileName();
        return !path.endsWith(u"b.sql"_s) && !path.endsWith(u"x.lob"_s) ? KitCleaner::Removal::Trashed
                                                                         : KitCleaner::Removal::Kept;
    });
    cleaner.cleanUp();

    QCOMPARE(attempts, QStringList({u"a.sql"_s, u"b.sql"_s, u"c.SQL"_s, u"x.lob"_s, u"job.ini"_s, u"LOG1.txt"_s,
                                    u"sqlrunner"_s}));
    // The files of the masks that stayed are named (the launcher then ends with status 2).
    QCOMPARE(cleaner.leftBehind(), QStringList({u"b.sql"_s, u"x.lob"_s}));
}

void tst_KitCleanup::fileThatCannotBeRemoved()
{
    KitFolder kit;
    kit.addRunner();
    kit.addFiles({u"a.sql"_s, u"stuck.sql"_s, u"z.sql"_s, u"job.ini"_s, u"importer"_s});
    // An immutable file can be neither moved to the trash nor deleted, even by root.
    if (QProcess::execute(u"chattr"_s, {u"+i"_s, kit.filePath(u"stuck.sql"_s)}) != 0)
        QSKIP("chattr +i is not available here (needs root on a file system that supports it)");
    const auto release = qScopeGuard([&] { QProcess::execute(u"chattr"_s, {u"-i"_s, kit.filePath(u"stuck.sql"_s)}); });

    auto window = openLauncher(kit.launcherDir());
    MessageBoxAnswerer answerer;
    button(window.get(), u"btnQuit"_s)->click();

    // Left where it is, silently; the files after it and the next masks still went.
    QVERIFY(!window->isVisible());
    QVERIFY(answerer.texts.isEmpty());
    QCOMPARE(kit.entries(), QStringList({u"importer"_s, u"stuck.sql"_s}));
    QCOMPARE(window->exitStatus(), 2);
    const QStringList trashInfo = QDir(m_home.filePath(u".local/share/Trash/info"_s)).entryList(QDir::Files);
    QVERIFY2(!trashInfo.contains(u"stuck.sql.trashinfo"_s), "no trash entry for a file that stayed");
}

void tst_KitCleanup::unfinishedCategoryKeepsItsFiles_data()
{
    QTest::addColumn<QByteArray>("articlesEnd");   // how the stand-in runner ends the Articles job
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<int>("runs");                 // runners "TOUT" started

    QTest::newRow("every script applied") << QByteArray("exit 0") << false << 0 << 6;
    QTest::newRow("something not applied") << QByteArray("exit 1") << true << 1 << 6;
    QTest::newRow("could not complete") << QByteArray("exit 2") << true << 2 << 1;
    QTest::newRow("stopped") << QByteArray("exit 3") << true << 3 << 1;
    QTest::newRow("killed") << QByteArray("kill -KILL $$") << true << 2 << 1;
    QTest::newRow("crashed") << QByteArray("kill -SEGV $$") << true << 2 << 1;
}

// "TOUT", then "Quitter": a category whose runner did not end with every script applied keeps its
// job file, the kit's scripts and data, its own log and report, the runner and its settings; a
// category that could not complete stops "TOUT" (those after it stay too). Another run's log goes.
void tst_KitCleanup::unfinishedCategoryKeepsItsFiles()
{
    QFETCH(QByteArray, articlesEnd);
    QFETCH(bool, kept);
    QFETCH(int, exitStatus);
    QFETCH(int, runs);

    KitFolder kit;
    kit.addJobFiles();
    kit.addFiles({u"a.sql"_s, u"data.lob"_s, u"sqlrunner.ini"_s, u"Log010101-000000.txt"_s});
    // The run's own files, a report naming the runner's process, then the ending.
    kit.addRunner(kit.path(), true, {},
                  "case \"$1\" in import-articles.ini)\n"
                  "  : > Log311226-235959.txt\n"
                  "  printf '{\"pid\": %s, \"log\": \"Log311226-235959.txt\"}' $$ > Log311226-235959.json\n  "
                      + articlesEnd + "\n;;\nesac\nexit 0");
    QDir::setCurrent(kit.path());

    auto window = openLauncher(kit.launcherDir());
    MessageBoxAnswerer answerer;
    button(window.get(), u"btnTout"_s)->click();
    QCOMPARE(kit.calls().size(), runs);
    button(window.get(), u"btnQuit"_s)->click();
    QVERIFY(!window->isVisible());

    QCOMPARE(window->exitStatus(), exitStatus);
    if (!kept) {
        QCOMPARE(kit.entries(), QStringList());
        return;
    }
    QStringList expected{u"Log311226-235959.json"_s, u"Log311226-235959.txt"_s, u"a.sql"_s, u"data.lob"_s,
                         u"sqlrunner"_s, u"sqlrunner.ini"_s};
    // The categories done go; those not run stay with the one kept.
    for (const JobCategory& category : jobCategories()) {
        if (runs == 1 || category.caption == jobCategory(Category::Articles).caption)
            expected << category.jobFile;
    }
    expected.sort();
    QCOMPARE(kit.entries(), expected);
}

QTEST_MAIN(tst_KitCleanup)
#include "tst_kitcleanup.moc"
