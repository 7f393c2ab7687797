#include "ScriptText.h"

#include "SqlTokenizer.h"

#include "ScriptSource.h"

#include <memory>
#include <stdexcept>

namespace ScriptText {

ReadResult readFile(const QString& path, QByteArray& text, QString& error)
{
    auto file = std::make_unique<FileScriptSource>(path);
    if (!file->open(error))
        return ReadResult::CannotOpen;
    ScriptTextFilter script(std::move(file));
    text.clear();
    try {
        QByteArray piece;
        while (script.read(piece))
            text += piece;
    } catch (const std::runtime_error& e) {
        error = QString::fromLocal8Bit(e.what());
        return ReadResult::CannotRead;
    }
    return ReadResult::Read;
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
