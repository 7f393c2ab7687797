/*
 * Walks a script statement by statement, without running it, and hands each problem to a callback
 * as a finding. inspect() reads the file into memory and opens a Session, which carries the
 * terminator, the INPUT depth and the counts through the whole walk. inspectText() splits the text
 * and passes each statement to inspectStatement(); an INPUT leads through inspectInput() back into
 * inspectText() with the same Session. Flow::End is handed up this chain, so an EXIT or QUIT in a
 * nested script ends the scripts that called it too.
 */
#include "ScriptInspector.h"

#include "DmlBatch.h"
#include "InputScriptLoader.h"
#include "ResolvePath.h"
#include "RunState.h"
#include "ScriptFileKind.h"
#include "ScriptFileReader.h"
#include "StatementRunner.h"
#include "ScriptSource.h"
#include "SqlTokenizer.h"
#include "StatementSplitter.h"
#include "Windows1252.h"

#include <QDir>

#include <stdexcept>

namespace {

using Severity = KitFinding::Severity;

// The statement's start, on one line, for a finding's text.
QString excerpt(const QByteArray& text)
{
    // The cut at 60 comes before decoding and splits no character, as Windows-1252 has one byte
    // for each. simplified() turns line breaks and runs of blanks into single spaces.
    QString line = Windows1252::decode(text.left(60)).simplified();
    if (text.size() > 60)
        line += QStringLiteral("...");
    return line;
}

// 1-based line of a byte of the text, lines counted as the runner counts them.
int lineAt(const QByteArray& text, qsizetype offset)
{
    LineCounter lines;
    // The 'x' takes the place of the byte at the offset, so the counter is given something on that
    // byte's own line: for offset 0 it gets "x", not an empty text.
    lines.add(text.left(offset) + 'x');
    return lines.lines();
}

// inspectStatement() asks only when something is unclosed, so the shared return at the end serves
// comments.
QString unclosedText(Statement::Unclosed what)
{
    switch (what) {
    case Statement::Unclosed::String:
        return QStringLiteral("string");
    case Statement::Unclosed::QuotedName:
        return QStringLiteral("quoted name");
    case Statement::Unclosed::Comment:
    case Statement::Unclosed::Nothing:
        break;
    }
    return QStringLiteral("comment");
}

} // namespace

// Keeps a reference to state, not a copy: the job's RunState must outlive the inspector.
ScriptInspector::ScriptInspector(const RunState& state, QString kitDir, std::string passphrase, Report report)
    : m_state(state)
    , m_kitDir(std::move(kitDir))
    , m_passphrase(std::move(passphrase))
    , m_report(std::move(report))
{
}

QString ScriptInspector::kitName(const QString& path) const
{
    // A path outside the kit folder is not refused; it comes out with leading "../" parts.
    return QDir(m_kitDir).relativeFilePath(path);
}

void ScriptInspector::report(const QString& path, int line, Severity severity, const QString& text) const
{
    m_report(KitFinding{kitName(path), line, severity, text});
}

ScriptInspector::Counts ScriptInspector::inspect(const QString& path)
{
    QByteArray text;
    try {
        text = readWhole(*openScriptFile(path, m_passphrase, QByteArray::number(m_state.CentreId)));
    } catch (const std::exception& e) {
        // The reason without the file's path in front: the finding names the file already.
        QString reason = QString::fromLocal8Bit(e.what());
        const QString named = path + QStringLiteral(" : ");
        if (reason.startsWith(named))
            reason = reason.mid(named.size());
        // Only an encrypted script can fail on its passphrase, and the words of the exception tell
        // that case apart. If "Invalid file format" were worded differently where it is thrown, a
        // wrong passphrase would be reported as a plain read failure.
        report(path, 0, Severity::Error,
               !ScriptFileKind::isEncrypted(path) ? QStringLiteral("cannot be read: %1").arg(reason)
               : reason.contains(QStringLiteral("Invalid file format"))
                   ? QStringLiteral("wrong passphrase (or a damaged file): it does not decrypt with the passphrase of "
                                    "sqlrunner.ini, candidate 1 (%1)")
                         .arg(reason)
                   : QStringLiteral("cannot be read: %1").arg(reason));
        return {};
    }

    Session session;
    inspectText(path, text, session);
    // Checked after an EXIT as well as at the end of the text. The last SET TERM may stand in a
    // script run by INPUT, so the finding names the file kept in the session, not necessarily
    // path.
    if (session.terminator != ";") {
        report(session.setTermFile, session.setTermLine, Severity::Warning,
               QStringLiteral("SET TERM leaves the terminator \"%1\" in force to the end of the script: never set back to \";\"")
                   .arg(Windows1252::decode(session.terminator)));
    }
    return session.counts;
}

