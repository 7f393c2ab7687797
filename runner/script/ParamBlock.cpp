/*
 * Turns statements of one shape into a block whose parameters carry their literals. runLength
 * finds how many shapes from the front can share a block; the constructor then merges their types
 * column by column, collects the values and builds the signature, and text and capacities give the
 * block's SQL and the room of each parameter. Parameters go row by row throughout, so values,
 * declarations and capacities match by index.
 */
#include "ParamBlock.h"

#include <algorithm>
#include <bit>

namespace {

using Kind = LiteralValue::Kind;

// Bytes a parameter takes in the input message: its text, the length word, the NULL flag, alignment.
qsizetype messageBytes(unsigned capacity)
{
    return qsizetype(capacity) + 8;
}

// Bytes a parameter takes in the block's header, at most: "A12345 VARCHAR(32765) CHARACTER SET ISO8859_1 = ?, "
constexpr qsizetype kDeclarationBytes = 52;

void appendName(QByteArray& text, size_t index)
{
    text += 'A';
    text += QByteArray::number(qulonglong(index));
}

} // namespace

bool ParamBlock::Column::take(const LiteralValue& value)
{
    // A NULL goes with a column of whatever type. A column that has held only NULLs takes the type
    // and scale of the first other value, so NULL, an Integer 5, NULL make an INTEGER column.
    if (value.kind != Kind::Null) {
        if (kind == Kind::Null) {
            kind = value.kind;
            scale = value.scale;
        } else if (kind != value.kind || scale != value.scale) {
            return false;
        }
    }
    longest = std::max(longest, value.text.size());
    return true;
}

// The longest text the parameter takes: a string's length rounded up to a power of two, so that
// runs of one shape share few block texts; the other types fit in 32 bytes, except a DOUBLE
// PRECISION's digits.
unsigned ParamBlock::Column::capacity() const
{
    // Example: a longest string of 17 bytes gives 32, and one of 3 bytes gives the floor, 16. The
    // cap keeps the rounding from going past kMaxStringBytes.
    const auto atLeast = [](qsizetype n, qsizetype floor) {
        return unsigned(std::min<qsizetype>(StatementShape::kMaxStringBytes,
                                            qsizetype(std::bit_ceil(size_t(std::max(n, floor))))));
    };
    switch (kind) {
    case Kind::String: return atLeast(longest, 16);
    case Kind::Double: return atLeast(longest, 32);
    // With nothing but NULLs there is no type to declare, so declaration falls through to a
    // VARCHAR(1).
    case Kind::Null: return 1;
    default: return 32;
    }
}

QByteArray ParamBlock::Column::declaration() const
{
    switch (kind) {
    case Kind::Integer: return "INTEGER";
    case Kind::BigInt: return "BIGINT";
    case Kind::Numeric: return "NUMERIC(18," + QByteArray::number(scale) + ")";
    case Kind::Double: return "DOUBLE PRECISION";
    case Kind::Date: return "DATE";
    case Kind::Time: return "TIME";
    case Kind::Timestamp: return "TIMESTAMP";
    case Kind::String:
    case Kind::Null:
        break;
    }
    return "VARCHAR(" + QByteArray::number(capacity()) + ") CHARACTER SET ISO8859_1";
}

