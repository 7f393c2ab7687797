#include "TestKit.h"

#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdio>

namespace {

QString binDir()
{
    return qEnvironmentVariable("SQLKIT_BIN_DIR");
}

const char16_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

} // namespace

QByteArray cp1252(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        char b = '?';
        for (int i = 0; i < 32; ++i)
            if (kHigh[i] == u)
                b = char(0x80 + i);
        out.append(b);
    }
    return out;
}

QString fromCp1252(const QByteArray& bytes)
{
    QString out;
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        out.append(b >= 0x80 && b < 0xA0 && kHigh[b - 0x80] ? QChar(kHigh[b - 0x80]) : QChar(b));
    }
    return out;
}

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
    // The held form: each byte XORed with the low byte of twice its 1-based position.
    QByteArray held = passphrase;
    for (qsizetype i = held.size(); i >= 1; --i)
        held[i - 1] = char(uchar(held[i - 1]) ^ uchar((2 * i) & 0xFF));
    const TestServer& server = TestServer::get();
    write(QStringLiteral("sqlrunner.ini"),
          "[Administration]\r\nCandidate0=" + server.password.toUtf8() + "\r\nCandidate1=" + held.toHex()
              + "\r\nCandidate2=\r\n");
}

QProcessEnvironment TestKit::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ProgramFiles"), m_programFiles.path());
    return env;
}

int TestKit::run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir());
    p.setProcessEnvironment(environment());
    p.start(path(program), arguments);
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        m_output = p.readAll();
        return -1;
    }
    m_output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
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
    QStringList lines = fromCp1252(log()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TestKit::exists(const QString& name) const
{
    return QFile::exists(path(name));
}

QStringList TestKit::files() const
{
    return QDir(dir()).entryList(QDir::Files, QDir::Name);
}
