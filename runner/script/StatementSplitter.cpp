#include "StatementSplitter.h"

#include "SqlScanning.h"
#include "StatementClassifier.h"

#include <cstring>

using namespace SqlScanning;

StatementSplitter::StatementSplitter(const QByteArray& script, const QByteArray& terminator)
    : m_script(script)
    , m_begin(m_script.constData())
    , m_end(m_script.constData() + m_script.size())
    , m_pos(m_begin)
    , m_lineMark(m_begin)
{
    setTerminator(terminator);
}

void StatementSplitter::setTerminator(const QByteArray& terminator)
{
    m_terminator = terminator.isEmpty() ? QByteArrayLiteral(";") : terminator;
    m_stops.fill(false);
    for (unsigned char c : {'\'', '"', '-', '/', 'q', 'Q'})
        m_stops[c] = true;
    m_stops[static_cast<unsigned char>(m_terminator[0])] = true;
}

bool StatementSplitter::terminatorAt(const char* p) const
{
    const qsizetype n = m_terminator.size();
    return m_end - p >= n && std::memcmp(p, m_terminator.constData(), size_t(n)) == 0;
}

const char* StatementSplitter::skipToStatement(const char* p) const
{
    for (;;) {
        while (p < m_end && isBlank(*p))
            ++p;
        if (p == m_end)
            return p;
        if (m_end - p >= 2 && p[0] == '-' && p[1] == '-') {
            p = skipLineComment(p + 2, m_end);
        } else if (m_end - p >= 2 && p[0] == '/' && p[1] == '*') {
            const char* after = blockCommentEnd(p + 2, m_end);
            if (!after)
                return p; // never closed: the rest becomes a statement the server will reject
            p = after;
        } else if (terminatorAt(p)) {
            p += m_terminator.size(); // empty statement
        } else {
            return p;
        }
    }
}

const char* StatementSplitter::findTerminator(const char* start, Statement& statement) const
{
    const char* p = start;
    const char* const end = m_end;
    const bool* stops = m_stops.data();
    statement.unclosed = Statement::Unclosed::Nothing;
    auto leftOpen = [&](Statement::Unclosed what, const char* opening) {
        statement.unclosed = what;
        statement.unclosedOffset = opening - m_begin;
        return end;
    };
    for (;;) {
        while (p < end && !stops[static_cast<unsigned char>(*p)])
            ++p;
        if (p == end)
            return end;
        const char c = *p;
        const char* after = nullptr;
        if (c == '\'' || c == '"') {
            after = quotedEnd(p + 1, end, c);
            if (!after)
                return leftOpen(c == '"' ? Statement::Unclosed::QuotedName : Statement::Unclosed::String, p);
            p = after;
        } else if (c == '-' && p + 1 < end && p[1] == '-') {
            p = skipLineComment(p + 2, end);
        } else if (c == '/' && p + 1 < end && p[1] == '*') {
            after = blockCommentEnd(p + 2, end);
            if (!after)
                return leftOpen(Statement::Unclosed::Comment, p);
            p = after;
        } else if ((c == 'q' || c == 'Q') && p + 1 < end && p[1] == '\''
                   && (p == start || !isWordChar(p[-1]))) {
            after = alternativeQuotedEnd(p + 2, end);
            if (!after)
                return leftOpen(Statement::Unclosed::String, p);
            p = after;
        } else if (terminatorAt(p)) {
            return p;
        } else {
            ++p;
        }
    }
}

namespace {

// Occurrences of c in [p, end), by memchr jumps: lines are long next to their line ends.
template <typename Counted>
int countByte(const char* p, const char* end, char c, Counted counted)
{
    int n = 0;
    while (p < end) {
        auto hit = static_cast<const char*>(std::memchr(p, c, size_t(end - p)));
        if (!hit)
            break;
        n += counted(hit);
        p = hit + 1;
    }
    return n;
}

} // namespace

int StatementSplitter::lineOf(const char* p)
{
    // CR LF, LF and CR each end one line: every LF counts, a CR only when no LF follows it.
    m_line += countByte(m_lineMark, p, '\n', [](const char*) { return 1; });
    m_line += countByte(m_lineMark, p, '\r', [this](const char* cr) { return int(cr + 1 == m_end || cr[1] != '\n'); });
    m_lineMark = p;
    return m_line;
}

bool StatementSplitter::next(Statement& statement)
{
    const char* start = skipToStatement(m_pos);
    if (start == m_end) {
        m_pos = m_end;
        return false;
    }
    const char* stop = findTerminator(start, statement);
    statement.terminated = stop != m_end;
    m_pos = statement.terminated ? stop + m_terminator.size() : m_end;

    const char* last = stop;
    while (last > start && isBlank(last[-1]))
        --last;

    statement.text = QByteArray::fromRawData(start, last - start);
    statement.number = ++m_count;
    statement.line = lineOf(start);
    statement.offset = start - m_begin;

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
