#include "AppliedWorkKit.h"
#include "RunReportFile.h"
#include "TestKit.h"
#include "TestServer.h"
#include "WinePrefix.h"
#include "Windows1252.h"

#include "ExitStatus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QRegularExpression>

#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

using namespace AppliedWorkKit;

// The Windows kit on the database: sqlrunner.exe and importer.exe, as make-kit --windows makes
// them, run under wine against the tests' private Firebird server with the Firebird client
// library for Windows in the wine prefix's Firebird folder. One prefix for the whole program.
class TestWindowsDatabase : public QObject {
    Q_OBJECT

    WinePrefix m_wine;

    static QString logText(const TestKit& kit) { return kit.untimedLogLines().join(u'\n'); }
    int runner(TestKit& kit, const QStringList& arguments, int ms = kRunMs)
    {
        return kit.run(QStringLiteral("sqlrunner.exe"), QStringList{QStringLiteral("--no-window")} + arguments, {}, ms);
    }
    static QStringList ids(const TestDatabase& db, int above = 100)
    {
        return db.column(QStringLiteral("select CTR_ID from CENTRE where CTR_ID > %1 order by 1").arg(above));
    }
    // A job (job.ini) of the scripts given by name and text; ".rblv" ones encrypted.
    static void writeJob(TestKit& kit, const TestDatabase& db, const QByteArray& settings, const Scripts& scripts,
                         const QString& jobFile = QStringLiteral("job.ini"))
    {
        QByteArrayList list;
        for (const auto& [name, text] : scripts) {
            if (name.endsWith(QStringLiteral(".rblv"), Qt::CaseInsensitive))
                kit.writeEncrypted(name, text);
            else
                kit.write(name, text);
            list << QByteArray::number(list.size() + 1) + '=' + name.toUtf8();
        }
        kit.write(jobFile, TestKit::jobText(db, settings, list.join("\r\n")));
    }

private slots:
    void initTestCase()
    {
        const QString why = m_wine.setUp();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // A plain and an encrypted job: the centre's context activated, %CENTRE% replaced, the rows
    // committed, the log in Windows-1252 and the run report beside it; the same kit delivered
    // again applies nothing.
    void jobAppliesOnceAndAgainNothing_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("plain") << QStringLiteral("a.sql");
        QTest::newRow("encrypted") << QStringLiteral("a.rblv");
    }
    void jobAppliesOnceAndAgainNothing()
    {
        QFETCH(QString, script);
        TestDatabase db(QStringLiteral("winjob"));
        const QByteArray text = "insert into CENTRE values (%CENTRE%, 1);\r\ninsert into CENTRE values (%CENTRE% + 1, 2);\r\n";
        for (int delivery = 1; delivery <= 2; ++delivery) {
            TestKit kit;
            m_wine.fill(kit);
            writeJob(kit, db, "centre=321", {{script, text}});
            QCOMPARE(runner(kit, {QStringLiteral("job.ini")}), 0);
            QCOMPARE(ids(db), QStringList({QStringLiteral("321"), QStringLiteral("322")}));
            const QString log = logText(kit);
            const QJsonObject report = RunReportFile::only(kit.dir());
            if (delivery == 1) {
                QVERIFY2(log.contains(QStringLiteral("-Done ok")), qPrintable(log));
                QCOMPARE(db.scalar(QStringLiteral("select count(*) from CTX_CALLS where CENTRE = 321")), QStringLiteral("1"));
                QCOMPARE(RunReportFile::outcomes(report), QStringList({script + QStringLiteral(":applied")}));
                QVERIFY2(!kit.exists(script), "the applied script is still in the kit");
            } else {
                QVERIFY2(log.contains(QStringLiteral("Script déjà appliqué : ") + script), qPrintable(log));
                QCOMPARE(RunReportFile::outcomes(report), QStringList({script + QStringLiteral(":already applied")}));
                // The log is in the Windows code page: "é" is one byte.
                QVERIFY(kit.log().contains("d\xe9j\xe0 appliqu\xe9"));
                QVERIFY(!kit.log().contains("\xc3\xa9"));
            }
        }
    }

