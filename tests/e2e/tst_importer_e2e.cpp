#include "TestKit.h"
#include "TestServer.h"
#include "VirtualDisplay.h"

#include "TfrmPrincipale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// The launcher and the real runner in one kit folder, as an operator uses them: a category
// applies its job to the private server; "Quitter" then removes the kit and leaves the launcher
// and the files no mask names.
class TestImporterEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void categoryAppliesItsJobThenQuitRemovesTheKit()
    {
        QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
        QDir(home.path()).mkpath(QStringLiteral(".local/share"));

        TestDatabase db;
        TestKit kit;
        kit.makeKit();  // the programs with their own libraries, as a server gets them
        kit.writeRunnerSettings();
        kit.writeServerSettings("[Configuration]\r\nIPServeur=127.0.0.1\r\nPortDonnee="
                                + QByteArray::number(TestServer::get().port) + "\r\n");
        qputenv("ProgramFiles", kit.programFilesDir().toUtf8());
        kit.write(QStringLiteral("import-articles.ini"),
                  "[configuration]\r\nbase=" + db.path().toUtf8() + "\r\ncentre=3\r\nparam3=1\r\n[scripts]\r\n1=articles.sql;Articles\r\n");
        kit.write(QStringLiteral("articles.sql"), "insert into CENTRE values (%CENTRE%, 42);");
        kit.write(QStringLiteral("notes.txt"), "kept");
        kit.write(QStringLiteral("tarifs.rblv"), QByteArray(32, '\0'));

        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(kit.dir()));
        {
            TfrmPrincipale window(kit.dir());
            window.show();
            window.findChild<QAbstractButton*>(QStringLiteral("btnArticles"))->click();

            QCOMPARE(db.scalar("select CTR_ID || ':' || CTR_GENERATOR from CENTRE"), QStringLiteral("3:42"));
            QCOMPARE(kit.logFiles().size(), 1);
            QVERIFY(!window.findChild<QAbstractButton*>(QStringLiteral("btnArticles"))->isEnabled());

            window.findChild<QAbstractButton*>(QStringLiteral("btnQuit"))->click();
            QTRY_VERIFY(!window.isVisible());
        }
        QDir::setCurrent(previous);
        QCOMPARE(kit.files(), QStringList({"importer", "notes.txt", "tarifs.rblv"}));
        QVERIFY(!kit.exists(QStringLiteral("sqlkit-lib")));
    }

    // The real launcher on a real display: clicks made while a runner works are dropped, not
    // delivered once it has ended; the clicks made afterwards count.
    void clicksDuringARunAreDropped()
    {
        VirtualDisplay display;
        QVERIFY2(display.error().isEmpty(), qPrintable(display.error()));
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral(".local/share"));
        QTemporaryDir scratch;
        const QString record = scratch.filePath(QStringLiteral("runs.txt"));
        const QString gate = scratch.filePath(QStringLiteral("gate"));

        TestKit kit;
        kit.makeKit();  // the launcher runs on the kit's own Qt and xcb platform
        // A stand-in runner that notes its start, waits for the gate, then notes its end.
        kit.write(QStringLiteral("sqlrunner"),
                  "#!/bin/sh\necho \"start $1\" >> '" + record.toUtf8() + "'\n"
                  "i=0; while [ ! -e '" + gate.toUtf8() + "' ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done\n"
                  "echo \"end $1\" >> '" + record.toUtf8() + "'\n");
        QFile::setPermissions(kit.path(QStringLiteral("sqlrunner")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const char* job : {"import-articles.ini", "import-documents.ini", "import-paramètres.ini", "import-stats.ini",
                                "import-TEP.ini", "import-plg.ini"})
            kit.write(QString::fromUtf8(job), "[configuration]\r\n");
        const auto runs = [&record] {
            QFile file(record);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                                  : QStringList();
        };

        QProcess launcher;
        QProcessEnvironment env = kit.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display.name());
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
        launcher.setProcessEnvironment(env);
        launcher.setWorkingDirectory(kit.dir());
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(kit.path(QStringLiteral("importer")));
        const QString window = display.findWindow(QStringLiteral("importer"));
        QVERIFY(!window.isEmpty());
        // Button centres in the window.
        const QPoint articles(164, 174), documents(324, 174), tep(236, 270), quit(735, 376);
        const auto click = [&](QPoint at) { return display.click(window, at.x(), at.y()); };
        // Clicks again and again until done() holds: a click that comes while the launcher is
        // still busy is dropped, and no click tells when the launcher is free again.
        const auto clickUntil = [&](QPoint at, const std::function<bool()>& done) {
            const QDeadlineTimer deadline(20000);
            while (!done() && !deadline.hasExpired()) {
                click(at);
                QTest::qWait(200);
            }
            return done();
        };

        QVERIFY(click(articles));
        QTRY_COMPARE_WITH_TIMEOUT(runs(), QStringList{QStringLiteral("start import-articles.ini")}, 20000);
        QVERIFY(click(documents));
        QVERIFY(click(quit));
        QTest::qWait(300);  // a margin for the launcher to read the clicks off the display
        QFile(gate).open(QIODevice::WriteOnly);
        QTRY_VERIFY_WITH_TIMEOUT(runs().contains(QStringLiteral("end import-articles.ini")), 20000);

        // A click on TEP made after the run counts; any click held back from the run would have
        // been handled before it.
        QVERIFY(clickUntil(tep, [&] { return runs().contains(QStringLiteral("end import-TEP.ini")); }));
        QCOMPARE(runs(), QStringList({QStringLiteral("start import-articles.ini"), QStringLiteral("end import-articles.ini"),
                                      QStringLiteral("start import-TEP.ini"), QStringLiteral("end import-TEP.ini")}));
        QCOMPARE(launcher.state(), QProcess::Running);
        QVERIFY(kit.exists(QStringLiteral("import-documents.ini")));

        QVERIFY(clickUntil(quit, [&] { return launcher.state() == QProcess::NotRunning; }));
        QCOMPARE(kit.files(), QStringList{QStringLiteral("importer")});
    }
};

QTEST_MAIN(TestImporterEndToEnd)
#include "tst_importer_e2e.moc"
