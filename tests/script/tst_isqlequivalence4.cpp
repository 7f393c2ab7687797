/*
 * Runs the same SQL script through two executors and compares the rows left behind. A data row
 * supplies a schema, a script and the dump queries; BulkRun::run takes them through the runner,
 * isqlRows through an isql process fed on its standard input. Both give one string per dump, so
 * the check is a comparison of two string lists. Scripts with failing statements are judged only
 * by a generator and a table written in autonomous transactions, which a rollback leaves alone.
 */
#include "BulkRun.h"

#include <QProcess>
#include <QTest>

// The runner and a Firebird 4.0 server's own isql, given the same script, leave the same rows:
// the bulk execution scripts (every statement runs once: the rows that no rollback removes and
// the generators agree; without a failing statement every table agrees), and what 4.0 adds
// (INT128, DECFLOAT, NUMERIC(38), time zones, BINARY and VARBINARY, literals beyond 18 digits,
// identity columns GENERATED ALWAYS with OVERRIDING, window frames). Literals that 4.0 types
// otherwise than 3.0 (more than 18 digits, a time zone, hexadecimal) go as text, never as a
// block's parameters: the rows show the server read them as isql's text.
// Run by scripts/test-fb4; skipped against an older server.
class TestIsqlEquivalence4 : public QObject {
    Q_OBJECT

private:
    // Runs the script through the server's own isql on a fresh database with the schema.
    static QStringList isqlRows(const QByteArray& schema, const QByteArray& script, const QStringList& dumps)
    {
        TestDatabase db;
        if (!schema.isEmpty())
            db.isql(schema);
        const TestServer& s = TestServer::get();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // No -bail option is given, so isql goes on after a failing statement, which the scripts
        // with failures count on. The character set makes it take the script's bytes as ISO
        // 8859-1.
        p.start(s.serverIsql, {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("ISO8859_1"),
                               QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"), s.password,
                               db.connectionString()});
        if (!p.waitForStarted(10000))
            qFatal("the server's isql cannot start: %s", qPrintable(s.serverIsql));
        // The dump queries run outside this isql session, so the last transaction must be
        // committed for them to see its rows.
        p.write(script + "\ncommit;\n");
        // End of input is what makes isql leave; with the channel open it would wait for more
        // until the timeout below.
        p.closeWriteChannel();
        p.waitForFinished(120000);
        QStringList rows;
        for (const QString& dump : dumps)
            rows << dump + QStringLiteral(": ") + db.column(dump).join(QLatin1Char('|'));
        return rows;
    }

    // An insert that reaches T_BI takes a number from G, and a rollback undoes neither that nor a
    // row T_AI has put in SEEN, so an insert run twice shows as a higher generator value. A
    // refused row takes its number but never gets as far as T_AI.
    static QByteArray bulkSchema()
    {
        return "create table T (ID integer not null primary key, K varchar(20) not null unique, V varchar(40));\n"
               "create generator G;\n"
               "create table SEEN (N integer, K varchar(20));\n"
               "create exception REFUSED 'value refused';\n"
               "set term ^;\n"
               "create trigger T_BI for T before insert as begin\n"
               "  new.ID = gen_id(G, 1);\n"
               "  if (new.V = 'refused') then exception REFUSED;\n"
               "end^\n"
               "create trigger T_AI for T after insert or update as begin\n"
               "  in autonomous transaction do insert into SEEN values (new.ID, new.K);\n"
               "end^\n"
               "set term ;^ commit;";
    }

    static QByteArray inserts(int from, int to) { return BulkRun::lines("insert into T (K) values ('k%N');", from, to); }

    static QByteArray repeated(const QByteArray& pattern, int from, int to) { return BulkRun::lines(pattern, from, to); }

private slots:
    void init()
    {
        // Qt calls init before each data row, so the skip comes before a schema with 4.0 types is
        // tried.
        if (TestServer::get().version < 4)
            QSKIP("needs a Firebird 4 server (scripts/test-fb4)");
    }

