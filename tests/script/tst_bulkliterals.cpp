/*
 * Builds scripts in which a harmless filler literal forms long runs of equal statements and edge
 * values interrupt them, then runs each script with and without batches and compares table
 * contents and log. One pair of methods covers INSERTs, the other UPDATEs and DELETEs. Triggers in
 * the schema note in table HOW which rows were written while a block with parameters was running.
 * The bulk run alone queries that table at the end, because equal results would prove nothing
 * about parameters if the statements had gone to the server as text.
 */
#include "BulkRun.h"

#include <QRegularExpression>
#include <QTest>

// Runs of INSERTs, UPDATEs and DELETEs of one shape go as blocks whose parameters take the
// literals: every kind of literal, at the edges of the column's type, gives the result of the
// statement's own text, failures included (the same log line, SQL code, message and script
// line; the same rollback).
class TestBulkLiterals : public QObject {
    Q_OBJECT

private:
    // K has a column for each type under test, and NN is the one that every row must fill. The
    // triggers look for a text beginning with 'EXECUTE BLOCK (', where the parenthesis opens the
    // parameter list, so a block without parameters is not counted. K_AI leaves ACTION null, while
    // K_AUD sets it to U or D; this is how the later queries tell inserts from the rest. K_AUD
    // refuses the delete of row 13 before it writes its note.
    static QByteArray schema()
    {
        return "create domain POSITIVE as integer check (value > 0);\n"
               "create table K (ID integer not null primary key, I integer, S smallint, B bigint,\n"
               "  N numeric(12,2), N4 numeric(4,1), D double precision, DTXT varchar(60), F float,\n"
               "  C char(5), V varchar(10), V3 varchar(3), NN varchar(5) not null, U varchar(10) character set UTF8,\n"
               "  W varchar(10) character set WIN1252, D8 date, TM time, TS timestamp, P POSITIVE,\n"
               "  BL blob sub_type text);\n"
               // Whether a block with parameters was running when each row was written; the
               // autonomous transaction keeps the note through the failures' rollbacks.
               "create table HOW (ID integer, PARAMETERISED integer, ACTION char(1));\n"
               "create exception REFUSED 'row refused';\n"
               "set term ^;\n"
               "create trigger K_AI for K after insert as begin\n"
               "  in autonomous transaction do insert into HOW (ID, PARAMETERISED) select new.ID, count(*)\n"
               "    from mon$statements s\n"
               "    where s.mon$attachment_id = current_connection and s.mon$state = 1\n"
               "    and s.mon$sql_text starting with 'EXECUTE BLOCK (';\n"
               "end^\n"
               "create trigger K_AUD for K after update or delete as begin\n"
               "  if (deleting and old.ID = 13) then exception REFUSED;\n"
               "  in autonomous transaction do insert into HOW select old.ID, count(*), iif(deleting, 'D', 'U')\n"
               "    from mon$statements s\n"
               "    where s.mon$attachment_id = current_connection and s.mon$state = 1\n"
               "    and s.mon$sql_text starting with 'EXECUTE BLOCK (';\n"
               "end^\n"
               "set term ;^ commit;";
    }

    // The script: rows of the columns' values, the filler around each edge value, so that the
    // edge rows run in the middle of a block of one shape.
    static QByteArray script(const QByteArray& columns, const QByteArray& values, const QByteArray& filler,
                             const QList<QByteArray>& edges)
    {
        QByteArray text;
        int id = 0;
        const auto row = [&](const QByteArray& value) {
            // NN is not null, so a row that does not test it gets 'n' there; otherwise each such
            // insert would fail for a reason of its own. When NN is the column under test, it must
            // not be named a second time.
            const bool notNull = columns.contains("NN");
            text += "insert into K (ID, " + QByteArray(notNull ? "" : "NN, ") + columns + ") values ("
                    + QByteArray::number(++id) + ", " + QByteArray(notNull ? "" : "'n', ")
                    + QByteArray(values).replace("%V", value) + ");\r\n";
        };
        for (int i = 0; i < 5; ++i)
            row(filler);
        // Edge values land on IDs 6, 9, 12 and so on, two filler rows apart. Two edges therefore
        // give 16 rows, with the edges at 6 and 9. A row that fails still uses up its ID, so the
        // numbering does not depend on which rows succeed.
        for (const QByteArray& edge : edges) {
            row(edge);
            row(filler);
            row(filler);
        }
        for (int i = 0; i < 5; ++i)
            row(filler);
        return text;
    }

