#include "TestKit.h"
#include "TestServer.h"

#include "TfrmPrincipale.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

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
        kit.addProgram(QStringLiteral("sqlrunner"));
        kit.addProgram(QStringLiteral("importer"));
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
    }
};

QTEST_MAIN(TestImporterEndToEnd)
#include "tst_importer_e2e.moc"
