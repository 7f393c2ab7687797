#include "StatementShape.h"

#include "SqlTokenizer.h"

#include <cfloat>
#include <cmath>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isWordChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_' || c == '$';
}

// Reads the statement token by token, comments skipped; numbers are read byte by byte.
class Cursor {
public:
    explicit Cursor(QByteArrayView text) : m_end(text.data() + text.size()), m_tokens(text) {}

    bool next(SqlToken& token) { return m_tokens.nextCode(token); }
    bool peek(SqlToken& token) { return m_tokens.peekCode(token); }
    bool atEnd() { return m_tokens.atEnd(); }
    // Goes on reading from p, a byte of the text.
    void restartAt(const char* p) { m_tokens = SqlTokenizer(QByteArrayView(p, m_end - p)); }
    const char* end() const { return m_end; }

private:
    const char* m_end;
    SqlTokenizer m_tokens;
};

bool isPunctuation(const SqlToken& token, char c)
{
    return token.type == SqlTokenType::Other && token.text.size() == 1 && token.text[0] == c;
}

int digitsAt(const char* p, const char* end)
{
    int n = 0;
    while (p + n < end && isDigit(p[n]))
        ++n;
    return n;
}

// A number literal from p: digits, digits.digits, or either with an exponent. Sets end past it.
std::optional<LiteralValue> number(const char* p, const char* end, bool negative, const char*& after)
{
    const char* const start = p;
    const int whole = digitsAt(p, end);
    if (whole == 0)
        return std::nullopt;
    p += whole;
    int fraction = -1;
    if (p < end && *p == '.') {
        fraction = digitsAt(p + 1, end);
        if (fraction == 0) // "1." : its type is not certain
            return std::nullopt;
        p += 1 + fraction;
    }
    bool exponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        const int digits = digitsAt(q, end);
        if (digits == 0)
            return std::nullopt;
        p = q + digits;
        exponent = true;
    }
    if (p < end && (isWordChar(*p) || *p == '.'))
        return std::nullopt;
    after = p;

    // More digits than a BIGINT holds: the server's reading of the literal is not certain
    // (one of 30 digits with an exponent is a syntax error there).
    if (whole + std::max(fraction, 0) > StatementShape::kMaxDigits)
        return std::nullopt;
    LiteralValue value;
    value.text.reserve((p - start) + 1);
    if (negative)
        value.text.append('-');
    value.text.append(start, p - start);
    if (exponent) {
        // Beyond the range of a normal double the server refuses the value, as a literal when it
        // compiles the statement, as a parameter when it runs it: such a literal keeps its text.
        bool ok = false;
        const double d = value.text.toDouble(&ok);
        bool zero = true; // the digits before the exponent are all 0
        for (const char* q = start; q < start + whole + (fraction > 0 ? fraction + 1 : 0); ++q)
            zero = zero && (*q == '0' || *q == '.');
        if (!ok || !std::isfinite(d) || (d == 0 && !zero) || (d != 0 && std::fabs(d) < DBL_MIN))
            return std::nullopt;
        value.kind = LiteralValue::Kind::Double;
        return value;
    }
    if (fraction > 0) {
        value.kind = LiteralValue::Kind::Numeric;
        value.scale = fraction;
        return value;
    }
    // The server types an integer literal by its digits, the sign apart: -2147483648 is a BIGINT.
    qint64 magnitude = 0;
    for (int i = 0; i < whole; ++i)
        magnitude = magnitude * 10 + (start[i] - '0');
    value.kind = magnitude <= 2147483647 ? LiteralValue::Kind::Integer : LiteralValue::Kind::BigInt;
    return value;
}

// The bytes of a string literal token, quotes taken off; nothing when it cannot be a parameter.
std::optional<QByteArray> stringBytes(const SqlToken& token)
{
    if (token.type != SqlTokenType::String || !token.closed)
        return std::nullopt;
    const QByteArrayView text = token.text;
    QByteArray bytes;
    if (text[0] == 'q' || text[0] == 'Q') {
        bytes = text.sliced(3, text.size() - 5).toByteArray(); // q'x ... x'
    } else {
        const QByteArrayView inside = text.sliced(1, text.size() - 2);
        if (!inside.contains('\'')) {
            bytes = inside.toByteArray();
        } else {
            bytes.reserve(inside.size());
            for (qsizetype i = 0; i < inside.size(); ++i) {
                bytes.append(inside[i]);
                if (inside[i] == '\'')
                    ++i; // a doubled quote
            }
        }
    }
    if (bytes.size() > StatementShape::kMaxStringBytes || bytes.contains('\0'))
        return std::nullopt;
    return bytes;
}

