#include "ScriptFileReader.h"

#include "CryptCbc.h"
#include "KeyDigest.h"
#include "ScriptFileKind.h"

#include <QFile>

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// A script saved by an editor that writes a UTF-8 byte-order mark: the mark is not SQL.
void skipByteOrderMark(QByteArray& text)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
}

QByteArray decryptScript(const QString& path, std::string_view passphrase)
{
    std::array<uint8_t, 16> key{};
    DeriveKey(key.data(), int32_t(key.size()), passphrase);
    try {
        const std::string plain = DecryptFileToMemory(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                                      key.data(), int32_t(key.size()));
        return QByteArray(plain.data(), qsizetype(plain.size()));
    } catch (const ECipherException& e) {
        // The report names the script: the format error alone does not (file errors do).
        throw std::runtime_error(QFile::encodeName(path).toStdString() + " : " + e.what());
    }
}

QByteArray readPlainScript(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot open file \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read file \"" + path.toStdString() + "\": " + file.errorString().toStdString());
    return text;
}

} // namespace

QByteArray readScriptFile(const QString& path, std::string_view passphrase)
{
    QByteArray text = ScriptFileKind::isEncrypted(path) ? decryptScript(path, passphrase) : readPlainScript(path);
    skipByteOrderMark(text);
    return text;
}
