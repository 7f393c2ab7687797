#include "RunReportFile.h"
#include "TestKit.h"
#include "TestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What the playbook runs in each kit, as a real deployment does: the launcher runs every
// category without a display, then removes the kit (its logs go to the trash it is given).
const QString kitCommand = u"./importer --all"_s;

// The files of that mask the play fetched under folder, whatever subfolder they came to (one
// per folder of the server they were found in).
QStringList fetchedFiles(const QString& folder, const QString& mask)
{
    QStringList names;
    QDirIterator it(folder, {mask}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    return names;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The servers' entries of the play's summary.json, by server name.
QMap<QString, QJsonObject> summaryServers(const QString& summaryDir)
{
    QMap<QString, QJsonObject> servers;
    const QJsonObject summary = RunReportFile::read(summaryDir + u"/summary.json"_s);
    for (const QJsonValue& server : summary[u"servers"_s].toArray())
        servers.insert(server[u"server"_s].toString(), server.toObject());
    return servers;
}

// The recap line of a server: "ok=N changed=N unreachable=N failed=N".
QString recap(const QByteArray& output, const QString& server)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::escape(server) + u" +: (ok=\\d+ +changed=\\d+ +unreachable=\\d+ +failed=\\d+)"_s)
            .match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1).simplified() : QString();
}

} // namespace

// deploy/run-kit.yml pushes kits to a group of servers: here three servers, all this machine
// through Ansible's local connection, each with its own kit and database on the private server.
// The second script fails on the second server: the play goes to one server, then the next,
// and stops there; the third is not touched. With the cause fixed, the play run again finishes
// the failed server's script where it stopped and applies nothing twice.
class TestKitPlaybook : public QObject {
    Q_OBJECT

    struct Server {
        QString name;
        std::unique_ptr<TestDatabase> db;
        std::unique_ptr<TestKit> kit;
    };

    // a.sql adds row 1; b.sql adds row 2, commits, then adds centre 66, whose commit the
    // second server refuses.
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
        kit.write(u"a.sql"_s, "insert into T values (1);\r\n");
        kit.write(u"b.sql"_s, "insert into T values (2);\r\ncommit;\r\ninsert into CENTRE values (66, 0);\r\n");
        return server;
    }

    QTemporaryDir m_work;
    QString m_inventory;

    // pathsGiven false: kit_logs and kit_summary left to their defaults, the play started in the
    // test's folder.
    QByteArray runPlay(int& exitCode, bool pathsGiven = true, const QStringList& extra = {})
    {
        QProcess playbook;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Ansible's own files stay in the test's folder.
        env.insert(u"HOME"_s, m_work.path());
        env.insert(u"ANSIBLE_LOCAL_TEMP"_s, m_work.filePath(u"ansible-local"_s));
        env.insert(u"ANSIBLE_REMOTE_TEMP"_s, m_work.filePath(u"ansible-remote"_s));
        env.insert(u"ANSIBLE_NOCOLOR"_s, u"1"_s);
        env.remove(u"DISPLAY"_s);
        playbook.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{u"-i"_s, m_inventory, qEnvironmentVariable("SQLKIT_SOURCE_DIR") + u"/deploy/run-kit.yml"_s,
                              u"-e"_s, u"kit_command='"_s + kitCommand + u'\''};
        if (pathsGiven)
            arguments << u"-e"_s << u"kit_logs="_s + m_work.filePath(u"logs"_s) << u"-e"_s
                      << u"kit_summary="_s + m_work.filePath(u"summary"_s);
        arguments << extra;
        playbook.setWorkingDirectory(m_work.path());
        env.insert(u"PWD"_s, m_work.path());
        playbook.setProcessEnvironment(env);
        playbook.start(u"ansible-playbook"_s, arguments);
        if (!playbook.waitForFinished(600000))
            return "ansible-playbook did not end";
        exitCode = playbook.exitCode();
        const QByteArray output = playbook.readAll();
        QFile dump(qEnvironmentVariable("SQLKIT_PLAYBOOK_OUTPUT", u"/dev/null"_s));
        if (dump.open(QIODevice::Append))
            dump.write(output);
        return output;
    }