    // Rows written with the filler, then each row updated by its key, the edge values in the
    // middle of the runs, then every other row deleted by its key (row 13's delete refused).
    static QByteArray updateScript(const QByteArray& column, const QByteArray& filler, const QList<QByteArray>& edges)
    {
        QByteArray text;
        // The same layout as in script(): five rows before, three for each edge value, five after.
        // Three edges give 19 rows.
        const int rows = 10 + 3 * int(edges.size());
        const QByteArray notNull = column == "NN" ? QByteArray() : QByteArray("NN, ");
        const QByteArray nn = column == "NN" ? QByteArray() : QByteArray("'n', ");
        for (int id = 1; id <= rows; ++id)
            text += "insert into K (ID, " + notNull + column + ") values (" + QByteArray::number(id) + ", " + nn + filler
                    + ");\r\n";
        // Without this commit the rollback after the first failing update would take the inserted
        // rows with it, and the statements that follow would find nothing to change.
        text += "commit;\r\n";
        for (int id = 1; id <= rows; ++id) {
            // Inverse of the layout: with three edges, IDs 6, 9 and 12 give edge 0, 1 and 2, and
            // ID 15 gives 3, which is past the list and takes the filler. The test for id > 5 is
            // needed because ID 3 gives (3 - 6) / 3 = -1 with remainder 0, which would index
            // before the list.
            const int edge = (id - 6) / 3;
            const QByteArray value = id > 5 && (id - 6) % 3 == 0 && edge < edges.size() ? edges[edge] : filler;
            text += "update K set " + column + " = " + value + " where ID = " + QByteArray::number(id) + ";\r\n";
        }
        // Odd IDs include 13, the delete that K_AUD refuses. The row exists as soon as there is
        // one edge value, since that already makes 13 rows.
        for (int id = 1; id <= rows; id += 2)
            text += "delete from K where ID = " + QByteArray::number(id) + ";\r\n";
        return text;
    }

private slots:
    void sameResultAsTheStatementsText_data()
    {
        QTest::addColumn<QByteArray>("columns");
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QByteArray>("filler");
        QTest::addColumn<QList<QByteArray>>("edges");
        using L = QList<QByteArray>;
        QTest::newRow("integer into INTEGER") << QByteArray("I") << QByteArray("%V") << QByteArray("5")
                                              << L{"2147483647", "-2147483647", "0", "-0", "007"};
        // The filler is the lowest value an INTEGER holds, so it fits, while each edge value lies
        // outside the range, the first two by just one.
        QTest::newRow("bigint into INTEGER: overflow")
            << QByteArray("I") << QByteArray("%V") << QByteArray("-2147483648")
            << L{"2147483648", "-2147483649", "999999999999999999", "3000000000"};
        QTest::newRow("integer into SMALLINT: overflow") << QByteArray("S") << QByteArray("%V") << QByteArray("5")
                                                         << L{"32767", "32768", "-32768", "-32769"};
        QTest::newRow("bigint into BIGINT") << QByteArray("B") << QByteArray("%V") << QByteArray("3000000000")
                                            << L{"999999999999999999", "-999999999999999999"};
        // Three decimals into two, so the server must round. 2.675 lies exactly halfway as a
        // numeric, but a double holds slightly less, so a literal passed by way of a double could
        // round the other way.
        QTest::newRow("numeric into NUMERIC(12,2): rounding")
            << QByteArray("N") << QByteArray("%V") << QByteArray("1.005")
            << L{"2.675", "-1.005", "0.004", "-0.005", "9999999999.995", "99999999999.995"};
        // Firebird keeps NUMERIC(4,1) as a 16-bit integer in tenths, at most 3276.7. 3276.74
        // rounds to that and fits; 3276.75 rounds to 3276.8 and overflows.
        QTest::newRow("numeric into NUMERIC(4,1): overflow") << QByteArray("N4") << QByteArray("%V")
                                                             << QByteArray("12.34")
                                                             << L{"3276.74", "3276.75", "99999.99", "-3276.85"};
        QTest::newRow("numeric into INTEGER") << QByteArray("I") << QByteArray("%V") << QByteArray("3.5")
                                              << L{"-3.5", "2.4", "2147483647.4", "2147483647.5"};
        QTest::newRow("numeric into DOUBLE PRECISION") << QByteArray("D") << QByteArray("%V") << QByteArray("0.1")
                                                       << L{"0.3", "123456789012.345678", "-0.000000000000000001"};
        // The edges include the largest finite double, the smallest normal and the smallest
        // subnormal one, values beyond the range at both ends, and 9007199254740993, which is 2^53
        // + 1 and has no exact double. DTXT receives the same digits as a string, for the
        // comparison in the test function.
        QTest::newRow("double into DOUBLE PRECISION, to the bit")
            << QByteArray("D, DTXT") << QByteArray("%V, '%V'") << QByteArray("1.5e3")
            << L{"1.7976931348623157e308", "2.2250738585072014e-308", "4.9e-324", "0.1e0", "1e400",
                 "123456789012345678901234567890e-10", "9007199254740993e0", "-2.5E-3", "1e-400"};
        QTest::newRow("double into FLOAT and INTEGER") << QByteArray("F, I") << QByteArray("%V, %V")
                                                       << QByteArray("0.1e0")
                                                       << L{"3.4028235e38", "3.5e38", "1e-46", "2.5e0", "3e9"};
        // Ten characters fit and eleven do not, unless those past the tenth are blanks. The
        // accents are Windows-1252 bytes, and the C++ string is split after \xE9 because the
        // following e would otherwise be read as a further hexadecimal digit.
        QTest::newRow("string into VARCHAR(10): truncation, blanks")
            << QByteArray("V") << QByteArray("%V") << QByteArray("'abc'")
            << L{"''", "'abcdefghij'", "'abcdefghijk'", "'abcdefghij   '", "'   '", "'Cr\xE8me br\xFBl\xE9" "e'",
                 "'Cr\xE8me br\xFBl\xE9" "e!'", "'l''\xE9t\xE9'"};
        QTest::newRow("string into CHAR(5)") << QByteArray("C") << QByteArray("%V") << QByteArray("'ab'")
                                             << L{"''", "'abcde'", "'abcdef'", "'abc   '", "'\xE9'"};
        QTest::newRow("accents into UTF8 and WIN1252")
            << QByteArray("U, W") << QByteArray("%V, %V") << QByteArray("'\xE9t\xE9'")
            << L{"'\xFF\xE0\xC7'", "'\x80'", "'\x9F'", "'\xA4\xB0'", "'\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9'"};
        QTest::newRow("string into INTEGER and DATE") << QByteArray("I, D8") << QByteArray("%V, %V")
                                                      << QByteArray("'17'")
                                                      << L{"' 18 '", "'abc'", "'2026-01-01'", "'1.5'"};
        QTest::newRow("string into DATE") << QByteArray("D8") << QByteArray("%V") << QByteArray("'2026-01-01'")
                                          << L{"'1.2.2026'", "'2026-02-30'", "'31.12.9999'", "'x'"};
        QTest::newRow("empty string and NULL") << QByteArray("V, C") << QByteArray("%V, %V") << QByteArray("'x'")
                                               << L{"''", "null", "' '"};
        QTest::newRow("NULL into NOT NULL") << QByteArray("NN") << QByteArray("%V") << QByteArray("'x'")
                                            << L{"''", "null", "'y'"};
        QTest::newRow("typed dates") << QByteArray("D8, TS") << QByteArray("%V, %V")
                                     << QByteArray("DATE '2026-01-01'")
                                     << L{"DATE '2024-02-29'", "DATE '0001-01-01'", "DATE '9999-12-31'"};
        QTest::newRow("typed times into TIME") << QByteArray("TM") << QByteArray("%V") << QByteArray("TIME '10:00:00'")
                                               << L{"TIME '23:59:59.9999'", "TIME '00:00:00.1'"};
        QTest::newRow("typed times") << QByteArray("TM, DTXT") << QByteArray("%V, %V") << QByteArray("TIME '10:00:00'")
                                     << L{"TIME '23:59:59.9999'", "TIME '00:00:00.1'", "TIME '12:30:00.05'"};
        QTest::newRow("typed timestamps") << QByteArray("TS, D8, TM") << QByteArray("%V, %V, %V")
                                          << QByteArray("TIMESTAMP '2026-01-01 10:00:00'")
                                          << L{"TIMESTAMP '9999-12-31 23:59:59.9999'", "TIMESTAMP '0001-01-01 00:00:00.5'"};
        QTest::newRow("domain check") << QByteArray("P") << QByteArray("%V") << QByteArray("5")
                                      << L{"0", "-1", "1", "null"};
        // Sign and digits both count towards the three characters: 123 and -12 fit, 1234 and -123
        // do not.
        QTest::newRow("integer and numeric into VARCHAR(3)") << QByteArray("V3, V") << QByteArray("%V, %V")
                                                             << QByteArray("1")
                                                             << L{"123", "1234", "-12", "-123"};
        QTest::newRow("numeric and double into VARCHAR") << QByteArray("V3, V") << QByteArray("%V, %V")
                                                         << QByteArray("1.5")
                                                         << L{"-0.5", "12.5", "1234567.5"};
        // 8 KB parameters: the input message's 64 KB bound cuts the runs into blocks of 7.
        QTest::newRow("long strings into BLOB, blocks cut to the message bound")
            << QByteArray("BL") << QByteArray("%V") << QByteArray("'" + QByteArray(5000, 'f') + "'")
            << L{"'" + QByteArray(8000, 'e') + "'", "''", "null"};
        QTest::newRow("string into BLOB") << QByteArray("BL") << QByteArray("%V") << QByteArray("'text'")
                                          << L{"''", "'" + QByteArray(3000, 'b') + "'", "'\xE9'"};
    }

