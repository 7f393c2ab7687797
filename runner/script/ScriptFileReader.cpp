/*
 * Builds the chain of sources a script is read through: the plain or decrypting source innermost,
 * the optional wrapper around it, the text filter outermost. The caller pulls pieces from the
 * filter.
 */
#include "ScriptFileReader.h"

#include "EncryptedScriptSource.h"
#include "KeyDigest.h"
#include "ScriptFileKind.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

std::unique_ptr<ScriptSource> openScriptFile(const QString& path, std::string_view passphrase, const QByteArray& centre,
                                             const PlainBytesWrapper& wrapPlain)
{
    std::unique_ptr<ScriptSource> bytes;
    if (ScriptFileKind::isEncrypted(path)) {
        std::array<uint8_t, 16> key{};
        DeriveKey(key.data(), int32_t(key.size()), passphrase);
        bytes = std::make_unique<EncryptedScriptSource>(path, key.data(), int32_t(key.size()));
    } else {
        auto file = std::make_unique<FileScriptSource>(path);
        QString error;
        // Opened here so that a missing file fails now, with its reason, rather than at the first
        // read.
        if (!file->open(error))
            throw std::runtime_error("Cannot open file \"" + path.toStdString() + "\": " + error.toStdString());
        bytes = std::move(file);
    }
    // Calling an empty std::function would throw std::bad_function_call.
    if (wrapPlain)
        bytes = wrapPlain(std::move(bytes));
    return std::make_unique<ScriptTextFilter>(std::move(bytes), centre);
}
