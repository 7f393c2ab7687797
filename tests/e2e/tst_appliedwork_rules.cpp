#include "AppliedWorkKit.h"
#include "ExitStatus.h"

#include <QCryptographicHash>

using namespace AppliedWorkKit;
using namespace RunLogText;

// The record's rules as a later run reads them: a row that does not read, or that points past
// the script's end, or that was written under other rules, stops that script (status 2, its file
// kept) and never skips nor repeats work; a resume into or after an INPUT file checks that file;
// an earlier layout of the tables is extended in place; every script leaves its history.
class TestAppliedWorkRules : public QObject {
    Q_OBJECT

    static QByteArray threeInserts() { return QByteArray(kInsert) + kInsert + kInsert; }

    static QString history(const TestDatabase& db, const QString& columns)
    {
        return db.column(QStringLiteral("select ") + columns + QStringLiteral(" from SQLRUNNER_HISTORY order by ID"))
            .join(QLatin1Char('\n'));
    }

private slots:
    // The script applied in full, then its row's state replaced by junk, the file delivered again.
    void junkStateStopsTheScript_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<bool>("textChanged");   // the row is the last of its name, another text now
        QTest::addColumn<QString>("line");
        const QString unreadable = QStringLiteral("Registre illisible pour a.sql");
        QTest::newRow("past the last statement") << QByteArray("999") << false
                                                 << QStringLiteral("Registre incohérent pour a.sql : validé jusqu'à "
                                                                   "l'instruction 999, mais le script n'en compte que 3.");
        QTest::newRow("inside an INPUT past the end") << QByteArray("4.1") << false
                                                      << QStringLiteral("Registre incohérent pour a.sql");
        QTest::newRow("inside a statement that is no INPUT")
            << QByteArray("2.1") << false
            << QStringLiteral("Registre incohérent pour a.sql : validé jusqu'à l'instruction 2.1, mais l'instruction 2 "
                              "n'est pas un INPUT.");
        QTest::newRow("letters") << QByteArray("abc") << false << unreadable;
        QTest::newRow("DONE in capitals") << QByteArray("DONE") << false << unreadable;
        QTest::newRow("negative") << QByteArray("-1") << false << unreadable;
        QTest::newRow("zero") << QByteArray("0") << false << unreadable;
        QTest::newRow("empty") << QByteArray("") << false << unreadable;
        QTest::newRow("half a position") << QByteArray("2.") << false << unreadable;
        QTest::newRow("junk, text changed since") << QByteArray("abc") << true << unreadable;
    }

    void junkStateStopsTheScript()
    {
        QFETCH(QByteArray, state);
        QFETCH(bool, textChanged);
        QFETCH(QString, line);
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"a.sql", threeInserts()}});
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QCOMPARE(rows(db), QStringList({"1", "2", "3"}));
        db.isql("update SQLRUNNER_APPLIED set STATE = '" + state + "'; commit;");

        kit.write(QStringLiteral("a.sql"), textChanged ? threeInserts() + kInsert : threeInserts());
        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::Incomplete));
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(log.filter(line).size() == 1, qPrintable(log.join('\n')));
        QVERIFY(log.filter(line).first().contains(QStringLiteral("Script non exécuté, fichier conservé")));
        QVERIFY(log.contains(kept(QStringLiteral("a.sql"))));
        QVERIFY(log.filter(QStringLiteral("-Executing...")).isEmpty());
        QCOMPARE(rows(db), QStringList({"1", "2", "3"}));
        QVERIFY(kit.exists(QStringLiteral("a.sql")));
    }

    // A run stopped after the script's COMMIT, then its row marked as written under other rules
    // (a later runner's way of counting statements): the resume is refused. The same row under
    // this runner's rules, or written before rules were named (null), resumes.
    void resumeOnlyUnderTheSameRules_data()
    {
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("other rules") << QByteArray("2") << false;
        QTest::newRow("this runner's rules") << QByteArray("1") << true;
        QTest::newRow("written before rules were named") << QByteArray("null") << true;
    }

    void resumeOnlyUnderTheSameRules()
    {
        QFETCH(QByteArray, rules);
        QFETCH(bool, resumed);
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", partlyCommittingScript()}});
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        QCOMPARE(db.scalar(QStringLiteral("select STATE || ' ' || RULES from SQLRUNNER_APPLIED")), QStringLiteral("3 1"));
        db.isql("update SQLRUNNER_APPLIED set RULES = " + rules + "; commit;");

        removeLogs(kit);
        const int status = kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs);
        const QStringList log = kit.untimedLogLines();
        if (resumed) {
            QCOMPARE(status, 0);
            QVERIFY2(log.contains(QStringLiteral("Reprise de a.sql après l'instruction 3")), qPrintable(log.join('\n')));
            QCOMPARE(rows(db), QStringList({"1", "2", "3"}));
        } else {
            QCOMPARE(status, int(ExitStatus::Incomplete));
            QVERIFY2(log.filter(QStringLiteral("Reprise impossible de a.sql : validé jusqu'à l'instruction 3 selon les "
                                               "règles 2 du registre, ce programme applique les règles 1."))
                             .size() == 1,
                     qPrintable(log.join('\n')));
            QVERIFY(log.contains(kept(QStringLiteral("a.sql"))));
            QCOMPARE(rows(db), QStringList({"1", "2"}));
            QVERIFY(kit.exists(QStringLiteral("a.sql")));
        }
    }

    // A script that runs an INPUT file, then commits, stopped after that commit: the record keeps
    // the INPUT file's digest with the position. Changed since, the file stops the resume.
    void resumeAfterAnInputChecksItsFile_data()
    {
        QTest::addColumn<bool>("inputChanged");
        QTest::newRow("INPUT file unchanged") << false;
        QTest::newRow("INPUT file changed") << true;
    }

    void resumeAfterAnInputChecksItsFile()
    {
        QFETCH(bool, inputChanged);
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1",
                   {{"b.sql", kInsert}, {"a.sql", QByteArray("input b.sql;\r\ncommit;\r\n") + kWaitingUpdate + kInsert}});
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "wait=1", "1=a.sql"));
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        QCOMPARE(rows(db), QStringList({"1"}));
        const QByteArray digest = QCryptographicHash::hash("insert into T values (gen_id(G, 1));\n",
                                                           QCryptographicHash::Sha256).toHex();
        QCOMPARE(db.scalar(QStringLiteral("select STATE || ' ' || INPUT_DIGESTS from SQLRUNNER_APPLIED")),
                 QStringLiteral("2 1=") + QString::fromLatin1(digest));

        if (inputChanged)
            kit.write(QStringLiteral("b.sql"), QByteArray(kInsert) + kInsert);
        removeLogs(kit);
        const int status = kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs);
        const QStringList log = kit.untimedLogLines();
        if (inputChanged) {
            QCOMPARE(status, int(ExitStatus::Incomplete));
            QVERIFY2(log.filter(QStringLiteral("Reprise impossible de a.sql : validé jusqu'à l'instruction 2, mais le "
                                               "fichier INPUT b.sql (instruction 1) a changé depuis."))
                             .size() == 1,
                     qPrintable(log.join('\n')));
            QCOMPARE(rows(db), QStringList({"1"}));
            QVERIFY(kit.exists(QStringLiteral("a.sql")));
        } else {
            QCOMPARE(status, 0);
            QVERIFY2(log.contains(QStringLiteral("Reprise de a.sql après l'instruction 2")), qPrintable(log.join('\n')));
            QCOMPARE(rows(db), QStringList({"1", "2"}));
        }
    }

    // A position inside an INPUT file past that file's last statement stops the script, its
    // INPUT file's digest being the recorded one.
    void positionPastTheEndOfAnInputFile()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"b.sql", kInsert}, {"a.sql", QByteArray("input b.sql;\r\n") + kInsert}});
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "", "1=a.sql"));
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QCOMPARE(rows(db), QStringList({"1", "2"}));
        const QByteArray digest = QCryptographicHash::hash("insert into T values (gen_id(G, 1));\n",
                                                           QCryptographicHash::Sha256).toHex();
        db.isql("update SQLRUNNER_APPLIED set STATE = '1.2', INPUT_DIGESTS = '1=" + digest + "'; commit;");
        kit.write(QStringLiteral("a.sql"), QByteArray("input b.sql;\r\n") + kInsert);
        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs),
                 int(ExitStatus::Incomplete));
        const QStringList log = kit.untimedLogLines();
        QVERIFY2(log.filter(QStringLiteral("Registre incohérent pour a.sql : validé jusqu'à l'instruction 1.2, mais le "
                                           "fichier INPUT b.sql n'en compte que 1."))
                         .size() == 1,
                 qPrintable(log.join('\n')));
        QCOMPARE(rows(db), QStringList({"1", "2"}));
        // Within the file, the same row resumes.
        db.isql("update SQLRUNNER_APPLIED set STATE = '1.1'; commit;");
        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QVERIFY(kit.untimedLogLines().contains(QStringLiteral("Reprise de a.sql après l'instruction 1.1")));
        QCOMPARE(rows(db), QStringList({"1", "2", "3"}));
    }

    // Tables made by a runner of the first layout (no layout table, no rules, no history), with a
    // row committed through statement 1: extended in place, the row resumed as written under
    // rules 1, and the layout's version set.
    void earlierLayoutIsExtendedInPlace()
    {
        TestDatabase db;
        prepareDatabase(db);
        const QByteArray digest = QCryptographicHash::hash(QByteArray("insert into T values (gen_id(G, 1));\n").repeated(3),
                                                           QCryptographicHash::Sha256).toHex();
        db.isql("CREATE SEQUENCE SQLRUNNER_APPLIED_SEQ;\n"
                "CREATE TABLE SQLRUNNER_APPLIED (SCRIPT_NAME VARCHAR(255) CHARACTER SET ISO8859_1 NOT NULL,"
                " CENTRE INTEGER NOT NULL, DIGEST CHAR(64) CHARACTER SET ASCII NOT NULL,"
                " STATE VARCHAR(64) CHARACTER SET ASCII NOT NULL, SEQ BIGINT NOT NULL, APPLIED_AT TIMESTAMP NOT NULL,"
                " APPLIED_BY VARCHAR(255) CHARACTER SET ISO8859_1,"
                " CONSTRAINT PK_SQLRUNNER_APPLIED PRIMARY KEY (SCRIPT_NAME, CENTRE, DIGEST));\n"
                "CREATE TABLE SQLRUNNER_RUN_LOCK (ID INTEGER NOT NULL PRIMARY KEY,"
                " HOLDER VARCHAR(255) CHARACTER SET ISO8859_1, SINCE TIMESTAMP);\n"
                "INSERT INTO SQLRUNNER_RUN_LOCK (ID) VALUES (1); INSERT INTO SQLRUNNER_RUN_LOCK (ID) VALUES (2);\n"
                "INSERT INTO SQLRUNNER_APPLIED VALUES ('a.sql', 1000, '" + digest + "', '1', 1, CURRENT_TIMESTAMP, 'x');\n"
                "INSERT INTO T VALUES (GEN_ID(G, 1));\n"
                "commit;");
        TestKit kit;
        prepareKit(kit, db, "", {{"a.sql", threeInserts()}});
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QVERIFY2(kit.untimedLogLines().contains(QStringLiteral("Reprise de a.sql après l'instruction 1")),
                 qPrintable(kit.untimedLogLines().join('\n')));
        QCOMPARE(rows(db), QStringList({"1", "2", "3"}));
        QCOMPARE(db.scalar(QStringLiteral("select STATE || ' ' || RULES from SQLRUNNER_APPLIED")), QStringLiteral("done 1"));
        QCOMPARE(db.scalar(QStringLiteral("select VERSION from SQLRUNNER_LAYOUT")), QStringLiteral("2"));
        QCOMPARE(history(db, QStringLiteral("OUTCOME || ' ' || RESUMED_AFTER")), QStringLiteral("resumed 1"));
    }

    // A script stopped after its COMMIT, then resumed: two rows, one per run, appended. The first
    // says the stop rolled back the rest and what stays committed; the second the resume.
    void historyOfAResumedScript()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", partlyCommittingScript()}, {"b.sql", kInsert}});
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        removeLogs(kit);
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QCOMPARE(rows(db), QStringList({"1", "2", "3", "4"}));

        const QString columns = QStringLiteral(
            "SCRIPT_NAME || '|' || CENTRE || '|' || CENTRE_IN_FORCE || '|' || OUTCOME || '|' || WORK_KEPT || '|' "
            "|| coalesce(RESUMED_AFTER, '-') || '|' || coalesce(COMMITTED_THROUGH, '-') || '|' || STATEMENTS || '|' "
            "|| FAILED_STATEMENTS || '|' || coalesce(REASON, '-') || '|' || RULES || '|' || RUNNER_VERSION");
        QCOMPARE(history(db, columns),
                 QStringLiteral("a.sql|1000|1000|failed|1|-|3|5|0|stopped by a signal|1|1.0\n"
                                "a.sql|1000|1000|resumed|1|3|done|5|0|-|1|1.0\n"
                                "b.sql|1000|1000|applied|1|-|done|1|0|-|1|1.0"));
        // One run identifier per runner process; the machine, the process and the kit folder named.
        QCOMPARE(db.scalar(QStringLiteral("select count(distinct RUN_ID) from SQLRUNNER_HISTORY")), QStringLiteral("2"));
        QCOMPARE(db.scalar(QStringLiteral("select count(distinct RUN_ID) from SQLRUNNER_HISTORY where ID > 1")),
                 QStringLiteral("1"));
        QCOMPARE(db.scalar(QStringLiteral("select count(*) from SQLRUNNER_HISTORY where MACHINE is null or PROCESS_ID "
                                          "is null or ENDED_AT < STARTED_AT or KIT_FOLDER <> '")
                           + kit.dir() + QStringLiteral("/'")),
                 QStringLiteral("0"));
        // Run again: each script says it is applied, in a row of its own.
        removeLogs(kit);
        kit.write(QStringLiteral("a.sql"), partlyCommittingScript());
        QCOMPARE(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs), 0);
        QCOMPARE(history(db, QStringLiteral("OUTCOME || ' ' || WORK_KEPT")).split('\n').mid(3),
                 QStringList({"already applied 0"}));
    }

    // The history row of a script's end goes with its work: a commit the server refuses takes the
    // "applied" row with it, and the row that says so is written on its own. A failing statement
    // is named by its file and line.
    void historyRowGoesWithTheWork_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("row");
        QTest::newRow("commit refused") << QByteArray("insert into CENTRE values (66, 0);\r\n")
                                        << QStringLiteral("failed|0|-|1|0|0|its commit failed: its work was rolled back");
        QTest::newRow("statement failed") << QByteArray("insert into T values (gen_id(G, 1));\r\ninsert into NOPE values (1);\r\n")
                                          << QStringLiteral("failed|1|done|2|1|2|-");
    }

    void historyRowGoesWithTheWork()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, row);
        TestDatabase db;
        prepareDatabase(db);
        TestKit::refuseCommitsWithCentre66(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"a.sql", script}});
        QVERIFY(kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs) != 0);
        QCOMPARE(history(db, QStringLiteral("OUTCOME || '|' || WORK_KEPT || '|' || coalesce(COMMITTED_THROUGH, '-') || '|' "
                                            "|| STATEMENTS || '|' || FAILED_STATEMENTS || '|' || coalesce(FIRST_FAILURE_LINE, 0) || "
                                            "'|' || coalesce(REASON, '-')")),
                 row);
    }
};

QTEST_GUILESS_MAIN(TestAppliedWorkRules)
#include "tst_appliedwork_rules.moc"
