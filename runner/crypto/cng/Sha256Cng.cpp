/*
 * Computes SHA-256 digests through CNG, either in pieces or in one call. The constructor opens a
 * provider and a hash object, add() feeds bytes in order, and result() returns the digest and
 * leaves the object ready for another message. of() runs that same sequence on a temporary object.
 */
#include "Sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <limits>
#include <stdexcept>

// A reusable hash object: BCryptFinishHash leaves it ready for the next digest.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State()
    {
        // The hash object belongs to the provider, so it is destroyed first. Either handle can
        // still be null if the constructor threw.
        if (hash)
            BCryptDestroyHash(hash);
        if (algorithm)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))
        || !BCRYPT_SUCCESS(BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0,
                                            BCRYPT_HASH_REUSABLE_FLAG)))
        throw std::runtime_error("SHA-256 initialisation failed");
}

Sha256::~Sha256() = default;

void Sha256::add(const void* data, std::size_t length)
{
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    // BCryptHashData takes a 32-bit length, so larger input is split: 5 GiB goes as 4294967295
    // bytes, then the remaining 1073741825. A length of 0 makes no call.
    while (length > 0) {
        const ULONG chunk = length > std::numeric_limits<ULONG>::max() ? std::numeric_limits<ULONG>::max()
                                                                       : static_cast<ULONG>(length);
        if (!BCRYPT_SUCCESS(BCryptHashData(m_state->hash, bytes, chunk, 0)))
            throw std::runtime_error("SHA-256 failed");
        bytes += chunk;
        length -= chunk;
    }
}

Sha256::Digest Sha256::result()
{
    Digest digest {};
    if (!BCRYPT_SUCCESS(BCryptFinishHash(m_state->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

Sha256::Digest Sha256::of(const void* data, std::size_t length)
{
    Sha256 hash;
    hash.add(data, length);
    return hash.result();
}
