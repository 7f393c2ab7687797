/*
 * Checks how a job file or a single script turns into the state of a run: scripts with captions,
 * server settings, flags and log lines. Before each test, init() lays out a temporary kit and
 * resets the state, the recorded messages and the log, which the loader then works on together.
 * Tests write their files, call the loader and compare what it left in the state and in the log
 * file. The last tests take the path lookup and the server settings file on their own.
 */
#include "JobLoader.h"
#include "RecordingUi.h"
#include "RunLog.h"
#include "RunState.h"
#include "ServerSettingsLoader.h"
#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Database, address, port, centre and the flags D(ebug) S(ilent) O(server only) W(ait).
QString summary(const RunState& s)
{
    return QStringLiteral("%1|%2|%3|%4|%5%6%7%8")
        .arg(s.ServerSettings.DatabaseName, s.ServerSettings.ServerAddress)
        .arg(s.ServerSettings.ServerPort)
        .arg(s.CentreId)
        .arg(s.DebugMode ? 'D' : '-')
        .arg(s.SilentMode ? 'S' : '-')
        .arg(s.ServerOnly ? 'O' : '-')
        .arg(s.WaitOnLocks ? 'W' : '-')
        + (s.BulkExecution ? QString() : QStringLiteral("|one by one"));
}

// What remains when neither the job nor a settings file says anything; the four dashes mean that
// no flag is set.
const QString kDefaults = QStringLiteral("r40_gestion|127.0.0.1|3050|1000|----");

// Where Linux and Windows truly differ, the value this system expects.
template <typename T>
T linuxOrWindows(const T& onLinux, const T& onWindows)
{
#ifdef Q_OS_WIN
    Q_UNUSED(onLinux);
    return onWindows;
#else
    Q_UNUSED(onWindows);
    return onLinux;
#endif
}

#ifdef Q_OS_WIN
// Where Windows records its folder for installed programs (this test's own wine prefix).
QSettings currentVersionKey()
{
    // QSettings cannot be copied. Returning the temporary directly works because C++17 builds it
    // in the caller's place.
    return QSettings(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                     QSettings::NativeFormat);
}
#endif

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The settings file lies below the folder for installed programs, so its parent folders may
    // have to be created first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// A kit laid out as on the operator's machine: the program's folder, a different current
// directory and an empty folder for installed programs.
class TestJobLoader : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // m_prog ends with a slash and the other folders do not, hence the explicit "/" wherever a
    // name is added to m_cwd.
    QString m_prog, m_cwd, m_programFiles, m_savedCwd;
    // Stays invalid when the registry had no such value, which tells cleanupTestCase() to remove
    // the value instead of writing one back.
    QVariant m_savedProgramFilesDir;
    RunState m_state;
    RecordingUi m_ui;
    std::unique_ptr<RunLog> m_log;

    // Each call makes a new loader on the same state, log and interface, so results are read from
    // the members after the loader is gone.
    JobLoader loader() { return JobLoader(m_state, *m_log, m_ui, m_prog); }

    // Gives the log as the rows write it: "12:34:56-Added : x" becomes "-Added : x". A log that
    // does not exist and one that is empty both give an empty list, so tests that care about the
    // difference check the file itself.
    QStringList logLinesWithoutTime()
    {
        QFile f(m_state.LogFileName);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = Windows1252::decode(f.readAll()).split(QStringLiteral("\r\n"));
        // Each line ends with CR LF, so the split leaves an empty piece at the end. An empty file
        // gives just that piece, and the list becomes empty.
        lines.removeLast();   // after the last line end
        // Anchored at the start, so a time further along in a line would be kept.
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
        for (QString& line : lines)
            line.remove(stamp);
        return lines;
    }

    // Pairs each script with the caption at the same index, which relies on both lists having the
    // same length. A script at <kit>/a.sql with caption A gives "a.sql|A"; the path is cut from a
    // copy, so the state keeps the full one.
    QStringList scriptsRelative()
    {
        QStringList out;
        for (qsizetype i = 0; i < m_state.ScriptFiles.size(); ++i)
            out.append(QString(m_state.ScriptFiles.at(i)).remove(m_prog) + QLatin1Char('|') + m_state.ScriptCaptions.at(i));
        return out;
    }

    // The folder for installed programs as the system names it: Linux reads $ProgramFiles,
    // Windows the registry, where the variable (set to another folder) must not be taken.
    void useProgramFilesFolder(const QString& folder)
    {
#ifdef Q_OS_WIN
        currentVersionKey().setValue(QStringLiteral("ProgramFilesDir"), QDir::toNativeSeparators(folder));
        const QString decoy = m_root->filePath(QStringLiteral("environment"));
        QDir().mkpath(decoy);
        qputenv("ProgramFiles", QDir::toNativeSeparators(decoy).toLocal8Bit());
#else
        qputenv("ProgramFiles", folder.toLocal8Bit());
#endif
    }