    void sameResultAsTheStatementsText()
    {
        QFETCH(QByteArray, columns);
        QFETCH(QByteArray, values);
        QFETCH(QByteArray, filler);
        QFETCH(QList<QByteArray>, edges);
        const QByteArray text = script(columns, values, filler, edges);
        QStringList dumps;
        // One query for each column. The brackets make trailing blanks visible and keep an empty
        // string, shown as [], apart from a null.
        for (const QByteArray& column : columns.split(',')) {
            const QString c = QString::fromLatin1(column.trimmed());
            dumps << QStringLiteral("select ID || ':' || coalesce('[' || cast(%1 as varchar(3000)) || ']', '<null>') "
                                    "from K order by ID").arg(c);
        }
        // The printed form of a double can hide its last bits, so the server compares the stored
        // value with the one it reads from the literal's text. Both runs must give the same answer
        // for each row.
        if (columns.startsWith("D, DTXT"))
            dumps << QStringLiteral("select ID || ':' || coalesce(iif(D = cast(DTXT as double precision), 'same', "
                                    "'differs'), '<null>') from K order by ID");
        // Asked of the bulk run only and added as its last query, which is why the comparison of
        // rows below stops at dumps.size().
        const QString how = QStringLiteral("select count(*) from HOW where PARAMETERISED > 0");

        const BulkRun::Outcome alone = BulkRun::run(schema(), text, dumps, false);
        const BulkRun::Outcome bulk = BulkRun::run(schema(), text, QStringList(dumps) << how, true);
        QCOMPARE(bulk.rows.mid(0, dumps.size()), alone.rows);
        QCOMPARE(bulk.log, alone.log);
        // Committed, with or without statements that failed.
        QVERIFY2(alone.log.filter(QStringLiteral(" - Opérations appliquées")).size() == 1, qPrintable(alone.log.join('\n')));
        // The runs of one shape did go as blocks with parameters; on Firebird 4 and later, whose
        // reading of a literal with an exponent keeps its digits, as text.
        static const QRegularExpression exponent(QStringLiteral("^-?[0-9.]+[eE]"));
        // The filler decides, as it makes up the runs. 1.5e3 matches; a quoted string does not,
        // because the pattern allows only a sign, digits and points before the exponent letter.
        const bool exponents = exponent.match(QString::fromLatin1(filler)).hasMatch();
        // The count need only differ from 0 in the other case: a row that the server refuses
        // before the trigger fires leaves no note, so the exact number varies with the edge
        // values.
        if (exponents && TestServer::get().version >= 4)
            QCOMPARE(bulk.rows.last(), how + QStringLiteral(": 0"));
        else
            QVERIFY2(bulk.rows.last() != how + QStringLiteral(": 0"), qPrintable(bulk.rows.last()));
    }

