/*
 * Writes encoded text to one output stream and flushes it each time. The methods share m_lineOpen,
 * which is true while a status or prompt still lacks its line feed.
 */
#include "TerminalConsole.h"

#include "Platform.h"
#include "TerminalText.h"

#include <QRegularExpression>

namespace {

// Moves to the start of the line and clears it.
constexpr char kRewriteLine[] = "\r\033[K";

} // namespace

TerminalConsole::TerminalConsole(std::FILE* out)
    : m_out(out)
    , m_terminal(Platform::isTerminal(fileno(out)))
{
}

QString TerminalConsole::oneLine(const QString& text)
{
    // A whole run of breaks becomes one space: "a\r\n\r\nb" gives "a b".
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    return QString(text).replace(lineBreaks, QStringLiteral(" ")).trimmed();
}

void TerminalConsole::write(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    std::fflush(m_out);
}

void TerminalConsole::line(const QString& text)
{
    QByteArray bytes;
    // On a terminal the open status or prompt is erased and this line takes its place. Elsewhere
    // only a prompt can be open, and it is kept.
    if (m_lineOpen)
        bytes = m_terminal ? QByteArray(kRewriteLine) : QByteArray("\n");
    m_lineOpen = false;
    write(bytes + TerminalText::encode(text) + '\n');
}

void TerminalConsole::status(const QString& text)
{
    if (!m_terminal) {
        line(text);
        return;
    }
    write(kRewriteLine + TerminalText::encode(text));
    m_lineOpen = true;
}

void TerminalConsole::prompt(const QString& text)
{
    endLine();
    write(TerminalText::encode(text));
    m_lineOpen = true;
}

void TerminalConsole::endLine()
{
    if (m_lineOpen)
        write("\n");
    m_lineOpen = false;
}
