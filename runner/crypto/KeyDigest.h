#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The kit's own passphrase digest: a 2048-bit pool seeded with the hexadecimal digits of pi
// and a 128-bit key block absorb the input; the key block then keys a small Feistel cipher
// that encrypts the pool, and the encrypted pool is the digest (256 bytes at most).
// All state lives in the contexts the caller passes; nothing is allocated.

inline constexpr int DigestPoolSize = 256;

struct DigestContext {
    int32_t DigestIndex = 0;          // next position in Pool, 0..255
    uint8_t Pool[DigestPoolSize] {};  // the 2048-bit state
    int32_t KeyIndex = 0;             // next position in KeyBlock, 0..7
    uint8_t KeyBlock[16] {};          // four little-endian words K0..K3
};

struct DigestCipherContext {
    int32_t Rounds = 0;
    uint32_t RoundKeys[32] {};        // round r uses RoundKeys[2r] and RoundKeys[2r+1]
};

// The 128-bit mixing function, on four words updated in place.
void Stir128(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d);

void DigestInit(DigestContext& context);
// Absorbs length bytes; a length of 0 or less absorbs nothing. Calls may be split anywhere.
void DigestUpdate(DigestContext& context, const uint8_t* buffer, std::ptrdiff_t length);
// Pads, encrypts the pool and writes min(n, 256) bytes to output; n <= 0 writes nothing.
void DigestFinal(DigestContext& context, uint8_t* output, int32_t n);

void DigestCipherInit(const uint8_t keyBlock[16], DigestCipherContext& cipher);
void DigestCipherEncrypt(const DigestCipherContext& cipher, uint8_t block[16]);

// DigestInit, one DigestUpdate over the whole input, DigestFinal with n.
void DigestBuffer(uint8_t* output, int32_t n, const uint8_t* input, std::ptrdiff_t inputLength);

// Key bytes from a passphrase (its bytes as they stand, no terminator): writes min(n, 256) bytes.
void DeriveKey(uint8_t* key, int32_t n, std::string_view passphrase);
