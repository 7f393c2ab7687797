/*
 * Opens the runner's connection through DatabaseConnector on a test server and compares the result
 * with the log file, the events of the recording window and, for refused connections, the run
 * report. The tests set up a DbTestKit, write the password candidates to its settings file, and
 * give the connector its program folder before the first call. Failures come from changing the run
 * state or the candidates: a database that does not exist, wrong passwords, or a port where
 * nothing listens. The French messages are compared literally, so a reworded message has to be
 * changed here as well.
 */
#include "DbTestKit.h"
#include "DatabaseConnector.h"
#include "RunReport.h"

#include <QJsonObject>

// Opening the runner's connection against the private server: password probing, retries,
// log lines, the connected-users question.
class TestConnectDatabase : public QObject {
    Q_OBJECT

    static const std::string& wrong()
    {
        // One shared text, so the refused-connection test can search the log for the very password
        // that was tried.
        static const std::string text = "not-the-password";
        return text;
    }

private slots:
    void probeTriesCandidatesOneTwoZero_data()
    {
        QTest::addColumn<bool>("right0");
        QTest::addColumn<bool>("right1");
        QTest::addColumn<bool>("right2");
        QTest::addColumn<int>("expected");
        QTest::newRow("only candidate 0") << true << false << false << 0;
        QTest::newRow("only candidate 2") << false << false << true << 2;
        // The candidates are tried in the order 1, 2, 0. With all three right the probe stops at
        // 1, and the next row shows 2 winning over 0.
        QTest::newRow("all: 1 first") << true << true << true << 1;
        QTest::newRow("2 before 0") << true << false << true << 2;
        QTest::newRow("none") << false << false << false << -1;
    }
    void probeTriesCandidatesOneTwoZero()
    {
        QFETCH(bool, right0);
        QFETCH(bool, right1);
        QFETCH(bool, right2);
        QFETCH(int, expected);
        // The kit gets no database path, so the probe has to find the password with the server
        // settings alone.
        DbTestKit kit;
        const std::string real = DbTestKit::realPassword();
        const QString ini = kit.writeCandidates(right0 ? real : wrong(), right1 ? real : wrong(), right2 ? real : wrong());
        Database db;
        DatabaseConnector connector(kit.state, kit.log, kit.ui, db, AdminPasswordCandidates::load(ini));
        connector.setProgramDir(kit.programDir());
        // 99 is neither a candidate number nor the -1 for none, so the comparison below proves
        // that the probe sets the index even when it fails.
        int index = 99;
        QCOMPARE(connector.ProbeAdminPassword(index), expected >= 0);
        QCOMPARE(index, expected);
        QVERIFY(kit.logLines().isEmpty());
    }

    void connectsWithTheAcceptedCandidateAndLogsIt()
    {
        TestDatabase testDb(QStringLiteral("connect"));
        DbTestKit kit(testDb.path());
        // Only candidate 0 is right, and it is tried last, so connecting requires the probe to get
        // past two refusals.
        const QString ini = kit.writeCandidates(DbTestKit::realPassword(), wrong(), wrong());
        Database db;
        DatabaseConnector connector(kit.state, kit.log, kit.ui, db, AdminPasswordCandidates::load(ini));
        connector.setProgramDir(kit.programDir());

        QVERIFY(connector.ConnectDatabase());
        QVERIFY(db.connected());
        const QString used = testDb.connectionString();   // 127.0.0.1/<port>:<path>
        const QStringList lines = kit.logLines();
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(QStringLiteral("---Opening DB \"") + used + QStringLiteral("\" (libfbclient.so.2)")));
        // endsWith accepts a prefix of any length; this fixes it at 8 characters. The final 20 are
        // the closing quote, a space and "(libfbclient.so.2)".
        QCOMPARE(lines[0].size(), 8 + QStringLiteral("---Opening DB \"").size() + used.size() + 20);
        // The bare name above, resolved by the system's search: the file it is.
        QVERIFY2(lines[1].startsWith(QStringLiteral("Bibliothèque cliente chargée : /")) && lines[1].contains("libfbclient.so"),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("Connexion base ") + used);
        // The window gets only the connection line; the opening line and the library line go to
        // the log file alone.
        QCOMPARE(kit.ui.logView, QStringList{lines[2]});
        // The order matters: the splash appears before the numbered attempt, the opened connection
        // is announced next, and the splash goes away last.
        QCOMPARE(kit.ui.events, QStringList({"splash: Connexion à la base de données...",
                                             "splash text: Connexion à la base de données (1)...",
                                             "connection opened", "splash hidden"}));

