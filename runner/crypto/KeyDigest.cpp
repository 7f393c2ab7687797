/*
 * Turns input bytes into a digest of up to 256 bytes, and DeriveKey uses that digest as key
 * material. The order is DigestInit, any number of DigestUpdate calls, then DigestFinal. Each
 * input byte is XORed into both the pool and the key block, and the key block is stirred after
 * every 8 bytes. DigestFinal then keys the cipher from the key block and encrypts the pool in
 * place, so a context needs DigestInit again before its next digest. Any change to a constant or
 * to the order of steps changes the derived keys, and files encrypted under the old ones no longer
 * decrypt.
 */
#include "KeyDigest.h"

#include "AesEngine.h"

#include <algorithm>
#include <cstring>

namespace {

// The first 2048 bits of the fractional part of pi, most significant hexadecimal digit first.
constexpr uint8_t PiFraction[DigestPoolSize] = {
    0x24, 0x3f, 0x6a, 0x88, 0x85, 0xa3, 0x08, 0xd3, 0x13, 0x19, 0x8a, 0x2e,
    0x03, 0x70, 0x73, 0x44, 0xa4, 0x09, 0x38, 0x22, 0x29, 0x9f, 0x31, 0xd0,
    0x08, 0x2e, 0xfa, 0x98, 0xec, 0x4e, 0x6c, 0x89, 0x45, 0x28, 0x21, 0xe6,
    0x38, 0xd0, 0x13, 0x77, 0xbe, 0x54, 0x66, 0xcf, 0x34, 0xe9, 0x0c, 0x6c,
    0xc0, 0xac, 0x29, 0xb7, 0xc9, 0x7c, 0x50, 0xdd, 0x3f, 0x84, 0xd5, 0xb5,
    0xb5, 0x47, 0x09, 0x17, 0x92, 0x16, 0xd5, 0xd9, 0x89, 0x79, 0xfb, 0x1b,
    0xd1, 0x31, 0x0b, 0xa6, 0x98, 0xdf, 0xb5, 0xac, 0x2f, 0xfd, 0x72, 0xdb,
    0xd0, 0x1a, 0xdf, 0xb7, 0xb8, 0xe1, 0xaf, 0xed, 0x6a, 0x26, 0x7e, 0x96,
    0xba, 0x7c, 0x90, 0x45, 0xf1, 0x2c, 0x7f, 0x99, 0x24, 0xa1, 0x99, 0x47,
    0xb3, 0x91, 0x6c, 0xf7, 0x08, 0x01, 0xf2, 0xe2, 0x85, 0x8e, 0xfc, 0x16,
    0x63, 0x69, 0x20, 0xd8, 0x71, 0x57, 0x4e, 0x69, 0xa4, 0x58, 0xfe, 0xa3,
    0xf4, 0x93, 0x3d, 0x7e, 0x0d, 0x95, 0x74, 0x8f, 0x72, 0x8e, 0xb6, 0x58,
    0x71, 0x8b, 0xcd, 0x58, 0x82, 0x15, 0x4a, 0xee, 0x7b, 0x54, 0xa4, 0x1d,
    0xc2, 0x5a, 0x59, 0xb5, 0x9c, 0x30, 0xd5, 0x39, 0x2a, 0xf2, 0x60, 0x13,
    0xc5, 0xd1, 0xb0, 0x23, 0x28, 0x60, 0x85, 0xf0, 0xca, 0x41, 0x79, 0x18,
    0xb8, 0xdb, 0x38, 0xef, 0x8e, 0x79, 0xdc, 0xb0, 0x60, 0x3a, 0x18, 0x0e,
    0x6c, 0x9e, 0x0e, 0x8b, 0xb0, 0x1e, 0x8a, 0x3e, 0xd7, 0x15, 0x77, 0xc1,
    0xbd, 0x31, 0x4b, 0x27, 0x78, 0xaf, 0x2f, 0xda, 0x55, 0x60, 0x5c, 0x60,
    0xe6, 0x55, 0x25, 0xf3, 0xaa, 0x55, 0xab, 0x94, 0x57, 0x48, 0x98, 0x62,
    0x63, 0xe8, 0x14, 0x40, 0x55, 0xca, 0x39, 0x6a, 0x2a, 0xab, 0x10, 0xb6,
    0xb4, 0xcc, 0x5c, 0x34, 0x11, 0x41, 0xe8, 0xce, 0xa1, 0x54, 0x86, 0xaf,
    0x7c, 0x72, 0xe9, 0x93,
};

constexpr uint32_t KeyScheduleConstants[4] = {0x55555555u, 0xAAAAAAAAu, 0x33333333u, 0xCCCCCCCCu};
constexpr uint8_t Padding[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};

// Built byte by byte so that the result does not depend on the processor's byte order: 01 02 03 04
// gives 0x04030201.
uint32_t LoadLe(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLe(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The words are loaded last to first but stored a to d, so each stir also reverses their order.
// Input enters only the first 8 bytes, and the reversal brings the other half there for the next
// 8.
void StirKeyBlock(DigestContext& context)
{
    uint8_t* k = context.KeyBlock;
    uint32_t a = LoadLe(k + 12), b = LoadLe(k + 8), c = LoadLe(k + 4), d = LoadLe(k);
    for (int i = 0; i < 4; ++i)
        Stir128(a, b, c, d);
    StoreLe(k, a);
    StoreLe(k + 4, b);
    StoreLe(k + 8, c);
    StoreLe(k + 12, d);
}

// The mixing step of ISAAC's seeding.
void Mix8(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t& f, uint32_t& g, uint32_t& h)
{
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
}

} // namespace

// Additions wrap modulo 2^32, and each statement uses words that earlier ones have just changed,
// so the statements cannot be reordered.
void Stir128(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d)
{
    a += d; d += a; a ^= a >> 7;
    b += a; a += b; b ^= b << 13;
    c += b; b += c; c ^= c >> 17;
    d += c; c += d; d ^= d << 9;
    a += d; d += a; a ^= a >> 3;
    b += a; a += b; b ^= b << 7;
    c += b; b += c; c ^= d >> 15; // d, not c: part of the construction
    d += c; c += d; d ^= d << 11;
}

void DigestInit(DigestContext& context)
{
    context.DigestIndex = 0;
    std::memcpy(context.Pool, PiFraction, sizeof context.Pool);
    context.KeyIndex = 0;
    std::memset(context.KeyBlock, 0x55, sizeof context.KeyBlock);
}

void DigestUpdate(DigestContext& context, const uint8_t* buffer, std::ptrdiff_t length)
{
    for (std::ptrdiff_t i = 0; i < length; ++i) {
        const uint8_t x = buffer[i];
        context.Pool[context.DigestIndex] ^= x;
        // Input beyond 256 bytes wraps round: byte 256 is XORed into Pool[0], on top of byte 0.
        context.DigestIndex = (context.DigestIndex + 1) % DigestPoolSize;
        context.KeyBlock[context.KeyIndex] ^= x;
        // KeyIndex lives in the context, so a group of 8 may begin in one call and finish in the
        // next with the same result.
        if (++context.KeyIndex == 8) {
            StirKeyBlock(context);
            context.KeyIndex = 0;
        }
    }
}

void DigestFinal(DigestContext& context, uint8_t* output, int32_t n)
{
    // Always completes a group and so forces a last stir: after 5 bytes it adds 01 00 00, and
    // after a multiple of 8 it adds all 8 bytes. The padding goes into the pool as well.
    DigestUpdate(context, Padding, 8 - context.KeyIndex);

    DigestCipherContext cipher;
    DigestCipherInit(context.KeyBlock, cipher);
    // The 16 blocks are encrypted independently, with no chaining between them.
    for (int offset = 0; offset < DigestPoolSize; offset += 16)
        DigestCipherEncrypt(cipher, context.Pool + offset);
    SecureWipe(&cipher, sizeof cipher);

    // For n above 256 the rest of output is left untouched.
    if (n > 0)
        std::memcpy(output, context.Pool, std::min<int32_t>(n, DigestPoolSize));
}

void DigestCipherInit(const uint8_t keyBlock[16], DigestCipherContext& cipher)
{
    const uint32_t k0 = LoadLe(keyBlock), k1 = LoadLe(keyBlock + 4), k2 = LoadLe(keyBlock + 8),
                   k3 = LoadLe(keyBlock + 12);
    for (int j = 0; j < 4; ++j) {
        const uint32_t C = KeyScheduleConstants[j];
        // Key words alternate with the pass's constant, so the four passes start from different
        // words under the same key.
        uint32_t w[8] = {k0, C, k1, C, k2, C, k3, C};
        for (int i = 0; i < 8; ++i)
            Mix8(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        // Pass j fills RoundKeys[8j] to RoundKeys[8j + 7].
        std::copy(w, w + 8, cipher.RoundKeys + 8 * j);
    }
    cipher.Rounds = 8;
}

void DigestCipherEncrypt(const DigestCipherContext& cipher, uint8_t block[16])
{
    uint32_t r0 = LoadLe(block), r1 = LoadLe(block + 4);
    uint32_t l0 = LoadLe(block + 8), l1 = LoadLe(block + 12);
    // One Feistel round: the r half and two round keys are mixed, the result is XORed into the l
    // half, and the halves change places.
    for (int r = 0; r < cipher.Rounds; ++r) {
        uint32_t a = r0, b = cipher.RoundKeys[2 * r], c = r1, d = cipher.RoundKeys[2 * r + 1];
        Stir128(a, b, c, d);
        // Exchanges the word pairs between the two stirs, so each word takes a different role in
        // the second one.
        std::swap(a, c);
        std::swap(b, d);
        Stir128(a, b, c, d);
        // Folds the four mixed words into two, the width of the l half.
        const uint32_t w0 = l0 ^ a ^ b, w1 = l1 ^ c ^ d;
        l0 = r0;
        l1 = r1;
        r0 = w0;
        r1 = w1;
    }
    // The first 8 bytes were read as r but are written from l, which undoes the swap of the last
    // round. The same network with the round keys in reverse order would therefore restore the
    // block.
    StoreLe(block, l0);
    StoreLe(block + 4, l1);
    StoreLe(block + 8, r0);
    StoreLe(block + 12, r1);
}

void DigestBuffer(uint8_t* output, int32_t n, const uint8_t* input, std::ptrdiff_t inputLength)
{
    DigestContext context;
    DigestInit(context);
    DigestUpdate(context, input, inputLength);
    DigestFinal(context, output, n);
    // The pool still holds the digest, and with it the key, so the context is wiped before its
    // stack space is reused.
    SecureWipe(&context, sizeof context);
}

// A shorter key is the start of a longer one: n = 16 gives the first 16 bytes of what n = 32
// gives. Zero bytes inside the passphrase count, since its length comes from the view.
void DeriveKey(uint8_t* key, int32_t n, std::string_view passphrase)
{
    DigestBuffer(key, n, reinterpret_cast<const uint8_t*>(passphrase.data()),
                 static_cast<std::ptrdiff_t>(passphrase.size()));
}
