#include "DbTestKit.h"
#include "DatabaseApplier.h"

#include <QRegularExpression>

// One script executed against the private server with a recording window: which lines reach
// the window's log view (those the run log sends to both places, and only those), and which
// boxes the operator gets, silent runs included.
class TestExecutionWindowLines : public QObject {
    Q_OBJECT

    static QStringList untimed(QStringList lines)
    {
        static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
        for (QString& line : lines)
            line.remove(stamp);
        return lines;
    }

private slots:
    void windowLinesAndBoxes_data()
    {
        QTest::addColumn<QString>("script");      // file name written beside the program; empty: none
        QTest::addColumn<QString>("path");        // what the window passes; <dir>/ for the folder
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("window");  // <conn> for the connection string
        QTest::addColumn<QStringList>("boxes");

        const QStringList applied{"Connexion base <conn>", "Execution script...", "Execution script terminée",
                                  "Validation en cours...", " - Opérations appliquées.",
                                  " - - - - - - - - - - - - - - - - - - - - - -"};
        QTest::newRow("applied") << "a.sql" << "<dir>/a.sql" << false << false << applied << QStringList();
        QTest::newRow("applied, silent") << "a.sql" << "<dir>/a.sql" << false << true << applied << QStringList();
        QTest::newRow("no file") << "" << "" << false << false << QStringList{"Connexion base <conn>", "Pas de fichier"}
                                 << QStringList();
        QTest::newRow("file gone") << "" << "<dir>/gone.sql" << false << false
                                   << QStringList{"Connexion base <conn>", "Fichier non trouvé"} << QStringList();

        QStringList down;
        for (int attempt = 1; attempt <= 11; ++attempt)
            down << "Connexion base <conn>" << "Erreur de connexion à la base <conn>";
        // The script was never run: its file stays, and the operator is told so.
        down << "Impossible de se connecter à la base."
             << "Cause : le serveur <server> ne répond pas (arrêté, adresse ou port faux, pare-feu)"
             << "Erreur à l'ouverture de la base"
             << "Script non appliqué, fichier conservé : a.sql";
        const QStringList downBoxes{"error box: Impossible de se connecter à la base.",
                                    "error box: Erreur à l'ouverture de la base."};
        QTest::newRow("server down") << "a.sql" << "<dir>/a.sql" << true << false << down << downBoxes;
        // The boxes wait for OK in a silent run too.
        QTest::newRow("server down, silent") << "a.sql" << "<dir>/a.sql" << true << true << down << downBoxes;
    }

    void windowLinesAndBoxes()
    {
        QFETCH(QString, script);
        QFETCH(QString, path);
        QFETCH(bool, serverDown);
        QFETCH(bool, silent);
        QFETCH(QStringList, window);
        QFETCH(QStringList, boxes);

        TestDatabase testDb(QStringLiteral("lines"));
        DbTestKit kit(testDb.path());
        const ClosedPort closed;
        if (serverDown)
            kit.state.ServerSettings.ServerPort = closed.port();
        kit.state.SilentMode = silent;
        const std::string real = DbTestKit::realPassword();
        DatabaseApplier execution(kit.state, kit.log, kit.ui,
                                  AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
        execution.connector().setProgramDir(kit.programDir());
        if (!script.isEmpty()) {
            QFile f(kit.dir.filePath(script));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("insert into CENTRE values (5, 0);\r\n");
        }

        execution.applyScript(path.replace(QStringLiteral("<dir>"), kit.dir.path()));
        execution.closeDatabase();

        const QString connection = serverDown ? QStringLiteral("127.0.0.1/%1:%2").arg(kit.state.ServerSettings.ServerPort).arg(testDb.path())
                                              : testDb.connectionString();
        window.replaceInStrings(QStringLiteral("<conn>"), connection);
        window.replaceInStrings(QStringLiteral("<server>"), connection.section(QLatin1Char(':'), 0, 0));
        // The cause ends with the server's own text, whose wording is the client library's.
        QStringList shown = untimed(kit.ui.logView);
        for (QString& line : shown) {
            if (line.startsWith(QStringLiteral("Cause : ")) && line.contains(QStringLiteral(" (serveur : ")))
                line = line.section(QStringLiteral(" (serveur : "), 0, 0);
        }
        QCOMPARE(shown, window);
        QCOMPARE(kit.ui.eventsStartingWith(QStringLiteral("error box")), boxes);
        QVERIFY(kit.ui.eventsStartingWith(QStringLiteral("question")).isEmpty());
        if (silent)
            QVERIFY(kit.logLines().isEmpty());
        else
            QVERIFY(kit.logLines().size() > window.size());   // the file has its own lines besides
    }
};

QTEST_GUILESS_MAIN(TestExecutionWindowLines)
#include "tst_executionwindowlines.moc"
