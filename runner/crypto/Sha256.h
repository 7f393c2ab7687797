#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// SHA-256 by the system's library (OpenSSL's libcrypto, or Windows' CNG), which uses the
// processor's hashing instructions where it has them. Throws std::runtime_error when the
// library refuses.
class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, std::size_t length);
    // The digest of everything added; the object then starts again from nothing.
    Digest result();

    static Digest of(const void* data, std::size_t length);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
