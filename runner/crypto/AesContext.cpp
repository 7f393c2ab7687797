#include "AesContext.h"

#include <stdexcept>
#include <string>

const EVP_CIPHER* AesCipherForKeyLength(int32_t keyLength, bool cbc)
{
    switch (keyLength) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
    }
}

void AesInit(const uint8_t* key, int32_t keyLength, AesContext& context, bool encrypt)
{
    const EVP_CIPHER* cipher = AesCipherForKeyLength(keyLength, false);
    if (!cipher)
        throw std::invalid_argument("AES key length must be 16, 24 or 32 bytes, not " + std::to_string(keyLength));
    context.Encrypt = encrypt;
    context.Rounds = keyLength / 4 + 6;
    context.Evp.reset(EVP_CIPHER_CTX_new());
    if (!context.Evp || EVP_CipherInit_ex(context.Evp.get(), cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(context.Evp.get(), 0) != 1)
        throw std::runtime_error("AES initialisation failed");
}

void AesBlock(AesContext& context, uint8_t block[16])
{
    int written = 0;
    if (!context.Evp || EVP_CipherUpdate(context.Evp.get(), block, &written, block, 16) != 1 || written != 16)
        throw std::runtime_error("AES block operation failed");
}

void AesCbcBlock(AesContext& context, const uint8_t chain[16], uint8_t block[16])
{
    if (context.Encrypt) {
        for (int i = 0; i < 16; ++i)
            block[i] ^= chain[i];
        AesBlock(context, block);
    } else {
        AesBlock(context, block);
        for (int i = 0; i < 16; ++i)
            block[i] ^= chain[i];
    }
}
