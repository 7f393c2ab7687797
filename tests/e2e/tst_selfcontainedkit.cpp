#include "TestKit.h"
#include "TestServer.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// A kit made by make-kit, run on a machine that has only Debian 12's base system and the Firebird
// client library: a minimal root (scripts/kit-root) entered with chroot, where none of the build
// machine's libraries are visible. The job goes to the private server on loopback.
class TestSelfContainedKit : public QObject {
    Q_OBJECT

    QString m_root;

    // Runs the kit's runner inside the root, in a mount namespace of its own where /proc is
    // mounted (the loader finds $ORIGIN through it) and vanishes with the run.
    int runInRoot(const TestKit& kit, const QProcessEnvironment& extra, QByteArray& output)
    {
        const QString kitInRoot = kit.dir().mid(m_root.size());
        QStringList command{u"-i"_s, u"-C"_s, kitInRoot, u"PATH=/usr/bin:/bin"_s, u"HOME=/root"_s};
        for (const QString& name : extra.keys())
            command << name + u'=' + extra.value(name);
        command << u"./sqlrunner"_s << u"job.ini"_s;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(u"unshare"_s, QStringList{u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                                                u"mount -t proc proc \"$0/proc\" && exec chroot \"$0\" /usr/bin/env \"$@\""_s,
                                                m_root}
                                        + command);
        const int code = waitForEnd(process, 180000);
        output = process.readAll();
        return code;
    }

private slots:
    void initTestCase()
    {
        QProcess kitRoot;
        kitRoot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        kitRoot.start(qEnvironmentVariable("SQLKIT_SOURCE_DIR") + u"/scripts/kit-root"_s);
        QVERIFY(kitRoot.waitForFinished(1800000));
        QVERIFY2(kitRoot.exitCode() == 0, "scripts/kit-root could not make the minimal root");
        m_root = QString::fromLocal8Bit(kitRoot.readAllStandardOutput()).trimmed();
        // What the kit must bring is really missing there, and the server's client is there.
        QVERIFY(QFile::exists(m_root + u"/usr/lib/x86_64-linux-gnu/libfbclient.so.2"_s));
        for (const char* library : {"libQt6Core.so.6", "libcrypto.so.3", "libsimpleini.so.1", "libxcb.so.1"})
            QVERIFY2(!QFile::exists(m_root + u"/usr/lib/x86_64-linux-gnu/"_s + QLatin1String(library)), library);
    }

    void jobRunsInTheMinimalRoot_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("leftOut");   // a file of the kit taken away before the run
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("output");  // a part of what the runner printed

        QTest::newRow("from a terminal, no display at all") << QString() << QString() << 0 << QByteArray();
        QTest::newRow("on the platform without display") << u"offscreen"_s << QString() << 0 << QByteArray();
        QTest::newRow("on an X display") << u"xcb"_s << QString() << 0 << QByteArray();
        QTest::newRow("a library of the program left out")
            << u"offscreen"_s << u"sqlkit-lib/libQt6Widgets.so.6"_s << 127 << QByteArray("libQt6Widgets.so.6");
        QTest::newRow("a library of a library left out")
            << u"offscreen"_s << u"sqlkit-lib/libicuuc.so.72"_s << 127 << QByteArray("libicuuc.so.72");
        QTest::newRow("the headless platform left out")
            << u"offscreen"_s << u"sqlkit-lib/plugins/platforms/libqoffscreen.so"_s << -1
            << QByteArray("Could not find the Qt platform plugin \"offscreen\"");
        // The runner cannot open its window there and does the job from the terminal instead.
        QTest::newRow("a library of the desktop platform left out")
            << u"xcb"_s << u"sqlkit-lib/libxcb-icccm.so.4"_s << 0
            << QByteArray("Could not load the Qt platform plugin \"xcb\"");
        QTest::newRow("qt.conf left out") << u"offscreen"_s << u"qt.conf"_s << -1
                                          << QByteArray("Could not find the Qt platform plugin \"offscreen\"");
    }

    void jobRunsInTheMinimalRoot()
    {
        QFETCH(QString, platform);
        QFETCH(QString, leftOut);
        QFETCH(int, status);
        QFETCH(QByteArray, output);

        std::unique_ptr<VirtualDisplay> display;
        QProcessEnvironment environment;
        if (!platform.isEmpty())
            environment.insert(u"QT_QPA_PLATFORM"_s, platform);
        if (platform == u"xcb"_s) {
            // Xvfb's abstract socket is reachable from the root: chroot keeps the network namespace.
            display = std::make_unique<VirtualDisplay>();
            QVERIFY2(display->error().isEmpty(), qPrintable(display->error()));
            environment.insert(u"DISPLAY"_s, display->name());
        }
        TestDatabase db;
        TestKit kit(m_root + u"/tmp"_s);
        kit.makeKit();
        kit.writeRunnerSettings();
        kit.write(u"job.ini"_s,
                  TestKit::jobText(db.path(), "ip=127.0.0.1\r\nport=" + QByteArray::number(TestServer::get().port)
                                                  + "\r\ncentre=7\r\nparam3=1",
                                   "1=centre.sql;Centre\r\n"));
        kit.write(u"centre.sql"_s, "insert into CENTRE values (%CENTRE%, 42);\r\n");
        if (!leftOut.isEmpty())
            QVERIFY2(QFile::remove(kit.path(leftOut)), qPrintable(leftOut));

        QByteArray printed;
        const int exitCode = runInRoot(kit, environment, printed);

        QVERIFY2(exitCode == status, printed.constData());
        QVERIFY2(printed.contains(output), printed.constData());
        if (platform == u"xcb"_s && leftOut.isEmpty()) {
            // The window opened: nothing fell back to the terminal.
            QVERIFY2(!printed.contains("Could not load the Qt platform plugin"), printed.constData());
            QVERIFY2(!printed.contains("Execution de scripts"), printed.constData());
        }
        if (status == 0) {
            QCOMPARE(db.scalar(u"select CTR_ID || ':' || CTR_GENERATOR from CENTRE"_s), u"7:42"_s);
            QVERIFY2(kit.untimedLogLines().contains(u" - Opérations appliquées."_s), qPrintable(kit.logLines().join(u'\n')));
            QVERIFY(!kit.exists(u"centre.sql"_s));
        } else {
            QCOMPARE(db.scalar(u"select count(*) from CENTRE"_s), u"0"_s);
            QVERIFY(kit.exists(u"centre.sql"_s));
        }
    }
};

QTEST_GUILESS_MAIN(TestSelfContainedKit)
#include "tst_selfcontainedkit.moc"
