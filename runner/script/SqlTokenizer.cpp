/*
 * Cuts SQL text into tokens in one forward pass, each token being a view into the text rather than
 * a copy. next() does the real work: it passes blanks, picks the token type from the first byte or
 * two, and leaves the search for a closing mark to the helpers above, which return nullptr when
 * there is none. The other readers are built on next() or on the blank skipping. The position and
 * its line number form one state, so code that moves or restores one must do the same with the
 * other.
 */
#include "SqlTokenizer.h"

#include <cstring>

namespace {

bool isWordStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isWordChar(char c)
{
    return isWordStart(c) || (c >= '0' && c <= '9') || c == '$';
}

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// p is just past the opening quote; a doubled quote stands for itself. The byte after the
// closing quote, or nullptr when the text never closes it.
const char* quotedEnd(const char* p, const char* end, char quote)
{
    while (p < end) {
        auto q = static_cast<const char*>(std::memchr(p, quote, size_t(end - p)));
        if (!q)
            return nullptr;
        // In 'it''s' the first quote found is followed by another, so the search resumes at the s
        // and ends past the last quote.
        if (q + 1 < end && q[1] == quote) {
            p = q + 2;
            continue;
        }
        return q + 1;
    }
    return nullptr;
}

// p is just past "/*": the byte after "*/", or nullptr when the comment is never closed.
const char* blockCommentEnd(const char* p, const char* end)
{
    while (p < end) {
        auto star = static_cast<const char*>(std::memchr(p, '*', size_t(end - p)));
        if (!star || star + 1 >= end)
            return nullptr;
        if (star[1] == '/')
            return star + 2;
        p = star + 1;
    }
    return nullptr;
}

// p points at the delimiter after q': the byte after "<close>'", or nullptr when never closed.
const char* alternativeQuotedEnd(const char* p, const char* end)
{
    if (p >= end)
        return nullptr;
    char close = *p;
    switch (close) {
    case '(': close = ')'; break;
    case '[': close = ']'; break;
    case '{': close = '}'; break;
    case '<': close = '>'; break;
    default: break;
    }
    ++p;
    while (p < end) {
        auto c = static_cast<const char*>(std::memchr(p, close, size_t(end - p)));
        if (!c || c + 1 >= end)
            return nullptr;
        // The closing byte counts only with a quote right after it: q'(a)b)' runs on past the
        // first ")" and ends at the second.
        if (c[1] == '\'')
            return c + 2;
        p = c + 1;
    }
    return nullptr;
}

} // namespace

bool SqlToken::is(const char* keyword) const
{
    if (type != SqlTokenType::Word)
        return false;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        // The check for the keyword's end comes first, so a token longer than the keyword fails
        // without reading past its terminating zero.
        if (keyword[i] == '\0' || upper(text[i]) != keyword[i])
            return false;
    }
    return keyword[i] == '\0';
}

bool SqlToken::abbreviates(const char* keyword, qsizetype minLength) const
{
    if (type != SqlTokenType::Word || text.size() < minLength)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (keyword[i] == '\0' || upper(text[i]) != keyword[i])
            return false;
    }
    // Running out of token, not of keyword, is success: with TERMINATOR and a minimum of 4, "term"
    // passes, "ter" is too short and "termx" fails at the x.
    return true;
}

SqlTokenizer::SqlTokenizer(QByteArrayView text, QByteArrayView terminator, int firstLine)
    : m_pos(text.data())
    , m_end(text.data() + text.size())
    , m_line(firstLine)
{
    setTerminator(terminator);
}

void SqlTokenizer::setTerminator(QByteArrayView terminator)
{
    // Only a view is kept, so the terminator's bytes must stay alive while this tokenizer uses
    // them.
    m_terminator = terminator;
    m_wordTerminator = !terminator.isEmpty() && isWordChar(terminator[0]);
}

int SqlTokenizer::lineEnds(const char* from, const char* to, const char* textEnd)
{
    int n = 0;
    // By memchr jumps: lines are long next to their line ends.
    for (const char* p = from; p < to;) {
        auto lf = static_cast<const char*>(std::memchr(p, '\n', size_t(to - p)));
        if (!lf)
            break;
        ++n;
        p = lf + 1;
    }
    for (const char* p = from; p < to;) {
        auto cr = static_cast<const char*>(std::memchr(p, '\r', size_t(to - p)));
        if (!cr)
            break;
        // A CR before an LF was already counted by the first loop. "a\r\nb\rc" gives 1 there and 1
        // here, 2 in all. cr[1] may lie at or beyond to, hence the test against the text's real
        // end.
        n += int(cr + 1 == textEnd || cr[1] != '\n');
        p = cr + 1;
    }
    return n;
}