size_t ParamBlock::runLength(std::span<const std::optional<StatementShape>> shapes, int maxStatements,
                             bool withinSizeBounds)
{
    if (shapes.empty() || !shapes.front())
        return 0;
    const StatementShape& first = *shapes.front();
    const size_t width = first.values().size();
    std::vector<Column> columns(width);
    qsizetype statementBytes = 0;
    for (const QByteArray& piece : first.pieces())
        statementBytes += piece.size();
    // A parameter's name in the body counts 8 bytes, enough for ":A" and six digits; the closing
    // ";" and line feed count 2.
    statementBytes += qsizetype(width) * 8 + 2;
    const qsizetype rowText = statementBytes + qsizetype(width) * kDeclarationBytes;

    size_t count = 0;
    while (count < shapes.size() && count < size_t(maxStatements)) {
        const std::optional<StatementShape>& shape = shapes[count];
        if (!shape || shape->values().size() != width || (count > 0 && shape->pieces() != first.pieces()))
            break;
        // The row's types first, so that a row that does not fit changes nothing.
        size_t j = 0;
        for (; j < width; ++j) {
            const LiteralValue& v = shape->values()[j];
            const Column& c = columns[j];
            if (v.kind != Kind::Null && c.kind != Kind::Null && (v.kind != c.kind || v.scale != c.scale))
                break;
        }
        if (j < width)
            break;
        // A wider column is wider in the rows already taken as well, so the message is worked out
        // again as the new row size times n. Example: two rows of one string column up to 16 bytes
        // take 2 * 24 = 48; a third row with 17 bytes makes it 3 * 40 = 120.
        std::vector<Column> widened = columns;
        qsizetype rowMessage = 0;
        for (j = 0; j < width; ++j) {
            widened[j].take(shape->values()[j]);
            rowMessage += messageBytes(widened[j].capacity());
        }
        const auto n = qsizetype(count + 1);
        // The 32 covers the fixed text around the declarations and statements, 29 bytes. A first
        // row that is over a bound by itself gives a run of 0.
        if (withinSizeBounds && (rowMessage * n > kMaxMessageBytes || 32 + n * rowText > kMaxTextBytes))
            break;
        columns.swap(widened);
        ++count;
    }
    return count;
}

// The shapes must be at least one, all set, and of a run that runLength accepted, as the answer of
// take is not looked at here. The block keeps pointers to their pieces and value texts, so they
// must outlive it and stay in place.
ParamBlock::ParamBlock(std::span<const std::optional<StatementShape>> shapes)
    : m_pieces(&shapes.front()->pieces())
    , m_count(shapes.size())
{
    const size_t width = shapes.front()->values().size();
    m_columns.resize(width);
    m_values.reserve(shapes.size() * width);
    for (const std::optional<StatementShape>& shape : shapes) {
        for (size_t j = 0; j < width; ++j) {
            const LiteralValue& value = shape->values()[j];
            m_columns[j].take(value);
            m_values.push_back(value.kind == Kind::Null ? nullptr : &value.text);
        }
    }
    // The signature holds what text depends on, the pieces, the row count and each column's kind,
    // scale and capacity, but no values. Longest strings of 20 and 30 bytes both give capacity 32,
    // so such blocks can share one prepared statement.
    for (const QByteArray& piece : *m_pieces) {
        m_signature += piece;
        m_signature += '\x01';
    }
    m_signature += QByteArray::number(qulonglong(m_count));
    for (const Column& c : m_columns) {
        m_signature += '\x02';
        m_signature += QByteArray::number(int(c.kind)) + ',' + QByteArray::number(c.scale) + ','
                       + QByteArray::number(c.capacity());
    }
}

QByteArray ParamBlock::text() const
{
    const size_t width = m_columns.size();
    std::vector<QByteArray> declarations;
    for (const Column& c : m_columns)
        declarations.push_back(c.declaration());
    QByteArray header = "EXECUTE BLOCK (";
    QByteArray body;
    size_t index = 0;
    for (size_t i = 0; i < m_count; ++i) {
        for (size_t j = 0; j < width; ++j, ++index) {
            if (index > 0)
                header += ", ";
            appendName(header, index);
            header += ' ';
            header += declarations[j];
            header += " = ?";
            // Piece j stands before value j, and the last piece closes the statement. With two
            // columns the first statement uses A0 and A1, the second A2 and A3.
            body += (*m_pieces)[qsizetype(j)];
            body += ':';
            appendName(body, index);
        }
        body += m_pieces->back();
        body += ";\n";
    }
    return header + ")\nAS BEGIN\n" + body + "END";
}

std::vector<unsigned> ParamBlock::capacities() const
{
    std::vector<unsigned> capacities;
    capacities.reserve(m_count * m_columns.size());
    for (size_t i = 0; i < m_count; ++i) {
        for (const Column& c : m_columns)
            capacities.push_back(c.capacity());
    }
    return capacities;
}

qsizetype ParamBlock::statementAtLine(int line, size_t count)
{
    // One line is counted per statement, which holds as long as the pieces contain no line feed.
    const qsizetype at = qsizetype(line) - kFirstStatementLine;
    return at >= 0 && at < qsizetype(count) ? at : -1;
}