namespace {

// Where the text first holds a UTF-8 sequence of a character beyond ASCII (a lead byte C2 to F4
// with its continuation bytes), and its length; -1 when none. Such pairs are next to never meant
// as Windows-1252 ("Ã©" for "é").
std::pair<qsizetype, int> firstUtf8Sequence(const QByteArray& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length. "é" in UTF-8 is C3 A9: C3 means 2 bytes, and A9 & C0 is
        // 80, so the pair is found. In Windows-1252 it is E9 alone, which asks for two
        // continuation bytes and is passed over when a plain letter follows.
        const int length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        // Also keeps text[i + k] below within the text: a sequence cut off by its end does not
        // count.
        if (length == 0 || i + length > text.size())
            continue;
        bool continued = true;
        for (int k = 1; k < length; ++k)
            continued = continued && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (continued)
            return {i, length};
    }
    return {-1, 0};
}

} // namespace

void ScriptInspector::reportEncoding(const QString& path, const QByteArray& text) const
{
    // Gives at most one warning for each text, however many such sequences it holds.
    const auto [at, length] = firstUtf8Sequence(text);
    if (at < 0)
        return;
    // The same bytes are shown three ways: read as UTF-8, in hexadecimal, and as the runner would
    // decode them. For "é" that is "é", "C3 A9" and "Ã©".
    const QByteArray bytes = text.mid(at, length);
    report(path, lineAt(text, at), Severity::Warning,
           QStringLiteral("UTF-8 text (\"%1\" as the bytes %2): the runner reads scripts as Windows-1252, so the "
                          "database would get \"%3\"; save the script as Windows-1252 (in another encoding it is also "
                          "another script for the record of applied work)")
               .arg(QString::fromUtf8(bytes), QString::fromLatin1(bytes.toHex(' ').toUpper()), Windows1252::decode(bytes)));
}

ScriptInspector::Flow ScriptInspector::inspectText(const QString& path, const QByteArray& text, Session& session)
{
    reportEncoding(path, text);
    // Starts from the session's terminator, not from ";", so a nested script is split with the one
    // its caller had in force.
    StatementSplitter splitter(text, session.terminator);
    Statement statement;
    while (splitter.next(statement)) {
        // What follows an EXIT or QUIT is neither counted nor checked.
        if (inspectStatement(path, statement, text, session) == Flow::End)
            return Flow::End;
        // A script run by INPUT may have changed the terminator, as SET TERM does here.
        if (splitter.terminator() != session.terminator)
            splitter.setTerminator(session.terminator);
    }
    return Flow::Go;
}

void ScriptInspector::reportNulBytes(const QString& path, const Statement& statement, const QByteArray& terminator) const
{
    // Splitting into tokens is needed only to tell where a NUL byte stands, so a statement without
    // one is done here.
    if (!statement.text.contains('\0'))
        return;
    // Inside a string or a quoted name a NUL byte is data; anywhere else the server refuses it.
    SqlTokenizer tokens(statement.text, terminator, statement.line);
    SqlToken token;
    while (tokens.next(token)) {
        if (token.type != SqlTokenType::String && token.type != SqlTokenType::QuotedName && token.text.contains('\0')) {
            // One finding is enough for a statement; later NUL bytes in it are not listed.
            report(path, token.line, Severity::Error,
                   QStringLiteral("NUL byte outside a string: the server refuses this statement"));
            return;
        }
    }
}

