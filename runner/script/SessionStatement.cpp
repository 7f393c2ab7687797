#include "SessionStatement.h"

#include <QRegularExpression>
#include <QString>

namespace SessionStatement {

bool setsState(const QByteArray& text)
{
    const QByteArray upper = text.toUpper();
    return upper.contains("CONTEXT_ACTIVATION") || upper.contains("RDB$SET_CONTEXT");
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
