#include "ScriptText.h"

#include "SqlTokenizer.h"

#include <QFile>

namespace ScriptText {

ReadResult readFile(const QString& path, QByteArray& text, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return ReadResult::CannotOpen;
    }
    text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return ReadResult::CannotRead;
    }
    dropByteOrderMark(text);
    return ReadResult::Read;
}

void dropByteOrderMark(QByteArray& text)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
}

int lineCount(QByteArrayView text)
{
    if (text.isEmpty())
        return 0;
    const char* const end = text.data() + text.size();
    const bool endsWithLineEnd = text.back() == '\n' || text.back() == '\r';
    return SqlTokenizer::lineEnds(text.data(), end, end) + (endsWithLineEnd ? 0 : 1);
}

} // namespace ScriptText
