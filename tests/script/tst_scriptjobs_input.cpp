#include "TestKit.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// sqlrunner running scripts named by INPUT inside a job's script, against the private server;
// the log and the database checked afterwards.
class TestScriptJobsInput : public QObject {
    Q_OBJECT

private slots:
    // INPUT runs a plain script where it stands, in the same transaction, with the terminator
    // and the AUTODDL switch in force (its own changes to them last after it) and the centre
    // number; the name is looked for beside the program, then from the current folder; the
    // file stays; one that cannot be read is a failing statement.
    void inputRunsTheNamedScriptInPlace_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("normal") << false;
        QTest::newRow("debug") << true;
    }

    void inputRunsTheNamedScriptInPlace()
    {
        QFETCH(bool, debug);
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        QTemporaryDir elsewhere;
        kit.write(QStringLiteral("a.sql"),
                  "create table T (I integer, V varchar(40));\r\n"
                  "insert into T values (1, 'undone by the failure in sub');\r\n"
                  "INPUT 'sub.sql';\r\n"
                  "insert into T values (4, 'main after input')^\r\n"
                  "IN here.sql^\r\n"
                  "commit^\r\n"
                  "create table U (X integer)^\r\n" // not committed: AUTODDL OFF came from sub.sql
                  "input 'missing.sql'^\r\n"
                  "insert into T values (7, 'after the missing one')^\r\n");
        kit.write(QStringLiteral("sub.sql"),
                  "insert into T values (2, 'undone too');\n"
                  "insert into T values (1/0, 'fails');\n"
                  "insert into T values (%CENTRE%, 'centre');\n"
                  "SET AUTODDL OFF;\n"
                  "SET TERM ^ ;\n");
        QFile here(elsewhere.filePath(QStringLiteral("here.sql")));
        QVERIFY(here.open(QIODevice::WriteOnly));
        here.write("insert into T values (5, 'from the current folder')^");
        here.close();

        const QStringList log = kit.runJob(TestKit::jobText(db, debug ? "centre=42\r\nparam1=1" : "centre=42", "1=a.sql"),
                                       elsewhere.path());
        QCOMPARE(db.column("select I from T order by I"), QStringList({"4", "5", "7", "42"}));
        QCOMPARE(db.scalar("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'U'"), QStringLiteral("0"));
        QVERIFY(kit.exists(QStringLiteral("sub.sql")));
        QVERIFY(here.exists());
        QCOMPARE(kit.exists(QStringLiteral("a.sql")), debug);
        QVERIFY(log.contains(QStringLiteral("9 lignes chargées")));
        QCOMPARE(log.filter(QStringLiteral("lignes chargées")).size(), 1);
        const QStringList errors = log.filter(QStringLiteral("-ExecuteError"));
        if (debug) {
            QCOMPARE(errors.size(), 2);
            QVERIFY2(errors.at(0).startsWith(QStringLiteral("-ExecuteError #-802 - line2 : ")), qPrintable(errors.at(0)));
            QCOMPARE(errors.at(1), QStringLiteral("-ExecuteError #-901 - line8 : INPUT file not found: missing.sql"));
        } else {
            QVERIFY(errors.isEmpty());
        }
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 1);
    }

    // A script that runs itself stops at the nesting bound; encrypted scripts and folders are
    // not run by INPUT. Each is a failing statement and the script goes on.
    void inputThatCannotRunFails()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        QVERIFY(QDir(kit.dir()).mkdir(QStringLiteral("adir")));
        kit.writeEncrypted(QStringLiteral("secret.rblv"), "insert into T values (500);");
        kit.write(QStringLiteral("a.sql"),
                  "create table T (I integer);\n"
                  "INPUT loop.sql;\n"
                  "INPUT secret.rblv;\n"
                  "INPUT adir;\n"
                  "insert into T values (100);\n");
        kit.write(QStringLiteral("loop.sql"),
                  "insert into T select count(*) + 1 from T;\n"
                  "commit;\n"
                  "INPUT loop.sql;\n");
        const QStringList log = kit.runJob(TestKit::jobText(db, "param1=1", "1=a.sql"));
        QCOMPARE(db.column("select I from T order by I"),
                 QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "100"}));
        QCOMPARE(log.filter(QStringLiteral("-ExecuteError")),
                 QStringList({QStringLiteral("-ExecuteError #-901 - line3 : INPUT nested more than 10 deep: loop.sql"),
                              QStringLiteral("-ExecuteError #-901 - line3 : INPUT of an encrypted script is not supported: secret.rblv"),
                              QStringLiteral("-ExecuteError #-901 - line4 : INPUT file not found: adir")}));
        QVERIFY(kit.exists(QStringLiteral("secret.rblv")));
    }
};

QTEST_GUILESS_MAIN(TestScriptJobsInput)
#include "tst_scriptjobs_input.moc"
