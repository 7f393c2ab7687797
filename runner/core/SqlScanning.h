#pragma once

#include <cstring>

// Byte-level helpers for SQL text, shared by the statement splitter, the classifier and the
// query's parameter markers. The text is single-byte: only ASCII bytes have a meaning here,
// every other byte is passed through.
namespace SqlScanning {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool isWordStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Characters that may continue an unquoted name or keyword.
inline bool isWordChar(char c)
{
    return isWordStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// p is just past "--": returns the line end (CR or LF) or end.
inline const char* skipLineComment(const char* p, const char* end)
{
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// p is just past "/*": returns the byte after "*/", or nullptr when the comment is never closed.
inline const char* blockCommentEnd(const char* p, const char* end)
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

// As blockCommentEnd, but an unclosed comment runs to end.
inline const char* skipBlockComment(const char* p, const char* end)
{
    const char* after = blockCommentEnd(p, end);
    return after ? after : end;
}

// p is just past the opening quote; a doubled quote stands for itself. Returns the byte after
// the closing quote, or nullptr when the text is never closed.
inline const char* quotedEnd(const char* p, const char* end, char quote)
{
    while (p < end) {
        auto q = static_cast<const char*>(std::memchr(p, quote, size_t(end - p)));
        if (!q)
            return nullptr;
        if (q + 1 < end && q[1] == quote) {
            p = q + 2;
            continue;
        }
        return q + 1;
    }
    return nullptr;
}

// As quotedEnd, but an unclosed text runs to end.
inline const char* skipQuoted(const char* p, const char* end, char quote)
{
    const char* after = quotedEnd(p, end, quote);
    return after ? after : end;
}

// The closing partner of an alternative-quote delimiter: brackets pair, anything else closes itself.
inline char closingDelimiter(char open)
{
    switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
    }
}

// p points at the delimiter after q' ; returns the byte after "<close>'", or nullptr when never
// closed.
inline const char* alternativeQuotedEnd(const char* p, const char* end)
{
    if (p >= end)
        return nullptr;
    const char close = closingDelimiter(*p);
    ++p;
    while (p < end) {
        auto c = static_cast<const char*>(std::memchr(p, close, size_t(end - p)));
        if (!c || c + 1 >= end)
            return nullptr;
        if (c[1] == '\'')
            return c + 2;
        p = c + 1;
    }
    return nullptr;
}

// As alternativeQuotedEnd, but an unclosed text runs to end.
inline const char* skipAlternativeQuoted(const char* p, const char* end)
{
    const char* after = alternativeQuotedEnd(p, end);
    return after ? after : end;
}

// Skips blanks and comments; an unclosed block comment runs to end.
inline const char* skipBlanksAndComments(const char* p, const char* end)
{
    for (;;) {
        while (p < end && isBlank(*p))
            ++p;
        if (end - p >= 2 && p[0] == '-' && p[1] == '-')
            p = skipLineComment(p + 2, end);
        else if (end - p >= 2 && p[0] == '/' && p[1] == '*')
            p = skipBlockComment(p + 2, end);
        else
            return p;
    }
}

} // namespace SqlScanning
