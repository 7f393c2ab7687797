#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <optional>
#include <vector>

// One literal of a statement with a shape, with the type the server gives it.
struct LiteralValue {
    enum class Kind : std::uint8_t {
        Null,      // NULL: no type of its own
        Integer,   // up to 2147483647 (sign apart): INTEGER
        BigInt,    // above, up to 18 digits: BIGINT
        Numeric,   // digits.digits, up to 18 digits: NUMERIC(18, scale)
        Double,    // with an exponent: DOUBLE PRECISION
        String,    // '...': CHAR of its length in the connection's character set
        Date,      // DATE '...'
        Time,      // TIME '...'
        Timestamp, // TIMESTAMP '...'
    };
    Kind kind = Kind::Null;
    int scale = 0;   // Numeric: digits after the point
    // The value as text the server reads back into the literal's type: the number with its sign,
    // the string's bytes with the quotes taken off, the date or time as written.
    QByteArray text;

    // Two literals that can take one parameter's type: the same kind (and scale), or a NULL.
    bool sameType(const LiteralValue& other) const
    {
        return kind == Kind::Null || other.kind == Kind::Null || (kind == other.kind && scale == other.scale);
    }
};

// A plain DML statement made of plain literals, split into its literals and the text around
// them:
//   INSERT INTO table [(column, ...)] VALUES (literal, ...)
//   UPDATE table SET column = literal, ... WHERE column = literal [AND column = literal ...]
//   DELETE FROM table WHERE column = literal [AND column = literal ...]
// Statements of one shape (the same text around the literals, literals of the same types) differ
// only in their values: they can run as one block prepared once, each literal sent as a
// parameter of the literal's own type, so that the server converts it to its column exactly as
// it converts the literal.
//
// A statement takes no shape (parse gives nothing) when it holds anything else than literals
// where they go (expressions, functions, CURRENT_TIMESTAMP, sub-selects, introducers such as
// _UTF8 '...', other conditions than "=" joined by AND, an alias, ROWS...) or a literal whose
// type the server's reading of it does not make certain: a number of more than 18 digits, "1."
// or ".5", a string with a NUL byte or longer than a VARCHAR holds, a date or time literal not in
// its plain form ('NOW', '1.1.2026', ...). A condition compares a column with a number or a
// DATE, TIME or TIMESTAMP literal only: a string or NULL compared takes the column's collation
// and padding as a literal, which a parameter's declared type might not.
class StatementShape {
public:
    static std::optional<StatementShape> parse(QByteArrayView statement);

    // The text around the literals, one piece more than literals: keywords in capitals, names as
    // written, comments left out, tokens joined by one blank.
    const QList<QByteArray>& pieces() const { return m_pieces; }
    const std::vector<LiteralValue>& values() const { return m_values; }

    // The same text around the literals and literals that can take the same parameter types.
    bool sameShape(const StatementShape& other) const;

    // The longest string a parameter holds (the VARCHAR type limit for a single-byte set).
    static constexpr qsizetype kMaxStringBytes = 32765;
    static constexpr int kMaxDigits = 18;

private:
    QList<QByteArray> m_pieces;
    std::vector<LiteralValue> m_values;
};
