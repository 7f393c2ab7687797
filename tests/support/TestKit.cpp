/*
 * Builds a throwaway folder of programs, settings and scripts, runs the programs there as child
 * processes and reads back their output and logs. Setup failures such as a program that cannot be
 * copied end the whole test process through qFatal. A job goes through runJob: it writes job.ini,
 * run() starts the runner and keeps its merged output in m_output, and the log is then read from
 * disk. Programs and settings must be in place first, which prepareRunner does. Children find
 * their settings through the ProgramFiles variable that environment() points at the second
 * temporary folder.
 */
#include "TestKit.h"

#include "TestServer.h"

#include "CryptCbc.h"
#include "HeldPassword.h"
#include "KeyDigest.h"
#include "Windows1252.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <array>
#include <cstdio>

namespace {

QString binDir()
{
    return qEnvironmentVariable("SQLKIT_BIN_DIR");
}

} // namespace

namespace {

QString kitTemplate(const QString& parentFolder)
{
    const QString parent = parentFolder.isEmpty() ? QDir::tempPath() : parentFolder;
    // QTemporaryDir replaces the six X's with random characters, so an application named tst_run
    // gets a folder such as /tmp/tst_run-Ab3dEf and parallel runs stay apart.
    return parent + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral("-XXXXXX");
}

} // namespace

TestKit::TestKit(const QString& parentFolder)
    : m_kit(kitTemplate(parentFolder))
{
    if (!m_kit.isValid() || !m_programFiles.isValid())
        qFatal("cannot create temporary folders");
    // The settings and the menu program are opened with QFile, which creates no folders, so both
    // levels have to exist from the start.
    QDir(m_programFiles.path()).mkpath(QStringLiteral("belvo system/program"));
}

void TestKit::addProgram(const QString& program)
{
    const QString from = binDir() + QLatin1Char('/') + program;
    // With the variable unset, from would be a path at the file system root such as /sqlrunner, so
    // an empty folder is refused before the file is looked for.
    if (binDir().isEmpty() || !QFile::exists(from))
        qFatal("program %s not found (SQLKIT_BIN_DIR=%s)", qPrintable(program), qPrintable(binDir()));
    // QFile::copy does not overwrite, so an earlier copy goes first and a program can be added
    // twice.
    QFile::remove(path(program));
    if (!QFile::copy(from, path(program)))
        qFatal("cannot copy %s", qPrintable(program));
}

void TestKit::makeKit()
{
    QTemporaryDir source;
    // make-kit refuses a kit that runs nothing: a job of one script, which the tests replace.
    for (const auto& [name, bytes] : {std::pair<QString, QByteArray>{QStringLiteral("import-articles.ini"), "[scripts]\r\n1=articles.sql\r\n"},
                                      {QStringLiteral("articles.sql"), "select 1 from rdb$database;\r\n"}}) {
        QFile file(QDir(source.path()).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
    }
    QProcess makeKit;
    makeKit.setProcessChannelMode(QProcess::MergedChannels);
    makeKit.start(qEnvironmentVariable("SQLKIT_SOURCE_DIR") + QStringLiteral("/scripts/make-kit"),
                  {QStringLiteral("--bin"), binDir(), source.path(), dir()});
    // The exit code means something only after a normal exit, so a time-out (5 minutes) and a
    // crash are ruled out before it is read.
    if (!makeKit.waitForFinished(300000) || makeKit.exitStatus() != QProcess::NormalExit || makeKit.exitCode() != 0)
        qFatal("make-kit failed: %s", makeKit.readAll().constData());
}

void TestKit::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(path(name));
    // Opened without the Text flag, so CR LF and encrypted bytes land on disk unchanged.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
}