        // Already connected: nothing shown, nothing logged.
        kit.ui.events.clear();
        QVERIFY(connector.ConnectDatabase());
        QVERIFY(kit.ui.events.isEmpty());
        QCOMPARE(kit.logLines().size(), 3);
        db.close();
    }

    // A client library file that does not load (here no library at all; on Windows a 32-bit
    // one) is not the end of the lookup: it is logged with its reason and the next candidate is
    // tried, down to the system's own library, which is named as the one loaded.
    void aClientLibraryThatDoesNotLoadIsSkipped()
    {
        DbTestKit kit(QStringLiteral("r40_gestion"));
        // The connection is bound to fail, which is enough here because the library is chosen and
        // logged before the first attempt.
        const ClosedPort closed;
        kit.state.ServerSettings.ServerPort = closed.port();
        const std::string real = DbTestKit::realPassword();
        Database db;
        DatabaseConnector connector(kit.state, kit.log, kit.ui, db,
                                    AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
        QFile fake(kit.dir.filePath(QStringLiteral("libfbclient.so")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        // These 13 bytes are shorter than any library header, so the system loader refuses the
        // file with "file too short".
        fake.write("not a library");
        // Closing writes the buffered bytes to disk, so the loader finds them when it opens the
        // file.
        fake.close();
        connector.setProgramDir(kit.programDir());
        QVERIFY(!connector.ConnectDatabase());
        const QStringList lines = kit.logLines();
        // value() gives an empty string for a missing line, so a log that is too short fails with
        // its content printed instead of stopping on a bad index.
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("Bibliothèque cliente écartée : ") + fake.fileName() + " (")
                     && lines.value(0).contains(QStringLiteral("file too short")),
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.value(1).endsWith(QStringLiteral("(libfbclient.so.2)")), qPrintable(lines.join('\n')));
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("Bibliothèque cliente chargée : ")), qPrintable(lines.join('\n')));
        // The skipped file is logged once, although a closed port leads to eleven connection
        // attempts.
        QCOMPARE(lines.filter(QStringLiteral("écartée")).size(), 1);
        // The bad file is still in the program folder, and the choice must still fall on the
        // system's library.
        QCOMPARE(connector.ChooseClientLibrary(), QStringLiteral("libfbclient.so.2"));
    }

    // A refused connection says why, from the server's status, after the usual lines: in the
    // log, in the window (so on the terminal), and in the run report. A password refused for
    // every candidate is not tried eleven times: the server answered.
    void aRefusedConnectionNamesItsCause_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("serverSays");
        QTest::addColumn<int>("attempts");
        QTest::newRow("wrong base") << "base" << "database missing" << "la base /nowhere/no-such.fdb est introuvable"
                                    << "I/O error" << 11;
        // A refused password ends after one attempt, while the other two faults use up all eleven.
        QTest::newRow("wrong password") << "password" << "credentials" << "refuse l'administrateur SYSDBA"
                                        << "user name and password are not defined" << 1;
        QTest::newRow("server down") << "down" << "server unreachable" << "ne répond pas"
                                     << "Unable to complete network request" << 11;
    }
    void aRefusedConnectionNamesItsCause()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QFETCH(QString, explanation);
        QFETCH(QString, serverSays);
        QFETCH(int, attempts);
        TestDatabase testDb(QStringLiteral("cause"));
        // A row breaks one thing and leaves the rest sound, so the reported cause can only come
        // from that fault. For "base" the test database exists but is not used.
        DbTestKit kit(fault == "base" ? QStringLiteral("/nowhere/no-such.fdb") : testDb.path());
        // Declared for all rows but used only by "down". It has to live until the end of the test,
        // because its port is reserved only while the object exists.
        const ClosedPort closed;
        if (fault == "down")
            kit.state.ServerSettings.ServerPort = closed.port();
        RunReport report(kit.state);
        kit.state.Observer = &report;
        // All three candidates get the same password, so either the first one tried is accepted or
        // none is.
        const std::string password = fault == "password" ? wrong() : DbTestKit::realPassword();
        Database db;
        DatabaseConnector connector(kit.state, kit.log, kit.ui, db,
                                    AdminPasswordCandidates::load(kit.writeCandidates(password, password, password)));
        connector.setProgramDir(kit.programDir());

        QVERIFY(!connector.ConnectDatabase());
        const QStringList lines = kit.logLines();
        // An attempt writes one line when it starts and one when it fails, so both counts must
        // equal the number of attempts.
        QCOMPARE(lines.filter(QStringLiteral("Connexion base ")).size(), attempts);
        QCOMPARE(lines.filter(QStringLiteral("Erreur de connexion à la base ")).size(), attempts);
        // The usual last line, then ours.
        QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Impossible de se connecter à la base."));
        // The last line joins the French explanation and, in brackets, the server's own text; both
        // are checked because either could be lost alone.
        const QString cause = lines.last();
        QVERIFY2(cause.startsWith(QStringLiteral("Cause : ")) && cause.contains(explanation)
                     && cause.contains(QStringLiteral("(serveur : ")) && cause.contains(serverSays),
                 qPrintable(cause));
        // The password that was tried must not appear in the cause. This matters in the "password"
        // row, where the wrong text is really sent.
        QVERIFY2(!cause.contains(QString::fromStdString(wrong())), qPrintable(cause));
        QCOMPARE(kit.ui.logView.last(), cause);
        // The report keeps the reason as a fixed phrase, separate from the server's message, so it
        // can be compared exactly.
        const QJsonObject failure = report.toJson(2).value(QStringLiteral("connection_failure")).toObject();
        QCOMPARE(failure.value(QStringLiteral("reason")).toString(), reason);
        QVERIFY2(failure.value(QStringLiteral("message")).toString().contains(serverSays),
                 qPrintable(failure.value(QStringLiteral("message")).toString()));
        // The report was declared after the kit and is destroyed before it. Resetting the observer
        // keeps the run state from pointing at a dead object.
        kit.state.Observer = &RunObserver::none();
    }

    // The kit check's trial: one attempt, nothing logged, nothing shown, the connection closed.
    void aTrialConnectsOnceAndTellsTheCause()
    {
        TestDatabase testDb(QStringLiteral("trial"));
        DbTestKit kit(testDb.path());
        const std::string real = DbTestKit::realPassword();
        Database db;
        DatabaseConnector connector(kit.state, kit.log, kit.ui, db,
                                    AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
        connector.setProgramDir(kit.programDir());
        QVERIFY(!connector.tryConnection().failed());
        // The trial succeeded just above, so a closed connection here shows that tryConnection
        // closes what it opened.
        QVERIFY(!db.connected());
        // Changing the name after the connector was built is enough, because the connector reads
        // the run state again on the next trial.
        kit.state.ServerSettings.DatabaseName = QStringLiteral("no_such_alias");
        QCOMPARE(connector.tryConnection().cause, ConnectionFailure::Cause::DatabaseMissing);
        // Checked once for both trials, so neither the success nor the failure may leave a line or
        // an event.
        QVERIFY(kit.logLines().isEmpty());
        QVERIFY(kit.ui.events.isEmpty());
    }

    void serverDownGivesElevenAttemptsThenTheBox()
    {
        DbTestKit kit(QStringLiteral("r40_gestion"));
        const ClosedPort closed;
        kit.state.ServerSettings.ServerPort = closed.port();
        // ClosedPort reports 0 when it could not reserve a port; the test stops here instead of
        // trying port 0.
        QVERIFY(kit.state.ServerSettings.ServerPort > 0);
        const std::string real = DbTestKit::realPassword();
        Database db;
        DatabaseConnector connector(kit.state, kit.log, kit.ui, db,
                                    AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
        connector.setProgramDir(kit.programDir());

        QVERIFY(!connector.ConnectDatabase());
        QVERIFY(!db.connected());

        const QString used = QStringLiteral("127.0.0.1/%1:r40_gestion").arg(kit.state.ServerSettings.ServerPort);
        QStringList expected;
        // Builds the expected log as eleven pairs of a start line and an error line, 22 lines,
        // followed by the two closing lines.
        for (int k = 1; k <= 11; ++k)
            expected << QStringLiteral("Connexion base ") + used << QStringLiteral("Erreur de connexion à la base ") + used;
        expected << QStringLiteral("Impossible de se connecter à la base.");
        expected << QStringLiteral("Cause : le serveur 127.0.0.1/%1 ne répond pas (arrêté, adresse ou port faux, pare-feu)")
                        .arg(kit.state.ServerSettings.ServerPort);
        QStringList lines = kit.logLines();
        // The first two lines are taken off because they are not repeated per attempt and never
        // reach the window. What remains can be compared with both the log and the window.
        QVERIFY(lines.takeFirst().contains(QStringLiteral("---Opening DB \"") + used));
        QVERIFY(lines.takeFirst().startsWith(QStringLiteral("Bibliothèque cliente chargée : ")));
        // The cause carries the server's text after the explanation.
        QVERIFY2(lines.last().startsWith(expected.last() + QStringLiteral(" (serveur : ")), qPrintable(lines.last()));
        // Cuts the server's text from the last line once its start has been checked, since that
        // wording belongs to the client library and not to the runner.
        lines.last() = lines.last().left(expected.last().size());
        QCOMPARE(lines, expected);
        QStringList logView = kit.ui.logView;
        logView.last() = logView.last().left(expected.last().size());
        // The window must show the same lines in the same order as the shortened log.
        QCOMPARE(logView, expected);

        QStringList splash = kit.ui.eventsStartingWith(QStringLiteral("splash text: "));
        // The splash counts the attempts from 1, so eleven texts end with (11).
        QCOMPARE(splash.size(), 11);
        QCOMPARE(splash.first(), QStringLiteral("splash text: Connexion à la base de données (1)..."));
        QCOMPARE(splash.last(), QStringLiteral("splash text: Connexion à la base de données (11)..."));
        // There are as many waits as attempts, so the attempt that ends in failure has its wait as
        // well.
        QCOMPARE(kit.ui.eventsStartingWith(QStringLiteral("wait ")), QStringList(11, QStringLiteral("wait 500")));
        QVERIFY(kit.ui.eventsStartingWith(QStringLiteral("connection opened")).isEmpty());
        // The splash has to be hidden before the error box opens; these are the last two events,
        // so nothing may follow the box.
        QCOMPARE(kit.ui.events.mid(kit.ui.events.size() - 2),
                 QStringList({"splash hidden", "error box: Impossible de se connecter à la base."}));
    }

    void connectedUsersQuestion_data()
    {
        QTest::addColumn<int>("others");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("stays");
        // The answer is set to No, which would end the run if the question were asked. Staying
        // connected therefore proves that it was not; the silent row works the same way.
        QTest::newRow("alone: no question") << 0 << false << ModalResult::No << false << true;
        // Cancel stands for a question that timed out, and the run goes on as it does after Yes.
        // Only No closes the connection.
        QTest::newRow("two others, no answer in time") << 2 << false << ModalResult::Cancel << true << true;
        QTest::newRow("two others, Yes") << 2 << false << ModalResult::Yes << true << true;
        QTest::newRow("two others, No") << 2 << false << ModalResult::No << true << false;
        QTest::newRow("silent: no question") << 2 << true << ModalResult::No << false << true;
    }
    void connectedUsersQuestion()
    {
        QFETCH(int, others);
        QFETCH(bool, silent);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, stays);
        TestDatabase testDb(QStringLiteral("users"));
        {
            // The vector keeps the other connections open until the block ends, so the server
            // still counts them when the connector looks for users.
            std::vector<std::unique_ptr<Database>> otherUsers;
            for (int i = 0; i < others; ++i) {
                otherUsers.push_back(std::make_unique<Database>());
                openAsAdmin(*otherUsers.back(), testDb.connectionString());
            }
            DbTestKit kit(testDb.path());
            kit.state.SilentMode = silent;
            // The recording window returns this value when the question is put to it, so no one
            // has to answer.
            kit.ui.timedAnswer = answer;
            const std::string real = DbTestKit::realPassword();
            Database db;
            DatabaseConnector connector(kit.state, kit.log, kit.ui, db,
                                        AdminPasswordCandidates::load(kit.writeCandidates(real, real, real)));
            connector.setProgramDir(kit.programDir());

            // The return value and the state of the connection must agree: after No the result is
            // false and the database is closed again.
            QCOMPARE(connector.ConnectDatabase(), stays);
            QCOMPARE(db.connected(), stays);
            // The opening is announced once in all rows, even for No, because the question comes
            // only after the connection has been made.
            QCOMPARE(kit.ui.eventsStartingWith(QStringLiteral("connection opened")), QStringList{"connection opened"});
            // The text speaks of 2 users while three connections are open, so the runner's own is
            // left out of the count.
            const QStringList questions = kit.ui.eventsStartingWith(QStringLiteral("question"));
            if (asked)
                QCOMPARE(questions, QStringList{QStringLiteral("question 0 3 5: Il y a 2 utilisateur(s) connecté(s) à "
                                                               "la base.\r\nVoulez vous continuer ?")});
            else
                QVERIFY(questions.isEmpty());

            // This line is written only when No ends the run; after any other outcome the window
            // must not contain it.
            const QString usersLine = QStringLiteral("2 utilisateur(s) connecté(s) à la base.");
            if (stays) {
                QVERIFY(kit.ui.eventsStartingWith(QStringLiteral("terminate")).isEmpty());
                QVERIFY(!kit.ui.logView.contains(usersLine));
            } else {
                // Stopping on No is not treated as an error: the window is told to terminate with
                // 0 and shows no error box.
                QCOMPARE(kit.ui.eventsStartingWith(QStringLiteral("terminate")), QStringList{"terminate 0"});
                QCOMPARE(kit.logLines().last(), usersLine);
                QCOMPARE(kit.ui.logView.last(), usersLine);
                QVERIFY(kit.ui.eventsStartingWith(QStringLiteral("error box")).isEmpty());
            }
            // In the No row the connector has closed the connection already, so this call then
            // runs on a closed database.
            db.close();
        }
    }
};

QTEST_GUILESS_MAIN(TestConnectDatabase)
#include "tst_connectdatabase.moc"
