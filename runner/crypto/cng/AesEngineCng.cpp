/*
 * Encrypts or decrypts AES data through CNG. AesEngineNew builds an engine for one key and one
 * direction, in CBC mode when an iv is given and in ECB mode otherwise. AesEngineUpdate can then
 * be called repeatedly; in CBC mode engine.iv carries the chaining value between calls, so pieces
 * must come in stream order. Destroying the engine releases its handles and clears the iv.
 */
#include "AesEngine.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <stdexcept>

// Windows' CNG: the key object holds the expanded key and is wiped by BCryptDestroyKey; the CBC
// chaining value lives in iv, which BCryptEncrypt/BCryptDecrypt advance in place.
class AesEngine {
public:
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    bool encrypt = false;
    bool cbc = false;
    uint8_t iv[16] = {};
    ~AesEngine()
    {
        // The key goes before the provider it was generated from. Null handles are skipped, so a
        // half-built engine can be destroyed too.
        if (key)
            BCryptDestroyKey(key);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
        SecureZeroMemory(iv, sizeof iv);
    }
};

void AesEngineFree::operator()(AesEngine* engine) const { delete engine; }

bool AesKeyLengthValid(int32_t keyLength)
{
    return keyLength == 16 || keyLength == 24 || keyLength == 32;
}

AesEnginePtr AesEngineNew(const uint8_t* key, int32_t keyLength, bool encrypt, const uint8_t* iv)
{
    if (!AesKeyLengthValid(keyLength))
        throw std::runtime_error("AES initialisation failed");
    AesEnginePtr engine(new AesEngine);
    engine->encrypt = encrypt;
    engine->cbc = iv != nullptr;
    if (iv)
        std::memcpy(engine->iv, iv, sizeof engine->iv);
    const wchar_t* mode = iv ? BCRYPT_CHAIN_MODE_CBC : BCRYPT_CHAIN_MODE_ECB;
    // Each step needs the handle from an earlier one, and || stops at the first failure; the throw
    // then destroys engine, releasing what was opened. The mode's size is in bytes with its
    // terminator: ChainingModeCBC has 15 characters, so (15 + 1) * 2 = 32.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&engine->algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0))
        || !BCRYPT_SUCCESS(BCryptSetProperty(engine->algorithm, BCRYPT_CHAINING_MODE,
                                             reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
                                             static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t)), 0))
        || !BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(engine->algorithm, &engine->key, nullptr, 0,
                                                      const_cast<PUCHAR>(key), static_cast<ULONG>(keyLength), 0)))
        throw std::runtime_error("AES initialisation failed");
    return engine;
}

void AesEngineUpdate(AesEngine& engine, const uint8_t* in, uint8_t* out, std::size_t length)
{
    ULONG written = 0;
    const ULONG size = static_cast<ULONG>(length);
    PUCHAR iv = engine.cbc ? engine.iv : nullptr;
    const ULONG ivSize = engine.cbc ? sizeof engine.iv : 0;
    // Converted in place in the output buffer.
    if (in != out)
        std::memcpy(out, in, length);
    // Flag 0 asks for no padding, so length must be a multiple of 16: 32 bytes in give 32 bytes
    // out.
    const NTSTATUS status = engine.encrypt
        ? BCryptEncrypt(engine.key, out, size, nullptr, iv, ivSize, out, size, &written, 0)
        : BCryptDecrypt(engine.key, out, size, nullptr, iv, ivSize, out, size, &written, 0);
    if (!BCRYPT_SUCCESS(status) || written != size)
        throw std::runtime_error("AES conversion failed");
}

void SecureWipe(void* data, std::size_t length)
{
    SecureZeroMemory(data, length);
}

bool SecureRandomBytes(uint8_t* buffer, std::size_t length)
{
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}
