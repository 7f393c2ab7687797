#include "AppliedWorkKit.h"
#include "ExitStatus.h"

using namespace AppliedWorkKit;
using namespace RunLogText;

// Rules of the record of applied work that a change to the code once broke with every other test
// still passing: each case here fails on that change.
class TestAppliedWorkPins : public QObject {
    Q_OBJECT

    static int runJob(TestKit& kit)
    {
        removeLogs(kit);
        return kit.run(QStringLiteral("sqlrunner"), {QStringLiteral("job.ini")}, {}, kRunMs);
    }

private slots:
    // The centre is part of a script's identity: one name and text (with %CENTRE%) run by a job
    // for centre 1, then by one for centre 2, applies on both.
    void theCentreIsPartOfTheIdentity()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        const QByteArray script = "insert into T values (%CENTRE%);\r\n";
        prepareKit(kit, db, "centre=1", {{"a.sql", script}});
        QCOMPARE(runJob(kit), 0);
        kit.write(QStringLiteral("a.sql"), script);
        kit.write(QStringLiteral("job.ini"), TestKit::jobText(db, "centre=2", "1=a.sql"));
        QCOMPARE(runJob(kit), 0);
        QVERIFY2(kit.untimedLogLines().filter(QStringLiteral("déjà appliqué")).isEmpty(),
                 qPrintable(kit.untimedLogLines().join('\n')));
        QCOMPARE(rows(db), QStringList({"1", "2"}));
    }

    // The digest is of the text without its byte-order mark: the same text saved with a mark is
    // the same script, not run again.
    void aByteOrderMarkDoesNotMakeANewScript()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "", {{"a.sql", kInsert}});
        QCOMPARE(runJob(kit), 0);
        kit.write(QStringLiteral("a.sql"), QByteArray("\xEF\xBB\xBF") + kInsert);
        QCOMPARE(runJob(kit), 0);
        QVERIFY2(kit.untimedLogLines().contains(QStringLiteral("Script déjà appliqué : a.sql")),
                 qPrintable(kit.untimedLogLines().join('\n')));
        QCOMPARE(rows(db), QStringList({"1"}));
    }

    // A resume activates the centre's context on its new connection, as any script does.
    void aResumeActivatesTheCentreContext()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", partlyCommittingScript()}});
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        QCOMPARE(db.scalar(QStringLiteral("select count(distinct ATT) from CTX_CALLS")), QStringLiteral("1"));
        QCOMPARE(runJob(kit), 0);
        QVERIFY(kit.untimedLogLines().contains(QStringLiteral("Reprise de a.sql après l'instruction 3")));
        QCOMPARE(db.scalar(QStringLiteral("select count(distinct ATT) from CTX_CALLS")), QStringLiteral("2"));
    }

    // A script whose last statement is its own COMMIT is recorded done by the final commit: run
    // again, it is already applied (not "resumed" after its last statement).
    void aScriptEndingWithItsOwnCommitIsDone()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        const QByteArray script = QByteArray(kInsert) + "commit;\r\n";
        prepareKit(kit, db, "", {{"a.sql", script}});
        QCOMPARE(runJob(kit), 0);
        QCOMPARE(db.scalar(QStringLiteral("select STATE from SQLRUNNER_APPLIED")), QStringLiteral("done"));
        kit.write(QStringLiteral("a.sql"), script);
        QCOMPARE(runJob(kit), 0);
        QVERIFY2(kit.untimedLogLines().contains(QStringLiteral("Script déjà appliqué : a.sql")),
                 qPrintable(kit.untimedLogLines().join('\n')));
        QCOMPARE(rows(db), QStringList({"1"}));
    }

    // The last row of a name is the newest: text A applied, text B committed part-way, then
    // text C is refused as changed since B's partial run (not run as if A were the last).
    void theNewestRowOfANameDecides()
    {
        TestDatabase db;
        prepareDatabase(db);
        TestKit kit;
        prepareKit(kit, db, "wait=1", {{"a.sql", "insert into T values (gen_id(G, 1) + 100);\r\n"}});
        QCOMPARE(runJob(kit), 0);
        kit.write(QStringLiteral("a.sql"), partlyCommittingScript());
        removeLogs(kit);
        QCOMPARE(runStoppedOnTheHeldRow(kit, db), int(ExitStatus::Stopped));
        const QStringList before = rows(db);
        kit.write(QStringLiteral("a.sql"), partlyCommittingScript() + kInsert);
        QCOMPARE(runJob(kit), int(ExitStatus::Incomplete));
        QVERIFY2(kit.untimedLogLines().filter(QStringLiteral("Script modifié depuis sa validation partielle : a.sql")).size() == 1,
                 qPrintable(kit.untimedLogLines().join('\n')));
        QCOMPARE(rows(db), before);
    }
};

QTEST_GUILESS_MAIN(TestAppliedWorkPins)
#include "tst_appliedwork_pins.moc"