    void updatesAndDeletesSameAsTheStatementsText_data()
    {
        QTest::addColumn<QByteArray>("column");
        QTest::addColumn<QByteArray>("filler");
        QTest::addColumn<QList<QByteArray>>("edges");
        using L = QList<QByteArray>;
        QTest::newRow("integer into SMALLINT: overflow") << QByteArray("S") << QByteArray("5")
                                                         << L{"32767", "32768", "-32769", "null"};
        QTest::newRow("numeric into NUMERIC(12,2): rounding")
            << QByteArray("N") << QByteArray("1.005") << L{"2.675", "-0.005", "99999999999.995"};
        QTest::newRow("string into VARCHAR(10): truncation")
            << QByteArray("V") << QByteArray("'abc'") << L{"''", "'abcdefghijk'", "'Cr\xE8me br\xFBl\xE9" "e'"};
        QTest::newRow("NULL into NOT NULL") << QByteArray("NN") << QByteArray("'x'") << L{"null", "''"};
        QTest::newRow("domain check") << QByteArray("P") << QByteArray("5") << L{"0", "1"};
        // The edges put a plain string and a TIMESTAMP among DATE literals, and the string names a
        // day that does not exist.
        QTest::newRow("typed dates") << QByteArray("D8") << QByteArray("DATE '2026-01-01'")
                                     << L{"DATE '9999-12-31'", "'2026-02-30'", "TIMESTAMP '2026-01-01 10:00:00'"};
    }