    // A failing statement rolls back the transaction's work so far, the script goes on with the
    // next one, the log names the failure and the status is 1.
    void failingStatementRollsBackAndGoesOn()
    {
        TestDatabase db(QStringLiteral("winfail"));
        TestKit kit;
        m_wine.fill(kit);
        writeJob(kit, db, {},
                 {{QStringLiteral("f.sql"), "insert into CENTRE values (101, 1);\r\ninsert into NO_SUCH_TABLE values (1);\r\n"
                                            "insert into CENTRE values (102, 1);\r\n"}});
        QCOMPARE(runner(kit, {QStringLiteral("job.ini")}), int(ExitStatus::NotAllApplied));
        QCOMPARE(ids(db), QStringList({QStringLiteral("102")}));
        const QString log = logText(kit);
        QVERIFY2(log.contains(QStringLiteral(" - Opérations appliquées, 1 instruction en échec annulée (ligne 2)")),
                 qPrintable(log));
        QCOMPARE(RunReportFile::outcomes(RunReportFile::only(kit.dir())), QStringList({QStringLiteral("f.sql:failed")}));
    }

    // File names ignore letter case on Windows, and so does the record of applied work: a script
    // applied as "Tarifs.sql" is found applied when a later kit's job spells it otherwise.
    void recordedNameIsFoundInAnyLetterCase_data()
    {
        QTest::addColumn<QString>("secondName");
        QTest::newRow("TARIFS.sql") << QStringLiteral("TARIFS.sql");
        QTest::newRow("tarifs.SQL") << QStringLiteral("tarifs.SQL");
    }
    void recordedNameIsFoundInAnyLetterCase()
    {
        QFETCH(QString, secondName);
        TestDatabase db(QStringLiteral("wincase"));
        prepareDatabase(db);
        {
            TestKit kit;
            m_wine.fill(kit);
            writeJob(kit, db, {}, {{QStringLiteral("Tarifs.sql"), kInsert}});
            QCOMPARE(runner(kit, {QStringLiteral("job.ini")}), 0);
        }
        TestKit kit;
        m_wine.fill(kit);
        writeJob(kit, db, {}, {{secondName, kInsert}});
        QCOMPARE(runner(kit, {QStringLiteral("job.ini")}), 0);
        QVERIFY2(logText(kit).contains(QStringLiteral("Script déjà appliqué : ")), qPrintable(logText(kit)));
        QCOMPARE(rows(db), QStringList({QStringLiteral("1")}));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from SQLRUNNER_APPLIED")), QStringLiteral("1"));
    }

