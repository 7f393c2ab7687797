#include "CbcCipher.h"

#include <climits>
#include <stdexcept>
#include <string>

CbcCipher::CbcCipher(const uint8_t* key, int32_t keyLength, bool encrypt, const uint8_t iv[16])
    : m_ctx(EVP_CIPHER_CTX_new())
{
    const EVP_CIPHER* cipher = AesCipherForKeyLength(keyLength, true);
    if (!cipher)
        throw std::invalid_argument("AES key length must be 16, 24 or 32 bytes, not " + std::to_string(keyLength));
    if (!m_ctx || EVP_CipherInit_ex(m_ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(m_ctx.get(), 0) != 1)
        throw std::runtime_error("AES initialisation failed");
}

void CbcCipher::update(const uint8_t* in, uint8_t* out, std::size_t length)
{
    if (length % 16 != 0)
        throw std::logic_error("CBC input must be whole blocks");
    while (length > 0) {
        const int step = static_cast<int>(std::min<std::size_t>(length, INT_MAX & ~15));
        int written = 0;
        if (EVP_CipherUpdate(m_ctx.get(), out, &written, in, step) != 1 || written != step)
            throw std::runtime_error("AES-CBC conversion failed");
        in += step;
        out += step;
        length -= step;
    }
}
