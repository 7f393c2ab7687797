#pragma once

#include "AesEngine.h"

#include <cstdint>

// Single-block AES (FIPS-197), for the blocks of the encrypted file format that are handled one
// at a time (the chaining block, the final block). Key lengths 16, 24 and 32 bytes select
// AES-128, -192 and -256; the script files use 16.

struct AesContext {
    bool Encrypt = false;
    int32_t Rounds = 0;     // 10, 12 or 14
    AesEnginePtr Engine;    // holds the expanded key (wiped when freed)
};

// Resets the context, stores the direction and expands the key. Throws std::invalid_argument
// for a key length other than 16, 24 or 32.
void AesInit(const uint8_t* key, int32_t keyLength, AesContext& context, bool encrypt);

// Encrypts or decrypts the 16-byte block in place according to the context's direction.
void AesBlock(AesContext& context, uint8_t block[16]);

// One CBC step. Encrypting: block ^= chain, then AesBlock. Decrypting: AesBlock, then
// block ^= chain. The caller keeps and advances the chaining value.
void AesCbcBlock(AesContext& context, const uint8_t chain[16], uint8_t block[16]);
