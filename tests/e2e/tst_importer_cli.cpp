#include "RunReportFile.h"
#include "TestKit.h"
#include "TestServer.h"

#include "ExitStatus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The launcher from the command line, on a server without a display: it lists the categories
// of the kit, runs them with runners that print their lines, then removes the kit as "Quitter"
// does; its exit status is the worst of the runners'.
class TestImporterCommandLine : public QObject {
    Q_OBJECT

    std::unique_ptr<TestKit> m_kit;
    std::unique_ptr<QTemporaryDir> m_home;   // the user's trash goes there

    int run(const QStringList& arguments)
    {
        return m_kit->run(QStringLiteral("importer"), arguments, {}, 120000);
    }
    QString output() const { return QString::fromUtf8(m_kit->lastOutput()); }

    // A category's job on the database: one script that inserts the row id.
    void writeJob(const QString& jobFile, const TestDatabase& db, const QString& script, const QByteArray& statements)
    {
        m_kit->write(jobFile, TestKit::jobText(db.path(), {}, "1=" + script.toUtf8() + ";" + jobFile.toUtf8() + "\r\n"));
        m_kit->write(script, statements);
    }
    // The kit's files, the launcher's report taken out once it is checked to be there, alone.
    QStringList filesBesideTheReport() const
    {
        QStringList files = m_kit->files();
        const QStringList reports = RunReportFile::files(m_kit->dir(), QStringLiteral("Import*.json"));
        if (reports.size() != 1)
            return files << QStringLiteral("(%1 launcher reports)").arg(reports.size());
        files.removeOne(reports.first());
        return files;
    }
    QJsonObject launcherReport() const { return RunReportFile::only(m_kit->dir(), QStringLiteral("Import*.json")); }
    // A runner that only ends with the status given.
    void writeFakeRunner(int status) const
    {
        const QString runner = m_kit->path(QStringLiteral("sqlrunner"));
        QFile::remove(runner);
        m_kit->write(QStringLiteral("sqlrunner"), "#!/bin/sh\nexit " + QByteArray::number(status) + "\n");
        QFile::setPermissions(runner, QFile::permissions(runner) | QFileDevice::ExeOwner | QFileDevice::ExeOther
                                          | QFileDevice::ReadOther);
    }
    QStringList ids(const TestDatabase& db) const
    {
        return db.column(QStringLiteral("select CTR_ID from CENTRE where CTR_ID > 100 order by 1"));
    }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QDir(m_home->path()).mkpath(QStringLiteral(".local/share"));
        qputenv("HOME", m_home->path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home->path() + QStringLiteral("/.local/share")).toUtf8());
        m_kit = std::make_unique<TestKit>();
        m_kit->prepareRunner();
        m_kit->addProgram(QStringLiteral("importer"));
        m_kit->platform.clear();
        m_kit->write(QStringLiteral("notes.txt"), "kept");
    }

    // The categories whose plain job file is in the kit, in the buttons' order, with the
    // job files; a variant alone does not make a category available. Nothing is removed.
    void listNamesTheAvailableCategories()
    {
        for (const char* name : {"import-plg.ini", "import-paramètres.ini", "import-articles.ini", "import-TEP-2.ini"})
            m_kit->write(QString::fromUtf8(name), "[scripts]\r\n");
        m_kit->write(QStringLiteral("import-plg-2.ini"), "[scripts]\r\n");
        const QStringList before = m_kit->files();
        QCOMPARE(run({QStringLiteral("--list")}), 0);
        // A variant whose job file is not there is marked so.
        QCOMPARE(output().split(u'\n', Qt::SkipEmptyParts),
                 QStringList({QStringLiteral("Articles\timport-articles.ini\timport-articles-2.ini (absent)"),
                              QStringLiteral("Paramètres\timport-paramètres.ini\timport-paramètres-2.ini (absent)"),
                              QStringLiteral("Planning\timport-plg.ini\timport-plg-2.ini")}));
        QCOMPARE(m_kit->files(), before);
    }

    // --all on a machine with a display as without one: every category runs in turn, by a
    // runner without a window whose lines come through; the worst status (1, a failing
    // statement in the first category, not the last one's 0) is the launcher's; the kit is
    // removed afterwards, the launcher's report stays and tells the same.
    void allRunsEveryCategoryThenRemovesTheKit_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("no display") << QString();
        QTest::newRow("a display") << QStringLiteral("offscreen");
    }
    void allRunsEveryCategoryThenRemovesTheKit()
    {
        QFETCH(QString, platform);
        m_kit->platform = platform;
        TestDatabase db(QStringLiteral("cliall"));
        writeJob(QStringLiteral("import-articles.ini"), db, QStringLiteral("articles.sql"),
                 "insert into CENTRE values (101, 1);\r\ninsert into NO_SUCH_TABLE values (1);\r\n");
        writeJob(QStringLiteral("import-stats.ini"), db, QStringLiteral("stats.sql"), "insert into CENTRE values (104, 1);\r\n");
        writeJob(QStringLiteral("import-stats-2.ini"), db, QStringLiteral("stats2.sql"), "insert into CENTRE values (204, 1);\r\n");

        QCOMPARE(run({QStringLiteral("--all")}), int(ExitStatus::NotAllApplied));
        const QString out = output();
        const qsizetype articles = out.indexOf(QStringLiteral("=== Articles : import-articles.ini"));
        const qsizetype stats = out.indexOf(QStringLiteral("=== Statistiques : import-stats.ini"));
        QVERIFY2(articles >= 0 && stats > articles, qPrintable(out));
        QCOMPARE(out.count(QStringLiteral("Opération terminée.")), 2);
        QVERIFY(out.contains(QStringLiteral("=== Articles : statut 1")));
        QVERIFY(out.contains(QStringLiteral("=== Statistiques : statut 0")));
        QVERIFY(out.contains(QStringLiteral(" - Opérations appliquées, 1 instruction en échec annulée (ligne 2)")));
        QVERIFY(out.contains(QStringLiteral("Terminé.")));
        QCOMPARE(ids(db), QStringList({QStringLiteral("104")}));
        // Articles did not apply every statement: its job file, log and report stay, with the
        // runner and its settings to run it again; what Statistiques had goes.
        QVERIFY2(out.trimmed().endsWith(
                     QStringLiteral("Articles : non appliqué en entier (statut 1), ses fichiers restent dans le kit.")),
                 qPrintable(out));
        const QStringList left = filesBesideTheReport();
        for (const char* name : {"importer", "notes.txt", "import-articles.ini", "sqlrunner", "sqlrunner.ini"})
            QVERIFY2(left.contains(QString::fromLatin1(name)), qPrintable(left.join(u' ')));
        for (const char* name : {"import-stats.ini", "import-stats-2.ini"})
            QVERIFY2(!left.contains(QString::fromLatin1(name)), qPrintable(left.join(u' ')));

        const QJsonObject report = launcherReport();
        QCOMPARE(report[QStringLiteral("status")].toInt(), int(ExitStatus::NotAllApplied));
        const QJsonArray categories = report[QStringLiteral("categories")].toArray();
        QCOMPARE(categories.size(), 2);
        QCOMPARE(categories[0][QStringLiteral("status")].toInt(), 1);
        QCOMPARE(categories[1][QStringLiteral("status")].toInt(), 0);
        const QJsonObject articlesRun = categories[0][QStringLiteral("reports")].toArray().first().toObject();
        QCOMPARE(RunReportFile::outcomes(articlesRun), QStringList({QStringLiteral("articles.sql:failed")}));
        QCOMPARE(RunReportFile::failures(RunReportFile::script(articlesRun, QStringLiteral("articles.sql"))).size(), 1);
        QCOMPARE(report[QStringLiteral("cleanup")][QStringLiteral("done")].toBool(), true);
        QCOMPARE(report[QStringLiteral("cleanup")][QStringLiteral("left_behind")].toArray().size(), 0);
        // Each category names its own run files: Articles' stay, Statistiques' went.
        const QString articlesLog = categories[0][QStringLiteral("log")].toString();
        const QString statsLog = categories[1][QStringLiteral("log")].toString();
        QVERIFY(!articlesLog.isEmpty() && !statsLog.isEmpty() && articlesLog != statsLog);
        QCOMPARE(articlesRun[QStringLiteral("log")].toString(), articlesLog);
        QVERIFY(left.contains(articlesLog));
        QVERIFY(left.contains(categories[0][QStringLiteral("report")].toString()));
        QVERIFY(!left.contains(statsLog));
        const QJsonArray kept = report[QStringLiteral("cleanup")][QStringLiteral("kept")].toArray();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0][QStringLiteral("category")].toString(), QStringLiteral("Articles"));
        QCOMPARE(report[QStringLiteral("cleanup")][QStringLiteral("erased")].toArray(), QJsonArray());
    }

    // Two categories run within one second (the clock held in it): two logs and two reports, the
    // first in the plain form, and the launcher's report gives each category its own.
    void twoCategoriesInOneSecondKeepTheirOwnFiles()
    {
        const QString faketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
        if (!QFile::exists(faketime))
            QSKIP("libfaketime is not installed (scripts/install-deps)");
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
        // Preloaded before the sanitizer runtime, libfaketime's clock hangs the programs at start;
        // the plain run covers this case.
        QSKIP("libfaketime cannot be preloaded into the sanitizer build's programs");
#endif
#endif
        TestDatabase db(QStringLiteral("clisecond"));
        writeJob(QStringLiteral("import-articles.ini"), db, QStringLiteral("articles.sql"), "insert into CENTRE values (101, 1);\r\n");
        writeJob(QStringLiteral("import-documents.ini"), db, QStringLiteral("documents.sql"), "insert into CENTRE values (102, 1);\r\n");
        m_kit->launcher = {QStringLiteral("env"), QStringLiteral("LD_PRELOAD=") + faketime,
                           QStringLiteral("FAKETIME=2026-12-19 10:00:00"), QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC=1")};
        QCOMPARE(run({QStringLiteral("--all")}), 0);
        QCOMPARE(ids(db), QStringList({QStringLiteral("101"), QStringLiteral("102")}));
        const QJsonArray categories = launcherReport()[QStringLiteral("categories")].toArray();
        QCOMPARE(categories.size(), 2);
        QCOMPARE(categories[0][QStringLiteral("log")].toString(), QStringLiteral("Log191226-100000.txt"));
        QCOMPARE(categories[0][QStringLiteral("report")].toString(), QStringLiteral("Log191226-100000.json"));
        QCOMPARE(categories[1][QStringLiteral("log")].toString(), QStringLiteral("Log191226-100000-2.txt"));
        QCOMPARE(categories[1][QStringLiteral("report")].toString(), QStringLiteral("Log191226-100000-2.json"));
        for (int i = 0; i < 2; ++i) {
            const QJsonArray reports = categories[i][QStringLiteral("reports")].toArray();
            QCOMPARE(reports.size(), 1);
            QCOMPARE(reports[0][QStringLiteral("job")].toString(), categories[i][QStringLiteral("job")].toString());
            QCOMPARE(reports[0][QStringLiteral("log")].toString(), categories[i][QStringLiteral("log")].toString());
        }
    }

    // A category whose runner crashed, was killed, was stopped or could not complete keeps its
    // job file and its scripts (a runner that kills itself is no success: "statut 2"); --all
    // does not go on with the next category, whose files stay as well; the launcher's status and
    // report say which were kept and why. A runner that ends well lets its category's files go.
    void unfinishedCategoryKeepsItsScripts_data()
    {
        QTest::addColumn<QByteArray>("articlesEnd");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("documentsRun");
        QTest::newRow("applied") << QByteArray("exit 0") << 0 << true;
        QTest::newRow("something not applied") << QByteArray("exit 1") << 1 << true;
        QTest::newRow("could not complete") << QByteArray("exit 2") << 2 << false;
        QTest::newRow("stopped by a signal") << QByteArray("exit 3") << 3 << false;
        QTest::newRow("killed by a signal") << QByteArray("kill -KILL $$") << 2 << false;
        QTest::newRow("crashed") << QByteArray("kill -SEGV $$") << 2 << false;
    }
    void unfinishedCategoryKeepsItsScripts()
    {
        QFETCH(QByteArray, articlesEnd);
        QFETCH(int, status);
        QFETCH(bool, documentsRun);
        const QString runner = m_kit->path(QStringLiteral("sqlrunner"));
        QFile::remove(runner);
        // The stand-in consumes the Documents script as a runner does once its work is committed.
        m_kit->write(QStringLiteral("sqlrunner"),
                     "#!/bin/sh\ncase \"$2\" in\n"
                     "import-articles.ini) " + articlesEnd + ";;\n"
                     "import-documents.ini) rm -f documents.sql; exit 0;;\nesac\n");
        QFile::setPermissions(runner, QFile::permissions(runner) | QFileDevice::ExeOwner);
        m_kit->write(QStringLiteral("import-articles.ini"), "[scripts]\r\n1=a.sql\r\n");
        m_kit->write(QStringLiteral("a.sql"), "insert into CENTRE values (101, 1);\r\n");
        m_kit->write(QStringLiteral("import-documents.ini"), "[scripts]\r\n1=documents.sql\r\n");
        m_kit->write(QStringLiteral("documents.sql"), "insert into CENTRE values (102, 1);\r\n");

        QCOMPARE(run({QStringLiteral("--all")}), status);
        QVERIFY2(output().contains(QStringLiteral("=== Articles : statut %1").arg(status)), qPrintable(output()));
        QCOMPARE(output().contains(QStringLiteral("=== Documents")), documentsRun);
        const QJsonObject report = launcherReport();
        QCOMPARE(report[QStringLiteral("status")].toInt(), status);
        const QJsonArray kept = report[QStringLiteral("cleanup")][QStringLiteral("kept")].toArray();
        const QStringList left = filesBesideTheReport();
        if (status == 0) {
            QCOMPARE(kept.size(), 0);
            QCOMPARE(left, QStringList({QStringLiteral("importer"), QStringLiteral("notes.txt")}));
            return;
        }
        for (const char* name : {"a.sql", "import-articles.ini", "sqlrunner", "sqlrunner.ini"})
            QVERIFY2(left.contains(QString::fromLatin1(name)), name);
        QCOMPARE(kept[0][QStringLiteral("category")].toString(), QStringLiteral("Articles"));
        QVERIFY(!kept[0][QStringLiteral("reason")].toString().isEmpty());
        QCOMPARE(report[QStringLiteral("categories")][0][QStringLiteral("done")].toBool(), false);
        if (documentsRun) {
            QVERIFY(!left.contains(QStringLiteral("import-documents.ini")));
            QCOMPARE(kept.size(), 1);
        } else {
            // Not run: Documents' script and job file stay too.
            for (const char* name : {"documents.sql", "import-documents.ini"})
                QVERIFY2(left.contains(QString::fromLatin1(name)), name);
            QCOMPARE(kept.size(), 2);
            QCOMPARE(kept[1][QStringLiteral("reason")].toString(), QStringLiteral("not run"));
            QVERIFY2(output().contains(QStringLiteral("Échec de Articles : les catégories suivantes ne sont pas lancées.")),
                     qPrintable(output()));
        }
    }

    // Categories named in any letter case run in the order given, --variant picks each one's
    // second job; the others do not run. The kit is removed afterwards.
    void namedCategoriesRunWithTheirVariant()
    {
        TestDatabase db(QStringLiteral("clinamed"));
        writeJob(QStringLiteral("import-articles.ini"), db, QStringLiteral("articles.sql"), "insert into CENTRE values (101, 1);\r\n");
        writeJob(QStringLiteral("import-paramètres.ini"), db, QStringLiteral("params.sql"), "insert into CENTRE values (103, 1);\r\n");
        writeJob(QStringLiteral("import-paramètres-2.ini"), db, QStringLiteral("params2.sql"), "insert into CENTRE values (203, 1);\r\n");
        writeJob(QStringLiteral("import-TEP.ini"), db, QStringLiteral("tep.sql"), "insert into CENTRE values (105, 1);\r\n");
        writeJob(QStringLiteral("import-TEP-2.ini"), db, QStringLiteral("tep2.sql"), "insert into CENTRE values (205, 1);\r\n");

        QCOMPARE(run({QStringLiteral("tep"), QStringLiteral("--variant"), QStringLiteral("PARAMÈTRES")}), 0);
        QVERIFY(output().indexOf(QStringLiteral("=== TEP : import-TEP-2.ini"))
                < output().indexOf(QStringLiteral("=== Paramètres : import-paramètres-2.ini")));
        QCOMPARE(ids(db), QStringList({QStringLiteral("203"), QStringLiteral("205")}));
        QCOMPARE(filesBesideTheReport(), QStringList({QStringLiteral("importer"), QStringLiteral("notes.txt")}));
    }

    // A runner's own status passes through, but its usage error (5) is the launcher's "could
    // not complete" (2): the launcher's 5 says that it ran nothing.
    void runnerStatusPassesThrough_data()
    {
        QTest::addColumn<int>("runnerStatus");
        QTest::addColumn<int>("status");
        QTest::newRow("applied") << 0 << 0;
        QTest::newRow("not all applied") << 1 << 1;
        QTest::newRow("kit busy") << 4 << 4;
        QTest::newRow("the runner's usage error") << 5 << 2;
        QTest::newRow("no status of the runner's") << 9 << 2;
    }
    void runnerStatusPassesThrough()
    {
        QFETCH(int, runnerStatus);
        QFETCH(int, status);
        writeFakeRunner(runnerStatus);
        m_kit->write(QStringLiteral("import-articles.ini"), "[scripts]\r\n1=articles.sql\r\n");
        QCOMPARE(run({QStringLiteral("--all")}), status);
        QVERIFY2(output().contains(QStringLiteral("=== Articles : statut %1").arg(status)), qPrintable(output()));
        QCOMPARE(launcherReport()[QStringLiteral("categories")].toArray().first()[QStringLiteral("status")].toInt(), status);
    }

    // Nothing to run is not a success: a kit without any category's job file ends with status
    // 1, says so, and stays.
    void nothingToRunIsNotSuccess()
    {
        m_kit->write(QStringLiteral("articles.sql"), "insert into CENTRE values (101, 1);\r\n");
        const QStringList before = m_kit->files();
        QCOMPARE(run({QStringLiteral("--all")}), int(ExitStatus::NotAllApplied));
        QVERIFY2(output().contains(QStringLiteral("Aucune catégorie à exécuter dans ce dossier : le kit reste en place.")),
                 qPrintable(output()));
        QVERIFY(!output().contains(QStringLiteral("Terminé.")));
        QCOMPARE(filesBesideTheReport(), before);
        QCOMPARE(launcherReport()[QStringLiteral("status")].toInt(), int(ExitStatus::NotAllApplied));
    }

    // The clean-up that leaves a file of the kit behind (here one the launcher's user may not
    // remove) is not a clean end: status 2, and a line that names the file.
    void cleanUpThatLeavesAFileIsAFailure()
    {
        writeFakeRunner(0);
        m_kit->write(QStringLiteral("import-articles.ini"), "[scripts]\r\n1=articles.sql\r\n");
        m_kit->write(QStringLiteral("stuck.sql"), "insert into CENTRE values (101, 1);\r\n");
        // The kit's folder lets anyone add files but remove only their own (sticky, as /tmp);
        // stuck.sql stays root's, everything else is the launcher's user's.
        QVERIFY(TestKit::giveToNobody(m_kit->dir()));
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("0:0"), m_kit->dir(), m_kit->path(QStringLiteral("stuck.sql"))}), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("1777"), m_kit->dir()}), 0);
        QVERIFY(TestKit::giveToNobody(m_home->path()));
        m_kit->launcher = TestKit::asNobody();

        QCOMPARE(run({QStringLiteral("--all")}), int(ExitStatus::Incomplete));
        QVERIFY2(output().contains(QStringLiteral("Nettoyage incomplet, fichier resté en place : stuck.sql")),
                 qPrintable(output()));
        QVERIFY(m_kit->exists(QStringLiteral("stuck.sql")));
        QVERIFY(!m_kit->exists(QStringLiteral("import-articles.ini")));
        const QJsonObject cleanUp = launcherReport()[QStringLiteral("cleanup")].toObject();
        QCOMPARE(cleanUp[QStringLiteral("left_behind")].toArray(), QJsonArray({QStringLiteral("stuck.sql")}));
        QCOMPARE(launcherReport()[QStringLiteral("status")].toInt(), int(ExitStatus::Incomplete));
    }

    // SIGTERM to the launcher stops the runner that works (status 3, its log says so), no
    // further category runs and the kit stays in place to be run again.
    void stopSignalStopsTheRunnerAndKeepsTheKit()
    {
        TestDatabase db(QStringLiteral("clistop"));
        QByteArray script;
        for (int id = 1000; id < 201000; ++id)
            script += "insert into CENTRE values (" + QByteArray::number(id) + ", 1);\r\n";
        writeJob(QStringLiteral("import-articles.ini"), db, QStringLiteral("articles.sql"), script);
        writeJob(QStringLiteral("import-plg.ini"), db, QStringLiteral("plg.sql"), "insert into CENTRE values (106, 1);\r\n");

        QProcess importer;
        m_kit->start(importer, QStringLiteral("importer"), {QStringLiteral("--all")});
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains("Execution script...") && importer.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            importer.waitForReadyRead(100);
            out += importer.readAll();
        }
        QVERIFY2(out.contains("Execution script..."), out.constData());
        importer.terminate();
        QVERIFY(importer.waitForFinished(30000));
        out += importer.readAll();
        QCOMPARE(importer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(importer.exitCode(), int(ExitStatus::Stopped));
        QVERIFY2(!out.contains("=== Planning"), out.constData());
        QVERIFY(m_kit->untimedLogLines().last().startsWith(QStringLiteral("-Arrêt demandé (SIGTERM)")));
        for (const char* name : {"sqlrunner", "sqlrunner.ini", "import-articles.ini", "articles.sql", "plg.sql"})
            QVERIFY2(m_kit->exists(QString::fromLatin1(name)), name);
        QCOMPARE(ids(db), QStringList());
    }

    // What cannot be done is a usage error (status 5) that runs and removes nothing: no
    // argument without a display, an unknown option or category, a category not in the kit.
    void usageErrorsTouchNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("no argument") << QStringList() << int(ExitStatus::UsageError) << QStringLiteral("Usage: importer");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Usage: importer");
        QTest::newRow("--help names the categories")
            << QStringList{QStringLiteral("--help")} << 0
            << QStringLiteral("Articles, Documents, Paramètres, Statistiques, TEP, Planning\n");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--everything")} << int(ExitStatus::UsageError)
                                        << QStringLiteral("importer: unknown option --everything");
        QTest::newRow("unknown category") << QStringList{QStringLiteral("Articles"), QStringLiteral("Tarifs")}
                                          << int(ExitStatus::UsageError) << QStringLiteral("importer: unknown category Tarifs");
        QTest::newRow("accent left out") << QStringList{QStringLiteral("parametres")} << int(ExitStatus::UsageError)
                                         << QStringLiteral("importer: unknown category parametres");
        QTest::newRow("not in the kit") << QStringList{QStringLiteral("Planning")} << int(ExitStatus::UsageError)
                                        << QStringLiteral("importer: category Planning is not in this kit (no import-plg.ini)");
        QTest::newRow("variant not in the kit")
            << QStringList{QStringLiteral("--variant"), QStringLiteral("Articles")} << int(ExitStatus::UsageError)
            << QStringLiteral("importer: category Articles has no variant in this kit (no import-articles-2.ini)");
        QTest::newRow("--all, a variant not in the kit")
            << QStringList{QStringLiteral("--all"), QStringLiteral("--variant")} << int(ExitStatus::UsageError)
            << QStringLiteral("importer: category Articles has no variant in this kit (no import-articles-2.ini)");
    }
    void usageErrorsTouchNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, says);
        m_kit->write(QStringLiteral("import-articles.ini"), "[scripts]\r\n1=articles.sql;Articles\r\n");
        m_kit->write(QStringLiteral("articles.sql"), "insert into CENTRE values (101, 1);\r\n");
        const QStringList before = m_kit->files();
        QCOMPARE(run(arguments), status);
        QVERIFY2(output().contains(says), qPrintable(output()));
        QCOMPARE(m_kit->files(), before);
    }
};

QTEST_GUILESS_MAIN(TestImporterCommandLine)
#include "tst_importer_cli.moc"