bool twoDigits(QByteArrayView t, qsizetype at, int max, int& value)
{
    if (!isDigit(t[at]) || !isDigit(t[at + 1]))
        return false;
    value = (t[at] - '0') * 10 + (t[at + 1] - '0');
    return value <= max;
}

// YYYY-MM-DD, a day of the proleptic Gregorian calendar from year 1.
bool plainDate(QByteArrayView t)
{
    if (t.size() != 10 || t[4] != '-' || t[7] != '-')
        return false;
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        if (!isDigit(t[i]))
            return false;
        year = year * 10 + (t[i] - '0');
    }
    int month = 0;
    int day = 0;
    if (year < 1 || !twoDigits(t, 5, 12, month) || month < 1 || !twoDigits(t, 8, 31, day) || day < 1)
        return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// HH:MM:SS, then at most four digits of a second's fraction (the server's time resolution).
bool plainTime(QByteArrayView t)
{
    int h = 0;
    int m = 0;
    int s = 0;
    if (t.size() < 8 || t[2] != ':' || t[5] != ':' || !twoDigits(t, 0, 23, h) || !twoDigits(t, 3, 59, m)
        || !twoDigits(t, 6, 59, s))
        return false;
    if (t.size() == 8)
        return true;
    if (t[8] != '.' || t.size() < 10 || t.size() > 13)
        return false;
    for (qsizetype i = 9; i < t.size(); ++i) {
        if (!isDigit(t[i]))
            return false;
    }
    return true;
}

// DATE '...', TIME '...', TIMESTAMP '...' in their plain forms.
std::optional<LiteralValue> typedLiteral(const SqlToken& keyword, const SqlToken& string)
{
    const std::optional<QByteArray> bytes = stringBytes(string);
    if (!bytes)
        return std::nullopt;
    LiteralValue value;
    value.text = *bytes;
    const QByteArrayView t(value.text);
    if (keyword.is("DATE") && plainDate(t))
        value.kind = LiteralValue::Kind::Date;
    else if (keyword.is("TIME") && plainTime(t))
        value.kind = LiteralValue::Kind::Time;
    else if (keyword.is("TIMESTAMP") && t.size() >= 19 && t[10] == ' ' && plainDate(t.first(10))
             && plainTime(t.sliced(11)))
        value.kind = LiteralValue::Kind::Timestamp;
    else
        return std::nullopt;
    return value;
}

// Builds the text around the literals.
class PieceWriter {
public:
    void append(const SqlToken& token)
    {
        if (m_current.capacity() == 0)
            m_current.reserve(96);
        // A name right after a parameter would run into the parameter's name.
        if (!m_current.isEmpty() || (m_afterLiteral && token.type != SqlTokenType::Other))
            m_current.append(' ');
        m_afterLiteral = false;
        if (token.type != SqlTokenType::Word) {
            m_current.append(token.text);
            return;
        }
        const qsizetype at = m_current.size();
        m_current.append(token.text);
        for (char* c = m_current.data() + at; c < m_current.data() + m_current.size(); ++c) {
            if (*c >= 'a' && *c <= 'z')
                *c = char(*c - 'a' + 'A');
        }
    }
    void literal()
    {
        m_current.append(' ');
        m_pieces.append(std::move(m_current));
        m_current = QByteArray();
        m_afterLiteral = true;
    }
    QList<QByteArray> finish()
    {
        m_pieces.append(m_current);
        return std::move(m_pieces);
    }

private:
    QList<QByteArray> m_pieces;
    QByteArray m_current;
    bool m_afterLiteral = false;
};

bool isName(const SqlToken& token)
{
    return token.type == SqlTokenType::Word || (token.type == SqlTokenType::QuotedName && token.closed);
}

// Reads a statement's shape: the text around its literals, and the literals.
class ShapeReader {
public:
    explicit ShapeReader(QByteArrayView statement) : m_cursor(statement) {}

    bool word(const char* keyword)
    {
        if (!m_cursor.next(m_token) || !m_token.is(keyword))
            return false;
        m_out.append(m_token);
        return true;
    }
    bool punctuation(char c)
    {
        if (!m_cursor.next(m_token) || !isPunctuation(m_token, c))
            return false;
        m_out.append(m_token);
        return true;
    }
    // A table or column name; not the keyword that would follow it, when one is given.
    bool name(const char* notKeyword = nullptr)
    {
        if (!m_cursor.next(m_token) || !isName(m_token) || (notKeyword && m_token.is(notKeyword)))
            return false;
        m_out.append(m_token);
        return true;
    }
    bool nextIs(char c) { return m_cursor.peek(m_token) && isPunctuation(m_token, c); }
    bool nextIsWord(const char* keyword) { return m_cursor.peek(m_token) && m_token.is(keyword); }
    // The next token, not read past.
    bool peek(SqlToken& token) { return m_cursor.peek(token); }
    bool atEnd() { return m_cursor.atEnd(); }

