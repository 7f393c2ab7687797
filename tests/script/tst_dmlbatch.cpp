/*
 * Checks the limits and the block text of batched DML statements. Scripts are cut by the real
 * StatementSplitter, so each case starts from the form the splitter gives. The static functions
 * canJoin, blockText and statementAtLine are tried on split statements, while a DmlBatch object is
 * filled, emptied and filled again to try its bounds. The helper split shares one buffer between
 * calls, so the result of one call must be used up before the next.
 */
#include "DmlBatch.h"
#include "StatementSplitter.h"

#include <QTest>

// Which statements may join a batch, and the block text a batch makes.
class TestDmlBatch : public QObject {
    Q_OBJECT

private:
    static std::vector<Statement> split(const QByteArray& script)
    {
        // Each call overwrites these bytes, so statements from an earlier call lose their text.
        // boundsByCountAndSize is done with small, and has emptied its batch, before it splits
        // big.
        static QByteArray keep; // the statements point into the script
        keep = script;
        StatementSplitter splitter(keep);
        std::vector<Statement> statements;
        Statement s;
        while (splitter.next(s))
            statements.push_back(s);
        return statements;
    }

private slots:
    void canJoin_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("joins");
        QTest::newRow("insert") << QByteArray("insert into T values (1, 'a');") << true;
        QTest::newRow("update, any case") << QByteArray("UpDaTe T set V = 1;") << true;
        QTest::newRow("delete") << QByteArray("delete from T where ID = 1;") << true;
        QTest::newRow("merge") << QByteArray("merge into T using U on T.ID = U.ID when matched then delete;") << true;
        QTest::newRow("update or insert") << QByteArray("update or insert into T values (1) matching (ID);") << true;
        QTest::newRow("comment before") << QByteArray("/* c */ insert into T values (1);") << true;
        QTest::newRow("trailing line comment") << QByteArray("insert into T values (1) -- c\n;") << true;
        // The quoted name, the strings and the comment hide these signs and words; the same ones
        // in the open are refused in the rows below.
        QTest::newRow("specials inside strings, names, comments")
            << QByteArray("insert into \"A;B?\" values ('x;y:z?', q'{;:?}', 'returning') /* ; ? : row_count */;") << true;
        QTest::newRow("accented bytes") << QByteArray("insert into T values ('cr\xE8me');") << true;
        QTest::newRow("number before q") << QByteArray("insert into T values (1e5);") << true;
        QTest::newRow("returning") << QByteArray("insert into T values (1) returning ID;") << false;
        QTest::newRow("RETURNING in capitals") << QByteArray("delete from T RETURNING ID;") << false;
        QTest::newRow("positional parameter") << QByteArray("insert into T values (?);") << false;
        QTest::newRow("named parameter") << QByteArray("insert into T values (:id);") << false;
        QTest::newRow("row_count means a variable in PSQL") << QByteArray("insert into T values (row_count);") << false;
        QTest::newRow("two statements under another terminator")
            << QByteArray("set term ^;\ninsert into T values (1); insert into T values (2)^") << false;
        QTest::newRow("no terminator at the end") << QByteArray("insert into T values (1)") << false;
        QTest::newRow("select") << QByteArray("select * from T;") << false;
        QTest::newRow("execute procedure") << QByteArray("execute procedure P;") << false;
        QTest::newRow("execute block") << QByteArray("execute block as begin end;") << false;
        QTest::newRow("ddl") << QByteArray("create table X (A integer);") << false;
        QTest::newRow("commit") << QByteArray("commit;") << false;
        QTest::newRow("insert of a name only") << QByteArray("inserted into T;") << false;
        // The string alone fills kMaxTextBytes, so the words around it already take the statement
        // over the limit.
        QTest::newRow("too long for a block")
            << QByteArray("insert into T values ('" + QByteArray(DmlBatch::kMaxTextBytes, 'x') + "');") << false;
    }

    void canJoin()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, joins);
        const std::vector<Statement> statements = split(script);
        QVERIFY(!statements.empty());
        QCOMPARE(DmlBatch::canJoin(statements.back()), joins);
    }

    // The first statement ends in a line comment, and a semicolon put right after it would become
    // part of the comment; on its own line it still ends the statement. The CR LF between the two
    // statements is not carried into the block, and the byte E9 comes through unconverted.
    void blockKeepsTheBytesAndEndsEachStatementOnItsOwnLine()
    {
        const std::vector<Statement> statements = split("insert into T values ('\xE9;') -- end\n;\r\ndelete from T;");
        QCOMPARE(DmlBatch::blockText(statements),
                 QByteArray("EXECUTE BLOCK AS BEGIN\ninsert into T values ('\xE9;') -- end\n;\ndelete from T\n;\nEND"));
    }

    void lineOfTheBlockToStatement()
    {
        // Lines: 1 head, 2-3 first, 4-6 second (two lines of its own), 7-8 third, 9 END.
        const std::vector<Statement> statements =
            split("insert into T values (1);\r\ninsert into T\r\nvalues (2);\ndelete from T;");
        const QList<qsizetype> expected = {-1, -1, 0, 0, 1, 1, 1, 2, 2, -1};
        for (int line = 0; line < int(expected.size()); ++line)
            QCOMPARE(DmlBatch::statementAtLine(statements, line), expected.at(line));
    }

    void boundsByCountAndSize()
    {
        const std::vector<Statement> small = split("insert into T values (1);");
        DmlBatch batch;
        for (int i = 0; i < DmlBatch::kMaxStatements; ++i) {
            QVERIFY(batch.fits(small.front()));
            batch.add(small.front());
        }
        QVERIFY(!batch.fits(small.front()));
        QCOMPARE(int(batch.take().size()), DmlBatch::kMaxStatements);
        QVERIFY(batch.isEmpty());

        // take() left the batch empty, so two adds reach the lowered bound and a third statement
        // is refused.
        batch.lowerMaxStatements(2);
        batch.add(small.front());
        batch.add(small.front());
        QVERIFY(!batch.fits(small.front()));
        batch.take();

        const std::vector<Statement> big = split("insert into T values ('" + QByteArray(DmlBatch::kMaxTextBytes / 2, 'x') + "');");
        QVERIFY(DmlBatch::canJoin(big.front()));
        batch.add(big.front());
        // One statement is below the lowered count of two, so this refusal comes from size: two
        // halves of kMaxTextBytes plus the words around them exceed it.
        QVERIFY(!batch.fits(big.front()));
        QVERIFY(DmlBatch::blockText(batch.take()).size() <= DmlBatch::kMaxTextBytes);
    }
};

QTEST_GUILESS_MAIN(TestDmlBatch)
#include "tst_dmlbatch.moc"
