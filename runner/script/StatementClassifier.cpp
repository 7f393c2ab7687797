#include "StatementClassifier.h"

#include "SqlScanning.h"

namespace {

using namespace SqlScanning;

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// keyword in capitals; word of any case.
bool sameWord(QByteArrayView word, const char* keyword)
{
    qsizetype i = 0;
    for (; i < word.size(); ++i) {
        if (keyword[i] == '\0' || upper(word[i]) != keyword[i])
            return false;
    }
    return keyword[i] == '\0';
}

// The command-line tool accepts its SET keywords shortened down to minLength characters.
bool abbreviates(QByteArrayView word, const char* keyword, qsizetype minLength)
{
    if (word.size() < minLength)
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (keyword[i] == '\0' || upper(word[i]) != keyword[i])
            return false;
    }
    return true;
}

// Reads the words of a statement one by one, skipping blanks and comments.
class WordReader {
public:
    explicit WordReader(QByteArrayView text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    // The next unquoted word, or an empty view when something else (or nothing) comes next;
    // in that case the position does not move past it.
    QByteArrayView word()
    {
        m_p = skipBlanksAndComments(m_p, m_end);
        if (m_p == m_end || !isWordStart(*m_p))
            return {};
        const char* start = m_p;
        while (m_p < m_end && isWordChar(*m_p))
            ++m_p;
        return QByteArrayView(start, m_p - start);
    }

    // The next run of non-blank bytes (SET TERM's argument), comments not skipped.
    QByteArrayView token()
    {
        while (m_p < m_end && isBlank(*m_p))
            ++m_p;
        const char* start = m_p;
        while (m_p < m_end && !isBlank(*m_p))
            ++m_p;
        return QByteArrayView(start, m_p - start);
    }

    // A file name: '...' or "..." (a doubled quote stands for itself), else the next run of
    // non-blank bytes; false when nothing comes next or a quote is never closed.
    bool fileName(QByteArray& name)
    {
        m_p = skipBlanksAndComments(m_p, m_end);
        if (m_p == m_end)
            return false;
        const char quote = *m_p;
        if (quote != '\'' && quote != '"') {
            name = token().toByteArray();
            return true;
        }
        name.clear();
        for (const char* p = m_p + 1; p < m_end; ++p) {
            if (*p != quote) {
                name.append(*p);
            } else if (p + 1 < m_end && p[1] == quote) {
                name.append(quote);
                ++p;
            } else {
                m_p = p + 1;
                return true;
            }
        }
        return false;
    }

    bool atEnd()
    {
        m_p = skipBlanksAndComments(m_p, m_end);
        return m_p == m_end;
    }

private:
    const char* m_p;
    const char* m_end;
};

StatementClass kindOnly(StatementKind kind)
{
    StatementClass c;
    c.kind = kind;
    return c;
}

// After COMMIT or ROLLBACK: [WORK] [RETAIN [SNAPSHOT]] and nothing else.
StatementClass transactionEnd(WordReader& words, StatementKind kind)
{
    StatementClass c;
    c.kind = kind;
    QByteArrayView w = words.word();
    if (sameWord(w, "WORK"))
        w = words.word();
    if (sameWord(w, "RETAIN")) {
        c.retain = true;
        w = words.word();
        if (sameWord(w, "SNAPSHOT"))
            w = words.word();
    }
    if (w.isEmpty() && words.atEnd())
        return c;
    // ROLLBACK [WORK] TO [SAVEPOINT] name works inside the transaction: the server's business.
    if (kind == StatementKind::Rollback && !c.retain && sameWord(w, "TO"))
        return kindOnly(StatementKind::Other);
    // Any other form would end the runner's transaction behind its back.
    return kindOnly(StatementKind::Refused);
}

StatementClass setCommand(WordReader& words)
{
    const QByteArrayView w = words.word();
    if (w.isEmpty()) // SET alone lists the tool's settings
        return kindOnly(words.atEnd() ? StatementKind::ClientSetting : StatementKind::Other);
    if (sameWord(w, "GENERATOR") || sameWord(w, "STATISTICS"))
        return kindOnly(StatementKind::Ddl);
    if (abbreviates(w, "TRANSACTION", 5))
        return kindOnly(StatementKind::SetTransaction);

    if (abbreviates(w, "TERMINATOR", 4)) {
        StatementClass c;
        c.newTerminator = words.token();
        c.kind = c.newTerminator.isEmpty() ? StatementKind::Refused : StatementKind::SetTerm;
        return c;
    }
    if (abbreviates(w, "AUTODDL", 4)) {
        StatementClass c;
        c.kind = StatementKind::SetAutoDdl;
        const QByteArrayView arg = words.word();
        if (sameWord(arg, "ON"))
            c.autoDdl = AutoDdlSwitch::On;
        else if (sameWord(arg, "OFF"))
            c.autoDdl = AutoDdlSwitch::Off;
        else if (!arg.isEmpty() || !words.atEnd())
            return kindOnly(StatementKind::Refused);
        if (!words.atEnd())
            return kindOnly(StatementKind::Refused);
        return c;
    }
    if (sameWord(w, "SQL"))
        return kindOnly(sameWord(words.word(), "DIALECT") ? StatementKind::ClientSetting : StatementKind::Other);
    if (sameWord(w, "NAMES"))
        return kindOnly(StatementKind::ClientSetting);
    if (abbreviates(w, "TIME", 4)) // SET TIME ZONE is a session statement of the server
        return kindOnly(sameWord(words.word(), "ZONE") ? StatementKind::Other : StatementKind::ClientSetting);

    // Display settings of the command-line tool, with its shortest accepted forms.
    struct Setting { const char* keyword; qsizetype minLength; };
    static constexpr Setting displaySettings[] = {
        {"BAIL", 4}, {"BLOBDISPLAY", 4}, {"COUNT", 5}, {"ECHO", 4}, {"EXPLAIN", 7},
        {"HEADING", 4}, {"LIST", 4}, {"PLAN", 4}, {"PLANONLY", 8}, {"ROWCOUNT", 8},
        {"STATS", 4}, {"WARNINGS", 7}, {"WNG", 3}, {"WIDTH", 5}, {"SQLDA_DISPLAY", 13},
        {"KEEP_TRAN_PARAMS", 9}, {"MAXROWS", 7}, {"EXEC_PATH_DISPLAY", 17}, {"PER_TABLE_STATS", 7},
    };
    for (const Setting& s : displaySettings) {
        if (abbreviates(w, s.keyword, s.minLength))
            return kindOnly(StatementKind::ClientSetting);
    }
    return kindOnly(StatementKind::Other);
}

// INPUT file, and nothing after the name.
StatementClass inputCommand(WordReader& words)
{
    StatementClass c;
    if (!words.fileName(c.inputFile) || c.inputFile.isEmpty() || !words.atEnd())
        return kindOnly(StatementKind::Refused);
    c.kind = StatementKind::Input;
    return c;
}

// EXIT and QUIT take no argument.
StatementClass sessionEnd(WordReader& words, StatementKind kind)
{
    return kindOnly(words.atEnd() ? kind : StatementKind::Refused);
}

// Commands of the command-line tool that only display something or act on its own session
// (output file, editor, shell): none of them starts an SQL statement. SET is read apart.
bool isDisplayCommand(QByteArrayView first)
{
    return sameWord(first, "SHOW") || sameWord(first, "HELP") || abbreviates(first, "OUTPUT", 3)
        || sameWord(first, "BLOBDUMP") || sameWord(first, "BLOBVIEW") || sameWord(first, "EDIT")
        || sameWord(first, "SHELL");
}

} // namespace

