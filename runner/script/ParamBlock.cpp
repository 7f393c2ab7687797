#include "ParamBlock.h"

#include <algorithm>
#include <bit>

namespace {

using Kind = LiteralValue::Kind;

// The type one parameter position takes over the statements of a run.
struct ColumnType {
    Kind kind = Kind::Null;
    int scale = 0;
    qsizetype longest = 0; // the longest text of the position's values

    // Takes in a value; false when its type differs from the position's.
    bool take(const LiteralValue& value)
    {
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

    // The longest text the parameter takes: a string's length rounded up to a power of two, so
    // that runs of one shape share few block texts; the other types fit in 32 bytes, except a
    // DOUBLE PRECISION's digits.
    unsigned capacity() const
    {
        const auto atLeast = [](qsizetype n, qsizetype floor) {
            return unsigned(std::min<qsizetype>(InsertShape::kMaxStringBytes,
                                                qsizetype(std::bit_ceil(size_t(std::max(n, floor))))));
        };
        switch (kind) {
        case Kind::String: return atLeast(longest, 16);
        case Kind::Double: return atLeast(longest, 32);
        case Kind::Null: return 1;
        default: return 32;
        }
    }

    QByteArray declaration(unsigned capacity) const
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
        return "VARCHAR(" + QByteArray::number(capacity) + ") CHARACTER SET ISO8859_1";
    }
};

// Bytes a parameter takes in the input message: its text, the length word, the NULL flag, alignment.
qsizetype messageBytes(unsigned capacity)
{
    return qsizetype(capacity) + 8;
}

// Bytes a parameter takes in the block's header, at most: "A12345 VARCHAR(32765) CHARACTER SET ISO8859_1 = ?, "
constexpr qsizetype kDeclarationBytes = 52;

QByteArray parameterName(size_t index)
{
    return "A" + QByteArray::number(qulonglong(index));
}

} // namespace

size_t ParamBlock::runLength(std::span<const std::optional<InsertShape>> shapes, int maxStatements)
{
    if (shapes.empty() || !shapes.front())
        return 0;
    const InsertShape& first = *shapes.front();
    std::vector<ColumnType> columns(first.values().size());
    qsizetype statementBytes = 0;
    for (const QByteArray& piece : first.pieces())
        statementBytes += piece.size();
    statementBytes += qsizetype(columns.size()) * 8 + 2;

    size_t count = 0;
    while (count < shapes.size() && count < size_t(maxStatements)) {
        const std::optional<InsertShape>& shape = shapes[count];
        if (!shape || (count > 0 && shape->pieces() != first.pieces()) || shape->values().size() != columns.size())
            break;
        std::vector<ColumnType> widened = columns;
        bool same = true;
        for (size_t j = 0; j < columns.size() && same; ++j)
            same = widened[j].take(shape->values()[j]);
        if (!same)
            break;
        qsizetype rowMessage = 0;
        for (const ColumnType& c : widened)
            rowMessage += messageBytes(c.capacity());
        const auto n = qsizetype(count + 1);
        const qsizetype message = rowMessage * n;
        const qsizetype text = 32 + n * (statementBytes + qsizetype(columns.size()) * kDeclarationBytes);
        if (message > kMaxMessageBytes || text > kMaxTextBytes)
            break;
        columns = std::move(widened);
        ++count;
    }
    return count;
}

ParamBlock::ParamBlock(std::span<const std::optional<InsertShape>> shapes)
{
    const size_t width = shapes.front()->values().size();
    std::vector<ColumnType> columns(width);
    for (const std::optional<InsertShape>& shape : shapes) {
        for (size_t j = 0; j < width; ++j)
            columns[j].take(shape->values()[j]);
    }

    QByteArray header = "EXECUTE BLOCK (";
    QByteArray body;
    m_capacities.reserve(shapes.size() * width);
    m_values.reserve(shapes.size() * width);
    size_t index = 0;
    for (const std::optional<InsertShape>& shape : shapes) {
        const QList<QByteArray>& pieces = shape->pieces();
        for (size_t j = 0; j < width; ++j, ++index) {
            const unsigned capacity = columns[j].capacity();
            if (index > 0)
                header += ", ";
            header += parameterName(index) + ' ' + columns[j].declaration(capacity) + " = ?";
            m_capacities.push_back(capacity);
            const LiteralValue& value = shape->values()[j];
            m_values.push_back(value.kind == Kind::Null ? nullptr : &value.text);
            body += pieces[qsizetype(j)];
            body += ':' + parameterName(index);
        }
        body += pieces.back();
        body += ";\n";
    }
    m_text = header + ")\nAS BEGIN\n" + body + "END";
}

qsizetype ParamBlock::statementAtLine(int line, size_t count)
{
    const qsizetype at = qsizetype(line) - kFirstStatementLine;
    return at >= 0 && at < qsizetype(count) ? at : -1;
}