private slots:
    // A statement that failed on a server stays in the play's view on the next play: the script
    // is applied, but the summary says with how many failed statements, and its JUnit case fails,
    // until the failures are marked handled. The logs and the summary land in the folder the
    // play is started from.
    void aFailedStatementStaysInTheSummaryUntilHandled()
    {
        QTemporaryDir work;
        TestDatabase db;
        db.isql("create table T (ID integer); commit;");
        TestKit kit;
        kit.makeKit();
        kit.writeRunnerSettings();
        kit.write(u"import-articles.ini"_s,
                  TestKit::jobText(db.path(), "ip=127.0.0.1\r\nport=" + QByteArray::number(TestServer::get().port), "1=a.sql;A\r\n"));
        kit.write(u"a.sql"_s, "insert into T values (1);\r\ninsert into NO_SUCH_TABLE values (2);\r\n");
        m_inventory = m_work.filePath(u"inventory-one"_s);
        QFile inventoryFile(m_inventory);
        QVERIFY(inventoryFile.open(QIODevice::WriteOnly));
        inventoryFile.write("[database_servers]\ncentre-one ansible_connection=local ansible_python_interpreter=/usr/bin/python3"
                            " kit_source=" + kit.dir().toUtf8() + " kit_root=" + work.filePath(u"run"_s).toUtf8() + "\n");
        inventoryFile.close();
        const QString summaryDir = m_work.filePath(u"summary"_s);
        auto server = [&] { return summaryServers(summaryDir).value(u"centre-one"_s); };

        int exitCode = -1;
        QByteArray output = runPlay(exitCode, false);
        QVERIFY2(exitCode == 2, output.constData());
        QVERIFY2(output.contains(("logs in " + m_work.filePath(u"logs"_s) + u"/centre-one/"_s).toUtf8()), output.constData());
        QCOMPARE(fetchedFiles(m_work.filePath(u"logs/centre-one"_s), u"Log*.json"_s).size(), 1);
        QVERIFY2(server()[u"first_failure"_s].toString().startsWith(u"a.sql line 2 (SQLCODE -204)"_s),
                 qPrintable(server()[u"first_failure"_s].toString()));

        // Played again: applied already, but not all of it.
        QDir(m_work.filePath(u"logs"_s)).removeRecursively();
        output = runPlay(exitCode, false);
        QVERIFY2(exitCode == 0, output.constData());
        // The failure undid row 1 with it: nothing of a.sql is in the database, and nothing is run again.
        QCOMPARE(db.scalar(u"select count(*) from T"_s), u"0"_s);
        const QString visible = u"a.sql: applied with 1 failed statement (first: a.sql line 2)"_s;
        QCOMPARE(server()[u"already_applied"_s].toInt(), 1);
        QCOMPARE(server()[u"with_failures"_s].toInt(), 1);
        QCOMPARE(server()[u"first_failure"_s].toString(), visible);
        QVERIFY2(readFile(summaryDir + u"/summary.txt"_s).contains(visible.toUtf8()), readFile(summaryDir + u"/summary.txt"_s).constData());
        QByteArray junit = readFile(summaryDir + u"/junit.xml"_s);
        QVERIFY2(junit.contains("failures=\"1\"") && junit.contains(("<failure message=\"" + visible).toUtf8()), junit.constData());

        // Applied by hand, marked handled: the next play shows a plain "already applied".
        db.isql("update SQLRUNNER_FAILED set HANDLED_AT = current_timestamp where HANDLED_AT is null; commit;");
        QDir(m_work.filePath(u"logs"_s)).removeRecursively();
        output = runPlay(exitCode, false);
        QVERIFY2(exitCode == 0, output.constData());
        QCOMPARE(server()[u"first_failure"_s].toString(), QString());
        junit = readFile(summaryDir + u"/junit.xml"_s);
        QVERIFY2(junit.contains("failures=\"0\"") && !junit.contains("<failure"), junit.constData());
        QDir(m_work.filePath(u"logs"_s)).removeRecursively();
        QDir(summaryDir).removeRecursively();
    }

    // A batch of two servers of which one fails stops the play: the servers of the batches after
    // it are not touched, whatever share of the batch failed (a kit that fails anywhere is
    // looked at before it goes further).
    void oneFailureInABatchOfTwoStopsThePlay()
    {
        QVERIFY(m_work.isValid());
        Server first = makeServer(u"centre-1-first"_s);
        Server failing = makeServer(u"centre-2-failing"_s);
        Server beside = makeServer(u"centre-3-beside"_s);
        Server last = makeServer(u"centre-4-last"_s);
        TestKit::refuseCommitsWithCentre66(*failing.db);
        QByteArray inventory = "[database_servers]\n";
        for (const Server* server : {&first, &failing, &beside, &last})
            inventory += server->name.toUtf8() + " ansible_connection=local ansible_python_interpreter=/usr/bin/python3"
                         + " kit_source=" + server->kit->dir().toUtf8() + " kit_root="
                         + m_work.filePath(server->name).toUtf8() + "/run\n";
        m_inventory = m_work.filePath(u"inventory"_s);
        QFile inventoryFile(m_inventory);
        QVERIFY(inventoryFile.open(QIODevice::WriteOnly));
        inventoryFile.write(inventory);
        inventoryFile.close();

        // One server, then two at a time (as a quarter of eight would be), then the rest.
        int exitCode = -1;
        const QByteArray output = runPlay(exitCode, true, {u"-e"_s, u"{\"kit_serial\": [1, 2, \"100%\"]}"_s});
        QVERIFY2(exitCode == 2, output.constData());
        QVERIFY2(recap(output, failing.name).endsWith(u"failed=1"_s), output.constData());
        QVERIFY2(recap(output, beside.name).endsWith(u"failed=0"_s), output.constData());
        QVERIFY2(recap(output, last.name).isEmpty(), output.constData());
        QCOMPARE(last.db->scalar(u"select count(*) from T"_s), u"0"_s);
        QVERIFY(!QFileInfo::exists(m_work.filePath(last.name)));
        QDir(m_work.filePath(u"logs"_s)).removeRecursively();
        QDir(m_work.filePath(u"summary"_s)).removeRecursively();
    }

    void canaryOrderStopsAtTheFailingServerAndTheRerunFinishesIt()
    {
        QVERIFY(m_work.isValid());
        Server first = makeServer(u"centre-first"_s);
        Server failing = makeServer(u"centre-failing"_s);
        Server last = makeServer(u"centre-last"_s);
        TestKit::refuseCommitsWithCentre66(*failing.db);
        QByteArray inventory = "[database_servers]\n";
        for (const Server* server : {&first, &failing, &last})
            inventory += server->name.toUtf8() + " ansible_connection=local ansible_python_interpreter=/usr/bin/python3"
                         + " kit_source=" + server->kit->dir().toUtf8() + " kit_root="
                         + m_work.filePath(server->name).toUtf8() + "/run\n";
        m_inventory = m_work.filePath(u"inventory"_s);
        QFile inventoryFile(m_inventory);
        QVERIFY(inventoryFile.open(QIODevice::WriteOnly));
        inventoryFile.write(inventory);
        inventoryFile.close();
        const QString summaryDir = m_work.filePath(u"summary"_s);

        // First play: one server alone, then the next (a quarter of three), which fails: the
        // play stops there.
        int exitCode = -1;
        QByteArray output = runPlay(exitCode);
        QVERIFY2(exitCode == 2, output.constData());
        QVERIFY2(recap(output, first.name).startsWith(u"ok="_s) && recap(output, first.name).contains(u"changed=1 "_s)
                     && recap(output, first.name).endsWith(u"failed=0"_s),
                 output.constData());
        QVERIFY2(recap(output, failing.name).endsWith(u"failed=1"_s), output.constData());
        QVERIFY2(recap(output, last.name).isEmpty(), output.constData());
        QVERIFY2(output.contains("the kit ended with status 2 on centre-failing"), output.constData());

        QCOMPARE(first.db->column(u"select ID from T order by ID"_s), QStringList({"1", "2"}));
        // b.sql's COMMIT kept row 2; the refused commit undid centre 66.
        QCOMPARE(failing.db->column(u"select ID from T order by ID"_s), QStringList({"1", "2"}));
        QCOMPARE(failing.db->scalar(u"select count(*) from CENTRE where CTR_ID = 66"_s), u"0"_s);
        QCOMPARE(last.db->scalar(u"select count(*) from T"_s), u"0"_s);
        QVERIFY(!QFileInfo::exists(m_work.filePath(last.name)));

        // The summary, on this machine: every server of the play, the one not reached too.
        QMap<QString, QJsonObject> servers = summaryServers(summaryDir);
        QCOMPARE(servers.keys(), QStringList({failing.name, first.name, last.name}));   // by name
        QCOMPARE(servers[first.name][u"status"_s].toInt(), 0);
        QCOMPARE(servers[first.name][u"applied"_s].toInt(), 2);
        QCOMPARE(servers[first.name][u"changed"_s].toBool(), true);
        QCOMPARE(servers[failing.name][u"status"_s].toInt(), 2);
        QCOMPARE(servers[failing.name][u"applied"_s].toInt(), 1);
        QCOMPARE(servers[failing.name][u"failed"_s].toInt(), 1);
        QVERIFY2(servers[failing.name][u"first_failure"_s].toString().startsWith(u"b.sql"_s),
                 qPrintable(servers[failing.name][u"first_failure"_s].toString()));
        QCOMPARE(servers[last.name][u"reached"_s].toBool(), false);
        const QByteArray table = readFile(summaryDir + u"/summary.txt"_s);
        QVERIFY2(table.contains("centre-failing") && table.contains("b.sql") && table.contains("centre-last"),
                 table.constData());
        const QByteArray junit = readFile(summaryDir + u"/junit.xml"_s);
        QVERIFY2(junit.contains("<testcase classname=\"centre-failing\" name=\"b.sql\"") && junit.contains("<failure"),
                 junit.constData());
        QCOMPARE(junit.count("<testcase "), 5);   // two scripts on each server reached, the last one's kit
        // Each server reached brought its log and its report back.
        for (const Server* server : {&first, &failing}) {
            const QString fetched = m_work.filePath(u"logs/"_s + server->name);
            QCOMPARE(fetchedFiles(fetched, u"Log*.txt"_s).size(), 1);
            QCOMPARE(fetchedFiles(fetched, u"Log*.json"_s).size(), 1);
            // Each from its own folder: the kit's, or the trash the clean-up moved it to.
            const QStringList imports = fetchedFiles(fetched, u"Import*.json"_s);
            QCOMPARE(imports.size(), 1);
            QVERIFY2(imports.first().startsWith(u"kit/"_s) || imports.first().startsWith(u"data/Trash/files/"_s),
                     qPrintable(imports.first()));
        }

        // The cause fixed, the same play again.
        failing.db->isql("drop trigger REFUSE_COMMIT; commit;");
        QDir(m_work.filePath(u"logs"_s)).removeRecursively();
        output = runPlay(exitCode);
        servers = summaryServers(summaryDir);
        // A kit delivered again finds its applied work in the database itself: nothing is applied
        // twice on the first server, which reports no change.
        QVERIFY2(exitCode == 0, output.constData());
        QCOMPARE(first.db->column(u"select ID from T order by ID"_s), QStringList({"1", "2"}));
        QVERIFY2(recap(output, first.name).contains(u"changed=0 "_s), output.constData());
        QCOMPARE(servers[first.name][u"already_applied"_s].toInt(), 2);
        // The failed server finishes b.sql after its COMMIT; a.sql is not run again.
        QCOMPARE(failing.db->column(u"select ID from T order by ID"_s), QStringList({"1", "2"}));
        QCOMPARE(failing.db->scalar(u"select count(*) from CENTRE where CTR_ID = 66"_s), u"1"_s);
        QCOMPARE(servers[failing.name][u"already_applied"_s].toInt(), 1);
        QCOMPARE(servers[failing.name][u"resumed"_s].toInt(), 1);
        QVERIFY2(recap(output, failing.name).contains(u"changed=1 "_s), output.constData());
        // The last server, not reached before, is applied now.
        QCOMPARE(last.db->column(u"select ID from T order by ID"_s), QStringList({"1", "2"}));
        QVERIFY2(recap(output, last.name).contains(u"changed=1 "_s), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestKitPlaybook)
#include "tst_kitplaybook.moc"