void TestKit::writeServerSettings(const QByteArray& ini) const
{
    QFile f(m_programFiles.path() + QStringLiteral("/belvo system/program/belvo.conf"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write belvo.conf");
    f.write(ini);
}

void TestKit::writeRunnerSettings(const QByteArray& passphrase) const
{
    const TestServer& server = TestServer::get();
    // Candidate1's default passphrase is also the default of writeEncrypted, so a script encrypted
    // without naming one matches a candidate here.
    write(QStringLiteral("sqlrunner.ini"),
          "[Administration]\r\nCandidate0=" + server.password.toUtf8() + "\r\nCandidate1="
              + QByteArray::fromStdString(HeldPasswordHex(passphrase.toStdString())) + "\r\nCandidate2=\r\n");
}

QProcessEnvironment TestKit::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (platform.isEmpty()) {
        // A desktop session's inherited variables would still give the program a display, so all
        // three are taken out. With a platform set, only QT_QPA_PLATFORM is replaced.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    }
    env.insert(QStringLiteral("ProgramFiles"), m_programFiles.path());
    return env;
}

void TestKit::start(QProcess& process, const QString& program, const QStringList& arguments,
                    const QString& workingDir) const
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDir.isEmpty() ? dir() : workingDir);
    QProcessEnvironment env = environment();
    process.setProcessEnvironment(env);
    // The launcher's first word becomes the command and the program follows its other words: with
    // asNobody() this runs setpriv, its options, "--", the program's path in the kit, then the
    // arguments.
    if (launcher.isEmpty())
        process.start(path(program), arguments);
    else
        process.start(launcher.first(), launcher.mid(1) + QStringList{path(program)} + arguments);
}

QStringList TestKit::asNobody()
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
}

// QTemporaryDir folders are open to their owner alone, so nobody cannot enter the kit before this.
// Files written afterwards belong to the test's user again, so call it once the kit is complete.
bool TestKit::giveToNobody(const QString& folder)
{
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), folder}) == 0;
}

int TestKit::run(const QString& program, const QStringList& arguments, const QString& workingDir, int timeoutMs)
{
    QProcess p;
    start(p, program, arguments, workingDir);
    // A program that cannot start leaves m_output as the previous run set it.
    if (!p.waitForStarted(10000))
        return -1;
    const bool ended = p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
        // The second wait lets the killed process end, so that what it printed up to then can be
        // read below.
        p.waitForFinished();
    }
    m_output = p.readAll();
    return ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList TestKit::logFiles() const
{
    return QDir(dir()).entryList({QStringLiteral("Log*.txt")}, QDir::Files, QDir::Name);
}

