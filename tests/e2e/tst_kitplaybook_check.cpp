#include "RunReportFile.h"
#include "TestKit.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// deploy/run-kit.yml in Ansible's check mode on three "servers" (this machine through the local
// connection, each with its kit and database): one up to date, one with its scripts to apply,
// one whose second script committed part of its work. The play asks each server's status and
// reports "changed" exactly on the last two, lists with --diff what would be applied, applies
// nothing and leaves no file on the servers.
class TestKitPlaybookCheck : public QObject {
    Q_OBJECT

    struct Server {
        QString name;
        std::unique_ptr<TestDatabase> db;
        std::unique_ptr<TestKit> kit;
    };

    // a.sql adds row 1; b.sql adds row 2, commits, then adds centre 66.
    static Server makeServer(const QString& name)
    {
        Server server{name, std::make_unique<TestDatabase>(), std::make_unique<TestKit>()};
        server.db->isql("create table T (ID integer); commit;");
        TestKit& kit = *server.kit;
        kit.makeKit();
        kit.writeRunnerSettings();
        kit.write(u"import-articles.ini"_s,
                  TestKit::jobText(server.db->path(),
                                   "ip=127.0.0.1\r\nport=" + QByteArray::number(TestServer::get().port) + "\r\ncentre=5",
                                   "1=a.sql;A\r\n2=b.sql;B\r\n"));
        writeScripts(kit);
        return server;
    }

    static void writeScripts(TestKit& kit)
    {
        kit.write(u"a.sql"_s, "insert into T values (1);\r\n");
        kit.write(u"b.sql"_s, "insert into T values (2);\r\ncommit;\r\ninsert into CENTRE values (66, 0);\r\n");
    }

    // Runs the job once as an operator would, then the kit is made whole again (delivered anew).
    static int runOnce(Server& server)
    {
        const int status = server.kit->run(u"sqlrunner"_s, {u"import-articles.ini"_s}, {}, 90000);
        for (const QString& name : server.kit->logFiles())
            QFile::remove(server.kit->path(name));
        writeScripts(*server.kit);
        return status;
    }

    // What the database holds: its rows, its record and its history.
    static QString snapshot(const TestDatabase& db)
    {
        return db.column(u"select ID from T order by ID"_s).join(u',') + u" | "_s
            + db.column(u"select SCRIPT_NAME || ':' || STATE from SQLRUNNER_APPLIED order by SCRIPT_NAME"_s).join(u',')
            + u" | "_s + db.scalar(u"select count(*) from SQLRUNNER_HISTORY"_s);
    }

    static QString recap(const QByteArray& output, const QString& server)
    {
        const QRegularExpressionMatch match =
            QRegularExpression(QRegularExpression::escape(server) + u" +: (ok=\\d+ +changed=\\d+ +unreachable=\\d+ +failed=\\d+)"_s)
                .match(QString::fromUtf8(output));
        return match.hasMatch() ? match.captured(1).simplified() : QString();
    }

private slots:
    void checkModeChangesNothingAndSaysWhatWouldChange()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        Server current = makeServer(u"site-current"_s);
        Server pending = makeServer(u"site-pending"_s);
        Server partial = makeServer(u"site-partial"_s);
        QCOMPARE(runOnce(current), 0);
        TestKit::refuseCommitsWithCentre66(*partial.db);
        QCOMPARE(runOnce(partial), 2);   // b.sql committed through its COMMIT, the rest refused
        QMap<QString, QString> before;
        for (const Server* server : {&current, &partial})
            before.insert(server->name, snapshot(*server->db));
        const QString pendingRows = pending.db->column(u"select ID from T"_s).join(u',');

        QByteArray inventory = "[database_servers]\n";
        for (const Server* server : {&current, &pending, &partial})
            inventory += server->name.toUtf8() + " ansible_connection=local ansible_python_interpreter=/usr/bin/python3"
                         + " kit_source=" + server->kit->dir().toUtf8() + " kit_root="
                         + work.filePath(server->name).toUtf8() + "/run\n";
        QFile inventoryFile(work.filePath(u"inventory"_s));
        QVERIFY(inventoryFile.open(QIODevice::WriteOnly));
        inventoryFile.write(inventory);
        inventoryFile.close();
        QVERIFY(QDir().mkpath(work.filePath(u"server-tmp"_s)));

