// Arbitrary bytes given to the decrypting direction: the only outcomes allowed are a plain text of
// the length the format implies, or ECipherException "Invalid file format". The sanitizers catch
// any read or write out of bounds. The same bytes as plain text must also survive a round trip.
#include "CryptCbc.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

const uint8_t Key[16] = {0x2a, 0xa1, 0x7b, 0xaa, 0x76, 0xa4, 0xc4, 0xcd, 0x4b, 0x73, 0xa5, 0xf9, 0x34, 0xb4, 0xcc, 0x1a};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    {
        std::istringstream in(bytes);
        try {
            const std::string plain = DecryptStreamToMemory(in, Key, 16);
            const size_t blocks = size / 16;
            if (blocks < 2 || plain.size() < 16 * (blocks - 2) || plain.size() > 16 * (blocks - 2) + 15)
                std::abort();
        } catch (const ECipherException& e) {
            if (std::string(e.what()) != "Invalid file format")
                std::abort();
        }
    }

    {
        std::istringstream plainIn(bytes);
        std::ostringstream encrypted;
        CryptStreamCbc(plainIn, encrypted, Key, 16, true);
        if (encrypted.str().size() != 16 * (size / 16 + 2))
            std::abort();
        std::istringstream encIn(encrypted.str());
        if (DecryptStreamToMemory(encIn, Key, 16) != bytes)
            std::abort();
    }
    return 0;
}
