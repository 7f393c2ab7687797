#include "EncryptedScriptSource.h"

#include <QFile>

#include <stdexcept>

namespace {

std::filesystem::path toPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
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
    return !piece.isEmpty();
}
