/*
 * Converts text to the locale's character set by one of three ways: UTF-8 directly, plain ASCII by
 * asciiOnly, anything else through iconv. asciiOnly also serves when iconv knows no such
 * conversion.
 */
#include "TerminalText.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace {

// Accents dropped ("é" as "e"), other characters beyond ASCII as '?'.
QByteArray asciiOnly(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    // Form D splits "é" into "e" and a combining accent, which the category test then drops.
    for (QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        out.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    }
    return out;
}

} // namespace

QByteArray TerminalText::encode(const QString& text)
{
    const char* codeset = ::nl_langinfo(CODESET);
    if (!codeset || std::strcmp(codeset, "UTF-8") == 0)
        return text.toUtf8();
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0)   // the C locale's
        return asciiOnly(text);

    const QByteArray target = QByteArray(codeset) + "//TRANSLIT";
    iconv_t converter = ::iconv_open(target.constData(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return asciiOnly(text);
    QByteArray in = text.toUtf8();
    // Room for four output bytes per input byte, plus 16.
    QByteArray out(in.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (::iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            continue;
        // Only a character that cannot be converted is replaced; any other error ends the loop and
        // keeps what was converted so far.
        if (errno != EILSEQ || outLeft == 0)
            break;
        // A character without a stand-in: one '?' for its UTF-8 sequence.
        *outPtr++ = '?';
        --outLeft;
        ++inPtr;
        --inLeft;
        // Bytes of the form 10xxxxxx continue a sequence: for the three bytes E2 82 AC, the first
        // is skipped above and the other two here.
        while (inLeft > 0 && (static_cast<unsigned char>(*inPtr) & 0xC0) == 0x80) {
            ++inPtr;
            --inLeft;
        }
    }
    ::iconv_close(converter);
    out.truncate(static_cast<qsizetype>(outPtr - out.data()));
    return out;
}

