#include "DbTestKit.h"
#include "TestKit.h"
#include "TestServer.h"

#include "Database.h"
#include "ExitStatus.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

// sqlrunner on a machine without a display (an SSH session on the database server): the run
// goes to its end from the terminal, with the window's lines on standard output, the same log
// and the same exit status; questions and boxes never wait for a click nobody can make.
class TestRunnerHeadless : public QObject {
    Q_OBJECT

    std::unique_ptr<TestKit> m_kit;

    int run(const QStringList& arguments)
    {
        return m_kit->run(QStringLiteral("sqlrunner"), arguments, {}, 90000);
    }
    QStringList outputLines() const
    {
        return QString::fromUtf8(m_kit->lastOutput()).remove(QLatin1Char('\r')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A job of two scripts on the database: the first applies, the second holds a failing
    // statement between two others (the failure undoes the row before it).
    void writeJob(const TestDatabase& db, const QByteArray& settings = {})
    {
        m_kit->write(QStringLiteral("import-articles.ini"),
                     TestKit::jobText(db.path(), settings, "1=articles.sql;Articles\r\n2=tarifs.sql;Tarifs\r\n"));
        m_kit->write(QStringLiteral("articles.sql"), "insert into CENTRE values (7, 1);\r\n");
        m_kit->write(QStringLiteral("tarifs.sql"), "insert into CENTRE values (8, 1);\r\ninsert into NO_SUCH_TABLE values (1);\r\n"
                                                   "insert into CENTRE values (9, 1);\r\n");
    }

    // Another attachment to the database, so that the runner asks its question.
    static std::unique_ptr<Database> otherUser(const TestDatabase& db)
    {
        auto user = std::make_unique<Database>();
        user->setDBName(db.connectionString());
        user->setLibraryName(QStringLiteral("libfbclient.so.2"));
        user->setParams({QStringLiteral("SYSDBA"), TestServer::get().password.toStdString(), QStringLiteral("ISO8859_1")});
        user->open();
        return user;
    }

    // The runner with a terminal as its standard input and output (a pty made by script(1)),
    // or with pipes when viaTerminal is false, typing input once the question is up and
    // calling whileRunning as it runs; returns the exit status.
    int runOnTerminal(const QStringList& arguments, const QByteArray& input, QByteArray& output, qint64& elapsedMs,
                      bool viaTerminal = true, const std::function<void()>& whileRunning = {})
    {
        QStringList command{QStringLiteral("./sqlrunner")};
        command += arguments;
        QProcess terminal;
        terminal.setProcessChannelMode(QProcess::MergedChannels);
        terminal.setWorkingDirectory(m_kit->dir());
        QProcessEnvironment env = m_kit->environment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        terminal.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        if (viaTerminal)
            terminal.start(QStringLiteral("script"), {QStringLiteral("-qefc"), command.join(QLatin1Char(' ')), QStringLiteral("/dev/null")});
        else
            terminal.start(m_kit->path(QStringLiteral("sqlrunner")), arguments);
        if (!terminal.waitForStarted(10000))
            return -1;
        bool typed = input.isEmpty();
        while (terminal.state() != QProcess::NotRunning && clock.elapsed() < 90000) {
            terminal.waitForReadyRead(100);
            output += terminal.readAll();
            if (!typed && output.contains("(o/n)")) {
                terminal.write(input);
                typed = true;
            }
            if (whileRunning)
                whileRunning();
        }
        output += terminal.readAll();
        elapsedMs = clock.elapsed();
        if (terminal.state() != QProcess::NotRunning) {
            terminal.kill();
            terminal.waitForFinished();
            return -1;
        }
        return terminal.exitStatus() == QProcess::NormalExit ? terminal.exitCode() : -1;
    }

private slots:
    void init()
    {
        m_kit = std::make_unique<TestKit>();
        m_kit->prepareRunner();
        m_kit->installMenuProgram();
        m_kit->platform.clear();
    }

    // A whole job without a display: the lines the window would show, in order, on standard
    // output; the log as with a window; the rows; status 1 for the failing statement.
    void jobRunsToItsEndFromTheTerminal_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("no display") << QString() << QStringList();
        QTest::newRow("--no-window on a display") << QStringLiteral("offscreen") << QStringList{QStringLiteral("--no-window")};
    }
    void jobRunsToItsEndFromTheTerminal()
    {
        QFETCH(QString, platform);
        QFETCH(QStringList, options);
        m_kit->platform = platform;
        TestDatabase db(QStringLiteral("headless"));
        writeJob(db, "param1=0");

        QCOMPARE(run(options + QStringList{QStringLiteral("import-articles.ini")}), int(ExitStatus::NotAllApplied));

        const QStringList out = outputLines();
        const QStringList expectedInOrder{
            QStringLiteral("Execution de scripts..."),
            QStringLiteral("Script : ") + m_kit->path(QStringLiteral("articles.sql")),
            QStringLiteral("Articles..."),
            QStringLiteral(" - Chargement fichier : articles.sql"),
            QStringLiteral("Connexion base ") + db.connectionString(),
            QStringLiteral("Execution script..."),
            QStringLiteral(" - Opérations appliquées."),
            QStringLiteral("Tarifs..."),
            QStringLiteral(" - Chargement fichier : tarifs.sql"),
            QStringLiteral("Execution script terminée"),
            // Committed, but not all of it: the line says so.
            QStringLiteral(" - Opérations appliquées, 1 instruction en échec annulée (ligne 2)"),
            QStringLiteral("Opération terminée."),
        };
        qsizetype from = 0;
        for (const QString& expected : expectedInOrder) {
            qsizetype at = from;
            while (at < out.size() && !out.at(at).endsWith(expected))
                ++at;
            QVERIFY2(at < out.size(), qPrintable(expected + QStringLiteral(" missing after line %1 of:\n").arg(from) + out.join(u'\n')));
            from = at + 1;
        }
        QCOMPARE(out.last(), QStringLiteral("Opération terminée."));

        const QStringList log = m_kit->untimedLogLines();
        QVERIFY(log.contains(QStringLiteral("Articles")));
        QVERIFY(log.contains(QStringLiteral("-Done ok")));
        QVERIFY(log.contains(QStringLiteral("Tarifs")));
        // The failing statement undid the row before it; the script went on and was committed.
        QCOMPARE(db.column(QStringLiteral("select CTR_ID from CENTRE where CTR_ID > 6 order by 1")),
                 QStringList({QStringLiteral("7"), QStringLiteral("9")}));
        QVERIFY(!m_kit->exists(QStringLiteral("articles.sql")));
        QVERIFY(!m_kit->exists(QStringLiteral("tarifs.sql")));
        // A desktop program: not started without a window.
        QVERIFY(!m_kit->menuProgramStarted());
    }

    // The closing message and the connection failure boxes print their text and go on: the
    // process does not wait 6 seconds for the message nor for a click on the boxes.
    void messagesAndBoxesDoNotWait()
    {
        const ClosedPort closed;   // nobody listens there, and nobody takes it meanwhile
        QVERIFY(closed.port() > 0);
        m_kit->write(QStringLiteral("import-articles.ini"),
                     "[configuration]\r\nip=127.0.0.1\r\nport=" + QByteArray::number(closed.port())
                         + "\r\n[scripts]\r\n1=articles.sql;Articles\r\n");
        m_kit->write(QStringLiteral("articles.sql"), "insert into CENTRE values (7, 1);\r\n");

        QCOMPARE(run({QStringLiteral("import-articles.ini")}), int(ExitStatus::Incomplete));
        const QStringList out = outputLines();
        QCOMPARE(out.count(QStringLiteral("Impossible de se connecter à la base.")), 2);   // log view, box
        QVERIFY(out.contains(QStringLiteral("Erreur à l'ouverture de la base.")));
        QCOMPARE(out.last(), QStringLiteral("Opération terminée."));
        QVERIFY(m_kit->exists(QStringLiteral("articles.sql")));
    }

    // The closing message ("Opération terminée.", 6 seconds in a window) is printed and the
    // runner goes on to its end at once: it has ended well before those 6 seconds are over.
    void closingMessageDoesNotHoldTheEnd()
    {
        TestDatabase db(QStringLiteral("headlessend"));
        m_kit->write(QStringLiteral("import-articles.ini"), TestKit::jobText(db.path(), {}, "1=articles.sql;Articles\r\n"));
        m_kit->write(QStringLiteral("articles.sql"), "insert into CENTRE values (7, 1);\r\n");
        QProcess runner;
        m_kit->start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("import-articles.ini")});
        QVERIFY(runner.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("Opération terminée.") && runner.state() != QProcess::NotRunning) {
            runner.waitForReadyRead(100);
            out += runner.readAll();
        }
        QVERIFY2(out.contains("Opération terminée."), out.constData());
        QVERIFY2(runner.state() == QProcess::NotRunning || runner.waitForFinished(3000),
                 "the runner still runs 3 s after its closing message");
        QCOMPARE(runner.exitCode(), 0);
    }

    // A script that cannot be decrypted ends the run: the reason is printed (the box of the
    // window), the log has it, status 2, and the process ends by itself.
    void unexpectedFailureIsPrintedAndTheRunEnds()
    {
        TestDatabase db(QStringLiteral("headlessbad"));
        m_kit->write(QStringLiteral("import-articles.ini"),
                     TestKit::jobText(db.path(), {}, "1=tarifs.rblv;Tarifs\r\n2=articles.sql;Articles\r\n"));
        m_kit->write(QStringLiteral("tarifs.rblv"), QByteArray(32, 'x'));
        m_kit->write(QStringLiteral("articles.sql"), "insert into CENTRE values (7, 1);\r\n");

        QCOMPARE(run({QStringLiteral("import-articles.ini")}), int(ExitStatus::Incomplete));
        const QStringList out = outputLines();
        QVERIFY2(out.last().contains(QStringLiteral("Invalid file format")), qPrintable(out.join(u'\n')));
        QVERIFY(m_kit->logLines().last().contains(QStringLiteral("-Erreur : ")));
        QVERIFY(m_kit->exists(QStringLiteral("articles.sql")));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID = 7")), QStringLiteral("0"));
    }

    // The connected-users question without a terminal to answer on: the default answer at
    // once, said so, and the job runs.
    void questionTakesItsDefaultAtOnceWithoutATerminal()
    {
        TestDatabase db(QStringLiteral("headlessq"));
        const auto user = otherUser(db);
        writeJob(db);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(run({QStringLiteral("import-articles.ini")}), int(ExitStatus::NotAllApplied));
        const QStringList out = outputLines();
        const qsizetype question = out.indexOf(QStringLiteral("Il y a 1 utilisateur(s) connecté(s) à la base. Voulez vous continuer ?"));
        QVERIFY2(question >= 0, qPrintable(out.join(u'\n')));
        QCOMPARE(out.value(question + 1), QStringLiteral("Pas de terminal pour répondre : réponse par défaut."));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID = 7")), QStringLiteral("1"));
    }

    // On a terminal the question waits for the answer: "n" stops the run at once, nothing
    // applied (status 0, as with the window's Non); no answer takes the default after 5 s.
    void questionIsAskedOnATerminal_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("Non") << QByteArray("n\n") << false;
        QTest::newRow("Oui") << QByteArray("OUI\n") << true;
        QTest::newRow("no answer") << QByteArray() << true;
    }
    void questionIsAskedOnATerminal()
    {
        QFETCH(QByteArray, typed);
        QFETCH(bool, goesOn);
        TestDatabase db(QStringLiteral("headlesstty"));
        const auto user = otherUser(db);
        m_kit->write(QStringLiteral("import-articles.ini"), TestKit::jobText(db.path(), {}, "1=articles.sql;Articles\r\n"));
        m_kit->write(QStringLiteral("articles.sql"), "insert into CENTRE values (7, 1);\r\n");

        QByteArray output;
        qint64 elapsed = 0;
        const int status = runOnTerminal({QStringLiteral("import-articles.ini")}, typed, output, elapsed);
        QVERIFY2(status == 0, output.constData());
        QVERIFY2(output.contains("Voulez vous continuer ?"), output.constData());
        QVERIFY2(output.contains("Oui ou Non (o/n) ? Sans réponse dans 5 s : réponse par défaut."), output.constData());
        QCOMPARE(output.contains("Réponse par défaut."), typed.isEmpty());
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID = 7")), goesOn ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(m_kit->exists(QStringLiteral("articles.sql")), !goesOn);
        if (!goesOn)
            QCOMPARE(m_kit->untimedLogLines().last(), QStringLiteral("1 utilisateur(s) connecté(s) à la base."));
        if (typed.isEmpty())
            QVERIFY2(elapsed >= 5000, qPrintable(QString::number(elapsed)));
    }

    // A script that takes seconds (held on a row another user keeps locked, whatever the
    // machine's speed): its progress (the share of its statements done) at most once a second,
    // rewritten in place on a terminal, one line each otherwise.
    void progressOfALongScript_data()
    {
        QTest::addColumn<bool>("onTerminal");
        QTest::newRow("terminal") << true;
        QTest::newRow("pipe") << false;
    }
    void progressOfALongScript()
    {
        QFETCH(bool, onTerminal);
        TestDatabase db(QStringLiteral("headlessprogress"));
        QByteArray script;
        for (int id = 1000; id < 61000; ++id) {
            script += "insert into CENTRE values (" + QByteArray::number(id) + ", 1);\r\n";
            if (id == 31000)
                script += "update CENTRE set CTR_GENERATOR = 20 where CTR_ID = 1;\r\n";
        }
        m_kit->write(QStringLiteral("import-articles.ini"), TestKit::jobText(db.path(), "wait=1", "1=articles.sql;Articles\r\n"));
        m_kit->write(QStringLiteral("articles.sql"), script);
        db.isql("insert into CENTRE values (1, 10); commit;");
        RowLockHolder holder(db);
        QTRY_VERIFY_WITH_TIMEOUT(holder.holding(), 15000);

        // Held for 1.5 s once the server shows the runner's update waiting on the row.
        QElapsedTimer stalled;
        const auto releaseAfterAWhile = [&] {
            if (!stalled.isValid()) {
                if (HeldRow::statementRunning(db, QStringLiteral("CTR_GENERATOR = 20")))
                    stalled.start();
            } else if (stalled.elapsed() > 1500) {
                holder.release();
            }
        };
        QByteArray output;
        qint64 elapsed = 0;
        // The holder is a connected user: the question is answered at once.
        const QByteArray answer = onTerminal ? QByteArray("o\n") : QByteArray();
        QCOMPARE(runOnTerminal({QStringLiteral("import-articles.ini")}, answer, output, elapsed, onTerminal, releaseAfterAWhile), 0);
        QVERIFY2(stalled.isValid(), output.constData());
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID >= 1000")), QStringLiteral("60000"));

        const QRegularExpression progress(onTerminal ? QStringLiteral("\\r\\x1b\\[KArticles\\.\\.\\. (\\d+) %")
                                                     : QStringLiteral("(?:^|\\n)Articles\\.\\.\\. (\\d+) %(?=\\n)"));
        QList<int> shares;
        for (const QRegularExpressionMatch& match : progress.globalMatch(QString::fromUtf8(output)))
            shares << match.captured(1).toInt();
        QVERIFY2(!shares.isEmpty(), output.right(2000).constData());
        QVERIFY2(shares.size() <= elapsed / 1000 + 1, qPrintable(QStringLiteral("%1 in %2 ms").arg(shares.size()).arg(elapsed)));
        QVERIFY(std::is_sorted(shares.begin(), shares.end()));
        QVERIFY(shares.last() <= 100);
        // The next line takes the progress line's place on a terminal, follows it otherwise.
        QVERIFY2(output.contains(onTerminal ? "\r\x1b[KExecution script termin" : "%\nExecution script termin"),
                 output.right(2000).constData());
    }

    // SIGTERM during a script without a window: as with one, the transaction is rolled back,
    // the script stays, the log says so, no closing message, status 3.
    void stopSignalEndsTheRunAsWithTheWindow()
    {
        TestDatabase db(QStringLiteral("headlessstop"));
        QByteArray script;
        for (int id = 1000; id < 201000; ++id)
            script += "insert into CENTRE values (" + QByteArray::number(id) + ", 1);\r\n";
        m_kit->write(QStringLiteral("import-articles.ini"), TestKit::jobText(db.path(), {}, "1=articles.sql;Articles\r\n"));
        m_kit->write(QStringLiteral("articles.sql"), script);

        QProcess runner;
        m_kit->start(runner, QStringLiteral("sqlrunner"), {QStringLiteral("import-articles.ini")});
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        while (!output.contains("Execution script...") && runner.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            runner.waitForReadyRead(100);
            output += runner.readAll();
        }
        QVERIFY2(output.contains("Execution script..."), output.constData());
        runner.terminate();
        QVERIFY(runner.waitForFinished(30000));
        output += runner.readAll();
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(runner.exitCode(), int(ExitStatus::Stopped));
        QVERIFY2(m_kit->untimedLogLines().last().startsWith(QStringLiteral("-Arrêt demandé (SIGTERM)")),
                 qPrintable(m_kit->logLines().join(u'\n')));
        QVERIFY2(!output.contains("Opération terminée."), output.constData());
        QVERIFY(m_kit->exists(QStringLiteral("articles.sql")));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID >= 1000")), QStringLiteral("0"));
    }

    // Usage: --help prints it, an unknown option is a usage error that touches nothing, no
    // argument says so as the window's message does.
    // Whoever reads the output goes away (a pipe closed early): the run goes on to its end, the
    // log complete, the status that of the work.
    void outputClosedEarly()
    {
        TestDatabase db(QStringLiteral("headlesspipe"));
        writeJob(db);
        QProcess shell;
        shell.setWorkingDirectory(m_kit->dir());
        shell.setProcessEnvironment(m_kit->environment());
        shell.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                             QStringLiteral("./sqlrunner import-articles.ini | head -c 1 >/dev/null; "
                                                            "exit ${PIPESTATUS[0]}")});
        QVERIFY(shell.waitForStarted());
        QCOMPARE(waitForEnd(shell), int(ExitStatus::NotAllApplied));
        QVERIFY(m_kit->untimedLogLines().contains(QStringLiteral(" - Opérations appliquées.")));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from CENTRE where CTR_ID = 7")), QStringLiteral("1"));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Usage: sqlrunner");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), QStringLiteral("import-articles.ini")}
                                        << int(ExitStatus::UsageError) << QStringLiteral("sqlrunner: unknown option --fast");
        QTest::newRow("no argument") << QStringList() << int(ExitStatus::UsageError)
                                     << QStringLiteral("Aucune configuration définie. 0");
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, says);
        m_kit->write(QStringLiteral("import-articles.ini"), "[scripts]\r\n1=articles.sql;Articles\r\n");
        m_kit->write(QStringLiteral("articles.sql"), "insert into CENTRE values (7, 1);\r\n");
        QCOMPARE(run(arguments), status);
        QVERIFY2(QString::fromUtf8(m_kit->lastOutput()).contains(says), m_kit->lastOutput().constData());
        QVERIFY(m_kit->logFiles().isEmpty());
        QVERIFY(m_kit->exists(QStringLiteral("articles.sql")));
    }
};

QTEST_GUILESS_MAIN(TestRunnerHeadless)
#include "tst_runner_headless.moc"
