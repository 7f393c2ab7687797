#include "TestKit.h"
#include "TestServer.h"
#include "VncKeyboard.h"

#include "Database.h"

#include "ExitStatus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTest>

// sqlrunner as the operator gets it: copied into a kit folder with job files and scripts,
// started with a job name, no settings file on the machine; the product's menu program in
// place, to see whether the run starts it.
class TestRunnerEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<TestKit> m_kit;

    // Runs the runner to its end; fails when it does not end by itself with the exit status.
    void run(ExitStatus expected, const QStringList& arguments, const QString& workingDir = {})
    {
        const int code = m_kit->run(QStringLiteral("sqlrunner"), arguments, workingDir, 60000);
        QVERIFY2(code == int(expected), (QByteArray::number(code) + " " + m_kit->lastOutput()).constData());
    }

    // sqlrunner.ini and a job of one script on the private server's test database.
    void writeJob(const TestDatabase& db)
    {
        m_kit->writeRunnerSettings();
        m_kit->write(QStringLiteral("import-articles.ini"),
                     "[configuration]\r\nip=127.0.0.1\r\nport=" + QByteArray::number(TestServer::get().port)
                         + "\r\nbase=" + db.path().toUtf8() + "\r\n[scripts]\r\n1=articles.sql;Articles\r\n");
        m_kit->write(QStringLiteral("articles.sql"), "insert into CENTRE values (7, 1);\r\n");
    }

    // The lines of the only log file, each checked for its time stamp, which is then taken off.
    QStringList untimedLogLines()
    {
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
        for (const QString& line : m_kit->logLines()) {
            if (!stamp.match(line).hasMatch())
                return {QStringLiteral("no time stamp: ") + line};
        }
        return m_kit->untimedLogLines();
    }

