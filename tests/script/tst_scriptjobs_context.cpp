/*
 * Checks what surrounds the statements of a job: the lines logged around a script, the activation
 * of the centre's context, the replacement of %CENTRE% and the bytes sent for text. Each test
 * prepares the database first, because the runner reads the centre and calls CONTEXT_ACTIVATION
 * from there, then writes the scripts and runs the job. The results are read from the log, from
 * the CENTRE rows the scripts insert, and from CTX_CALLS, which holds the centre numbers passed to
 * the activation. CTX_FAIL lets a test make that activation refuse.
 */
#include "TestKit.h"
#include "TestServer.h"
#include "Windows1252.h"

#include <QStringList>
#include <QTest>

// sqlrunner's log of a job and what it sets up around each script on the private server: the
// full log of one script, the centre's context and number, a script gone before its turn,
// accented data that must reach the database byte for byte.
class TestScriptJobsContext : public QObject {
    Q_OBJECT

private slots:
    // Compares the log from its first line, in order, up to "-Done". Two lines in the middle are
    // checked by their start only, because their ends depend on the machine.
    void fullLogOfAScript()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (5, 0);");
        const QStringList log = kit.runJob(TestKit::jobText(db, "", "s1=a.sql;Centres"));
        const QString path = kit.path(QStringLiteral("a.sql"));
        const QString connection = QStringLiteral("127.0.0.1/%1:%2").arg(TestServer::get().port).arg(db.path());
        const QStringList expected = {
            QStringLiteral("-Added : ") + path,
            QString(),
            QStringLiteral("Centres"),
            QStringLiteral(" - Chargement fichier : a.sql"),
            QStringLiteral("---Opening script \"%1\"").arg(path),
        };
        QCOMPARE(log.mid(0, expected.size()), expected);
        QVERIFY2(log.at(expected.size()).startsWith(QStringLiteral("---Opening DB \"%1\" (").arg(connection)),
                 qPrintable(log.at(expected.size())));
        QVERIFY2(log.at(expected.size() + 1).startsWith(QStringLiteral("Bibliothèque cliente chargée : /")),
                 qPrintable(log.at(expected.size() + 1)));
        const QStringList rest = {
            QStringLiteral("Connexion base ") + connection,
            QStringLiteral("---DB Opened"),
            QStringLiteral("Execution script..."),
            QStringLiteral("1 lignes chargées"),
            QStringLiteral("-Executing..."),
            QStringLiteral("-Done"),
        };
        QCOMPARE(log.mid(expected.size() + 2, rest.size()), rest);
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("1"));
        // This job sets no centre, and the activation is called once, with 1000.
        QCOMPARE(db.column("select CENTRE from CTX_CALLS"), QStringList({"1000"}));
    }

    void centreContextMarkerAndSubstitution()
    {
        TestDatabase db;
        // The job below says centre=0, so the number has to come from the database; with these
        // values the runner is expected to find 7.
        db.isql("set generator IDGENERIQUE to 700000123; insert into CENTRE values (7, 700000000); commit;");
        TestKit kit;
        kit.prepareRunner();
        // The marker counts even inside a comment. %CENTRE% is replaced as plain text, so with
        // centre 0 the value %CENTRE%00 becomes 000, which is stored as 0.
        kit.write(QStringLiteral("a.sql"), "/* activates CONTEXT_ACTIVATION itself */ insert into CENTRE values (%CENTRE%00, 1);");
        // With centre 7, %CENTRE%01 becomes 701. The lower-case '%centre%' must stay as it is, and
        // its length of 8 is stored to prove it; a replaced one would give 1.
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (%CENTRE%01, %CENTRE%); insert into CENTRE values (9, char_length('%centre%'));");
        const QStringList log = kit.runJob(TestKit::jobText(db, "centre=0\r\nparam1=1", "1=a.sql\r\n2=b.sql"));
        // The first script names the marker: no activation, and centre 0 not looked up yet.
        QCOMPARE(db.column("select CTR_ID from CENTRE order by 1"), QStringList({"0", "7", "9", "701"}));
        QCOMPARE(db.scalar("select count(*) from CENTRE where CTR_ID = 0"), QStringLiteral("1"));
        QCOMPARE(db.scalar("select CTR_GENERATOR from CENTRE where CTR_ID = 701"), QStringLiteral("7"));
        QCOMPARE(db.scalar("select CTR_GENERATOR from CENTRE where CTR_ID = 9"), QStringLiteral("8"));
        // A single call, with 7: the first script made none, and the second made its own once the
        // centre was known.
        QCOMPARE(db.column("select CENTRE from CTX_CALLS"), QStringList({"7"}));
        QCOMPARE(log.filter(QStringLiteral("-Ctx enabled #")), QStringList({"-Ctx enabled #7"}));
    }

    void failingContextActivationIsRetriedByTheNextScript()
    {
        TestDatabase db;
        // REMAINING = 1 makes the activation refuse once and then accept.
        db.isql("update CTX_FAIL set REMAINING = 1; commit;");
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);");
        kit.write(QStringLiteral("b.sql"), "insert into CENTRE values (2, 0);");
        kit.write(QStringLiteral("c.sql"), "insert into CENTRE values (3, 0);");
        const QStringList log = kit.runJob(TestKit::jobText(db, "centre=12", "1=a.sql\r\n2=b.sql\r\n3=c.sql"));
        QCOMPARE(log.filter(QStringLiteral("Erreur Ctx")).size(), 1);
        // Three scripts and one refusal leave two calls on record, both for centre 12, so the
        // refusal did not turn activation off for the rest of the job.
        QCOMPARE(db.column("select CENTRE from CTX_CALLS order by N"), QStringList({"12", "12"}));
        // Three rows mean that the script whose activation failed was still run.
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("3"));
    }

    // "Erreur Ctx" is followed by why: the server's own words, and what the database must provide.
    void failingContextActivationSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("change");
        // A piece of the server's message that must appear in the log. For the last two rows the
        // procedure's name is enough, as the server is the one complaining that it is missing or
        // does not fit.
        QTest::addColumn<QString>("serverSays");
        QTest::newRow("the procedure refuses") << QByteArray("update CTX_FAIL set REMAINING = 1; commit;")
                                               << "context activation refused";
        QTest::newRow("no such procedure") << QByteArray("drop procedure CONTEXT_ACTIVATION; commit;") << "CONTEXT_ACTIVATION";
        QTest::newRow("another signature")
            << QByteArray("drop procedure CONTEXT_ACTIVATION; commit; create procedure CONTEXT_ACTIVATION (IDCTR integer) "
                          "as begin end; commit;")
            << "CONTEXT_ACTIVATION";
    }
    void failingContextActivationSaysWhy()
    {
        QFETCH(QByteArray, change);
        QFETCH(QString, serverSays);
        TestDatabase db;
        db.isql(change);
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);");
        const QStringList log = kit.runJob(TestKit::jobText(db, "centre=12", "1=a.sql"));
        // indexOf matches a whole line, so "Erreur Ctx" must stand alone on its line, with the
        // reason on the next one. value() gives an empty string if the log ends there, so the
        // check below fails cleanly instead of reading past the end.
        const qsizetype ctx = log.indexOf(QStringLiteral("Erreur Ctx"));
        QVERIFY2(ctx >= 0, qPrintable(log.join('\n')));
        const QString why = log.value(ctx + 1);
        QVERIFY2(why.startsWith(QStringLiteral("Contexte du centre 12 non activé, le script s'exécute sans : ")) && why.contains(serverSays)
                     && why.endsWith(QStringLiteral("(la base doit fournir la procédure CONTEXT_ACTIVATION(entier, entier, texte))")),
                 qPrintable(why));
        QCOMPARE(db.scalar("select count(*) from CENTRE where CTR_ID = 1"), QStringLiteral("1"));
    }

    // A script the job lists twice runs once: its second line is logged and passed over, never
    // met as a file gone before its turn.
    void scriptListedTwiceRunsOnce()
    {
        TestDatabase db;
        TestKit kit;
        kit.prepareRunner();
        kit.write(QStringLiteral("a.sql"), "insert into CENTRE values (1, 0);");
        const QStringList log = kit.runJob(TestKit::jobText(db, "", "1=a.sql\r\n2=a.sql"));
        QCOMPARE(db.scalar("select count(*) from CENTRE"), QStringLiteral("1"));
        QVERIFY(log.contains(QStringLiteral("-Doublon ignoré : 2=a.sql")));
        // Outside debug the script file is removed once applied, so a second turn for a.sql would
        // find nothing to open.
        QCOMPARE(log.filter(QStringLiteral("-File not found")).size(), 0);
        QCOMPARE(log.filter(QStringLiteral("Opérations appliquées")).size(), 1);
    }

    void accentedDataReadsBackIdentical()
    {
        TestDatabase db;
        db.isql("create table T (V varchar(60)); commit;");
        TestKit kit;
        kit.prepareRunner();
        // Windows-1252 writes each of these characters as one byte, with € as 0x80 and Œ as 0x8C.
        // The semicolon inside the text also checks that the literal is not cut in two.
        const QByteArray text = Windows1252::encode(QStringLiteral("Crème brûlée à 5 € ; « ÿ » Œuvre"));
        kit.write(QStringLiteral("a.sql"), "insert into T values ('" + text + "');");
        kit.runJob(TestKit::jobText(db, "", "1=a.sql"));
        // ISO8859_1 has no euro sign or Œ: those bytes travel unchanged all the same.
        QCOMPARE(db.isql("set heading off; select V from T;").trimmed(), text);
    }
};

QTEST_GUILESS_MAIN(TestScriptJobsContext)
#include "tst_scriptjobs_context.moc"
