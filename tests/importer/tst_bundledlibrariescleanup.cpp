// The kit's programs bring their own shared libraries: closing the launcher removes them with the
// rest of the kit, and nothing outside the kit.
#include "KitCleaner.h"
#include "KitFolder.h"
#include "LauncherDriver.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_BundledLibrariesCleanup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_trash = usePrivateTrash(m_home); }
    void cleanup() { QDir(QFileInfo(m_trash).path()).removeRecursively(); }  // the whole trash

    void closingRemovesTheLibraries_data();
    void closingRemovesTheLibraries();
    void linkedLibraryFolderKeepsItsTarget();

private:
    // The layout the kit's install step writes: qt.conf and the library folder with its plugins.
    static void addBundledLibraries(KitFolder& kit)
    {
        QVERIFY(QDir(kit.path()).mkpath(u"sqlkit-lib/plugins/platforms"_s));
        kit.addFiles({u"qt.conf"_s, u"sqlkit-lib/libQt6Core.so.6"_s, u"sqlkit-lib/libcrypto.so.3"_s,
                      u"sqlkit-lib/plugins/platforms/libqxcb.so"_s});
    }

    QTemporaryDir m_home;
    QString m_trash;
};

void tst_BundledLibrariesCleanup::closingRemovesTheLibraries_data()
{
    QTest::addColumn<bool>("runner");
    QTest::addColumn<QStringList>("expectedLeft");

    QTest::newRow("runner beside the launcher") << true << QStringList{u"importer"_s, u"notes.txt"_s};
    QTest::newRow("runner gone: nothing removed")
        << false << QStringList{u"importer"_s, u"notes.txt"_s, u"qt.conf"_s, u"sqlkit-lib"_s};
}

void tst_BundledLibrariesCleanup::closingRemovesTheLibraries()
{
    QFETCH(bool, runner);
    QFETCH(QStringList, expectedLeft);

    KitFolder kit;
    addBundledLibraries(kit);
    kit.addFiles({u"importer"_s, u"notes.txt"_s});
    if (runner)
        kit.addRunner();

    auto window = openLauncher(kit.launcherDir());
    button(window.get(), u"btnQuit"_s)->click();
    QVERIFY(!window->isVisible());

    QCOMPARE(kit.entries(), expectedLeft);
    // The libraries are deleted, not kept in the trash; qt.conf goes there like the other kit files.
    const QStringList trashed = QDir(m_trash).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY2(!trashed.contains(u"sqlkit-lib"_s), qPrintable(trashed.join(u' ')));
    QCOMPARE(trashed.contains(u"qt.conf"_s), runner);
}

// A library folder that is a link to elsewhere: the link goes, the folder it points to stays whole.
void tst_BundledLibrariesCleanup::linkedLibraryFolderKeepsItsTarget()
{
    KitFolder kit;
    kit.addRunner();
    const QString elsewhere = kit.scratchPath() + u"/libraries"_s;
    QVERIFY(QDir().mkpath(elsewhere));
    QFile(elsewhere + u"/libQt6Core.so.6"_s).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(elsewhere, kit.filePath(u"sqlkit-lib"_s)));

    KitCleaner(kit.launcherDir(), [](const QString& path) {
        return QFile::remove(path) ? KitCleaner::Removal::Trashed : KitCleaner::Removal::Kept;
    }).cleanUp();

    QCOMPARE(kit.entries(), QStringList{});
    QVERIFY(QFile::exists(elsewhere + u"/libQt6Core.so.6"_s));
}

QTEST_MAIN(tst_BundledLibrariesCleanup)
#include "tst_bundledlibrariescleanup.moc"