    void updatesAndDeletesSameAsTheStatementsText()
    {
        QFETCH(QByteArray, column);
        QFETCH(QByteArray, filler);
        QFETCH(QList<QByteArray>, edges);
        const QByteArray text = updateScript(column, filler, edges);
        const QStringList dumps{
            QStringLiteral("select ID || ':' || coalesce('[' || cast(%1 as varchar(3000)) || ']', '<null>') "
                           "from K order by ID").arg(QString::fromLatin1(column))};
        // Gives one row for each action, the letter followed by its count. The inserts that fill
        // the table have a null ACTION and are left out.
        const QString how = QStringLiteral("select ACTION || count(*) from HOW where ACTION is not null "
                                           "and PARAMETERISED > 0 group by ACTION order by ACTION");
        const BulkRun::Outcome alone = BulkRun::run(schema(), text, dumps, false);
        const BulkRun::Outcome bulk = BulkRun::run(schema(), text, QStringList(dumps) << how, true);
        QCOMPARE(bulk.rows.mid(0, dumps.size()), alone.rows);
        QCOMPARE(bulk.log, alone.log);
        // Row 13's delete was refused.
        QVERIFY2(alone.log.filter(QStringLiteral("row refused")).size() == 1, qPrintable(alone.log.join('\n')));
        // The updates and deletes did go as blocks with parameters.
        const QString written = bulk.rows.last();
        // The rows are joined with | after the query and a colon, and D sorts before U, so the
        // text ends like ': D8|U16'. If either action were missing, one of the two searches would
        // fail.
        QVERIFY2(written.contains(QStringLiteral(": D")) && written.contains(QStringLiteral("|U")), qPrintable(written));
    }
};

QTEST_GUILESS_MAIN(TestBulkLiterals)
#include "tst_bulkliterals.moc"