        QProcess playbook;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, work.path());
        env.insert(u"ANSIBLE_LOCAL_TEMP"_s, work.filePath(u"ansible-local"_s));
        env.insert(u"ANSIBLE_REMOTE_TEMP"_s, work.filePath(u"ansible-remote"_s));
        env.insert(u"ANSIBLE_NOCOLOR"_s, u"1"_s);
        // The "servers'" temporary folder, where the status's kit goes: it must be left empty.
        env.insert(u"TMPDIR"_s, work.filePath(u"server-tmp"_s));
        env.remove(u"DISPLAY"_s);
        playbook.setProcessEnvironment(env);
        playbook.setProcessChannelMode(QProcess::MergedChannels);
        playbook.setWorkingDirectory(work.path());
        playbook.start(u"ansible-playbook"_s,
                       {u"--check"_s, u"--diff"_s, u"-i"_s, work.filePath(u"inventory"_s),
                        qEnvironmentVariable("SQLKIT_SOURCE_DIR") + u"/deploy/run-kit.yml"_s, u"-e"_s,
                        u"kit_logs="_s + work.filePath(u"logs"_s), u"-e"_s, u"kit_summary="_s + work.filePath(u"summary"_s),
                        u"-e"_s, u"{\"kit_serial\": [\"100%\"]}"_s});
        QVERIFY(playbook.waitForFinished(600000));
        const QByteArray output = playbook.readAll();
        QFile dump(qEnvironmentVariable("SQLKIT_PLAYBOOK_OUTPUT", u"/dev/null"_s));
        if (dump.open(QIODevice::Append))
            dump.write(output);
        QVERIFY2(playbook.exitCode() == 0, output.constData());

        // Changed exactly where a run would apply or resume a script.
        QVERIFY2(recap(output, current.name).contains(u"changed=0 "_s) && recap(output, current.name).endsWith(u"failed=0"_s),
                 output.constData());
        for (const Server* server : {&pending, &partial}) {
            const QString line = recap(output, server->name);
            QVERIFY2(!line.isEmpty() && !line.contains(u"changed=0 "_s) && line.endsWith(u"failed=0"_s), output.constData());
        }
        // --diff lists the scripts a run would apply.
        QVERIFY2(output.contains("+a.sql\n+b.sql\n") && output.contains("+b.sql\n"), output.constData());

        // The summary says what would be applied where.
        QMap<QString, QJsonObject> servers;
        for (const QJsonValue& server :
             RunReportFile::read(work.filePath(u"summary/summary.json"_s))[u"servers"_s].toArray())
            servers.insert(server[u"server"_s].toString(), server.toObject());
        QCOMPARE(servers.size(), 3);
        QCOMPARE(servers[current.name][u"would_run"_s].toArray(), QJsonArray());
        QCOMPARE(servers[current.name][u"status"_s].toInt(), 0);
        QCOMPARE(servers[pending.name][u"would_run"_s].toArray(), QJsonArray({u"a.sql"_s, u"b.sql"_s}));
        QCOMPARE(servers[pending.name][u"status"_s].toInt(), 6);
        QCOMPARE(servers[partial.name][u"would_run"_s].toArray(), QJsonArray({u"b.sql"_s}));
        QCOMPARE(servers[partial.name][u"changed"_s].toBool(), true);
        QFile table(work.filePath(u"summary/summary.txt"_s));
        QVERIFY(table.open(QIODevice::ReadOnly));
        QVERIFY2(table.readAll().contains("site-partial             6         check: a run would apply b.sql"),
                 output.constData());

        // Nothing applied, nothing recorded; no file left on the servers.
        for (const Server* server : {&current, &partial})
            QCOMPARE(snapshot(*server->db), before[server->name]);
        QCOMPARE(pending.db->column(u"select ID from T"_s).join(u','), pendingRows);
        QCOMPARE(pending.db->scalar(u"select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'SQLRUNNER_APPLIED'"_s),
                 u"0"_s);
        for (const Server* server : {&current, &pending, &partial})
            QVERIFY2(!QFileInfo::exists(work.filePath(server->name)), qPrintable(server->name));
        QCOMPARE(QDir(work.filePath(u"server-tmp"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!QFileInfo::exists(work.filePath(u"logs"_s)) || QDir(work.filePath(u"logs"_s)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKitPlaybookCheck)
#include "tst_kitplaybook_check.moc"
