#include "DmlBatch.h"

#include "SqlScanning.h"

#include <algorithm>

namespace {

using namespace SqlScanning;

constexpr QByteArrayView kBlockHead = "EXECUTE BLOCK AS BEGIN\n";
constexpr QByteArrayView kStatementEnd = "\n;\n";
constexpr QByteArrayView kBlockTail = "END";

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// keyword in capitals; word of any case.
bool sameWord(QByteArrayView word, QByteArrayView keyword)
{
    if (word.size() != keyword.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (upper(word[i]) != keyword[i])
            return false;
    }
    return true;
}

bool startsPlainDml(const char* p, const char* end)
{
    p = skipBlanksAndComments(p, end);
    const char* start = p;
    while (p < end && isWordChar(*p))
        ++p;
    const QByteArrayView first(start, p - start);
    return sameWord(first, "INSERT") || sameWord(first, "UPDATE") || sameWord(first, "DELETE")
        || sameWord(first, "MERGE");
}

// Looks at the statement's code outside strings, quoted names and comments.
bool codeIsPlain(const char* p, const char* end)
{
    while (p < end) {
        const char c = *p;
        if (c == '\'' || c == '"') {
            p = skipQuoted(p + 1, end, c);
        } else if (c == '-' && p + 1 < end && p[1] == '-') {
            p = skipLineComment(p + 2, end);
        } else if (c == '/' && p + 1 < end && p[1] == '*') {
            p = skipBlockComment(p + 2, end);
        } else if (c == ';' || c == '?' || c == ':') {
            return false;
        } else if (isWordStart(c)) {
            const char* start = p;
            while (p < end && isWordChar(*p))
                ++p;
            const QByteArrayView word(start, p - start);
            if (sameWord(word, "Q") && p < end && *p == '\'')
                p = skipAlternativeQuoted(p + 1, end);
            else if (sameWord(word, "RETURNING") || sameWord(word, "ROW_COUNT"))
                return false;
        } else if (c >= '0' && c <= '9') {
            // A number (1e5, 0x1F) is not a word: "q" after a digit opens no string.
            while (p < end && isWordChar(*p))
                ++p;
        } else {
            ++p;
        }
    }
    return true;
}

} // namespace

bool DmlBatch::canJoin(const Statement& statement)
{
    if (statement.kind != StatementKind::Other || !statement.terminated)
        return false;
    const char* begin = statement.text.constData();
    const char* end = begin + statement.text.size();
    return startsPlainDml(begin, end) && codeIsPlain(begin, end)
        && kBlockHead.size() + statement.text.size() + kStatementEnd.size() + kBlockTail.size() <= kMaxTextBytes;
}

QByteArray DmlBatch::blockText(std::span<const Statement> statements)
{
    qsizetype size = kBlockHead.size() + kBlockTail.size();
    for (const Statement& s : statements)
        size += s.text.size() + kStatementEnd.size();
    QByteArray text;
    text.reserve(size);
    text.append(kBlockHead);
    for (const Statement& s : statements) {
        text.append(s.text);
        text.append(kStatementEnd);
    }
    text.append(kBlockTail);
    return text;
}

qsizetype DmlBatch::statementAtLine(std::span<const Statement> statements, int line)
{
    int first = 2; // the head takes line 1
    for (size_t i = 0; i < statements.size(); ++i) {
        // The statement's own lines, then the line of its ";".
        const int next = first + int(statements[i].text.count('\n')) + 2;
        if (line >= first && line < next)
            return qsizetype(i);
        first = next;
    }
    return -1;
}

bool DmlBatch::fits(const Statement& statement) const
{
    if (m_statements.empty())
        return true;
    return int(m_statements.size()) < m_maxStatements
        && kBlockHead.size() + m_textBytes + statement.text.size() + kStatementEnd.size() + kBlockTail.size()
               <= kMaxTextBytes;
}

void DmlBatch::add(const Statement& statement)
{
    m_statements.push_back(statement);
    m_textBytes += statement.text.size() + kStatementEnd.size();
}

std::vector<Statement> DmlBatch::take()
{
    std::vector<Statement> statements;
    statements.swap(m_statements);
    m_textBytes = 0;
    return statements;
}

void DmlBatch::lowerMaxStatements(int count)
{
    m_maxStatements = std::max(1, std::min(m_maxStatements, count));
}
