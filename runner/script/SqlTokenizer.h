#pragma once

#include <QByteArrayView>

#include <cstdint>

// The kinds of token a script is made of.
enum class SqlTokenType : std::uint8_t {
    Word,       // keyword or unquoted name: a letter or "_", then letters, digits, "_" or "$"
    String,     // '...' (a doubled quote stands for itself) or q'x...x'
    QuotedName, // "..." (a doubled quote stands for itself)
    Comment,    // -- up to the line end, or /* ... */
    Terminator, // the statement terminator in force
    Other,      // a number, or a single byte of anything else (punctuation, a byte above ASCII)
};

struct SqlToken {
    SqlTokenType type = SqlTokenType::Other;
    QByteArrayView text; // the token's bytes as in the script, quotes and comment marks included
    int line = 1;        // line of the script where the token starts
    bool closed = true;  // false for a string, quoted name or block comment the text never closes

    const char* begin() const { return text.data(); }
    const char* end() const { return text.data() + text.size(); }
    // A word equal to keyword (written in capitals), in any letter case.
    bool is(const char* keyword) const;
    // A word that is keyword or a shortening of it down to minLength characters, any case.
    bool abbreviates(const char* keyword, qsizetype minLength) const;
};

// Reads SQL text as Firebird's command-line tool does, token by token, blanks skipped. The text
// is single-byte: only ASCII bytes have a meaning, every other byte is passed through. Lines end
// at CR LF, LF or CR; q'x...x' strings close with the partner of ( [ { < or with x itself.
//
// The terminator is looked for outside strings, names and comments at any byte, inside words
// too (a terminator of letters ends a word); with an empty terminator none is looked for.
// The tokenizer points into the text: it must outlive the tokenizer and its tokens.
class SqlTokenizer {
public:
    // firstLine: the line of the text's first byte (a text that continues a script).
    explicit SqlTokenizer(QByteArrayView text, QByteArrayView terminator = {}, int firstLine = 1);

    // The next token; false at the end of the text (blanks only are left).
    bool next(SqlToken& token);
    // The next token that is not a comment.
    bool nextCode(SqlToken& token);
    // The next token that is not a comment, without moving past it.
    bool peekCode(SqlToken& token);
    // Moves past the blanks and comments that come next.
    void skipComments();
    // True when nothing but blanks and comments is left.
    bool atEnd();
    // The next run of non-blank bytes, read raw (comments, quotes and the terminator included);
    // empty at the end. SET TERM takes its argument so.
    QByteArrayView nextRun();

    void setTerminator(QByteArrayView terminator);
    QByteArrayView terminator() const { return m_terminator; }
    // Where the tokenizer stands, and the line of that byte.
    const char* position() const { return m_pos; }
    int line() const { return m_line; }

    static bool isBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }
    // Line ends in [from, to) of a text that ends at textEnd: each LF, and each CR that no LF follows.
    static int lineEnds(const char* from, const char* to, const char* textEnd);

private:
    void skipBlanks();
    void moveTo(const char* p); // counts the line ends passed
    bool terminatorAt(const char* p) const;

    const char* m_pos;
    const char* m_end;
    QByteArrayView m_terminator;
    bool m_wordTerminator = false; // the terminator starts with a word character: it can end a word
    int m_line = 1;
};
