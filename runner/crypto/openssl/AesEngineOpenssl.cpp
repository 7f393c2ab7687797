/*
 * Encrypts or decrypts AES data through OpenSSL's EVP interface. AesEngineNew selects the cipher
 * from the key length and the presence of an iv, then AesEngineUpdate converts successive pieces.
 * The context keeps the CBC chaining value between calls, so pieces must come in stream order.
 */
#include "AesEngine.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

// OpenSSL's context holds the expanded key and wipes it when freed.
class AesEngine {
public:
    // Can be null when allocation fails; AesEngineNew checks it before use, and
    // EVP_CIPHER_CTX_free accepts null.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~AesEngine() { EVP_CIPHER_CTX_free(ctx); }
};

void AesEngineFree::operator()(AesEngine* engine) const { delete engine; }

namespace {

const EVP_CIPHER* CipherFor(int32_t keyLength, bool cbc)
{
    switch (keyLength) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
    }
}

} // namespace

bool AesKeyLengthValid(int32_t keyLength)
{
    // Asking CipherFor keeps one list of lengths for both the check and the engine; the mode
    // passed does not matter, as both modes accept the same lengths.
    return CipherFor(keyLength, false) != nullptr;
}

AesEnginePtr AesEngineNew(const uint8_t* key, int32_t keyLength, bool encrypt, const uint8_t* iv)
{
    AesEnginePtr engine(new AesEngine);
    const EVP_CIPHER* cipher = CipherFor(keyLength, iv != nullptr);
    // Padding is on by default and must be turned off: when decrypting, OpenSSL would hold back
    // the last block, and written would differ from size in AesEngineUpdate.
    if (!engine->ctx || !cipher || EVP_CipherInit_ex(engine->ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(engine->ctx, 0) != 1)
        throw std::runtime_error("AES initialisation failed");
    return engine;
}

void AesEngineUpdate(AesEngine& engine, const uint8_t* in, uint8_t* out, std::size_t length)
{
    int written = 0;
    const int size = static_cast<int>(length);
    if (EVP_CipherUpdate(engine.ctx, out, &written, in, size) != 1 || written != size)
        throw std::runtime_error("AES conversion failed");
}

void SecureWipe(void* data, std::size_t length)
{
    OPENSSL_cleanse(data, length);
}

bool SecureRandomBytes(uint8_t* buffer, std::size_t length)
{
    return RAND_bytes(buffer, static_cast<int>(length)) == 1;
}
