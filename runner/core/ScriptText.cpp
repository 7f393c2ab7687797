#include "ScriptText.h"

#include "SqlTokenizer.h"


namespace ScriptText {

int lineCount(QByteArrayView text)
{
    if (text.isEmpty())
        return 0;
    const char* const end = text.data() + text.size();
    const bool endsWithLineEnd = text.back() == '\n' || text.back() == '\r';
    return SqlTokenizer::lineEnds(text.data(), end, end) + (endsWithLineEnd ? 0 : 1);
}

} // namespace ScriptText