QByteArray TestKit::log() const
{
    const QStringList logs = logFiles();
    // No log yet and several logs both give an empty result, so a caller can poll this while the
    // runner is starting.
    if (logs.size() != 1)
        return QByteArray();
    QFile f(path(logs.first()));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QStringList TestKit::logLines() const
{
    QStringList lines = Windows1252::decode(log()).split(QStringLiteral("\r\n"));
    // The closing CR LF leaves an empty piece: "a\r\nb\r\n" splits into "a", "b" and "". An empty
    // log gives a single empty piece and so ends as an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TestKit::untimedLogLines() const
{
    // Anchored at the start, so times further along a line stay, and a line without a stamp passes
    // unchanged.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
    QStringList lines = logLines();
    for (QString& line : lines)
        line.remove(stamp);
    return lines;
}

namespace {

QString menuFolder(const QString& programFiles)
{
    return programFiles + QStringLiteral("/belvo system/program/");
}

} // namespace

void TestKit::installMenuProgram() const
{
    const QString menu = menuFolder(m_programFiles.path()) + QStringLiteral("menur39");
    QFile f(menu);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/menu-started\"\n") < 0)
        qFatal("cannot write the menu program");
    // Closed before anything starts it, since Linux refuses to execute a file that is still open
    // for writing.
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

bool TestKit::menuProgramStarted() const
{
    const QString mark = menuFolder(m_programFiles.path()) + QStringLiteral("menu-started");
    // Returns as soon as the mark appears; a test expecting no start pays the full 2 seconds.
    return QTest::qWaitFor([&] { return QFile::exists(mark); }, 2000);
}

bool TestKit::exists(const QString& name) const
{
    return QFile::exists(path(name));
}

QStringList TestKit::files() const
{
    return QDir(dir()).entryList(QDir::Files, QDir::Name);
}

void TestKit::prepareRunner()
{
    addProgram(QStringLiteral("sqlrunner"));
    // Rewrites sqlrunner.ini with the default passphrase, so a test that needs another one calls
    // writeRunnerSettings after this.
    writeRunnerSettings();
    writeServerSettings("[Configuration]\r\nIPServeur=127.0.0.1\r\nPortDonnee="
                        + QByteArray::number(TestServer::get().port) + "\r\n");
}

QByteArray TestKit::jobText(const QString& database, const QByteArray& settings, const QByteArray& scripts)
{
    // The line ends around settings are added here: pass "wait=1" without one, and join several
    // settings with CR LF.
    return "[configuration]\r\nbase=" + database.toUtf8() + "\r\n" + settings + "\r\n[scripts]\r\n" + scripts;
}

QByteArray TestKit::jobText(const TestDatabase& db, const QByteArray& settings, const QByteArray& scripts)
{
    // path() carries no host or port; the runner's server address stands in belvo.conf.
    return jobText(db.path(), settings, scripts);
}

void TestKit::refuseCommitsWithCentre66(const TestDatabase& db)
{
    // The trigger looks at CENTRE as the committing transaction sees it, so inserting row 66
    // succeeds and only the commit fails. "set term" is needed because the trigger's body contains
    // semicolons. CENTRE must exist already.
    db.isql("create exception NO_COMMIT 'commit refused';\n"
            "set term ^;\n"
            "create trigger REFUSE_COMMIT on transaction commit as\n"
            "begin\n"
            "  if (exists(select 1 from CENTRE where CTR_ID = 66)) then exception NO_COMMIT;\n"
            "end^\n"
            "set term ;^\n"
            "commit;");
}

QStringList TestKit::runJob(const QByteArray& text, const QString& workingDir)
{
    write(QStringLiteral("job.ini"), text);
    const QString job = workingDir.isEmpty() ? QStringLiteral("job.ini") : path(QStringLiteral("job.ini"));
    const int code = run(QStringLiteral("sqlrunner"), {job}, workingDir);
    // A failing exit code only warns, so the log lines of a failed job still reach the test.
    if (code != 0)
        qWarning("sqlrunner ended with %d: %s", code, lastOutput().constData());
    return untimedLogLines();
}

void TestKit::writeEncrypted(const QString& name, const QByteArray& plain, const QByteArray& passphrase) const
{
    const QString plainPath = path(QStringLiteral("plain.tmp"));
    write(QStringLiteral("plain.tmp"), plain);
    std::array<uint8_t, 16> key{};
    DeriveKey(key.data(), 16, passphrase.toStdString());
    CryptFileCbc(plainPath.toStdString(), path(name).toStdString(), key.data(), 16, true);
    // CryptFileCbc works from path to path, hence the plain file; it is removed so that files()
    // does not list it.
    QFile::remove(plainPath);
}

// The QTRY and QVERIFY macros return from this function only. After a failed check the caller
// carries on unless it asks QTest::currentTestFailed().
void TestKit::startRunnerOnHeldRow(const TestDatabase& db, RowLockHolder& holder, QProcess& runner)
{
    // The row has to be held before the runner starts, or a.sql's update could go through without
    // waiting.
    QTRY_VERIFY_WITH_TIMEOUT(holder.holding(), 15000);
    prepareRunner();
    write(QStringLiteral("a.sql"), "insert into CENTRE values (5, 0);\r\n"
                                   "update CENTRE set CTR_GENERATOR = 20 where CTR_ID = 1;\r\n");
    write(QStringLiteral("b.sql"), "insert into CENTRE values (7, 0);\r\n");
    write(QStringLiteral("job.ini"), jobText(db, "wait=1", "1=a.sql\r\n2=b.sql"));
    start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")});
    QVERIFY(runner.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("-Executing..."), 60000);
    // The update is the one waiting once the server shows the runner's statement stalled.
    QTRY_VERIFY_WITH_TIMEOUT(HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20"), runner.processId()), 30000);
}

QStringList RunLogText::linesFrom(const QStringList& log, const QString& from, qsizetype count)
{
    const qsizetype at = log.indexOf(from);
    // Matches a whole line, and mid() stops at the end: in a log of 5 lines, a match at index 3
    // with count 4 gives 2 lines.
    return at < 0 ? QStringList() : log.mid(at, count);
}

// Meant for processes begun with start(); unlike run(), it leaves the output in the process for
// the caller to read.
int waitForEnd(QProcess& process, int timeoutMs)
{
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
