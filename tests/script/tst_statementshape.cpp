/*
 * Parses SQL text into StatementShape objects and checks what comes back: the type and text of the
 * literals, the pieces of text around them, and whether two statements count as one shape. The
 * table-driven tests come in pairs: a function ending in _data fills rows, and the one without the
 * suffix runs once per row and fetches the columns by name. The block tests collect parse results,
 * empty optionals included, in a vector for ParamBlock, which tells how many leading statements
 * form a run and writes the EXECUTE BLOCK text for them. No test opens a database connection.
 */
#include "StatementShape.h"
#include "ParamBlock.h"

#include <QTest>

// Makes the enum known to the meta-type system, through which a test table stores and fetches a
// column of this type.
Q_DECLARE_METATYPE(LiteralValue::Kind)

// Which INSERT, UPDATE and DELETE statements take a shape, the types their literals get, and
// the block a run of one shape makes.
class TestStatementShape : public QObject {
    Q_OBJECT

private slots:
    void literalTypes_data()
    {
        // Values are streamed into a row in column order and must have exactly the column's type.
        // Hence the QByteArray wrappers: QTest turns a bare literal into a QString, which fails
        // its type check.
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<LiteralValue::Kind>("kind");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QByteArray>("text");
        using K = LiteralValue::Kind;
        QTest::newRow("integer") << QByteArray("42") << K::Integer << 0 << QByteArray("42");
        // The last value that is still an Integer, 2^31 - 1; one more, two rows down, gives
        // BigInt.
        QTest::newRow("largest integer") << QByteArray("2147483647") << K::Integer << 0 << QByteArray("2147483647");
        // The blank between sign and digits is accepted but does not reach the text.
        QTest::newRow("negative integer") << QByteArray("- 7") << K::Integer << 0 << QByteArray("-7");
        QTest::newRow("bigint by its digits") << QByteArray("2147483648") << K::BigInt << 0 << QByteArray("2147483648");
        // This value would fit 32 bits, but the type is chosen from the digits without their sign,
        // and 2147483648 is above 2147483647.
        QTest::newRow("the sign apart") << QByteArray("-2147483648") << K::BigInt << 0 << QByteArray("-2147483648");
        // 18 digits still take a parameter; noShape_data has the 19-digit counterpart, which does
        // not.
        QTest::newRow("18 digits") << QByteArray("999999999999999999") << K::BigInt << 0
                                   << QByteArray("999999999999999999");
        // The scale counts the digits written after the point, trailing zero included: 12.50 gives
        // 2, not 1.
        QTest::newRow("numeric keeps its scale") << QByteArray("12.50") << K::Numeric << 2 << QByteArray("12.50");
        QTest::newRow("negative numeric") << QByteArray("-0.005") << K::Numeric << 3 << QByteArray("-0.005");
        // An exponent makes the literal a Double even with a point in it, and the scale then stays
        // 0.
        QTest::newRow("double") << QByteArray("1.5e3") << K::Double << 0 << QByteArray("1.5e3");
        // Just inside the normal range of a double, which ends near 2.2E-308.
        QTest::newRow("double, negative exponent") << QByteArray("-2E-307") << K::Double << 0 << QByteArray("-2E-307");
        // Zero is below the smallest normal double too, so a lower range check has to let it
        // through.
        QTest::newRow("double zero") << QByteArray("0.0e5") << K::Double << 0 << QByteArray("0.0e5");
        // The doubled quote becomes one and the outer quotes go; the bytes from 0x80 pass
        // unchanged.
        QTest::newRow("string") << QByteArray("'l''\xE9t\xE9'") << K::String << 0 << QByteArray("l'\xE9t\xE9");
        QTest::newRow("empty string") << QByteArray("''") << K::String << 0 << QByteArray("");
        // Only the closing brace followed by a quote ends this string, so the quote between a and
        // b belongs to the text.
        QTest::newRow("q string") << QByteArray("q'{a'b}'") << K::String << 0 << QByteArray("a'b");
        // QByteArray compares a null array equal to an empty one, so the kind alone tells NULL
        // from an empty string here.
        QTest::newRow("null") << QByteArray("null") << K::Null << 0 << QByteArray();
        // The keyword and the quotes are dropped from the text. 2024 is a leap year, so the day
        // exists; noShape_data has 29 February of 2026, which does not.
        QTest::newRow("date") << QByteArray("DATE '2024-02-29'") << K::Date << 0 << QByteArray("2024-02-29");
        // Four digits after the second are the most these tables accept; a fifth loses the shape.
        QTest::newRow("time") << QByteArray("time '23:59:59.9999'") << K::Time << 0 << QByteArray("23:59:59.9999");
        QTest::newRow("timestamp") << QByteArray("TIMESTAMP '0001-01-01 00:00:00'") << K::Timestamp << 0
                                   << QByteArray("0001-01-01 00:00:00");
    }