private slots:
    void init()
    {
        m_kit = std::make_unique<TestKit>();
        m_kit->addProgram(QStringLiteral("sqlrunner"));
        m_kit->installMenuProgram();
    }

    void noArgumentEndsWithoutLog()
    {
        run(ExitStatus::UsageError, {});
        QVERIFY(m_kit->logFiles().isEmpty());
        QVERIFY(!m_kit->menuProgramStarted());
    }

    void jobWithoutScriptsEndsAfterItsNotFoundLines()
    {
        m_kit->write(QStringLiteral("import-articles.ini"),
                     "[configuration]\ncentre=12\n[scripts]\n1=articles.sql;Articles\n2=;vide\nfin=tarifs.rblv\n");
        run(ExitStatus::NotAllApplied, {QStringLiteral("import-articles.ini"), QStringLiteral("ignored")});

        QVERIFY(QRegularExpression(QStringLiteral("^Log\\d{6}-\\d{6}\\.txt$")).match(m_kit->logFiles().value(0)).hasMatch());
        QCOMPARE(untimedLogLines(), QStringList({QStringLiteral("-Not found : 1=articles.sql;Articles"),
                                                 QStringLiteral("-Not found : 2=;vide"),
                                                 QStringLiteral("-Not found : fin=tarifs.rblv")}));
        QVERIFY(!m_kit->menuProgramStarted());
    }

    void silentJobLeavesAnEmptyLog()
    {
        m_kit->write(QStringLiteral("import-stats.ini"), "[configuration]\nparam2=1\nwait=1\n[scripts]\n1=absent.sql;Stats\n");
        run(ExitStatus::NotAllApplied, {QStringLiteral("import-stats.ini")});
        const QStringList files = m_kit->logFiles();
        QCOMPARE(files.size(), 1);
        QCOMPARE(QFileInfo(m_kit->path(files.first())).size(), 0);
    }

    // A silent job is unattended: with the server unreachable, the runner's error boxes (after
    // the last connection attempt, at the script's opening) close themselves and the run ends
    // with its status instead of waiting for a click that nobody gives.
    void silentJobsErrorBoxesCloseThemselves()
    {
        // A port of this machine bound and not listening: every connection is refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
        const int port = ntohs(address.sin_port);
        m_kit->prepareRunner();
        m_kit->writeServerSettings("[Configuration]\r\nIPServeur=127.0.0.1\r\nPortDonnee=" + QByteArray::number(port) + "\r\n");
        m_kit->write(QStringLiteral("a.sql"), "insert into CENTRE values (5, 0);\r\n");
        m_kit->write(QStringLiteral("import-stats.ini"), "[configuration]\nparam2=1\n[scripts]\n1=a.sql;Stats\n");
        QCOMPARE(m_kit->run(QStringLiteral("sqlrunner"), {QStringLiteral("import-stats.ini")}, {}, 240000),
                 int(ExitStatus::Incomplete));
        QVERIFY(m_kit->exists(QStringLiteral("a.sql")));
    }

    void serverOnlyJobOnAnotherMachineRunsNothing()
    {
        m_kit->write(QStringLiteral("import-plg.ini"),
                     "[configuration]\nparam3=1\nip=192.168.0.5\n[scripts]\n1=planning.sql;Planning\n");
        m_kit->write(QStringLiteral("planning.sql"), "delete from planning;\n");
        // Started from another folder: the log still goes beside the program.
        QTemporaryDir elsewhere;
        run(ExitStatus::Incomplete, {m_kit->path(QStringLiteral("import-plg.ini"))}, elsewhere.path());

        QVERIFY(m_kit->exists(QStringLiteral("planning.sql")));
        QVERIFY(QDir(elsewhere.path()).entryList({QStringLiteral("Log*.txt")}, QDir::Files).isEmpty());
        QCOMPARE(untimedLogLines(), QStringList({QStringLiteral("-Added : ") + m_kit->path(QStringLiteral("planning.sql"))}));
        QVERIFY(!m_kit->menuProgramStarted());
    }

    // A job on the private server, run to its end: status 0, the script applied, and the menu
    // program started after the closing message.
    void finishedRunStartsTheMenuProgram()
    {
        TestDatabase db(QStringLiteral("e2emenu"));
        writeJob(db);
        run(ExitStatus::Applied, {QStringLiteral("import-articles.ini")});
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID = 7")), QStringLiteral("1"));
        QVERIFY(!m_kit->exists(QStringLiteral("articles.sql")));
        QVERIFY(m_kit->menuProgramStarted());
    }

    // Another user is connected and the operator answers No (Alt+N, typed through the VNC
    // platform): the process ends at once with status 0, without the closing message and the
    // menu program; the script has not run and is still there.
    void answerNoEndsTheProcessAtOnce()
    {
        TestDatabase db(QStringLiteral("e2eno"));
        Database otherUser;
        otherUser.setDBName(db.connectionString());
        otherUser.setLibraryName(QStringLiteral("libfbclient.so.2"));
        otherUser.setParams({QStringLiteral("SYSDBA"), TestServer::get().password.toStdString(), QStringLiteral("ISO8859_1")});
        otherUser.open();
        writeJob(db);

        m_kit->platform = QStringLiteral("vnc:port=0");
        QProcess runner;
        m_kit->start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("import-articles.ini")});
        VncKeyboard keyboard;
        QVERIFY(keyboard.connectToProcess(long(runner.processId()), 20000));

        const QString usersLine = QStringLiteral("1 utilisateur(s) connecté(s) à la base.");
        QElapsedTimer clock, sinceLastLookWithoutLine;
        clock.start();
        sinceLastLookWithoutLine.start();
        // Alt+N does nothing until the question is up; typed until the program has ended.
        while (!runner.waitForFinished(150) && clock.elapsed() < 60000) {
            keyboard.press('n', true);
            if (!m_kit->untimedLogLines().contains(usersLine))
                sinceLastLookWithoutLine.start();
        }
        QCOMPARE(runner.state(), QProcess::NotRunning);
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner.exitCode(), 0);
        QCOMPARE(m_kit->untimedLogLines().last(), usersLine);
        // The closing message would have kept the process for 6 seconds after that line.
        QVERIFY2(sinceLastLookWithoutLine.elapsed() < 4000, qPrintable(QString::number(sinceLastLookWithoutLine.elapsed())));
        QVERIFY(m_kit->exists(QStringLiteral("articles.sql")));
        QVERIFY(!m_kit->menuProgramStarted());
        otherUser.close();
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID = 7")), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestRunnerEndToEnd)
#include "tst_runner_e2e.moc"