ScriptInspector::Flow ScriptInspector::inspectStatement(const QString& path, const Statement& statement,
                                                        const QByteArray& text, Session& session)
{
    // Counted before the kind is looked at, so SET TERM, INPUT and EXIT count too. An INPUT adds
    // its script's statements to its own: one that runs three statements makes 4.
    ++session.counts.statements;
    if (DmlBatch::canJoin(statement))
        ++session.counts.joinable;

    if (!statement.terminated) {
        if (statement.unclosed != Statement::Unclosed::Nothing) {
            // unclosedOffset counts from the start of the whole text, not of the statement, so the
            // line is worked out from text. It can lie well below the statement's first line.
            report(path, lineAt(text, statement.unclosedOffset), Severity::Error,
                   QStringLiteral("%1 never closed: the rest of the script runs as one statement, which fails")
                       .arg(unclosedText(statement.unclosed)));
        } else {
            report(path, statement.line, Severity::Warning,
                   QStringLiteral("text after the last terminator \"%1\" runs as a statement: %2")
                       .arg(Windows1252::decode(session.terminator), excerpt(statement.text)));
        }
    }

    // Must stay ahead of the switch: a SET TERM changes session.terminator there, while this
    // statement has to be read with the terminator it was split by.
    reportNulBytes(path, statement, session.terminator);

    switch (statement.kind) {
    case StatementKind::SetTerm:
        // The splitter learns of the change in inspectText(), once this statement is done. File
        // and line are kept for the warning inspect() may give at the end.
        session.terminator = statement.newTerminator;
        session.setTermFile = path;
        session.setTermLine = statement.line;
        break;
    case StatementKind::ClientSetting:
        report(path, statement.line, Severity::Warning,
               QStringLiteral("client command ignored by the runner: %1").arg(excerpt(statement.text)));
        break;
    case StatementKind::SetTransaction:
        report(path, statement.line, Severity::Warning,
               QStringLiteral("SET TRANSACTION ignored by the runner, which keeps its own transaction parameters"));
        break;
    case StatementKind::Refused:
        report(path, statement.line, Severity::Error,
               QStringLiteral("the runner refuses this statement: %1").arg(StatementRunner::refusedMessage(statement.text)));
        break;
    case StatementKind::Input:
        return inspectInput(path, statement, session);
    case StatementKind::Exit:
    case StatementKind::Quit:
        return Flow::End;
    case StatementKind::SetAutoDdl:
    case StatementKind::Commit:
    case StatementKind::Rollback:
    case StatementKind::Ddl:
    case StatementKind::Other:
        break;
    }
    return Flow::Go;
}

ScriptInspector::Flow ScriptInspector::inspectInput(const QString& path, const Statement& statement, Session& session)
{
    // The job's own script has depth 0. The limit also stops a script that runs itself, which
    // would otherwise recurse without end. The walk goes on after the refused INPUT.
    if (session.depth >= StatementRunner::kMaxInputDepth) {
        report(path, statement.line, Severity::Error,
               QStringLiteral("INPUT nested more than %1 deep").arg(StatementRunner::kMaxInputDepth));
        return Flow::Go;
    }
    QByteArray script;
    QString error;
    try {
        // The loader can fail in two ways, by filling error or by throwing; both end in the same
        // finding, placed at the INPUT line of the calling script.
        const std::unique_ptr<ScriptSource> source =
            InputScriptLoader(m_state, m_kitDir + QLatin1Char('/')).load(statement.inputFile, error);
        if (source)
            script = readWhole(*source);
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    if (!error.isEmpty()) {
        report(path, statement.line, Severity::Error, error);
        return Flow::Go;
    }
    // Serves to name the nested script in findings; its text has been loaded already.
    const QString target = resolvePath(m_kitDir + QLatin1Char('/'), Windows1252::decode(statement.inputFile));
    // Depth counts the scripts now open, not those run so far: ten INPUT commands in a row each
    // run at depth 1. It is lowered before flow is returned, for End as for Go.
    ++session.depth;
    const Flow flow = inspectText(target, script, session);
    --session.depth;
    return flow;
}
