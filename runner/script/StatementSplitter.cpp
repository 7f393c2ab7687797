#include "StatementSplitter.h"

#include "StatementClassifier.h"

#include <algorithm>

StatementSplitter::StatementSplitter(const QByteArray& script, const QByteArray& terminator)
    : m_script(script)
    , m_tokens(QByteArrayView(m_script.constData(), m_script.size()))
{
    setTerminator(terminator);
}

StatementSplitter::StatementSplitter(ScriptSource& source, const QByteArray& terminator)
    : m_source(&source)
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
    return m_base + (m_tokens.position() - m_script.constData());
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
    statement.unclosedOffset = m_base + (token.begin() - m_script.constData());
}

bool StatementSplitter::next(Statement& statement)
{
    for (;;) {
        const char* const from = m_tokens.position();
        const int line = m_tokens.line();
        switch (scan(statement)) {
        case Scan::Found:
            return true;
        case Scan::Exhausted:
            return false;
        case Scan::Incomplete:
            // Read again from the same place once more of the script is held.
            readMore(from, line);
            break;
        }
    }
}

void StatementSplitter::readMore(const char* from, int line)
{
    const qsizetype kept = m_script.constData() + m_script.size() - from;
    QByteArray held(from, kept);
    m_base += m_script.size() - kept;
    // At least as much again as is held: a statement longer than a piece is read over in
    // linear time, not once per piece.
    QByteArray piece;
    while (m_source && (held.size() == kept || held.size() < 2 * kept)) {
        if (!m_source->read(piece))
            m_source = nullptr;
        held += piece;
    }
    m_script = held;
    m_tokens = SqlTokenizer(QByteArrayView(m_script.constData(), m_script.size()), m_terminator, line);
}

StatementSplitter::Scan StatementSplitter::scan(Statement& statement)
{
    // Blanks, comments and empty statements come before a statement; a comment never closed
    // starts one (the server will reject the rest of the script rather than lose it).
    SqlToken token;
    do {
        if (!m_tokens.next(token))
            return m_source ? Scan::Incomplete : Scan::Exhausted;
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
    // Whatever read up to the end of the bytes held may read otherwise with the bytes after them.
    if (!statement.terminated && m_source)
        return Scan::Incomplete;
    const char* last = stop;
    while (last > start && SqlTokenizer::isBlank(last[-1]))
        --last;

    // Bytes held stay as they are once the source is done; before, the next read replaces them.
    statement.text = m_source ? QByteArray(start, last - start) : QByteArray::fromRawData(start, last - start);
    statement.number = ++m_count;
    statement.line = line;
    statement.offset = m_base + (start - m_script.constData());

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
    return Scan::Found;
}
