/*
 * Passes runs of whole blocks to one CBC engine that keeps the chaining value, so blocks must
 * arrive in file order.
 */
#include "CbcCipher.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

CbcCipher::CbcCipher(const uint8_t* key, int32_t keyLength, bool encrypt, const uint8_t iv[16])
{
    if (!AesKeyLengthValid(keyLength))
        throw std::invalid_argument("AES key length must be 16, 24 or 32 bytes, not " + std::to_string(keyLength));
    m_engine = AesEngineNew(key, keyLength, encrypt, iv);
}

void CbcCipher::update(const uint8_t* in, uint8_t* out, std::size_t length)
{
    if (length % 16 != 0)
        throw std::logic_error("CBC input must be whole blocks");
    while (length > 0) {
        // INT_MAX & ~15 is 2147483632, the largest multiple of 16 the engine accepts in one call.
        const std::size_t step = std::min<std::size_t>(length, INT_MAX & ~15);
        AesEngineUpdate(*m_engine, in, out, step);
        in += step;
        out += step;
        length -= step;
    }
}
