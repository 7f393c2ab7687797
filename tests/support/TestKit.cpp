#include "TestKit.h"

#include "TestServer.h"

#include "HeldPassword.h"
#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

namespace {

QString binDir()
{
    return qEnvironmentVariable("SQLKIT_BIN_DIR");
}

} // namespace

TestKit::TestKit()
{
    if (!m_kit.isValid() || !m_programFiles.isValid())
        qFatal("cannot create temporary folders");
    QDir(m_programFiles.path()).mkpath(QStringLiteral("belvo system/program"));
}

void TestKit::addProgram(const QString& program)
{
    const QString from = binDir() + QLatin1Char('/') + program;
    if (binDir().isEmpty() || !QFile::exists(from))
        qFatal("program %s not found (SQLKIT_BIN_DIR=%s)", qPrintable(program), qPrintable(binDir()));
    QFile::remove(path(program));
    if (!QFile::copy(from, path(program)))
        qFatal("cannot copy %s", qPrintable(program));
}

void TestKit::write(const QString& name, const QByteArray& bytes) const
{
    QFile f(path(name));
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
    write(QStringLiteral("sqlrunner.ini"),
          "[Administration]\r\nCandidate0=" + server.password.toUtf8() + "\r\nCandidate1="
              + QByteArray::fromStdString(HeldPasswordHex(passphrase.toStdString())) + "\r\nCandidate2=\r\n");
}

QProcessEnvironment TestKit::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("ProgramFiles"), m_programFiles.path());
    return env;
}

void TestKit::start(QProcess& process, const QString& program, const QStringList& arguments,
                    const QString& workingDir) const
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDir.isEmpty() ? dir() : workingDir);
    process.setProcessEnvironment(environment());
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

bool TestKit::giveToNobody(const QString& folder)
{
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), folder}) == 0;
}

int TestKit::run(const QString& program, const QStringList& arguments, const QString& workingDir, int timeoutMs)
{
    QProcess p;
    start(p, program, arguments, workingDir);
    if (!p.waitForStarted(10000))
        return -1;
    const bool ended = p.waitForFinished(timeoutMs);
    if (!ended) {
        p.kill();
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
    if (logs.size() != 1)
        return QByteArray();
    QFile f(path(logs.first()));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QStringList TestKit::logLines() const
{
    QStringList lines = Windows1252::decode(log()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TestKit::untimedLogLines() const
{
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
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

bool TestKit::menuProgramStarted() const
{
    const QString mark = menuFolder(m_programFiles.path()) + QStringLiteral("menu-started");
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
    writeRunnerSettings();
    writeServerSettings("[Configuration]\r\nIPServeur=127.0.0.1\r\nPortDonnee="
                        + QByteArray::number(TestServer::get().port) + "\r\n");
}

QByteArray TestKit::jobText(const QString& database, const QByteArray& settings, const QByteArray& scripts)
{
    return "[configuration]\r\nbase=" + database.toUtf8() + "\r\n" + settings + "\r\n[scripts]\r\n" + scripts;
}