void SqlTokenizer::moveTo(const char* p)
{
    // Must run before m_pos changes, since it counts from the old position.
    m_line += lineEnds(m_pos, p, m_end);
    m_pos = p;
}

void SqlTokenizer::skipBlanks()
{
    const char* p = m_pos;
    while (p < m_end && isBlank(*p)) {
        if (*p == '\n' || (*p == '\r' && (p + 1 == m_end || p[1] != '\n')))
            ++m_line;
        ++p;
    }
    m_pos = p;
}

bool SqlTokenizer::terminatorAt(const char* p) const
{
    const qsizetype n = m_terminator.size();
    return n > 0 && *p == m_terminator[0] && m_end - p >= n && std::memcmp(p, m_terminator.data(), size_t(n)) == 0;
}

bool SqlTokenizer::next(SqlToken& token)
{
    skipBlanks();
    const char* p = m_pos;
    if (p == m_end)
        return false;
    token.line = m_line;
    token.closed = true;
    const char c = *p;
    const char* after = nullptr;
    if (c == '\'' || c == '"') {
        token.type = c == '\'' ? SqlTokenType::String : SqlTokenType::QuotedName;
        after = quotedEnd(p + 1, m_end, c);
    } else if (c == '-' && m_end - p >= 2 && p[1] == '-') {
        token.type = SqlTokenType::Comment;
        after = p + 2;
        // Stops before the line end, which the next skipBlanks() then counts.
        while (after < m_end && *after != '\n' && *after != '\r')
            ++after;
    } else if (c == '/' && m_end - p >= 2 && p[1] == '*') {
        token.type = SqlTokenType::Comment;
        after = blockCommentEnd(p + 2, m_end);
    } else if ((c == 'q' || c == 'Q') && m_end - p >= 2 && p[1] == '\'') {
        token.type = SqlTokenType::String;
        after = alternativeQuotedEnd(p + 2, m_end);
    } else if (terminatorAt(p)) {
        // Tested before words, so a terminator of letters also matches at the start of a longer
        // word; the comparison is case-sensitive.
        token.type = SqlTokenType::Terminator;
        after = p + m_terminator.size();
    } else if (isWordChar(c)) {
        // A word, or a number (1e5, 0x1F: a "q" after a digit opens no string).
        token.type = isWordStart(c) ? SqlTokenType::Word : SqlTokenType::Other;
        after = p + 1;
        // With the terminator GO, "abcGO" yields the word abc, and the next call yields the
        // terminator.
        while (after < m_end && isWordChar(*after) && !(m_wordTerminator && terminatorAt(after)))
            ++after;
    } else {
        token.type = SqlTokenType::Other;
        after = p + 1;
    }
    if (!after) {
        token.closed = false;
        // An unclosed token takes all the remaining text, so the following call returns false.
        after = m_end;
    }
    token.text = QByteArrayView(p, after - p);
    if (token.type == SqlTokenType::String || token.type == SqlTokenType::QuotedName || token.type == SqlTokenType::Comment)
        moveTo(after);
    else
        m_pos = after; // no line end inside
    return true;
}

bool SqlTokenizer::nextCode(SqlToken& token)
{
    while (next(token)) {
        if (token.type != SqlTokenType::Comment)
            return true;
    }
    return false;
}

void SqlTokenizer::skipComments()
{
    SqlToken token;
    for (;;) {
        const char* const pos = m_pos;
        const int line = m_line;
        if (!next(token))
            return;
        if (token.type != SqlTokenType::Comment) {
            // Goes back to before the blanks that next() passed, so the position may still be on a
            // blank; atEnd() skips those itself.
            m_pos = pos;
            m_line = line;
            return;
        }
    }
}

bool SqlTokenizer::peekCode(SqlToken& token)
{
    skipComments();
    const char* const pos = m_pos;
    const int line = m_line;
    const bool found = next(token);
    m_pos = pos;
    m_line = line;
    return found;
}

bool SqlTokenizer::atEnd()
{
    skipComments();
    skipBlanks();
    return m_pos == m_end;
}

QByteArrayView SqlTokenizer::nextRun()
{
    skipBlanks();
    const char* start = m_pos;
    const char* p = start;
    while (p < m_end && !isBlank(*p))
        ++p;
    // The line number needs no update, because CR and LF are blanks and end the run.
    m_pos = p;
    return QByteArrayView(start, p - start);
}
