#pragma once

#include "AesEngine.h"

#include <cstddef>
#include <cstdint>

// AES in CBC mode over a run of whole blocks, with the chaining value carried from one call to
// the next: the bulk of an encrypted file goes through one of these, chunk by chunk.
class CbcCipher {
public:
    // iv is the chaining value for the first block. Throws std::invalid_argument for a key
    // length other than 16, 24 or 32.
    CbcCipher(const uint8_t* key, int32_t keyLength, bool encrypt, const uint8_t iv[16]);

    // Converts length bytes (a multiple of 16) from in to out; in and out may be the same buffer.
    void update(const uint8_t* in, uint8_t* out, std::size_t length);

private:
    AesEnginePtr m_engine;
};
