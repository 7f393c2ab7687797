#include "EncryptedScriptSource.h"

#include <QFile>

#include <stdexcept>

namespace {

std::filesystem::path toPath(const QString& path)
{
    // From UTF-16: the system's own form of the name (wide on Windows, UTF-8 on Linux).
    return std::filesystem::path(path.toStdU16String());
}

// A script is text in the Windows code page: tab, line feed, form feed, carriage return and the
// old end-of-file mark are the only control bytes it holds. The format has no integrity check and
// its final block passes with a wrong key about once in 256: what such a key decrypts holds
// other control bytes almost surely: 28 of the 256 byte values are refused, so a wrong key gets
// through both checks about once in 270,000 for a text of 60 bytes, once in 10^12 for 200.
bool looksLikeScriptText(const QByteArray& piece)
{
    for (const char c : piece) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x7F)
            return false;
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r' && byte != 0x1A)
            return false;
    }
    return true;
}

} // namespace

EncryptedScriptSource::EncryptedScriptSource(const QString& path, const uint8_t* key, int32_t keyLength)
    : m_path(path)
{
    try {
        m_reader = std::make_unique<DecryptedFileReader>(toPath(path), key, keyLength);
    } catch (const ECipherException& e) {
        throw std::runtime_error(QFile::encodeName(path).toStdString() + " : " + e.what());
    }
}

bool EncryptedScriptSource::read(QByteArray& piece)
{
    piece.clear();
    const CryptOutput append = [&piece](const uint8_t* data, std::size_t length) {
        piece.append(reinterpret_cast<const char*>(data), qsizetype(length));
    };
    try {
        bool more = true;
        while (piece.isEmpty() && more)
            more = m_reader->next(append);
    } catch (const ECipherException& e) {
        // The report names the script: the format error alone does not (file errors do).
        throw std::runtime_error(QFile::encodeName(m_path).toStdString() + " : " + e.what());
    }
    // A wrong key, or a damaged file, caught before any of its statements runs.
    if (!looksLikeScriptText(piece))
        throw std::runtime_error(QFile::encodeName(m_path).toStdString() + " : " + ECipherException().what());
    return !piece.isEmpty();
}
