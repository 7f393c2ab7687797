#include "DbTestKit.h"
#include "StatementRunner.h"
#include "Transaction.h"

#include <QTest>

// The script runner against the private server: a stop asked between statements sends nothing
// more (no statement, no batch, no COMMIT of the script), the commits the script makes itself
// are reported with their position, and a run resumed after a committed position sends nothing
// of what is before it again. Every statement draws a value of the generator G, which no
// rollback gives back: the generator tells how many statements reached the server.
class TestScriptRunnerStops : public QObject {
    Q_OBJECT

    static constexpr char kSchema[] = "create table T (ID integer); create generator G; commit;";

    static QByteArray inserts(int count, const QByteArray& terminator = ";")
    {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += "insert into T values (gen_id(G, 1))" + terminator + "\r\n";
        return text;
    }

    struct Run {
        StatementRunner::Result result = StatementRunner::Result::Finished;
        QList<QList<int>> commits;   // the positions reported as committed
        QString generator;           // values drawn
        QString committedRows;       // rows left once the open work is rolled back
    };

    enum class StopWhen { Never, AfterFirstCommit, AtQuery3 };

    static Run run(const QByteArray& script, StopWhen stopWhen, bool bulk, const ScriptPosition& resumeAfter = {},
                   const QByteArray& inputScript = {})
    {
        TestDatabase testDb(QStringLiteral("stops"), false);
        testDb.isql(kSchema);
        Run outcome;
        {
            Database db;
            openAsAdmin(db, testDb.connectionString());
            Transaction& transaction = db.defaultTransaction();
            StatementRunner runner(transaction);
            runner.setBulk(bulk);
            int queries = 0;
            runner.setStopQuery([&] {
                ++queries;
                switch (stopWhen) {
                case StopWhen::Never: return false;
                case StopWhen::AfterFirstCommit: return !outcome.commits.isEmpty();
                case StopWhen::AtQuery3: return queries >= 3;
                }
                return false;
            });
            runner.setCommitWrapper([&](const ScriptPosition& position, const std::function<void()>& commit) {
                commit();
                outcome.commits << position.path;
            });
            runner.setInputLoader([&](const QByteArray&, QString&) -> std::unique_ptr<ScriptSource> {
                return std::make_unique<MemoryScriptSource>(inputScript);
            });
            runner.setOnExecuteError([](ScriptError& error) { error.stop = false; });
            outcome.result = runner.execute(script, resumeAfter);
            if (transaction.active())
                transaction.rollback();
        }
        outcome.generator = testDb.scalar(QStringLiteral("select gen_id(G, 0) from rdb$database"));
        outcome.committedRows = testDb.scalar(QStringLiteral("select count(*) from T"));
        return outcome;
    }

private slots:
    void stopBetweenStatementsSendsNothingMore_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("stopWhen");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("committedRows");
        QTest::addColumn<QList<QList<int>>>("commits");

        const QByteArray commitHalfway = inserts(2) + "commit;\r\n" + inserts(2);
        // Statement 3 is the COMMIT: the stop comes before it, so it is never sent.
        QTest::newRow("before the script's COMMIT") << commitHalfway << int(StopWhen::AtQuery3) << false << "2"
                                                     << "0" << QList<QList<int>>{};
        QTest::newRow("just after the script's COMMIT") << commitHalfway << int(StopWhen::AfterFirstCommit) << false
                                                        << "2" << "2" << QList<QList<int>>{{3}};
        // With batches the two inserts after the COMMIT would go as one block.
        QTest::newRow("before a batch") << commitHalfway << int(StopWhen::AfterFirstCommit) << true << "2" << "2"
                                        << QList<QList<int>>{{3}};
        // A DDL statement is committed at once: that commit counts as the script's own.
        QTest::newRow("after a DDL statement's commit")
            << QByteArray(inserts(1) + "create table U (X integer);\r\n" + inserts(2)) << int(StopWhen::AfterFirstCommit)
            << false << "1" << "1" << QList<QList<int>>{{2}};
        QTest::newRow("never") << commitHalfway << int(StopWhen::Never) << true << "4" << "2" << QList<QList<int>>{{3}};
    }

    void stopBetweenStatementsSendsNothingMore()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, stopWhen);
        QFETCH(bool, bulk);
        QFETCH(QString, generator);
        QFETCH(QString, committedRows);
        QFETCH(QList<QList<int>>, commits);
        const Run outcome = run(script, StopWhen(stopWhen), bulk);
        QCOMPARE(outcome.generator, generator);
        QCOMPARE(outcome.committedRows, committedRows);
        QCOMPARE(outcome.commits, commits);
        QCOMPARE(outcome.result, StopWhen(stopWhen) == StopWhen::Never ? StatementRunner::Result::Finished
                                                                        : StatementRunner::Result::Stopped);
    }

    void resumedRunSendsOnlyWhatFollows_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<int>>("resumeAfter");
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QList<QList<int>>>("commits");

        const QByteArray commitHalfway = inserts(2) + "commit;\r\n" + inserts(2);
        QTest::newRow("after the COMMIT") << commitHalfway << QByteArray() << QList<int>{3} << "2"
                                          << QList<QList<int>>{};
        // The SET TERM before the committed position still holds for the statements after it.
        QTest::newRow("SET TERM in the committed part")
            << QByteArray("set term ^;\r\n" + inserts(1, "^") + "commit^\r\n"
                          + "execute block as begin insert into T values (gen_id(G, 1)); end^\r\n"
                          + "set term ;^\r\n" + inserts(1))
            << QByteArray() << QList<int>{3} << "2" << QList<QList<int>>{};
        // Committed inside the script an INPUT runs: that script goes on after its COMMIT.
        const QByteArray withInput = inserts(1) + "input b.sql;\r\n" + inserts(1);
        const QByteArray inputScript = inserts(1) + "commit;\r\n" + inserts(1);
        QTest::newRow("inside an INPUT") << withInput << inputScript << QList<int>{2, 2} << "2"
                                         << QList<QList<int>>{};
        QTest::newRow("from the start, commits reported inside the INPUT")
            << withInput << inputScript << QList<int>{} << "4" << QList<QList<int>>{{2, 2}};
    }

    void resumedRunSendsOnlyWhatFollows()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, input);
        QFETCH(QList<int>, resumeAfter);
        QFETCH(QString, generator);
        QFETCH(QList<QList<int>>, commits);
        // Without a commit of its own at the end, the rows of the resumed part are rolled back:
        // the generator tells what was sent, and no statement may have failed (error.stop = false
        // would hide it, so the rows sent are counted before the rollback through the generator).
        const Run outcome = run(script, StopWhen::Never, true, ScriptPosition{resumeAfter}, input);
        QCOMPARE(outcome.result, StatementRunner::Result::Finished);
        QCOMPARE(outcome.generator, generator);
        QCOMPARE(outcome.commits, commits);
    }
};

QTEST_GUILESS_MAIN(TestScriptRunnerStops)
#include "tst_scriptrunnerstops.moc"