    void sameRowsAsTheServersIsql_data()
    {
        QTest::addColumn<QByteArray>("schema");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("dumps");

        // The bulk execution scripts. With failing statements the runner rolls back what isql
        // keeps: the rows no rollback removes (SEEN) and the generator agree.
        const QStringList kept = {QStringLiteral("select gen_id(G, 0) from RDB$DATABASE"),
                                  QStringLiteral("select N || ':' || K from SEEN order by N, K")};
        const QStringList all = QStringList{QStringLiteral("select ID || ':' || K || ':' || coalesce(V, '-') from T order by ID")}
                                + kept;
        // The update fires T_AI again and the delete leaves SEEN alone: T ends with 249 rows, SEEN
        // with 251, and G at 250.
        QTest::newRow("batches without failures")
            << bulkSchema() << inserts(1, 250) + "update T set V = 'x' where ID = 7;\ndelete from T where ID = 9;\n" << all;
        // The failures are statements 3, 192 and 202 of 263. Each has taken its number before it
        // is refused, so G ends at 263 and k3 is seen with ID 4.
        QTest::newRow("run-time failures early and late in batches")
            << bulkSchema()
            << inserts(1, 2) + "insert into T (K) values ('k1');\n" + inserts(3, 190)
                   + "insert into T (K, V) values ('k300', 'refused');\n" + inserts(191, 199)
                   + "insert into T (K) values ('k195');\n" + inserts(200, 260)
            << kept;
        // An unknown column, a missing comma and an unknown table fail before any trigger runs, so
        // they take no number and G ends at 70.
        QTest::newRow("failures at compile time")
            << bulkSchema()
            << inserts(1, 20) + "insert into T (K, NO_SUCH_COLUMN) values ('x', 1);\n" + inserts(21, 40)
                   + "insert into T (K V) values ('y', 'z');\n" + inserts(41, 60) + "delete from NO_SUCH_TABLE;\n"
                   + inserts(61, 70)
            << kept;
        // k40 repeats a key of its own transaction and k500 is refused by the trigger; both take a
        // number, so 130 good inserts leave G at 132.
        QTest::newRow("commits between failing batches")
            << bulkSchema()
            << inserts(1, 30) + "commit;\n" + inserts(31, 60) + "insert into T (K) values ('k40');\n" + inserts(61, 90)
                   + "commit;\n" + inserts(91, 120) + "insert into T (K, V) values ('k500', 'refused');\n" + inserts(121, 130)
            << kept;

        // What 4.0 adds: runs of one shape (blocks with parameters for the literals of 18 digits
        // or fewer) mixed with the literals 4.0 types otherwise.
        QTest::newRow("INT128 and literals beyond 18 digits")
            << QByteArray("create table N (ID integer, V int128, W bigint, X numeric(18,2)); commit;")
            << repeated("insert into N values (%N, %N0000000000, %N, %N.25);", 1, 12)
                   + repeated("insert into N values (%N, 1701411834604692317316873037158841057%N, 0, 0);", 13, 14)
                   + repeated("insert into N values (%N, -00000000000000000000000%N, 0000000000000000000%N, "
                              "0000000000000000000.5);", 15, 24)
            << QStringList{QStringLiteral("select ID || ':' || V || ':' || W || ':' || X from N order by ID")};
        // 1e400 is beyond the range of a double but within decfloat(34), and the long literals
        // reach 31 digits, still under its 34.
        QTest::newRow("DECFLOAT")
            << QByteArray("create table D (ID integer, V decfloat(34), W decfloat(16)); commit;")
            << repeated("insert into D values (%N, %N.5, 1.5e%N);", 1, 12)
                   + repeated("insert into D values (%N, 12345678901234567890.123456789%N, 1e300);", 13, 22)
                   + "insert into D values (30, 1e400, 0);\ninsert into D values (31, -0.000000000000000000001, 0);\n"
            << QStringList{QStringLiteral("select ID || ':' || V || ':' || W from D order by ID")};
        // The long values fill the columns exactly: 34 digits before the point plus a scale of 4,
        // and 28 plus 2. The update turns 3.1234 into 6.2468.
        QTest::newRow("NUMERIC(38)")
            << QByteArray("create table M (ID integer, V numeric(38,4), W decimal(30,2)); commit;")
            << repeated("insert into M values (%N, %N.1234, %N.5);", 1, 12)
                   + repeated("insert into M values (%N, 1234567890123456789012345678901234.%N, 1234567890123456789012345678.9);",
                              13, 22)
                   + "update M set V = V * 2 where ID = 3;\n"
            << QStringList{QStringLiteral("select ID || ':' || V || ':' || W from M order by ID")};
        // New York clocks go from 02:00 to 03:00 on 2026-03-08, so row 1 lies before the change,
        // row 2 names a time that does not exist that day, and later rows lie after it. Row 30
        // holds the current time, which differs between the two runs; it is left out of the first
        // dump and only tested for X = V.
        QTest::newRow("time zones")
            << QByteArray("create table Z (ID integer, V timestamp with time zone, W time with time zone, X timestamp); commit;")
            << "set time zone 'America/New_York';\n"
                   + repeated("insert into Z values (%N, timestamp '2026-03-08 0%N:30:00', time '10:00:00', "
                              "timestamp '2026-01-01 10:00:00');", 1, 9)
                   + repeated("insert into Z values (1%N, timestamp '2026-03-08 10:00:00 Europe/Paris', "
                              "time '10:00:00 +05:00', timestamp '2026-07-01 10:00:00');", 0, 9)
                   + "insert into Z values (30, current_timestamp, current_time, current_timestamp);\n"
                     "update Z set X = V where ID = 30;\n"
            << QStringList{QStringLiteral("select ID || ':' || V || ':' || W || ':' || X from Z where ID < 30 order by ID"),
                           QStringLiteral("select count(*) from Z where ID = 30 and X = V")};
        // Hexadecimal literals need an even number of digits, so the second range keeps to
        // one-digit numbers. The dump uses base64 because bytes such as 00 and FF do not survive
        // as text; it also shows how 'cd' is padded to four bytes.
        QTest::newRow("BINARY and VARBINARY")
            << QByteArray("create table B (ID integer, V varbinary(8), W binary(4)); commit;")
            << repeated("insert into B values (%N, 'ab%N', 'cd');", 1, 12)
                   + repeated("insert into B values (2%N, x'0A0B0C0%N', x'FF00FF0%N');", 1, 7)
            << QStringList{QStringLiteral("select ID || ':' || base64_encode(V) || ':' || base64_encode(W) from B order by ID")};
        QTest::newRow("identity GENERATED ALWAYS and OVERRIDING")
            << QByteArray("create table I (ID integer generated always as identity primary key, V varchar(10)); "
                          "create table J (ID integer generated by default as identity primary key, V varchar(10)); commit;")
            << repeated("insert into I (V) values ('a%N');", 1, 12)
                   + "insert into I (ID, V) overriding system value values (100, 'b');\n"
                   + repeated("insert into J (V) values ('c%N');", 1, 10)
                   + "insert into J (ID, V) overriding user value values (500, 'd');\n"
                     "commit;\n"
            << QStringList{QStringLiteral("select ID || ':' || V from I order by ID"),
                           QStringLiteral("select ID || ':' || V from J order by ID")};
        // The two frames give different sums: for ID 5 the rows frame adds 9, 16 and 25 to make
        // 50, and the range frame takes IDs 2 to 6 to make 90. The select needs all 20 inserts to
        // be in W first.
        QTest::newRow("window frames")
            << QByteArray("create table W (ID integer, V integer); create table S (ID integer, R bigint, A bigint); commit;")
            << repeated("insert into W values (%N, %N * %N);", 1, 20)
                   + "insert into S select ID, sum(V) over (order by ID rows between 2 preceding and current row), "
                     "sum(V) over (order by ID range between 3 preceding and 1 following) from W;\n"
            << QStringList{QStringLiteral("select ID || ':' || R || ':' || A from S order by ID")};
    }

    void sameRowsAsTheServersIsql()
    {
        QFETCH(QByteArray, schema);
        QFETCH(QByteArray, script);
        QFETCH(QStringList, dumps);
        const BulkRun::Outcome runner = BulkRun::run(schema, script, dumps, true);
        const QStringList isql = isqlRows(schema, script, dumps);
        // Two empty results would compare equal, so a script that failed on both sides would pass.
        // A dump without rows ends in a colon and a space, which is caught here.
        for (const QString& rows : isql)
            QVERIFY2(!rows.endsWith(QStringLiteral(": ")) || rows.contains(QStringLiteral("count(*)")),
                     qPrintable(QStringLiteral("isql left no row: ") + rows));
        QCOMPARE(runner.rows, isql);
    }
};

QTEST_GUILESS_MAIN(TestIsqlEquivalence4)
#include "tst_isqlequivalence4.moc"