StatementClass StatementClassifier::classify(QByteArrayView text)
{
    WordReader words(text);
    const QByteArrayView first = words.word();
    if (first.isEmpty()) // "?" is the tool's short HELP
        return kindOnly(words.token() == "?" && words.atEnd() ? StatementKind::ClientSetting : StatementKind::Other);

    if (sameWord(first, "CREATE")) {
        const QByteArrayView what = words.word();
        if (sameWord(what, "DATABASE") || sameWord(what, "SCHEMA"))
            return kindOnly(StatementKind::Refused);
        return kindOnly(StatementKind::Ddl);
    }
    if (sameWord(first, "DROP"))
        return kindOnly(sameWord(words.word(), "DATABASE") ? StatementKind::Refused : StatementKind::Ddl);
    if (sameWord(first, "CONNECT"))
        return kindOnly(StatementKind::Refused);
    if (sameWord(first, "ALTER") || sameWord(first, "RECREATE") || sameWord(first, "DECLARE")
        || sameWord(first, "GRANT") || sameWord(first, "REVOKE") || sameWord(first, "COMMENT"))
        return kindOnly(StatementKind::Ddl);
    if (sameWord(first, "COMMIT"))
        return transactionEnd(words, StatementKind::Commit);
    if (sameWord(first, "ROLLBACK"))
        return transactionEnd(words, StatementKind::Rollback);
    if (sameWord(first, "SET"))
        return setCommand(words);
    if (abbreviates(first, "INPUT", 2))
        return inputCommand(words);
    if (sameWord(first, "EXIT"))
        return sessionEnd(words, StatementKind::Exit);
    if (sameWord(first, "QUIT"))
        return sessionEnd(words, StatementKind::Quit);
    if (isDisplayCommand(first))
        return kindOnly(StatementKind::ClientSetting);
    return kindOnly(StatementKind::Other);
}
