#include "SessionStatement.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>

namespace SessionStatement {

namespace {

// Whether text holds word (in capitals), in any case: ASCII letters only, as the server reads
// names.
bool containsCaseless(QByteArrayView text, QByteArrayView word)
{
    for (qsizetype at = 0; at + word.size() <= text.size(); ++at) {
        if ((text[at] >= 'a' && text[at] <= 'z' ? char(text[at] - 'a' + 'A') : text[at]) == word[0]
            && qstrnicmp(text.data() + at, word.size(), word.data(), word.size()) == 0)
            return true;
    }
    return false;
}

} // namespace

bool setsState(const QByteArray& text)
{
    // Run for every statement of every script: no copy of the text.
    return containsCaseless(text, "CONTEXT_ACTIVATION") || containsCaseless(text, "RDB$SET_CONTEXT");
}

bool replaysSoundly(const QByteArray& text)
{
    static const QRegularExpression activation(
        QStringLiteral("^EXECUTE PROCEDURE CONTEXT_ACTIVATION ?(\\([^;]*\\))?$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression setContext(
        QStringLiteral("^SELECT RDB\\$SET_CONTEXT ?\\([^()]*\\)( (AS )?\\w+)?"
                       "( ?, ?RDB\\$SET_CONTEXT ?\\([^()]*\\)( (AS )?\\w+)?)* FROM RDB\\$DATABASE$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString statement = QString::fromLatin1(text.simplified());
    return activation.match(statement).hasMatch() || setContext.match(statement).hasMatch();
}

} // namespace SessionStatement
