// Closing the launcher removes the kit from its folder, and nothing else.
#include "KitCleaner.h"
#include "KitFolder.h"
#include "LauncherDriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_KitCleanup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void closingRemovesTheKit_data();
    void closingRemovesTheKit();
    void removalOrderAndFailures();
    void fileThatCannotBeRemoved();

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

void tst_KitCleanup::removalOrderAndFailures()
{
    KitFolder kit;
    kit.addRunner();
    kit.addFiles({u"b.sql"_s, u"a.sql"_s, u"c.SQL"_s, u"x.lob"_s, u"job.ini"_s, u"LOG1.txt"_s, u"other.txt"_s});

    QStringList attempts;
    // b.sql and x.lob resist; the others are only noted, so the folder stays as it is.
    KitCleaner cleaner(kit.launcherDir(), [&attempts](const QString& path) {
        attempts << QFileInfo(path).fileName();
        return !path.endsWith(u"b.sql"_s) && !path.endsWith(u"x.lob"_s);
    });
    cleaner.cleanUp();

    QCOMPARE(attempts, QStringList({u"a.sql"_s, u"b.sql"_s, u"c.SQL"_s, u"x.lob"_s, u"job.ini"_s, u"LOG1.txt"_s,
                                    u"sqlrunner"_s}));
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
    const QStringList trashInfo = QDir(m_home.filePath(u".local/share/Trash/info"_s)).entryList(QDir::Files);
    QVERIFY2(!trashInfo.contains(u"stuck.sql.trashinfo"_s), "no trash entry for a file that stayed");
}

QTEST_MAIN(tst_KitCleanup)
#include "tst_kitcleanup.moc"
