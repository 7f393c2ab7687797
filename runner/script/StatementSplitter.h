#pragma once

#include "ScriptSource.h"
#include "SqlTokenizer.h"
#include "Statement.h"

#include <QByteArray>

// Splits a script into statements the way Firebird's command-line tool reads one.
//
// - The terminator (";" unless the caller says otherwise) ends a statement only outside
//   '...' strings, "..." names, -- line comments, /* */ comments and q'x...x' strings
//   (brackets ( [ { < close with their partner, any other delimiter closes itself).
// - SET TERM <new> ends with the terminator in force and then replaces it; terminators of
//   several characters are allowed. The SET TERM statement itself is handed out with kind
//   SetTerm (nothing to run); one without an argument is handed out as Refused and changes nothing.
// - Blanks, comments and empty statements before a statement are dropped; comments after its
//   first significant byte stay in its text; trailing blanks and the terminator do not.
// - A last statement without terminator counts when it holds anything significant. A string,
//   name or comment left open makes the rest of the script one statement (terminated = false),
//   so the server rejects it and nothing after it is silently lost; the statement tells what
//   was left open and where it began.
// - Lines end at CR LF, LF or CR. Bytes are never converted.
//
// A script in memory: the splitter keeps a shallow (shared) copy of it; statements point into it
// (no copies, no allocation per statement). A script made with QByteArray::fromRawData must
// outlive the splitter.
// A script from a source: read piece by piece as the statements are taken, so that only the
// statement being read is held whole; its statements own their text.
class StatementSplitter {
public:
    explicit StatementSplitter(const QByteArray& script, const QByteArray& terminator = QByteArrayLiteral(";"));
    // The source must outlive the splitter.
    explicit StatementSplitter(ScriptSource& source, const QByteArray& terminator = QByteArrayLiteral(";"));

    // Fills statement with the next statement; false once the script is exhausted.
    bool next(Statement& statement);

    const QByteArray& terminator() const { return m_terminator; }
    // Puts another terminator in force from the next statement on (a SET TERM run elsewhere:
    // in a script that an INPUT command ran). Empty keeps ";".
    void setTerminator(const QByteArray& terminator);
    // Bytes of the script consumed so far, for progress reports.
    qsizetype position() const;
    // Bytes of the script read so far: all of it once the last statement is out.
    qsizetype size() const { return m_base + m_script.size(); }

private:
    enum class Scan { Found, Incomplete, Exhausted };
    // Reads the next statement from the bytes held. Incomplete: the bytes held end before the
    // statement is known to end, while the source has more.
    Scan scan(Statement& statement);
    // Keeps the bytes from from on, with more of the source after them.
    void readMore(const char* from, int line);
    // A string, quoted name or comment that runs to the end of the script is noted in statement.
    void noteIfUnclosed(const SqlToken& token, Statement& statement) const;

    ScriptSource* m_source = nullptr; // null once the whole script is held
    QByteArray m_script;              // the script's bytes from m_base on
    qsizetype m_base = 0;
    QByteArray m_terminator;
    SqlTokenizer m_tokens;
    int m_count = 0;
};
