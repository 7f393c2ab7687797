#include "StatementClassifier.h"

#include "SqlTokenizer.h"

namespace {

// The words of a statement one by one, comments and blanks skipped.
class WordReader {
public:
    explicit WordReader(QByteArrayView text) : m_tokens(text) {}

    // The next token when it is a word; otherwise an empty token, and the position does not move.
    SqlToken word()
    {
        SqlToken token;
        if (m_tokens.peekCode(token) && token.type == SqlTokenType::Word) {
            m_tokens.nextCode(token);
            return token;
        }
        return SqlToken{};
    }

    // The next run of non-blank bytes (SET TERM's argument), comments not skipped.
    QByteArrayView token() { return m_tokens.nextRun(); }

    // A file name: '...' or "..." (a doubled quote stands for itself), else the next run of
    // non-blank bytes; false when nothing comes next or a quote is never closed.
    bool fileName(QByteArray& name)
    {
        m_tokens.skipComments();
        if (m_tokens.atEnd())
            return false;
        const char quote = *m_tokens.position();
        if (quote != '\'' && quote != '"') {
            name = m_tokens.nextRun().toByteArray();
            return true;
        }
        SqlToken quoted;
        m_tokens.next(quoted);
        if (!quoted.closed)
            return false;
        const QByteArrayView inside = quoted.text.sliced(1, quoted.text.size() - 2);
        name.clear();
        for (qsizetype i = 0; i < inside.size(); ++i) {
            name.append(inside[i]);
            if (inside[i] == quote)
                ++i; // a doubled quote
        }
        return true;
    }

    bool atEnd() { return m_tokens.atEnd(); }

private:
    SqlTokenizer m_tokens;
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
    SqlToken w = words.word();
    if (w.is("WORK"))
        w = words.word();
    if (w.is("RETAIN")) {
        c.retain = true;
        w = words.word();
        if (w.is("SNAPSHOT"))
            w = words.word();
    }
    if (w.text.isEmpty() && words.atEnd())
        return c;
    // ROLLBACK [WORK] TO [SAVEPOINT] name works inside the transaction: the server's business.
    if (kind == StatementKind::Rollback && !c.retain && w.is("TO"))
        return kindOnly(StatementKind::Other);
    // Any other form would end the runner's transaction behind its back.
    return kindOnly(StatementKind::Refused);
}

StatementClass setCommand(WordReader& words)
{
    const SqlToken w = words.word();
    if (w.text.isEmpty()) // SET alone lists the tool's settings
        return kindOnly(words.atEnd() ? StatementKind::ClientSetting : StatementKind::Other);
    if (w.is("GENERATOR") || w.is("STATISTICS"))
        return kindOnly(StatementKind::Ddl);
    if (w.abbreviates("TRANSACTION", 5))
        return kindOnly(StatementKind::SetTransaction);

    if (w.abbreviates("TERMINATOR", 4)) {
        StatementClass c;
        c.newTerminator = words.token();
        c.kind = c.newTerminator.isEmpty() ? StatementKind::Refused : StatementKind::SetTerm;
        return c;
    }
    if (w.abbreviates("AUTODDL", 4)) {
        StatementClass c;
        c.kind = StatementKind::SetAutoDdl;
        const SqlToken arg = words.word();
        if (arg.is("ON"))
            c.autoDdl = AutoDdlSwitch::On;
        else if (arg.is("OFF"))
            c.autoDdl = AutoDdlSwitch::Off;
        else if (!arg.text.isEmpty() || !words.atEnd())
            return kindOnly(StatementKind::Refused);
        if (!words.atEnd())
            return kindOnly(StatementKind::Refused);
        return c;
    }
    if (w.is("SQL"))
        return kindOnly(words.word().is("DIALECT") ? StatementKind::ClientSetting : StatementKind::Other);
    if (w.is("NAMES"))
        return kindOnly(StatementKind::ClientSetting);
    if (w.abbreviates("TIME", 4)) // SET TIME ZONE is a session statement of the server
        return kindOnly(words.word().is("ZONE") ? StatementKind::Other : StatementKind::ClientSetting);

    // Display settings of the command-line tool, with its shortest accepted forms.
    struct Setting { const char* keyword; qsizetype minLength; };
    static constexpr Setting displaySettings[] = {
        {"BAIL", 4}, {"BLOBDISPLAY", 4}, {"COUNT", 5}, {"ECHO", 4}, {"EXPLAIN", 7},
        {"HEADING", 4}, {"LIST", 4}, {"PLAN", 4}, {"PLANONLY", 8}, {"ROWCOUNT", 8},
        {"STATS", 4}, {"WARNINGS", 7}, {"WNG", 3}, {"WIDTH", 5}, {"SQLDA_DISPLAY", 13},
        {"KEEP_TRAN_PARAMS", 9}, {"MAXROWS", 7}, {"EXEC_PATH_DISPLAY", 17}, {"PER_TABLE_STATS", 7},
    };
    for (const Setting& s : displaySettings) {
        if (w.abbreviates(s.keyword, s.minLength))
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
bool isDisplayCommand(const SqlToken& first)
{
    return first.is("SHOW") || first.is("HELP") || first.abbreviates("OUTPUT", 3)
        || first.is("BLOBDUMP") || first.is("BLOBVIEW") || first.is("EDIT")
        || first.is("SHELL");
}

} // namespace

StatementClass StatementClassifier::classify(QByteArrayView text)
{
    WordReader words(text);
    const SqlToken first = words.word();
    if (first.text.isEmpty()) // "?" is the tool's short HELP
        return kindOnly(words.token() == "?" && words.atEnd() ? StatementKind::ClientSetting : StatementKind::Other);

    if (first.is("CREATE")) {
        const SqlToken what = words.word();
        if (what.is("DATABASE") || what.is("SCHEMA"))
            return kindOnly(StatementKind::Refused);
        return kindOnly(StatementKind::Ddl);
    }
    if (first.is("DROP"))
        return kindOnly(words.word().is("DATABASE") ? StatementKind::Refused : StatementKind::Ddl);
    if (first.is("CONNECT"))
        return kindOnly(StatementKind::Refused);
    if (first.is("ALTER") && resetsSession(text))
        return kindOnly(StatementKind::Refused);
    if (first.is("ALTER") || first.is("RECREATE") || first.is("DECLARE")
        || first.is("GRANT") || first.is("REVOKE") || first.is("COMMENT"))
        return kindOnly(StatementKind::Ddl);
    if (first.is("COMMIT"))
        return transactionEnd(words, StatementKind::Commit);
    if (first.is("ROLLBACK"))
        return transactionEnd(words, StatementKind::Rollback);
    if (first.is("SET"))
        return setCommand(words);
    if (first.abbreviates("INPUT", 2))
        return inputCommand(words);
    if (first.is("EXIT"))
        return sessionEnd(words, StatementKind::Exit);
    if (first.is("QUIT"))
        return sessionEnd(words, StatementKind::Quit);
    if (isDisplayCommand(first))
        return kindOnly(StatementKind::ClientSetting);
    return kindOnly(StatementKind::Other);
}

bool StatementClassifier::resetsSession(QByteArrayView text)
{
    WordReader words(text);
    return words.word().is("ALTER") && words.word().is("SESSION") && words.word().is("RESET");
}
