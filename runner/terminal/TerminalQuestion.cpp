/*
 * Asks on the console and waits in a local event loop for the first of three events: a typed
 * answer, the deadline or abandon(). Whatever is not a clear Yes or No ends as Cancel.
 */
#include "TerminalQuestion.h"

#include "Platform.h"
#include "RunMessages.h"
#include "StopSignals.h"
#include "TerminalConsole.h"
#include "TerminalLineReader.h"

#include <QEventLoop>
#include <QTimer>

#include <optional>

TerminalQuestion::TerminalQuestion(TerminalConsole& console, int inputFd, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_inputFd(inputFd)
{
}

int TerminalQuestion::parseAnswer(const QByteArray& typed)
{
    // " OUI " becomes "oui" and gives Yes; "maybe" gives None, which ask() turns into the default.
    const QByteArray word = typed.trimmed().toLower();
    if (word == "o" || word == "oui" || word == "y" || word == "yes")
        return ModalResult::Yes;
    if (word == "n" || word == "non" || word == "no")
        return ModalResult::No;
    return ModalResult::None;
}

int TerminalQuestion::ask(int seconds)
{
    if (!Platform::isTerminal(m_inputFd)) {
        m_console.line(QStringLiteral("Pas de terminal pour répondre : réponse par défaut."));
        return ModalResult::Cancel;
    }

    m_console.prompt(QStringLiteral("Oui ou Non (o/n) ? Sans réponse dans %1 s : réponse par défaut. ").arg(seconds));
    int answer = ModalResult::None;
    bool answered = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // Held in an optional so that reset() can end the reading before the console prints again.
    std::optional<TerminalLineReader> input(std::in_place, m_inputFd);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &TerminalQuestion::abandon, &loop, &QEventLoop::quit);
    connect(&*input, &TerminalLineReader::typed, &loop, [&](const QByteArray& typed) {
        // An empty input also counts as answered; answer then stays None.
        answered = true;
        if (!typed.isEmpty())
            answer = parseAnswer(typed);
        loop.quit();
    });
    // quit() has no effect on a loop that is not running yet, so a stop that came earlier is
    // caught here; otherwise the question would wait out its seconds.
    if (!StopSignals::requested()) {
        deadline.start(seconds * 1000);
        loop.exec();
    }
    input.reset();

    if (answered)
        m_console.promptAnswered();
    else
        m_console.endLine();
    if (answer == ModalResult::Yes || answer == ModalResult::No)
        return answer;
    if (!StopSignals::requested())
        m_console.line(QStringLiteral("Réponse par défaut."));
    return ModalResult::Cancel;
}