    void literalTypes()
    {
        QFETCH(QByteArray, literal);
        QFETCH(LiteralValue::Kind, kind);
        QFETCH(int, scale);
        QFETCH(QByteArray, text);
        // The literal goes second, after a plain 1, so the parser has to get past one value and a
        // comma before reaching it.
        const auto shape = StatementShape::parse("insert into T (A, B) values (1, " + literal + ")");
        // A failed QVERIFY returns from the function, so the lines below never dereference an
        // empty optional, and the size check likewise comes before the indexing.
        QVERIFY(shape);
        QCOMPARE(shape->values().size(), size_t(2));
        QCOMPARE(shape->values()[1].kind, kind);
        QCOMPARE(shape->values()[1].scale, scale);
        QCOMPARE(shape->values()[1].text, text);
    }

    // What the server would type otherwise, or what is more than a literal, keeps its text.
    void noShape_data()
    {
        QTest::addColumn<QByteArray>("statement");
        // This number would fit a signed 64-bit integer, whose largest value is
        // 9223372036854775807; the limit is on the digit count, not on the value.
        QTest::newRow("19 digits") << QByteArray("insert into T values (1234567890123456789)");
        // Digits on both sides of the point count together: 9 + 10 = 19.
        QTest::newRow("19 digits of a numeric") << QByteArray("insert into T values (123456789.0123456789)");
        QTest::newRow("no digit after the point") << QByteArray("insert into T values (1.)");
        QTest::newRow("no digit before the point") << QByteArray("insert into T values (.5)");
        QTest::newRow("expression") << QByteArray("insert into T values (1 + 1)");
        QTest::newRow("function") << QByteArray("insert into T values (upper('a'))");
        QTest::newRow("current_timestamp") << QByteArray("insert into T values (current_timestamp)");
        // A word instead of digits leaves the moment to the server, so there is no fixed value to
        // pass.
        QTest::newRow("'NOW'") << QByteArray("insert into T values (timestamp 'NOW')");
        QTest::newRow("date not in its plain form") << QByteArray("insert into T values (date '1.2.2026')");
        // The form is right but 2026 has no 29 February: the calendar is checked as well as the
        // pattern.
        QTest::newRow("no such day") << QByteArray("insert into T values (date '2026-02-29')");
        QTest::newRow("hour 24") << QByteArray("insert into T values (time '24:00:00')");
        QTest::newRow("five digits of a second") << QByteArray("insert into T values (time '10:00:00.12345')");
        // The value, about 123456789, is well within range; the 19 digits before the exponent are
        // what rules it out.
        QTest::newRow("19 digits of a double") << QByteArray("insert into T values (1234567890123456789e-10)");
        QTest::newRow("double beyond the range") << QByteArray("insert into T values (1e400)");
        // A double can hold this value, but only as a subnormal with reduced precision.
        QTest::newRow("double below the normal range") << QByteArray("insert into T values (4.9e-324)");
        QTest::newRow("introducer") << QByteArray("insert into T values (_UTF8 'a')");
        QTest::newRow("NUL byte") << QByteArray("insert into T values ('a\0b')", 29);
        QTest::newRow("sub-select") << QByteArray("insert into T select * from U");
        QTest::newRow("default values") << QByteArray("insert into T default values");
        QTest::newRow("number run into a word") << QByteArray("insert into T values (12abc)");
        // A sign is taken only in front of a number.
        QTest::newRow("negated string") << QByteArray("insert into T values (-'5')");
        QTest::newRow("update without WHERE") << QByteArray("update T set A = 1");
        QTest::newRow("update with an expression") << QByteArray("update T set A = A + 1 where ID = 2");
        QTest::newRow("update of an alias") << QByteArray("update T X set A = 1 where ID = 2");
        // A string or NULL compared with a column: the column's collation and padding apply to
        // the literal, not surely to a parameter.
        QTest::newRow("update where a string") << QByteArray("update T set A = 1 where K = 'x'");
        QTest::newRow("update where NULL") << QByteArray("update T set A = 1 where K = null");
        // Conditions may be joined by AND, as updateAndDelete_data shows, but not by OR.
        QTest::newRow("update where OR") << QByteArray("update T set A = 1 where ID = 1 or ID = 2");
        QTest::newRow("update where another comparison") << QByteArray("update T set A = 1 where ID > 2");
        QTest::newRow("update with ROWS") << QByteArray("update T set A = 1 where ID = 2 rows 1");
        QTest::newRow("update where a sub-select") << QByteArray("update T set A = 1 where ID = (select 1 from U)");
        QTest::newRow("update or insert") << QByteArray("update or insert into T (A) values (1)");
        QTest::newRow("delete without WHERE") << QByteArray("delete from T");
        QTest::newRow("delete where a string") << QByteArray("delete from T where K = 'x'");
        // Each AND has to be followed by a full condition; the valid part before it does not
        // rescue the statement.
        QTest::newRow("delete where AND without a condition") << QByteArray("delete from T where ID = 1 and");
        QTest::newRow("delete where IN") << QByteArray("delete from T where ID in (1, 2)");
        // The value list parses, but text left after its closing parenthesis rules out the shape.
        QTest::newRow("something after the values") << QByteArray("insert into T values (1) matching (A)");
        QTest::newRow("unclosed string") << QByteArray("insert into T values ('a)");
    }

