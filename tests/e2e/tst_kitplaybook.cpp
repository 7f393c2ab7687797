#include "TestKit.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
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
const QByteArray kitEnvironment = "{}";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// deploy/run-kit.yml pushes kits to a group of servers: here two servers, both this machine
// through Ansible's local connection, each with its own kit and database on the private server.
class TestKitPlaybook : public QObject {
    Q_OBJECT

    struct Centre {
        QString name;
        std::unique_ptr<TestDatabase> db;
        std::unique_ptr<TestKit> kit;
    };

    static Centre makeCentre(const QString& name, const QByteArray& script)
    {
        Centre centre{name, std::make_unique<TestDatabase>(), std::make_unique<TestKit>()};
        TestKit& kit = *centre.kit;
        kit.makeKit();
        kit.writeRunnerSettings();
        kit.write(u"import-articles.ini"_s,
                  TestKit::jobText(centre.db->path(),
                                   "ip=127.0.0.1\r\nport=" + QByteArray::number(TestServer::get().port) + "\r\ncentre=5",
                                   "1=articles.sql;Articles\r\n"));
        kit.write(u"articles.sql"_s, script);
        return centre;
    }

private slots:
    void failingServerFailsAndEveryLogComesBack()
    {
        QTemporaryDir work;
        Centre good = makeCentre(u"centre-good"_s, "insert into CENTRE values (%CENTRE%, 42);\r\n");
        Centre failing = makeCentre(u"centre-failing"_s, "insert into CENTRE values (%CENTRE%, 42);\r\n"
                                                         "insert into NO_SUCH_TABLE values (1);\r\n");
        QByteArray inventory = "[database_servers]\n";
        for (const Centre* centre : {&good, &failing})
            inventory += centre->name.toUtf8() + " ansible_connection=local ansible_python_interpreter=/usr/bin/python3"
                         + " kit_source=" + centre->kit->dir().toUtf8() + " kit_root=" + work.filePath(centre->name).toUtf8()
                         + "/run\n";
        QFile inventoryFile(work.filePath(u"inventory"_s));
        QVERIFY(inventoryFile.open(QIODevice::WriteOnly));
        inventoryFile.write(inventory);
        inventoryFile.close();
        const QString logs = work.filePath(u"logs"_s);

        QProcess playbook;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Ansible's own files stay in the test's folder.
        env.insert(u"HOME"_s, work.path());
        env.insert(u"ANSIBLE_LOCAL_TEMP"_s, work.filePath(u"ansible-local"_s));
        env.insert(u"ANSIBLE_REMOTE_TEMP"_s, work.filePath(u"ansible-remote"_s));
        env.insert(u"ANSIBLE_NOCOLOR"_s, u"1"_s);
        env.remove(u"DISPLAY"_s);
        playbook.setProcessEnvironment(env);
        playbook.setProcessChannelMode(QProcess::MergedChannels);
        playbook.start(u"ansible-playbook"_s,
                       {u"-i"_s, inventoryFile.fileName(), qEnvironmentVariable("SQLKIT_SOURCE_DIR") + u"/deploy/run-kit.yml"_s,
                        u"-e"_s, u"kit_logs="_s + logs, u"-e"_s, u"kit_command='"_s + kitCommand + u'\'',
                        u"-e"_s, u"{\"kit_environment\": "_s + QString::fromUtf8(kitEnvironment) + u'}'});
        QVERIFY(playbook.waitForFinished(600000));
        const QByteArray output = playbook.readAll();

        // Ansible's status when a host failed; the recap names which.
        QVERIFY2(playbook.exitCode() == 2, output.constData());
        QVERIFY2(QRegularExpression(u"centre-good +: ok=\\d+ +changed=\\d+ +unreachable=0 +failed=0"_s)
                     .match(QString::fromUtf8(output)).hasMatch(), output.constData());
        QVERIFY2(QRegularExpression(u"centre-failing +: ok=\\d+ +changed=\\d+ +unreachable=0 +failed=1"_s)
                     .match(QString::fromUtf8(output)).hasMatch(), output.constData());
        QVERIFY2(output.contains("the kit ended with status 1 on centre-failing"), output.constData());

        QCOMPARE(good.db->scalar(u"select CTR_ID || ':' || CTR_GENERATOR from CENTRE"_s), u"5:42"_s);
        // The failing statement undid the insert before it.
        QCOMPARE(failing.db->scalar(u"select count(*) from CENTRE"_s), u"0"_s);
        for (const Centre* centre : {&good, &failing}) {
            const QDir fetched(logs + u'/' + centre->name);
            const QStringList names = fetched.entryList({u"Log*.txt"_s}, QDir::Files);
            QVERIFY2(names.size() == 1, qPrintable(centre->name + u": "_s + names.join(u' ')));
            const QByteArray log = readFile(fetched.filePath(names.first()));
            QVERIFY2(log.contains("Chargement fichier : ") && log.contains("articles.sql"), log.constData());
        }
    }
};

QTEST_GUILESS_MAIN(TestKitPlaybook)
#include "tst_kitplaybook.moc"
