#include "ScriptFileReader.h"

#include "CryptCbc.h"
#include "KeyDigest.h"
#include "ScriptFileKind.h"
#include "ScriptText.h"

#include <QFile>

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

QByteArray decryptScript(const QString& path, std::string_view passphrase)
{
    std::array<uint8_t, 16> key{};
    DeriveKey(key.data(), int32_t(key.size()), passphrase);
    try {
        const std::string plain = DecryptFileToMemory(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                                      key.data(), int32_t(key.size()));
        QByteArray text(plain.data(), qsizetype(plain.size()));
        ScriptText::dropByteOrderMark(text);
        return text;
    } catch (const ECipherException& e) {
        // The report names the script: the format error alone does not (file errors do).
        throw std::runtime_error(QFile::encodeName(path).toStdString() + " : " + e.what());
    }
}

QByteArray readPlainScript(const QString& path)
{
    QByteArray text;
    QString error;
    switch (ScriptText::readFile(path, text, error)) {
    case ScriptText::ReadResult::CannotOpen:
        throw std::runtime_error("Cannot open file \"" + path.toStdString() + "\": " + error.toStdString());
    case ScriptText::ReadResult::CannotRead:
        throw std::runtime_error("Cannot read file \"" + path.toStdString() + "\": " + error.toStdString());
    case ScriptText::ReadResult::Read:
        break;
    }
    return text;
}

} // namespace

QByteArray readScriptFile(const QString& path, std::string_view passphrase)
{
    return ScriptFileKind::isEncrypted(path) ? decryptScript(path, passphrase) : readPlainScript(path);
}