    void noShape()
    {
        QFETCH(QByteArray, statement);
        QVERIFY(!StatementShape::parse(statement));
    }

    void sameShape_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("same");
        // Case of unquoted words, comments and line breaks do not count, and neither do the sign
        // of a number or the length of a string.
        QTest::newRow("other values") << QByteArray("insert into T (A, B) values (1, 'x')")
                                      << QByteArray("INSERT /* c */ INTO t (a, b)\nVALUES (-20, 'longer')") << true;
        // NULL has no type of its own, so it matches both the integer and the string.
        QTest::newRow("null takes any type") << QByteArray("insert into T (A, B) values (1, 'x')")
                                             << QByteArray("insert into T (A, B) values (null, null)") << true;
        QTest::newRow("other table") << QByteArray("insert into T (A) values (1)")
                                     << QByteArray("insert into U (A) values (1)") << false;
        // An unquoted t is folded to upper case and a quoted one is not, so these are two
        // different tables.
        QTest::newRow("quoted name is not the same") << QByteArray("insert into T (A) values (1)")
                                                     << QByteArray("insert into \"t\" (A) values (1)") << false;
        QTest::newRow("other columns") << QByteArray("insert into T (A) values (1)")
                                       << QByteArray("insert into T (B) values (1)") << false;
        QTest::newRow("integer and bigint") << QByteArray("insert into T (A) values (1)")
                                            << QByteArray("insert into T (A) values (3000000000)") << false;
        // Equal numbers, but scale 1 against scale 2, which would need parameters declared with
        // different types.
        QTest::newRow("other scale") << QByteArray("insert into T (A) values (1.5)")
                                     << QByteArray("insert into T (A) values (1.50)") << false;
        QTest::newRow("string and number") << QByteArray("insert into T (A) values ('1')")
                                           << QByteArray("insert into T (A) values (1)") << false;
    }

    void sameShape()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(bool, same);
        const auto a = StatementShape::parse(first);
        const auto b = StatementShape::parse(second);
        // Both statements must have a shape before they are compared; otherwise a row expecting
        // false could hide a parse that failed.
        QVERIFY(a && b);
        QCOMPARE(a->sameShape(*b), same);
    }

    // UPDATE and DELETE by plain conditions on columns: the values set (any literal) and the
    // numbers and dates compared take the parameters; the rest is the text around them.
    void updateAndDelete_data()
    {
        QTest::addColumn<QByteArray>("statement");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<QByteArray>>("values");
        using L = QList<QByteArray>;
        // There is one piece more than there are values: the text before, between and after them.
        // Three values give four pieces, the last empty because nothing follows the 5. Unquoted
        // words come out in upper case, and NULL contributes an empty text.
        QTest::newRow("update by key") << QByteArray("update T set A = 'x', B = null where ID = 5")
                                       << L{"UPDATE T SET A = ", ", B = ", " WHERE ID = ", ""}
                                       << L{"x", "", "5"};
        // Quoted names keep their quotes and case. The DATE keyword belongs to the literal, so the
        // piece before it ends at the equals sign.
        QTest::newRow("update by two columns") << QByteArray("UPDATE \"T\" set \"a\" = -1.5 where ID = 5 and D = date '2026-01-02'")
                                               << L{"UPDATE \"T\" SET \"a\" = ", " WHERE ID = ", " AND D = ", ""}
                                               << L{"-1.5", "5", "2026-01-02"};
        QTest::newRow("delete by key") << QByteArray("delete from T /* gone */ where ID = 2147483648")
                                       << L{"DELETE FROM T WHERE ID = ", ""} << L{"2147483648"};
    }

    void updateAndDelete()
    {
        QFETCH(QByteArray, statement);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<QByteArray>, values);
        const auto shape = StatementShape::parse(statement);
        QVERIFY(shape);
        QCOMPARE(shape->pieces(), pieces);
        QList<QByteArray> texts;
        for (const LiteralValue& value : shape->values())
            texts << value.text;
        QCOMPARE(texts, values);
    }

    // The block declares each parameter with its literal's type, strings long enough for the
    // longest of the run, and puts each statement on a line of its own.
    void blockText()
    {
        // Optionals keep a statement without a shape in its place, so an index here is also the
        // statement's index in the input.
        std::vector<std::optional<StatementShape>> shapes;
        shapes.push_back(StatementShape::parse("insert into T (A, B, C) values (1, 'x', null)"));
        // C is NULL in the first statement and 2.5 here, so both A2 and A5 are declared
        // NUMERIC(18,1). The 20-byte string gives B a VARCHAR(32) in both statements, even for the
        // one-byte 'x'.
        shapes.push_back(StatementShape::parse("insert into T (A, B, C) values (2, 'a string of 20 bytes', 2.5)"));
        QCOMPARE(ParamBlock::runLength(shapes, 200), size_t(2));
        const ParamBlock block(shapes);
        // Parameters are numbered on through the whole block: with three values per statement,
        // value j of statement i is A(3i + j), so the second statement starts at A3.
        QCOMPARE(block.text(),
                 QByteArray("EXECUTE BLOCK (A0 INTEGER = ?, A1 VARCHAR(32) CHARACTER SET ISO8859_1 = ?, "
                            "A2 NUMERIC(18,1) = ?, A3 INTEGER = ?, A4 VARCHAR(32) CHARACTER SET ISO8859_1 = ?, "
                            "A5 NUMERIC(18,1) = ?)\n"
                            "AS BEGIN\n"
                            "INSERT INTO T ( A , B , C ) VALUES ( :A0, :A1, :A2);\n"
                            "INSERT INTO T ( A , B , C ) VALUES ( :A3, :A4, :A5);\n"
                            "END"));
        // Numeric parameters have an entry too, which keeps the indexes in step with values().
        QCOMPARE(block.capacities(), std::vector<unsigned>({32, 32, 32, 32, 32, 32}));
        // The entries are pointers, and NULL is a null pointer, so test one before dereferencing
        // it.
        QVERIFY(block.values()[2] == nullptr);
        QCOMPARE(*block.values()[4], QByteArray("a string of 20 bytes"));
        QCOMPARE(ParamBlock::statementAtLine(3, 2), qsizetype(0));
        QCOMPARE(ParamBlock::statementAtLine(4, 2), qsizetype(1));
        QCOMPARE(ParamBlock::statementAtLine(5, 2), qsizetype(-1));
        QCOMPARE(ParamBlock::statementAtLine(2, 2), qsizetype(-1));
    }

    // A run ends at another shape, at a type that differs, at the count bound, and where the
    // input message would pass the server's 64 KB.
    void runLength_data()
    {
        QTest::addColumn<QList<QByteArray>>("statements");
        QTest::addColumn<int>("maxStatements");
        QTest::addColumn<int>("length");
        const QByteArray a = "insert into T (A) values (1)";
        QTest::newRow("all alike") << QList<QByteArray>{a, a, a} << 200 << 3;
        QTest::newRow("count bound") << QList<QByteArray>{a, a, a} << 2 << 2;
        // The run ends at the first statement that differs; the matching one after it is not
        // picked up.
        QTest::newRow("other table") << QList<QByteArray>{a, a, "insert into U (A) values (1)", a} << 200 << 2;
        // The third statement would match the NULL of the first, but the second has already made
        // the column an integer. A candidate must therefore fit the types gathered so far, not
        // just the first statement.
        QTest::newRow("null then two types") << QList<QByteArray>{"insert into T (A) values (null)", a,
                                                                  "insert into T (A) values ('1')"}
                                             << 200 << 2;
        QTest::newRow("first without a shape") << QList<QByteArray>{"insert into T (A) values (1+1)", a} << 200 << 0;
        const QByteArray big = "insert into T (A) values ('" + QByteArray(20000, 'x') + "')";
        // Three of these strings come to 60000 bytes, under 65536, yet the run is 1: the bound is
        // not a plain sum of string lengths.
        QTest::newRow("message bound") << QList<QByteArray>{big, big, big, big} << 200 << 1;
    }

    void runLength()
    {
        QFETCH(QList<QByteArray>, statements);
        QFETCH(int, maxStatements);
        QFETCH(int, length);
        std::vector<std::optional<StatementShape>> shapes;
        for (const QByteArray& s : statements)
            shapes.push_back(StatementShape::parse(s));
        QCOMPARE(ParamBlock::runLength(shapes, maxStatements), size_t(length));
    }

    // Without the size bounds, a run is as long as its shape lasts: worth blocks, cut to size.
    void runLengthWithoutSizeBounds()
    {
        const QByteArray big = "insert into T (A) values ('" + QByteArray(20000, 'x') + "')";
        std::vector<std::optional<StatementShape>> shapes(9, StatementShape::parse(big));
        QCOMPARE(ParamBlock::runLength(shapes, 200), size_t(1));
        // Passing false lifts the size bounds, leaving the shape and the count of 200 as limits.
        QCOMPARE(ParamBlock::runLength(shapes, 200, false), size_t(9));
        shapes[0] = StatementShape::parse("insert into T (A) values ('" + QByteArray(40000, 'x') + "')");
        // One statement can be too large by itself, so a length of 0 does not prove that the first
        // entry lacks a shape.
        QCOMPARE(ParamBlock::runLength(shapes, 200), size_t(0));
    }
};

// Runs the private slots under a QCoreApplication without a GUI. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStatementShape)
#include "tst_statementshape.moc"
