#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// sqlrunner as the operator gets it: copied into a kit folder with job files and scripts,
// started with a job name, no settings file on the machine.
class TestRunnerEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_kit;
    std::unique_ptr<QTemporaryDir> m_programFiles;
    std::unique_ptr<QTemporaryDir> m_elsewhere;

    QString kit(const QString& name = {}) const { return m_kit->filePath(name); }

    void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Runs the runner to its end; fails when it does not end by itself.
    void run(const QStringList& arguments, const QString& workingDir)
    {
        QProcess runner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ProgramFiles"), m_programFiles->path());
        runner.setProcessEnvironment(env);
        runner.setWorkingDirectory(workingDir);
        runner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        runner.start(kit(QStringLiteral("sqlrunner")), arguments);
        QVERIFY2(runner.waitForStarted(), qPrintable(runner.errorString()));
        const bool ended = runner.waitForFinished(60000);
        if (!ended)
            runner.kill();
        QVERIFY2(ended, "sqlrunner did not end by itself");
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner.exitCode(), 0);
    }

    QStringList logFiles(const QString& dir) const
    {
        return QDir(dir).entryList({QStringLiteral("Log*.txt")}, QDir::Files);
    }

    QStringList theLogLines()
    {
        const QStringList files = logFiles(kit());
        if (files.size() != 1)
            return {QStringLiteral("log files: ") + files.join(QLatin1Char(' '))};
        QFile f(kit(files.first()));
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("unreadable log")};
        const QByteArray bytes = f.readAll();
        QStringList lines = QString::fromLatin1(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

private slots:
    void init()
    {
        m_kit = std::make_unique<QTemporaryDir>();
        m_programFiles = std::make_unique<QTemporaryDir>();
        m_elsewhere = std::make_unique<QTemporaryDir>();
        const QString program = qEnvironmentVariable("SQLKIT_BIN_DIR") + QStringLiteral("/sqlrunner");
        QVERIFY2(QFile::copy(program, kit(QStringLiteral("sqlrunner"))), qPrintable(program));
    }

    void noArgumentEndsWithoutLog()
    {
        run({}, kit());
        QVERIFY(logFiles(kit()).isEmpty());
    }

    void jobWithoutScriptsEndsAfterItsNotFoundLines()
    {
        write(kit(QStringLiteral("import-articles.ini")),
              "[configuration]\ncentre=12\n[scripts]\n1=articles.sql;Articles\n2=;vide\nfin=tarifs.rblv\n");
        run({QStringLiteral("import-articles.ini"), QStringLiteral("ignored")}, kit());

        QVERIFY(QRegularExpression(QStringLiteral("^Log\\d{6}-\\d{6}\\.txt$")).match(logFiles(kit()).value(0)).hasMatch());
        const QStringList lines = theLogLines();
        const QStringList expected{QStringLiteral("-Not found : 1=articles.sql;Articles"),
                                   QStringLiteral("-Not found : 2=;vide"), QStringLiteral("-Not found : fin=tarifs.rblv")};
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d")).match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
            QCOMPARE(lines.at(i).mid(8), expected.at(i));
        }
    }

    void silentJobLeavesAnEmptyLog()
    {
        write(kit(QStringLiteral("import-stats.ini")), "[configuration]\nparam2=1\nwait=1\n[scripts]\n1=absent.sql;Stats\n");
        run({QStringLiteral("import-stats.ini")}, kit());
        const QStringList files = logFiles(kit());
        QCOMPARE(files.size(), 1);
        QCOMPARE(QFileInfo(kit(files.first())).size(), 0);
    }

    void serverOnlyJobOnAnotherMachineRunsNothing()
    {
        write(kit(QStringLiteral("import-plg.ini")),
              "[configuration]\nparam3=1\nip=192.168.0.5\n[scripts]\n1=planning.sql;Planning\n");
        write(kit(QStringLiteral("planning.sql")), "delete from planning;\n");
        // Started from another folder: the log still goes beside the program.
        run({kit(QStringLiteral("import-plg.ini"))}, m_elsewhere->path());

        QVERIFY(QFile::exists(kit(QStringLiteral("planning.sql"))));
        QVERIFY(logFiles(m_elsewhere->path()).isEmpty());
        const QStringList lines = theLogLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().mid(8), QStringLiteral("-Added : ") + kit(QStringLiteral("planning.sql")));
    }
};

QTEST_GUILESS_MAIN(TestRunnerEndToEnd)
#include "tst_runner_e2e.moc"
