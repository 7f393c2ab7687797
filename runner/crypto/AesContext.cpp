/*
 * Runs single AES blocks through an engine created without an iv, so blocks do not affect each
 * other and the chaining XOR is done by hand. AesInit must come first, because it fixes the
 * direction that the other two functions follow.
 */
#include "AesContext.h"

#include <stdexcept>
#include <string>

void AesInit(const uint8_t* key, int32_t keyLength, AesContext& context, bool encrypt)
{
    if (!AesKeyLengthValid(keyLength))
        throw std::invalid_argument("AES key length must be 16, 24 or 32 bytes, not " + std::to_string(keyLength));
    context.Encrypt = encrypt;
    // 16 bytes give 16 / 4 + 6 = 10, 32 bytes give 14.
    context.Rounds = keyLength / 4 + 6;
    context.Engine = AesEngineNew(key, keyLength, encrypt, nullptr);
}

void AesBlock(AesContext& context, uint8_t block[16])
{
    if (!context.Engine)
        throw std::runtime_error("AES block operation failed");
    AesEngineUpdate(*context.Engine, block, block, 16);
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
