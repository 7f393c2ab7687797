/*
 * Encrypts and decrypts through one OpenSSL helper with padding off, so that the caller builds the
 * final block and gets it back whole after decryption.
 */
#include "CbcReference.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace {

QByteArray Run(const QByteArray& key, const QByteArray& iv, const QByteArray& data, bool encrypt)
{
    // The smart pointer frees the context on the throwing path too.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out(data.size(), '\0');
    int n = 0;
    // Without padding, the update call puts out every whole block and no final call is needed.
    // Data that is not a multiple of 16 bytes leaves n short and throws.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                            reinterpret_cast<const unsigned char*>(data.constData()), int(data.size())) != 1
        || n != data.size())
        throw std::runtime_error("reference AES-CBC failed");
    return out;
}

} // namespace

QByteArray CbcReference::Encrypt(const QByteArray& key, const QByteArray& chain, const QByteArray& plain, int countByte)
{
    // For 40 bytes, rest is 8: 7 zeros and the count make 48. A multiple of 16 gains a whole block
    // of 15 zeros and a count of 0.
    const int rest = int(plain.size() % 16);
    QByteArray padded = plain;
    padded.append(QByteArray(15 - rest, '\0'));
    padded.append(char(countByte < 0 ? rest : countByte));
    return chain + Run(key, chain, padded, true);
}

QByteArray CbcReference::DecryptBody(const QByteArray& key, const QByteArray& file)
{
    return Run(key, file.left(16), file.mid(16), false);
}