    // A run stopped with Ctrl-C while a statement waits on the server, after the script's own
    // COMMIT, then the kit run again: the rows of one clean run, the committed part not again.
    void stoppedRunResumesToTheRowsOfOneRun()
    {
        TestDatabase db(QStringLiteral("winstop"));
        prepareDatabase(db);
        TestKit kit;
        m_wine.fill(kit);
        writeJob(kit, db, "wait=1", {{QStringLiteral("a.sql"), partlyCommittingScript()}});
        {
            RowLockHolder held(db);
            QVERIFY(QTest::qWaitFor([&] { return held.holding(); }, 15000));
            QProcess run;
            kit.start(run, QStringLiteral("sqlrunner.exe"), {QStringLiteral("--no-window"), QStringLiteral("job.ini")});
            QVERIFY(run.waitForStarted());
            QVERIFY2(QTest::qWaitFor([&] { return HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20")); },
                                     60000),
                     run.readAll().constData());
            // Wine turns SIGINT into the console's Ctrl-C event.
            ::kill(pid_t(run.processId()), SIGINT);
            QCOMPARE(waitForEnd(run, 30000), int(ExitStatus::Stopped));
        }
        QCOMPARE(rows(db), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
        QVERIFY2(kit.exists(QStringLiteral("a.sql")), "the script whose work was not all committed is gone");
        removeLogs(kit);
        QCOMPARE(runner(kit, {QStringLiteral("job.ini")}), 0);
        QVERIFY2(logText(kit).contains(QStringLiteral("Reprise de a.sql après l'instruction 3")), qPrintable(logText(kit)));
        QCOMPARE(rows(db), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    }

    // A 32-bit product on a 64-bit server lives under "Program Files (x86)", with its belvo.conf
    // and its own client library, a 32-bit one. The runner finds the product's folder under both
    // views ("ProgramFilesDir" first): the settings are read there (the port of the private
    // server), and its library, which a 64-bit program cannot load, is tried, refused with its
    // reason in the log, and the next candidate (the Firebird folder's) is loaded and named.
    void productUnderProgramFilesX86()
    {
        TestDatabase db(QStringLiteral("winx86"));
        TestKit kit;
        m_wine.fill(kit);
        const QString product = WinePrefix::productFolder(m_wine.programFilesX86());
        const auto restore = qScopeGuard([&] {
            QFile::remove(product + QStringLiteral("/fbclient.dll"));
            WinePrefix::writeServerSettings(m_wine.programFilesX86(), {});
            WinePrefix::writeServerSettings(m_wine.programFiles(), WinePrefix::serverSettings());
        });
        WinePrefix::writeServerSettings(m_wine.programFiles(), {});
        WinePrefix::writeServerSettings(m_wine.programFilesX86(), WinePrefix::serverSettings());
        QVERIFY(WinePrefix::compileDll(QStringLiteral("i686-w64-mingw32-gcc"),
                                       "int fb_get_master_interface(void) { return 0; }\n"
                                       "int isc_sqlcode(void) { return 0; }\n",
                                       product + QStringLiteral("/fbclient.dll")));
        writeJob(kit, db, {}, {{QStringLiteral("x.sql"), "insert into CENTRE values (111, 1);\r\n"}});
        QCOMPARE(runner(kit, {QStringLiteral("job.ini")}), 0);
        QCOMPARE(ids(db), QStringList({QStringLiteral("111")}));
        const QString log = logText(kit);
        QVERIFY2(log.contains(QStringLiteral("Bibliothèque cliente écartée : C:/Program Files (x86)/belvo system/program/fbclient.dll (")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("/%1:").arg(TestServer::get().port)
                              + db.path() + QStringLiteral("\" (C:/Program Files/Firebird/Firebird_3_0/fbclient.dll)")),
                 qPrintable(log));
    }

    // The last resort, "gds32.dll", is looked for in the program's folder and the system's
    // only: a file of that name planted in the current folder or on PATH is never loaded (it
    // would run with the administrator's password in the process).
    void fallbackLibraryIsNotTakenFromTheCurrentFolderOrPath_data()
    {
        QTest::addColumn<bool>("onPath");
        QTest::newRow("current folder") << false;
        QTest::newRow("PATH") << true;
    }
    void fallbackLibraryIsNotTakenFromTheCurrentFolderOrPath()
    {
        QFETCH(bool, onPath);
        TestDatabase db(QStringLiteral("winplant"));
        TestKit kit;
        m_wine.fill(kit);
        QTemporaryDir planted;
        QVERIFY(WinePrefix::compileDll(QStringLiteral("x86_64-w64-mingw32-gcc"),
                                       "#include <windows.h>\n"
                                       "BOOL WINAPI DllMain(HINSTANCE h, DWORD reason, LPVOID r)\n"
                                       "{\n"
                                       "    if (reason == DLL_PROCESS_ATTACH) {\n"
                                       "        char path[MAX_PATH];\n"
                                       "        DWORD n = GetModuleFileNameA(h, path, MAX_PATH);\n"
                                       "        lstrcpyA(path + n - 9, \"loaded\");\n"
                                       "        CloseHandle(CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0));\n"
                                       "    }\n"
                                       "    return TRUE;\n"
                                       "}\n",
                                       planted.filePath(QStringLiteral("gds32.dll"))));
        // No other candidate: the Firebird folder's library moved away for this case.
        const QString away = m_wine.firebirdFolder() + QStringLiteral(".away");
        QVERIFY(QDir().rename(m_wine.firebirdFolder(), away));
        const QByteArray winePath = qgetenv("WINEPATH");
        const auto restore = qScopeGuard([&] {
            QDir().rename(away, m_wine.firebirdFolder());
            qputenv("WINEPATH", winePath);
        });
        writeJob(kit, db, {}, {{QStringLiteral("p.sql"), "insert into CENTRE values (121, 1);\r\n"}});
        QString workingDir = planted.path();
        if (onPath) {
            qputenv("WINEPATH", "Z:" + QDir::toNativeSeparators(planted.path()).toUtf8());
            workingDir = kit.dir();
        }
        const int status = kit.run(QStringLiteral("sqlrunner.exe"), {QStringLiteral("--no-window"), kit.path(QStringLiteral("job.ini"))},
                                   workingDir, kRunMs);
        QVERIFY2(!QFile::exists(planted.filePath(QStringLiteral("loaded"))), "the planted gds32.dll was loaded");
        QCOMPARE(status, int(ExitStatus::Incomplete));
        QVERIFY2(logText(kit).contains(QStringLiteral("Aucune bibliothèque cliente trouvée : gds32.dll")), qPrintable(logText(kit)));
        QVERIFY(ids(db).isEmpty());
    }

    // A kit folder whose name holds a character outside Windows-1252 (a user profile's name):
    // the launcher starts the runner on a wide command line, the runner finds its job, reads its
    // scripts, writes its log and applies the work.
    void kitFolderOutsideTheAnsiCodePage()
    {
        TestDatabase db(QStringLiteral("winwide"));
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("Profil Ωmega Łódź"));
        QVERIFY(QDir().mkpath(folder));
        TestKit kit(folder);
        m_wine.fill(kit);
        writeJob(kit, db, {}, {{QStringLiteral("articles.sql"), "insert into CENTRE values (131, 1);\r\n"}},
                 QStringLiteral("import-articles.ini"));
        QCOMPARE(kit.run(QStringLiteral("importer.exe"), {QStringLiteral("--all")}, {}, 3 * kRunMs), 0);
        QCOMPARE(ids(db), QStringList({QStringLiteral("131")}));
        QVERIFY(!kit.exists(QStringLiteral("sqlrunner.exe")));
        // The runner given its job by a path through that folder, from another current folder.
        TestKit again(folder);
        m_wine.fill(again);
        writeJob(again, db, {}, {{QStringLiteral("b.sql"), "insert into CENTRE values (132, 1);\r\n"}});
        QCOMPARE(again.run(QStringLiteral("sqlrunner.exe"), {QStringLiteral("--no-window"), again.path(QStringLiteral("job.ini"))},
                           parent.path(), kRunMs),
                 0);
        QCOMPARE(ids(db), QStringList({QStringLiteral("131"), QStringLiteral("132")}));
    }

    // The clean-up never deletes a file for good on its own: where no Recycle Bin answers for
    // the drive (here: wine's trash folder missing), the shell would, so the kit's files stay
    // where they are, each named, and the status is 2. (The work is done: the runner removed its
    // script once applied.)
    void noRecycleBinLeavesTheFilesNamed()
    {
        TestDatabase db(QStringLiteral("winnuke"));
        TestKit kit;
        m_wine.fill(kit);
        writeJob(kit, db, {}, {{QStringLiteral("stats.sql"), "insert into CENTRE values (141, 1);\r\n"}},
                 QStringLiteral("import-stats.ini"));
        QTemporaryDir elsewhere;
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", data); });
        qputenv("XDG_DATA_HOME", (elsewhere.path() + QStringLiteral("/none")).toUtf8());
        const int status = kit.run(QStringLiteral("importer.exe"), {QStringLiteral("--all")}, {}, 3 * kRunMs);
        const QString out = Windows1252::decode(kit.lastOutput());
        QVERIFY2(status == int(ExitStatus::Incomplete), qPrintable(out.right(600)));
        QVERIFY2(out.contains(QStringLiteral("Nettoyage incomplet, fichier resté en place : import-stats.ini")),
                 qPrintable(out.right(600)));
        QVERIFY(kit.exists(QStringLiteral("import-stats.ini")));
        QVERIFY(kit.exists(QStringLiteral("sqlrunner.exe")));
        QCOMPARE(ids(db), QStringList({QStringLiteral("141")}));
    }

    // The password probe and the retries: the candidates are tried on the services manager (1
    // and 2 refused, 0 accepted: every run above); a server that does not answer is tried 11
    // times, each attempt logged, then the run gives up with status 2 and keeps the script.
    void unreachableServerIsTriedElevenTimes()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        TestKit kit;
        m_wine.fill(kit);
        WinePrefix::writeServerSettings(m_wine.programFiles(), "[Configuration]\r\nIPServeur=127.0.0.1\r\nPortDonnee="
                                                                   + QByteArray::number(ntohs(address.sin_port)) + "\r\n");
        const auto settings = qScopeGuard([&] { WinePrefix::writeServerSettings(m_wine.programFiles(), WinePrefix::serverSettings()); });
        kit.write(QStringLiteral("u.sql"), "insert into CENTRE values (151, 1);\r\n");
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(QStringLiteral("r40_gestion"), {}, "1=u.sql"));
        QCOMPARE(runner(kit, {QStringLiteral("job.ini")}), int(ExitStatus::Incomplete));
        const QStringList log = kit.untimedLogLines();
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^Connexion base "))).size(), 11);
        QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^Erreur de connexion à la base "))).size(), 11);
        QVERIFY(log.contains(QStringLiteral("Impossible de se connecter à la base.")));
        QVERIFY(kit.exists(QStringLiteral("u.sql")));
    }

