/*
 * Computes SHA-256 digests through OpenSSL's EVP interface. An object starts its context when
 * built, takes pieces through add(), and starts again in result() so that it can hash another
 * message. of() hashes one buffer directly, without an object.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {

void start(EVP_MD_CTX* ctx)
{
    // Also catches a context that could not be allocated, since State does not check it.
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 initialisation failed");
}

} // namespace

Sha256::Sha256()
    : m_state(std::make_unique<State>())
{
    start(m_state->ctx);
}

Sha256::~Sha256() = default;

void Sha256::add(const void* data, std::size_t length)
{
    if (length > 0 && EVP_DigestUpdate(m_state->ctx, data, length) != 1)
        throw std::runtime_error("SHA-256 failed");
}

Sha256::Digest Sha256::result()
{
    Digest digest {};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_state->ctx, digest.data(), &size) != 1 || size != digest.size())
        throw std::runtime_error("SHA-256 failed");
    // A finalised context accepts no more data until it is initialised again. If this fails,
    // result() throws and the computed digest is not returned.
    start(m_state->ctx);
    return digest;
}

Sha256::Digest Sha256::of(const void* data, std::size_t length)
{
    Digest digest {};
    unsigned int size = 0;
    if (EVP_Digest(data, length, digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != digest.size())
        throw std::runtime_error("SHA-256 failed");
    return digest;
}