private slots:
    void initTestCase()
    {
        m_savedCwd = QDir::currentPath();
#ifdef Q_OS_WIN
        m_savedProgramFilesDir = currentVersionKey().value(QStringLiteral("ProgramFilesDir"));
#endif
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(m_savedCwd);
#ifdef Q_OS_WIN
        QSettings key = currentVersionKey();
        // The registry outlives the test, so it gets back exactly what it had: the old value, or
        // none.
        if (m_savedProgramFilesDir.isValid())
            key.setValue(QStringLiteral("ProgramFilesDir"), m_savedProgramFilesDir);
        else
            key.remove(QStringLiteral("ProgramFilesDir"));
#endif
    }
    // Out of the test's folder before it is removed: Windows keeps a current folder.
    void cleanup() { QDir::setCurrent(m_savedCwd); }

    // Also called directly by otherExtensionsAreJobs(), with no cleanup() in between, so it must
    // be able to replace a kit that is still in use.
    void init()
    {
        // The next line deletes the previous temporary folder, and the current folder may lie
        // inside it.
        QDir::setCurrent(m_savedCwd);
        m_root = std::make_unique<QTemporaryDir>();
        m_prog = m_root->filePath(QStringLiteral("kit")) + QLatin1Char('/');
        m_cwd = m_root->filePath(QStringLiteral("elsewhere"));
        m_programFiles = m_root->filePath(QStringLiteral("programs"));
        for (const QString& d : {m_prog, m_cwd, m_programFiles})
            QDir().mkpath(d);
        // The current folder differs from the program's folder, so a test can tell which of the
        // two a file was found in.
        QDir::setCurrent(m_cwd);
        useProgramFilesFolder(m_programFiles);
        // Reset in place before the log is rebuilt on it. The log's file name has to be set again
        // afterwards, since the reset clears it.
        m_state = RunState{};
        m_state.LogFileName = m_prog + QStringLiteral("Log.txt");
        m_ui = RecordingUi{};
        m_log = std::make_unique<RunLog>(m_state, &m_ui);
    }

    // A null serverConf means that no settings file is written. In the expected log, <kit>/ stands
    // for the program's folder, whose path is known only when the test runs.
    void jobFile_data()
    {
        QTest::addColumn<QByteArray>("job");
        QTest::addColumn<QStringList>("files");   // created beside the program
        QTest::addColumn<QByteArray>("serverConf");
        QTest::addColumn<QStringList>("scripts"); // path below the program folder | caption
        QTest::addColumn<QStringList>("log");     // time stamps removed
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("refused");

        const QStringList ab{QStringLiteral("a.sql"), QStringLiteral("b.sql")};
        // Only the first semicolon separates the file from its caption; "Articles;suite" stays
        // whole.
        QTest::newRow("caption keeps further ;")
            << QByteArray("[scripts]\n1=a.sql;Articles;suite\n") << ab << QByteArray()
            << QStringList{"a.sql|Articles;suite"} << QStringList{"-Added : <kit>/a.sql"} << kDefaults << false;
        // The file name before the semicolon is empty, so the entry is logged as not found with
        // its full text, and loading goes on with the next one.
        QTest::newRow("value starting with ; names no file")
            << QByteArray("[scripts]\n1=;Articles\n2=b.sql;B\n") << ab << QByteArray()
            << QStringList{"b.sql|B"} << QStringList{"-Not found : 1=;Articles", "-Added : <kit>/b.sql"}
            << kDefaults << false;
        QTest::newRow("no ; gives an empty caption")
            << QByteArray("[scripts]\n3=b.sql\n") << ab << QByteArray() << QStringList{"b.sql|"}
            << QStringList{"-Added : <kit>/b.sql"} << kDefaults << false;
        // A script listed a second time runs once: the second line is logged and passed over.
        QTest::newRow("same script twice, missing one skipped, file order kept")
            << QByteArray("[scripts]\nz=b.sql;1\n10=gone.sql;2\n2=a.sql;3\nfin=b.sql;4\n") << ab << QByteArray()
            << QStringList{"b.sql|1", "a.sql|3"}
            << QStringList{"-Added : <kit>/b.sql", "-Not found : 10=gone.sql;2", "-Added : <kit>/a.sql",
                           "-Doublon ignoré : fin=b.sql;4"}
            << kDefaults << false;
        // The lines are walked one by one, but the value is looked up by key, which gives the
        // first one. The third line therefore reads a.sql;A again and is logged as a duplicate,
        // and b.sql is never listed.
        QTest::newRow("key given twice: listed per line, first value each time")
            << QByteArray("[scripts]\n1=a.sql;A\n2=gone.sql\n1=b.sql;B\n") << ab << QByteArray()
            << QStringList{"a.sql|A"}
            << QStringList{"-Added : <kit>/a.sql", "-Not found : 2=gone.sql", "-Doublon ignoré : 1=a.sql;A"} << kDefaults
            << false;
        QTest::newRow("sections and keys in any case")
            << QByteArray("[CONFIGURATION]\nBase=autre\nCentre=12\nPARAM1=1\n[Scripts]\n1=a.sql\n") << ab << QByteArray()
            << QStringList{"a.sql|"} << QStringList{"-Added : <kit>/a.sql"}
            << QStringLiteral("autre|127.0.0.1|3050|12|D---") << false;
        // The word "yes" is not a number and leaves debug off, while -1 is not zero and turns
        // waiting on. The line about waiting comes before those of the scripts.
        QTest::newRow("flags: yes is off, 2 is on; wait is logged")
            << QByteArray("[configuration]\nparam1=yes\nparam3=0\nwait=-1\n[scripts]\n1=a.sql\n") << ab << QByteArray()
            << QStringList{"a.sql|"} << QStringList{" transaction \"Wait\"", "-Added : <kit>/a.sql"}
            << QStringLiteral("r40_gestion|127.0.0.1|3050|1000|---W") << false;
        QTest::newRow("bulk=0: statements one by one")
            << QByteArray("[configuration]\nbulk=0\n") << ab << QByteArray() << QStringList{} << QStringList{}
            << kDefaults + QStringLiteral("|one by one") << false;
        // The word is no integer, so the default applies, and the default is bulk execution.
        QTest::newRow("bulk: on unless 0, a word keeps the default")
            << QByteArray("[configuration]\nbulk=non\n") << ab << QByteArray() << QStringList{} << QStringList{}
            << kDefaults << false;
        // Neither the waiting mode nor the missing x.sql is logged, yet a.sql is loaded as usual.
        QTest::newRow("silent job writes nothing")
            << QByteArray("[configuration]\nparam2=2\nwait=1\n[scripts]\n1=a.sql\n2=x.sql\n") << ab << QByteArray()
            << QStringList{"a.sql|"} << QStringList{} << QStringLiteral("r40_gestion|127.0.0.1|3050|1000|-S-W") << false;
        // Both the word and the empty value fall back: centre 1000, port 3050.
        QTest::newRow("bad integers count as absent")
            << QByteArray("[configuration]\ncentre=abc\nport=\n") << ab << QByteArray() << QStringList{} << QStringList{}
            << kDefaults << false;
        // Zero is a valid centre and does not mean absent. Unlike an empty port, an empty base or
        // a quoted empty address is taken as given and replaces the default.
        QTest::newRow("centre 0, port and quoted empty address")
            << QByteArray("[configuration]\ncentre=0\nport=3051\nip=\"\"\nbase=\n") << ab << QByteArray() << QStringList{}
            << QStringList{} << QStringLiteral("||3051|0|----") << false;
        // Both sources give an address and a port, and the job's values win.
        QTest::newRow("job address and port override the settings file")
            << QByteArray("[configuration]\nip=10.0.0.9\nport=4000\n") << ab
            << QByteArray("[Configuration]\nIPServeur=192.168.0.5\nPortDonnee=3052\n") << QStringList{} << QStringList{}
            << QStringLiteral("r40_gestion|10.0.0.9|4000|1000|----") << false;
        QTest::newRow("server only: settings file names this machine")
            << QByteArray("[configuration]\nparam3=1\n[scripts]\n1=a.sql\n") << ab
            << QByteArray("[configuration]\nIPServeur=127.0.0.1\n") << QStringList{"a.sql|"}
            << QStringList{"-Added : <kit>/a.sql"} << QStringLiteral("r40_gestion|127.0.0.1|3050|1000|--O-")
            << false;
        // The refusal comes after the scripts were listed and logged, so both are still there. It
        // also turns silent mode on, which is the S that the job never asked for.
        QTest::newRow("server only: settings file names another machine")
            << QByteArray("[configuration]\nparam3=1\n[scripts]\n1=a.sql\n") << ab
            << QByteArray("[Configuration]\nIPServeur=192.168.0.5\n") << QStringList{"a.sql|"}
            << QStringList{"-Added : <kit>/a.sql"} << QStringLiteral("r40_gestion|192.168.0.5|3050|1000|-SO-")
            << true;
        QTest::newRow("server only: localhost is refused")
            << QByteArray("[configuration]\nparam3=1\nip=localhost\n") << ab << QByteArray() << QStringList{}
            << QStringList{} << QStringLiteral("r40_gestion|localhost|3050|1000|-SO-") << true;
        QTest::newRow("Windows-1252 job")
            << QByteArray("[scripts]\n1=a.sql;Param\xE8tres\n") << ab << QByteArray() << QStringList{"a.sql|Paramètres"}
            << QStringList{"-Added : <kit>/a.sql"} << kDefaults << false;
        // The same accented letter takes two bytes here and one in the row above; both must give
        // the same text, in the caption and in the file name.
        QTest::newRow("UTF-8 job naming an accented file")
            << QByteArray("[scripts]\n1=param\xC3\xA8tres.sql;Param\xC3\xA8tres\n") << QStringList{"paramètres.sql"}
            << QByteArray() << QStringList{"paramètres.sql|Paramètres"}
            << QStringList{"-Added : <kit>/paramètres.sql"} << kDefaults << false;
    }

    void jobFile()
    {
        QFETCH(QByteArray, job);
        QFETCH(QStringList, files);
        QFETCH(QByteArray, serverConf);
        QFETCH(QStringList, scripts);
        QFETCH(QStringList, log);
        QFETCH(QString, state);
        QFETCH(bool, refused);

        // Written in the program's folder while the current folder is another one, so the bare
        // name job.ini has to be found beside the program.
        writeFile(m_prog + QStringLiteral("job.ini"), job);
        for (const QString& f : files)
            writeFile(m_prog + f, "select 1 from rdb$database;\n");
        // Tests for null and not for empty, since only a null value means that there is no file.
        if (!serverConf.isNull())
            writeFile(ServerSettingsLoader::settingsFilePath(m_programFiles), serverConf);

        const auto result = loader().loadJob(QStringLiteral("job.ini"), 1);

        QCOMPARE(result == JobLoader::Result::Refused, refused);
        QCOMPARE(scriptsRelative(), scripts);
        QVERIFY(QFile::exists(m_state.LogFileName));   // created even for a silent job
        // Has to come before the comparison, because the loader logs full paths.
        log.replaceInStrings(QStringLiteral("<kit>/"), m_prog);
        QCOMPARE(logLinesWithoutTime(), log);
        QCOMPARE(summary(m_state), state);
        QCOMPARE(m_ui.logView, refused ? QStringList{"# Ce poste n'est pas un serveur, aucune action."} : QStringList{});
        // No row brings up a message box, not even the refused ones.
        QVERIFY(m_ui.messages.isEmpty());
    }

    // Linux keeps the name as given (another case would name another file); Windows, where names
    // ignore letter case, lists it in lower case.
    void singleScriptIsListedAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("listed");
        QTest::newRow("upper-case extension")
            << QStringLiteral("IMPORT.SQL") << linuxOrWindows(QStringLiteral("IMPORT.SQL"), QStringLiteral("import.sql"));
        QTest::newRow("encrypted, mixed case")
            << QStringLiteral("Tarifs.RbLv") << linuxOrWindows(QStringLiteral("Tarifs.RbLv"), QStringLiteral("tarifs.rblv"));
        QTest::newRow("accented, only ASCII letters lowered")
            << QStringLiteral("ÉTÉ.Sql") << linuxOrWindows(QStringLiteral("ÉTÉ.Sql"), QStringLiteral("ÉtÉ.sql"));
    }

    void singleScriptIsListedAlone()
    {
        QFETCH(QString, name);
        QFETCH(QString, listed);
        writeFile(m_cwd + QLatin1Char('/') + name, "[configuration]\nparam2=1\n");   // never read as a job
        QCOMPARE(loader().loadJob(name, 2), JobLoader::Result::Loaded);
        // The file was found through the current folder, so it is listed by its relative name,
        // without a folder in front.
        QCOMPARE(m_state.ScriptFiles, QStringList{listed});
        QVERIFY(QFileInfo(m_state.ScriptFiles.constFirst()).isFile());
        QCOMPARE(m_state.ScriptCaptions, QStringList{QStringLiteral("traitement des données")});
        // The script's text would switch silent mode on if it were read as a job; the unchanged
        // defaults show that it was not.
        QCOMPARE(summary(m_state), kDefaults);
        QCOMPARE(logLinesWithoutTime(), QStringList{QStringLiteral("ajout fichier ") + listed});
    }

    void otherExtensionsAreJobs()
    {
        writeFile(m_prog + QStringLiteral("a.sql"), "");
        for (const QString& name : {QStringLiteral("job.txt"), QStringLiteral("job"), QStringLiteral("job.sql.bak")}) {
            // Qt Test calls init() once for the whole function. Each name needs its own empty
            // state, or the scripts of the previous one would still be listed.
            init();
            writeFile(m_prog + QStringLiteral("a.sql"), "");
            writeFile(m_prog + name, "[scripts]\n1=a.sql;A\n");
            loader().loadJob(name, 1);
            QCOMPARE(scriptsRelative(), QStringList{QStringLiteral("a.sql|A")});
        }
    }

    // A file that cannot be found is not a refusal: the result is Loaded with no script. The
    // message repeats the number passed to loadJob() and the name, and no log file is created.
    void missingArgumentFileIsReported()
    {
        QCOMPARE(loader().loadJob(QStringLiteral("absent.ini"), 2), JobLoader::Result::Loaded);
        QCOMPARE(m_ui.messages, QStringList{QStringLiteral("Aucun fichier trouvé.\n\r2\n\rabsent.ini")});
        QVERIFY(m_state.ScriptFiles.isEmpty());
        QVERIFY(!QFile::exists(m_state.LogFileName));
    }

    void resolvePathOrder()
    {
        writeFile(m_prog + QStringLiteral("both.sql"), "");
        writeFile(m_cwd + QStringLiteral("/both.sql"), "");
        writeFile(m_cwd + QStringLiteral("/here.sql"), "");
        // A folder that carries a script's name must not be taken for a script.
        QDir().mkpath(m_prog + QStringLiteral("folder.sql"));
        const JobLoader l = loader();
        // The program's folder comes before the current one, and a match there gives the full
        // path.
        QCOMPARE(l.resolvePath(QStringLiteral("both.sql")), m_prog + QStringLiteral("both.sql"));
        // A match in the current folder gives the name back as it was passed, still relative.
        QCOMPARE(l.resolvePath(QStringLiteral("here.sql")), QStringLiteral("here.sql"));
        QCOMPARE(l.resolvePath(m_cwd + QStringLiteral("/here.sql")), m_cwd + QStringLiteral("/here.sql"));
        QCOMPARE(l.resolvePath(QStringLiteral("folder.sql")), QString());
        QCOMPARE(l.resolvePath(QStringLiteral("nowhere.sql")), QString());
        QCOMPARE(l.resolvePath(QString()), QString());
        // Names match with their letter case on Linux, without it on Windows.
        QCOMPARE(l.resolvePath(QStringLiteral("BOTH.sql")),
                 linuxOrWindows(QString(), m_prog + QStringLiteral("BOTH.sql")));
        // On Windows the answer keeps the letters of the request, not those of the file on disk.
        QCOMPARE(l.resolvePath(QStringLiteral("HERE.SQL")), linuxOrWindows(QString(), QStringLiteral("HERE.SQL")));
    }

    void serverSettings_data()
    {
        QTest::addColumn<QByteArray>("conf");   // null: no file
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::newRow("no file") << QByteArray() << QStringLiteral("127.0.0.1") << 3050;
        // The base key is there to be ignored: the test expects the database name to stay
        // r40_gestion.
        QTest::newRow("address and port")
            << QByteArray("[Configuration]\nIPServeur=192.168.0.5\nPortDonnee=3051\nbase=x\n") << QStringLiteral("192.168.0.5") << 3051;
        QTest::newRow("lower-case section") << QByteArray("[configuration]\nipserveur=srv\n") << QStringLiteral("srv") << 3050;
        // A missing address and a port that is no number each fall back to their own default.
        QTest::newRow("no address key") << QByteArray("[Configuration]\nPortDonnee=abc\n") << QStringLiteral("127.0.0.1") << 3050;
        QTest::newRow("other section") << QByteArray("[Autre]\nIPServeur=srv\n") << QStringLiteral("127.0.0.1") << 3050;
    }

    void serverSettings()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QString, address);
        QFETCH(int, port);
        if (!conf.isNull())
            writeFile(ServerSettingsLoader::settingsFilePath(m_programFiles), conf);
        // Shows that loading writes the default address itself when the file gives none, instead
        // of leaving an older value in place.
        m_state.ServerSettings.ServerAddress = QStringLiteral("left over");
        ServerSettingsLoader(m_state).loadServerSettings();
        QCOMPARE(m_state.ProgramFilesDir, m_programFiles);
        QCOMPARE(m_state.ServerSettings.ServerAddress, address);
        QCOMPARE(m_state.ServerSettings.ServerPort, port);
        QCOMPARE(m_state.ServerSettings.DatabaseName, QStringLiteral("r40_gestion"));
    }
};

QTEST_GUILESS_MAIN(TestJobLoader)
#include "tst_jobloader.moc"
