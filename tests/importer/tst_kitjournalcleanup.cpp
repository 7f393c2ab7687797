#include "KitCleaner.h"
#include "KitFolder.h"
#include "RunLock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTest>

using namespace Qt::StringLiterals;

// The runner's journal of applied work goes with the kit: the one in the kit folder, and the one
// the runner kept in the user's folder when it could not write in the kit folder. A kit that a
// run still works on stays whole.
class tst_KitJournalCleanup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { usePrivateTrash(m_home); }

    void journalsGoWithTheKit()
    {
        KitFolder kit;
        kit.addRunner();
        kit.addFiles({u"a.sql"_s, QStringLiteral(".sqlrunner.journal")});
        const QString userFolder = RunLock::userFolderFor(kit.launcherDir());
        QVERIFY(userFolder.startsWith(m_home.path()));
        QVERIFY(QDir().mkpath(userFolder));
        QFile userJournal(userFolder + QStringLiteral(".sqlrunner.journal"));
        QVERIFY(userJournal.open(QIODevice::WriteOnly));
        userJournal.close();
        // Another kit's journal in the user's folder stays.
        const QString otherFolder = RunLock::userFolderFor(kit.scratchPath() + u"/"_s);
        QVERIFY(QDir().mkpath(otherFolder));
        QFile otherJournal(otherFolder + QStringLiteral(".sqlrunner.journal"));
        QVERIFY(otherJournal.open(QIODevice::WriteOnly));
        otherJournal.close();

        KitCleaner(kit.launcherDir()).cleanUp();

        QVERIFY(!QFile::exists(kit.filePath(QStringLiteral(".sqlrunner.journal"))));
        QVERIFY(!userJournal.exists());
        QVERIFY(!QDir(userFolder).exists());
        QVERIFY(otherJournal.exists());
    }

    void kitOfALiveRunStays()
    {
        KitFolder kit;
        kit.addRunner();
        kit.addFiles({u"a.sql"_s});
        QLockFile otherRun(kit.filePath(RunLock::fileName()));   // this test is that run
        QVERIFY(otherRun.tryLock(0));
        QVERIFY(!KitCleaner(kit.launcherDir()).cleanUp());
        QVERIFY(QFile::exists(kit.filePath(u"a.sql"_s)));
        QVERIFY(QFile::exists(kit.filePath(u"sqlrunner"_s)));

        otherRun.unlock();
        QVERIFY(KitCleaner(kit.launcherDir()).cleanUp());
        QVERIFY(!QFile::exists(kit.filePath(u"a.sql"_s)));
    }

private:
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(tst_KitJournalCleanup)
#include "tst_kitjournalcleanup.moc"
