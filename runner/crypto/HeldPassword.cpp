#include "HeldPassword.h"

std::string ScrambleHeldPassword(const std::string& text)
{
    std::string out = text;
    for (size_t i = out.size(); i >= 1; --i)
        out[i - 1] = static_cast<char>(static_cast<unsigned char>(out[i - 1]) ^ static_cast<unsigned char>((2 * i) & 0xFF));
    return out;
}
