#include "StatementSplitter.h"

#include "StatementClassifier.h"

StatementSplitter::StatementSplitter(const QByteArray& script, const QByteArray& terminator)
    : m_script(script)
    , m_tokens(QByteArrayView(m_script.constData(), m_script.size()))
{
    setTerminator(terminator);
}

void StatementSplitter::setTerminator(const QByteArray& terminator)
{
    m_terminator = terminator.isEmpty() ? QByteArrayLiteral(";") : terminator;
    m_tokens.setTerminator(m_terminator);
}

qsizetype StatementSplitter::position() const
{
    return m_tokens.position() - m_script.constData();
}

void StatementSplitter::noteIfUnclosed(const SqlToken& token, Statement& statement) const
{
    if (token.closed)
        return;
    switch (token.type) {
    case SqlTokenType::String: statement.unclosed = Statement::Unclosed::String; break;
    case SqlTokenType::QuotedName: statement.unclosed = Statement::Unclosed::QuotedName; break;
    case SqlTokenType::Comment: statement.unclosed = Statement::Unclosed::Comment; break;
    case SqlTokenType::Word:
    case SqlTokenType::Terminator:
    case SqlTokenType::Other: return;
    }
    statement.unclosedOffset = token.begin() - m_script.constData();
}

bool StatementSplitter::next(Statement& statement)
{
    // Blanks, comments and empty statements come before a statement; a comment never closed
    // starts one (the server will reject the rest of the script rather than lose it).
    SqlToken token;
    do {
        if (!m_tokens.next(token))
            return false;
    } while (token.type == SqlTokenType::Terminator || (token.type == SqlTokenType::Comment && token.closed));

    const char* const start = token.begin();
    const int line = token.line;
    const char* stop = m_script.constData() + m_script.size();
    statement.terminated = false;
    statement.unclosed = Statement::Unclosed::Nothing;
    noteIfUnclosed(token, statement);
    while (m_tokens.next(token)) {
        if (token.type == SqlTokenType::Terminator) {
            stop = token.begin();
            statement.terminated = true;
            break;
        }
        noteIfUnclosed(token, statement);
    }
    const char* last = stop;
    while (last > start && SqlTokenizer::isBlank(last[-1]))
        --last;

    statement.text = QByteArray::fromRawData(start, last - start);
    statement.number = ++m_count;
    statement.line = line;
    statement.offset = start - m_script.constData();

    const StatementClass cls = StatementClassifier::classify(QByteArrayView(start, last - start));
    statement.kind = cls.kind;
    statement.autoDdl = cls.autoDdl;
    statement.retain = cls.retain;
    statement.inputFile = cls.inputFile;
    if (cls.kind == StatementKind::SetTerm) {
        setTerminator(cls.newTerminator.toByteArray());
        statement.newTerminator = m_terminator;
    } else {
        statement.newTerminator.clear();
    }
    return true;
}
