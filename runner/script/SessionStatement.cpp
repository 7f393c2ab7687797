#include "SessionStatement.h"

#include "SqlTokenizer.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstring>

namespace SessionStatement {

namespace {

// Whether text holds one of the names, in any case (ASCII letters, as the server reads names):
// both have their first "_" at the same place, which memchr finds fast.
constexpr qsizetype kUnderscoreAt = 7;
constexpr QByteArrayView kActivation = "CONTEXT_ACTIVATION";
constexpr QByteArrayView kSetContext = "RDB$SET_CONTEXT";
static_assert(kActivation[kUnderscoreAt] == '_' && kSetContext[kUnderscoreAt] == '_');

bool holdsAt(QByteArrayView text, qsizetype at, QByteArrayView name)
{
    return at + name.size() <= text.size() && qstrnicmp(text.data() + at, name.size(), name.data(), name.size()) == 0;
}

bool mentionsSessionNames(QByteArrayView text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (const char* p = begin + std::min<qsizetype>(kUnderscoreAt, text.size()); p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '_', size_t(end - p)));
        if (!p)
            return false;
        const qsizetype at = (p - begin) - kUnderscoreAt;
        if (holdsAt(text, at, kActivation) || holdsAt(text, at, kSetContext))
            return true;
    }
    return false;
}

// A setting of the session that Firebird 4 added: SET TIME ZONE, SET BIND OF, SET DECFLOAT,
// SET STATEMENT TIMEOUT.
bool isSessionSetting(QByteArrayView text)
{
    // Most statements start with another letter: no tokenizer for them.
    const qsizetype first = [&] {
        qsizetype i = 0;
        while (i < text.size() && SqlTokenizer::isBlank(text[i]))
            ++i;
        return i;
    }();
    if (first >= text.size() || (text[first] != 'S' && text[first] != 's' && text[first] != '/' && text[first] != '-'))
        return false;
    SqlTokenizer tokens(text);
    SqlToken word;
    if (!tokens.nextCode(word) || !word.is("SET") || !tokens.nextCode(word))
        return false;
    if (word.is("DECFLOAT"))
        return true;
    const char* second = word.is("TIME") ? "ZONE" : word.is("BIND") ? "OF" : word.is("STATEMENT") ? "TIMEOUT" : nullptr;
    return second && tokens.nextCode(word) && word.is(second);
}

} // namespace

bool setsState(const QByteArray& text)
{
    // Run for every statement of every script: no copy of the text.
    return mentionsSessionNames(text) || isSessionSetting(text);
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
    // A session setting sets nothing else.
    if (isSessionSetting(text))
        return true;
    const QString statement = QString::fromLatin1(text.simplified());
    return activation.match(statement).hasMatch() || setContext.match(statement).hasMatch();
}

} // namespace SessionStatement