    // Blocks of parameters (runs of INSERTs of one shape, UPDATEs and DELETEs by key, run on a
    // thread of their own while the next batch is read): the Windows runner leaves the rows the
    // Linux runner leaves, value for value.
    void bulkBlocksGiveTheRowsOfTheLinuxRun()
    {
        QByteArray script = "create table B (ID integer not null primary key, CODE varchar(20), LIBELLE varchar(60),"
                            " PRIX numeric(12,2), JOUR date, N bigint);\r\ncommit;\r\n";
        for (int i = 1; i <= 3000; ++i)
            script += QStringLiteral("insert into B (ID, CODE, LIBELLE, PRIX, JOUR, N) values (%1, 'A%2', 'Crème brûlée n° %1, l''originale', %3.%4, '2026-12-%5', %6);\r\n")
                          .arg(i).arg(i, 7, 10, QLatin1Char('0')).arg(i % 997).arg(i % 100, 2, 10, QLatin1Char('0'))
                          .arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i % 7 ? QString::number(qint64(i) * 1000003) : QStringLiteral("null"))
                          .toLatin1();
        for (int i = 1; i <= 3000; i += 3)
            script += QStringLiteral("update B set PRIX = %1.05, LIBELLE = 'Nouveau libellé %2' where ID = %2;\r\n").arg(i % 91).arg(i).toLatin1();
        for (int i = 2; i <= 3000; i += 10)
            script += QStringLiteral("delete from B where ID = %1;\r\n").arg(i).toLatin1();
        const QString select = QStringLiteral("select ID || '|' || coalesce(CODE, '') || '|' || coalesce(LIBELLE, '') || '|' || coalesce(PRIX, '') "
                                              "|| '|' || coalesce(JOUR, '') || '|' || coalesce(N, '') from B order by ID");
        TestDatabase linuxDb(QStringLiteral("bulklinux"));
        {
            TestKit linuxKit;
            linuxKit.prepareRunner();
            linuxKit.write(QStringLiteral("b.sql"), script);
            linuxKit.runJob(TestKit::jobText(linuxDb, {}, "1=b.sql"));
        }
        TestDatabase windowsDb(QStringLiteral("bulkwin"));
        TestKit kit;
        m_wine.fill(kit);
        writeJob(kit, windowsDb, {}, {{QStringLiteral("b.sql"), script}});
        QCOMPARE(runner(kit, {QStringLiteral("job.ini")}), 0);
        const QStringList expected = linuxDb.column(select);
        QCOMPARE(expected.size(), 3000 - 300);
        QCOMPARE(windowsDb.column(select), expected);
    }

    // Two kit copies on one database: the second waits for the first's lock on the database;
    // given long enough it then finds the script applied, otherwise it stops with status 4.
    // Nothing is applied twice. (The cases of the Linux test of the same name.)
    void twoKitCopiesOnOneDatabase_data()
    {
        QTest::addColumn<int>("lockWait");
        QTest::addColumn<int>("secondStatus");
        QTest::newRow("waits, then finds it applied") << 90 << 0;
        QTest::newRow("gives up") << 1 << int(ExitStatus::KitBusy);
    }
    void twoKitCopiesOnOneDatabase()
    {
        QFETCH(int, lockWait);
        QFETCH(int, secondStatus);
        TestDatabase db(QStringLiteral("wintwo"));
        prepareDatabase(db);
        TestKit one;
        TestKit two;
        for (TestKit* kit : {&one, &two}) {
            m_wine.fill(*kit);
            writeJob(*kit, db, "wait=1\r\nlockwait=" + QByteArray::number(lockWait),
                     {{QStringLiteral("a.sql"), QByteArray(kWaitingUpdate) + kInsert}});
        }
        RowLockHolder held(db);
        QVERIFY(QTest::qWaitFor([&] { return held.holding(); }, 15000));
        QProcess first;
        one.start(first, QStringLiteral("sqlrunner.exe"), {QStringLiteral("--no-window"), QStringLiteral("job.ini")});
        QVERIFY(first.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20")); }, 60000));
        QProcess second;
        two.start(second, QStringLiteral("sqlrunner.exe"), {QStringLiteral("--no-window"), QStringLiteral("job.ini")});
        QVERIFY(second.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return !two.untimedLogLines().filter(QStringLiteral("Base occupée par une autre exécution (")).isEmpty(); },
                                60000));
        if (secondStatus == int(ExitStatus::KitBusy)) {
            QCOMPARE(waitForEnd(second, kRunMs), secondStatus);
            QVERIFY(two.untimedLogLines().filter(QStringLiteral("-Executing...")).isEmpty());
            QVERIFY(two.exists(QStringLiteral("a.sql")));
        }
        held.release();
        QCOMPARE(waitForEnd(first, kRunMs), 0);
        if (secondStatus == 0) {
            QCOMPARE(waitForEnd(second, kRunMs), 0);
            QVERIFY(two.untimedLogLines().contains(QStringLiteral("Script déjà appliqué : a.sql")));
        }
        QCOMPARE(rows(db), QStringList({QStringLiteral("1")}));
    }

    // Another user connected: the runner asks whether to go on; from the console with nobody
    // to answer (standard input not a console, as from a deployment tool) it takes the default
    // answer and goes on; a silent job does not ask.
    void connectedUsersQuestion_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("asked");
        QTest::newRow("asked, nobody to answer") << QByteArray() << true;
        QTest::newRow("silent: not asked") << QByteArray("param2=1") << false;
    }
    void connectedUsersQuestion()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, asked);
        TestDatabase db(QStringLiteral("winusers"));
        prepareDatabase(db);
        RowLockHolder other(db);
        QVERIFY(QTest::qWaitFor([&] { return other.holding(); }, 15000));
        TestKit kit;
        m_wine.fill(kit);
        writeJob(kit, db, settings, {{QStringLiteral("q.sql"), "insert into CENTRE values (161, 1);\r\n"}});
        QCOMPARE(runner(kit, {QStringLiteral("job.ini")}), 0);
        const QString out = Windows1252::decode(kit.lastOutput());
        QCOMPARE(out.contains(QStringLiteral("Il y a 1 utilisateur(s) connecté(s) à la base.")), asked);
        QCOMPARE(out.contains(QStringLiteral("Pas de terminal pour répondre : réponse par défaut.")), asked);
        QCOMPARE(ids(db), QStringList({QStringLiteral("161")}));
    }

    // importer.exe --all on a kit of plain and encrypted jobs: every category applied, the
    // launcher's report, the kit gone to the Recycle Bin; the same kit delivered again applies
    // nothing.
    void allAppliesEveryCategoryOnce()
    {
        TestDatabase db(QStringLiteral("winall"));
        for (int delivery = 1; delivery <= 2; ++delivery) {
            TestKit kit;
            m_wine.fill(kit);
            writeJob(kit, db, {}, {{QStringLiteral("articles.sql"), "insert into CENTRE values (101, 1);\r\n"}},
                     QStringLiteral("import-articles.ini"));
            writeJob(kit, db, {}, {{QStringLiteral("parametres.rblv"), "insert into CENTRE values (103, 1);\r\n"}},
                     QStringLiteral("import-paramètres.ini"));
            writeJob(kit, db, {}, {{QStringLiteral("stats.sql"), "insert into CENTRE values (104, 1);\r\n"}},
                     QStringLiteral("import-stats.ini"));
            QCOMPARE(kit.run(QStringLiteral("importer.exe"), {QStringLiteral("--all")}, {}, 3 * kRunMs), 0);
            const QString out = Windows1252::decode(kit.lastOutput());
            QCOMPARE(ids(db), QStringList({QStringLiteral("101"), QStringLiteral("103"), QStringLiteral("104")}));
            QVERIFY2(out.contains(QStringLiteral("=== Articles : statut 0")), qPrintable(out));
            const QJsonObject report = RunReportFile::only(kit.dir(), QStringLiteral("Import*.json"));
            QCOMPARE(report[QStringLiteral("status")].toInt(), 0);
            QCOMPARE(report[QStringLiteral("categories")].toArray().size(), 3);
            QCOMPARE(report[QStringLiteral("cleanup")][QStringLiteral("done")].toBool(), true);
            QVERIFY2(!kit.exists(QStringLiteral("sqlrunner.exe")), "the runner was not removed");
            QVERIFY(kit.exists(QStringLiteral("importer.exe")));
            const QString counted = delivery == 1 ? QStringLiteral("applied") : QStringLiteral("already applied");
            const QJsonObject articles = report[QStringLiteral("categories")][0][QStringLiteral("reports")].toArray().first().toObject();
            QCOMPARE(RunReportFile::outcomes(articles), QStringList({QStringLiteral("articles.sql:") + counted}));
        }
    }
};

QTEST_GUILESS_MAIN(TestWindowsDatabase)
#include "tst_windows_db_e2e.moc"
