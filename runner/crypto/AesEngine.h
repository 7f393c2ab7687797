#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The system's AES, without padding, over whole 16-byte blocks: the one place that knows which
// cryptographic library does the work (OpenSSL's libcrypto, or Windows' CNG).
class AesEngine;
struct AesEngineFree {
    void operator()(AesEngine* engine) const;
};
using AesEnginePtr = std::unique_ptr<AesEngine, AesEngineFree>;

// True for 16, 24 and 32 (AES-128, -192, -256).
bool AesKeyLengthValid(int32_t keyLength);

// ECB when iv is null, else CBC starting from iv, the chaining value then carried from one update
// to the next. The key length must be valid. Throws std::runtime_error when the library refuses.
AesEnginePtr AesEngineNew(const uint8_t* key, int32_t keyLength, bool encrypt, const uint8_t* iv);

// Converts length bytes (a multiple of 16, at most INT_MAX) from in to out; in and out may be the
// same buffer. Throws std::runtime_error when the library fails.
void AesEngineUpdate(AesEngine& engine, const uint8_t* in, uint8_t* out, std::size_t length);

// Overwrites memory that held a secret, in a way the compiler does not remove.
void SecureWipe(void* data, std::size_t length);

// Fills buffer with bytes from the system's cryptographic random source; false when none.
bool SecureRandomBytes(uint8_t* buffer, std::size_t length);
