#pragma once

#include "AdminPasswordCandidates.h"
#include "Database.h"
#include "HeldPassword.h"
#include "RecordingUi.h"
#include "RunLog.h"
#include "RunState.h"
#include "TestServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// What a database test of the runner needs around it: a folder standing for the program's
// own, the run state pointing at a test database, a log file, a recording window, and the
// password settings file.
struct DbTestKit {
    QTemporaryDir dir;
    RunState state;
    RecordingUi ui;
    RunLog log{state, &ui};

    explicit DbTestKit(const QString& databasePath = QString())
    {
        const TestServer& server = TestServer::get();
        state.ServerSettings.ServerAddress = server.host;
        state.ServerSettings.ServerPort = server.port;
        state.ServerSettings.DatabaseName = databasePath;
        state.ProgramFilesDir = dir.path();            // no client library there
        state.LogFileName = dir.filePath(QStringLiteral("Log.txt"));
        log.ensureLogFile();
    }

    QString programDir() const { return dir.path() + QLatin1Char('/'); }

    // Writes sqlrunner.ini with the three candidates (held ones in hexadecimal); returns its path.
    QString writeCandidates(const std::string& c0, const std::string& c1, const std::string& c2)
    {
        const QString path = dir.filePath(AdminPasswordCandidates::fileName());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write("[Administration]\r\nCandidate0=" + QByteArray::fromStdString(c0) + "\r\nCandidate1="
                + QByteArray::fromStdString(HeldPasswordHex(c1)) + "\r\nCandidate2="
                + QByteArray::fromStdString(HeldPasswordHex(c2)) + "\r\n");
        return path;
    }

    QStringList logLines() const
    {
        QFile f(state.LogFileName);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    static std::string realPassword() { return TestServer::get().password.toStdString(); }
};

// A plain administrator connection to a test database, outside the runner's own.
inline void openAsAdmin(Database& db, const QString& connectionString)
{
    db.setDBName(connectionString);
    db.setLibraryName(QStringLiteral("libfbclient.so.2"));
    db.setParams({QStringLiteral("SYSDBA"), DbTestKit::realPassword(), QStringLiteral("ISO8859_1")});
    db.open();
}

// A local TCP port that nothing listens on. The socket stays bound (without listening) while
// the object lives: a connection there is refused, and no other program can take the port.
class ClosedPort {
public:
    ClosedPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~ClosedPort() { ::close(m_fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};
