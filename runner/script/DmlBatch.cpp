/*
 * Gathers a script's plain DML and writes it out as the text of one block. canJoin judges a
 * statement by itself and fits by the room left in the batch, so both are to be asked before add,
 * which checks nothing; take then hands over what blockText joins. statementAtLine walks the line
 * layout that blockText writes, so a change to one of them, or to the head and end strings, needs
 * a matching change in the other.
 */
#include "DmlBatch.h"

#include "SqlTokenizer.h"

#include <algorithm>

namespace {

constexpr QByteArrayView kBlockHead = "EXECUTE BLOCK AS BEGIN\n";
constexpr QByteArrayView kStatementEnd = "\n;\n";
constexpr QByteArrayView kBlockTail = "END";

bool startsPlainDml(QByteArrayView text)
{
    SqlTokenizer tokens(text);
    SqlToken first;
    return tokens.nextCode(first)
        && (first.is("INSERT") || first.is("UPDATE") || first.is("DELETE") || first.is("MERGE"));
}

// Looks at the statement's code outside strings, quoted names and comments.
bool codeIsPlain(QByteArrayView text)
{
    SqlTokenizer tokens(text);
    SqlToken token;
    while (tokens.nextCode(token)) {
        if (token.type == SqlTokenType::Other && token.text.size() == 1
            && (token.text[0] == ';' || token.text[0] == '?' || token.text[0] == ':'))
            return false;
        if (token.is("RETURNING") || token.is("ROW_COUNT"))
            return false;
    }
    return true;
}

} // namespace

bool DmlBatch::canJoin(const Statement& statement)
{
    if (statement.kind != StatementKind::Other || !statement.terminated)
        return false;
    const QByteArrayView text(statement.text.constData(), statement.text.size());
    // A statement too long even for a block of its own is kept out here, which is what lets fits
    // accept whatever comes first into an empty batch.
    return startsPlainDml(text) && codeIsPlain(text)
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
    // The head and tail are left out of this sum; fits adds them once.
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
    // The bound only goes down, to 1 at the lowest, and take leaves it as it is for later batches.
    m_maxStatements = std::max(1, std::min(m_maxStatements, count));
}
