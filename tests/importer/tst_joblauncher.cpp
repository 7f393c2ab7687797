// Starting the runner: where it is looked for, what it is given, and the result of RunAndWait.
#include "JobLauncher.h"
#include "KitFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_JobLauncher : public QObject {
    Q_OBJECT

private slots:
    void runnerLookup_data();
    void runnerLookup();
};

void tst_JobLauncher::runnerLookup_data()
{
    QTest::addColumn<QStringList>("runnerIn");   // "launcher", "current", "path"; "launcher-", not executable
    QTest::addColumn<QString>("expectedFrom");   // empty: nothing starts
    QTest::addColumn<int>("expectedResult");

    QTest::newRow("beside the launcher first")
        << QStringList{u"launcher"_s, u"current"_s, u"path"_s} << u"launcher"_s << 0;
    QTest::newRow("then the current directory") << QStringList{u"current"_s, u"path"_s} << u"current"_s << 0;
    QTest::newRow("then PATH") << QStringList{u"path"_s} << u"path"_s << 0;
    QTest::newRow("nowhere") << QStringList{} << QString() << -1;
    QTest::newRow("first one found cannot start")
        << QStringList{u"launcher-"_s, u"current"_s} << QString() << -1;
}

void tst_JobLauncher::runnerLookup()
{
    QFETCH(QStringList, runnerIn);
    QFETCH(QString, expectedFrom);
    QFETCH(int, expectedResult);

    // The launcher's folder is the kit; the current directory and the PATH folder lie elsewhere.
    KitFolder kit;
    const QString current = kit.scratchPath() + u"/current"_s;
    const QString onPath = kit.scratchPath() + u"/bin"_s;
    QVERIFY(QDir().mkpath(current));
    QVERIFY(QDir().mkpath(onPath));
    const QMap<QString, QString> folders{{u"launcher"_s, kit.path()}, {u"current"_s, current}, {u"path"_s, onPath}};
    for (const QString& place : runnerIn) {
        const bool executable = !place.endsWith(u'-');
        kit.addRunner(folders.value(executable ? place : place.chopped(1)), executable);
    }

    const QString initialDir = QDir::currentPath();
    const QByteArray path = qgetenv("PATH");
    QDir::setCurrent(current);
    qputenv("PATH", onPath.toUtf8());
    const int result = JobLauncher(kit.launcherDir()).RunAndWait(u"import-paramètres.ini"_s);
    qputenv("PATH", path);
    QDir::setCurrent(initialDir);

    QCOMPARE(result, expectedResult);
    const QList<RunnerCall> calls = kit.calls();
    if (expectedFrom.isEmpty()) {
        QVERIFY(calls.isEmpty());
        return;
    }
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].program, folders.value(expectedFrom) + u"/sqlrunner"_s);
    QCOMPARE(calls[0].argumentCount, 1);
    QCOMPARE(calls[0].argument, u"import-paramètres.ini"_s);
    // The job file is looked for in the launcher's current directory, not beside the runner.
    QCOMPARE(calls[0].workingDir, current);
}

QTEST_GUILESS_MAIN(tst_JobLauncher)
#include "tst_joblauncher.moc"
