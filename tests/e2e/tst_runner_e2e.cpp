#include "TestKit.h"

#include "ExitStatus.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// sqlrunner as the operator gets it: copied into a kit folder with job files and scripts,
// started with a job name, no settings file on the machine.
class TestRunnerEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<TestKit> m_kit;

    // Runs the runner to its end; fails when it does not end by itself with the exit status.
    void run(ExitStatus expected, const QStringList& arguments, const QString& workingDir = {})
    {
        const int code = m_kit->run(QStringLiteral("sqlrunner"), arguments, workingDir, 60000);
        QVERIFY2(code == int(expected), (QByteArray::number(code) + " " + m_kit->lastOutput()).constData());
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
    }

    void noArgumentEndsWithoutLog()
    {
        run(ExitStatus::UsageError, {});
        QVERIFY(m_kit->logFiles().isEmpty());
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
    }

    void silentJobLeavesAnEmptyLog()
    {
        m_kit->write(QStringLiteral("import-stats.ini"), "[configuration]\nparam2=1\nwait=1\n[scripts]\n1=absent.sql;Stats\n");
        run(ExitStatus::NotAllApplied, {QStringLiteral("import-stats.ini")});
        const QStringList files = m_kit->logFiles();
        QCOMPARE(files.size(), 1);
        QCOMPARE(QFileInfo(m_kit->path(files.first())).size(), 0);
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
    }
};

QTEST_GUILESS_MAIN(TestRunnerEndToEnd)
#include "tst_runner_e2e.moc"