    // A plain literal, taken as a value. compared: one compared with a column, a number or a
    // DATE, TIME or TIMESTAMP literal only (the column's collation and padding apply to a string
    // literal, not surely to a string parameter).
    bool literal(bool compared = false)
    {
        if (!m_cursor.next(m_token))
            return false;
        std::optional<LiteralValue> value;
        if (m_token.is("NULL")) {
            if (!compared)
                value = LiteralValue{};
        } else if (m_token.type == SqlTokenType::String) {
            const std::optional<QByteArray> bytes = stringBytes(m_token);
            if (bytes && !compared) {
                value = LiteralValue{};
                value->kind = LiteralValue::Kind::String;
                value->text = *bytes;
            }
        } else if (m_token.is("DATE") || m_token.is("TIME") || m_token.is("TIMESTAMP")) {
            const SqlToken keyword = m_token;
            if (m_cursor.next(m_token))
                value = typedLiteral(keyword, m_token);
        } else {
            const bool negative = isPunctuation(m_token, '-');
            if (negative && !m_cursor.next(m_token))
                return false;
            const char* after = nullptr;
            if (m_token.type == SqlTokenType::Other && isDigit(m_token.text[0]))
                value = number(m_token.begin(), m_cursor.end(), negative, after);
            if (value)
                m_cursor.restartAt(after);
        }
        if (!value)
            return false;
        m_values.push_back(std::move(*value));
        m_out.literal();
        return true;
    }
    // column = literal {AND column = literal}, to the statement's end.
    bool keyConditions()
    {
        do {
            if (!name("AND") || !punctuation('=') || !literal(true))
                return false;
        } while (nextIsWord("AND") && word("AND"));
        return atEnd();
    }

    std::vector<LiteralValue> takeValues() { return std::move(m_values); }
    QList<QByteArray> takePieces() { return m_out.finish(); }

private:
    Cursor m_cursor;
    PieceWriter m_out;
    SqlToken m_token;
    std::vector<LiteralValue> m_values;
};

// INSERT INTO table [(column, ...)] VALUES (literal, ...)
bool readInsert(ShapeReader& in)
{
    if (!in.word("INSERT") || !in.word("INTO") || !in.name("VALUES"))
        return false;
    if (in.nextIs('(')) {
        in.punctuation('(');
        do {
            if (!in.name())
                return false;
        } while (in.nextIs(',') && in.punctuation(','));
        if (!in.punctuation(')'))
            return false;
    }
    if (!in.word("VALUES") || !in.punctuation('('))
        return false;
    do {
        if (!in.literal())
            return false;
    } while (in.nextIs(',') && in.punctuation(','));
    return in.punctuation(')') && in.atEnd();
}

// UPDATE table SET column = literal, ... WHERE column = literal [AND column = literal ...]
bool readUpdate(ShapeReader& in)
{
    if (!in.word("UPDATE") || !in.name("SET") || !in.word("SET"))
        return false;
    do {
        if (!in.name() || !in.punctuation('=') || !in.literal())
            return false;
    } while (in.nextIs(',') && in.punctuation(','));
    return in.word("WHERE") && in.keyConditions();
}

// DELETE FROM table WHERE column = literal [AND column = literal ...]
bool readDelete(ShapeReader& in)
{
    return in.word("DELETE") && in.word("FROM") && in.name("WHERE") && in.word("WHERE") && in.keyConditions();
}

} // namespace

std::optional<StatementShape> StatementShape::parse(QByteArrayView statement)
{
    ShapeReader in(statement);
    SqlToken first;
    if (!in.peek(first))
        return std::nullopt;
    const bool read = first.is("INSERT") ? readInsert(in)
                      : first.is("UPDATE") ? readUpdate(in)
                      : first.is("DELETE") ? readDelete(in)
                                           : false;
    if (!read)
        return std::nullopt;
    StatementShape shape;
    shape.m_values = in.takeValues();
    shape.m_pieces = in.takePieces();
    return shape;
}

bool StatementShape::sameShape(const StatementShape& other) const
{
    if (m_values.size() != other.m_values.size())
        return false;
    for (size_t i = 0; i < m_values.size(); ++i) {
        if (!m_values[i].sameType(other.m_values[i]))
            return false;
    }
    return m_pieces == other.m_pieces;
}
