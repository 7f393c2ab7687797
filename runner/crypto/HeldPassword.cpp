/*
 * Turns a password into hexadecimal text of its scrambled bytes. The way back takes two calls,
 * HeldBytesFromHex and then ScrambleHeldPassword, because the first undoes only the hexadecimal
 * step.
 */
#include "HeldPassword.h"

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Outside 0..15, so the caller can tell a bad character from a digit.
    return -1;
}

} // namespace

std::string ScrambleHeldPassword(const std::string& text)
{
    std::string out = text;
    // "ab" becomes "cf": 0x62 ^ 4 = 0x66 and 0x61 ^ 2 = 0x63. At position 128 the mask gives 0 and
    // the byte stays as it is.
    for (size_t i = out.size(); i >= 1; --i)
        out[i - 1] = static_cast<char>(static_cast<unsigned char>(out[i - 1]) ^ static_cast<unsigned char>((2 * i) & 0xFF));
    return out;
}

std::string HeldPasswordHex(const std::string& password)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : ScrambleHeldPassword(password)) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0x0F]);
    }
    return hex;
}

std::string HeldBytesFromHex(const std::string& hex)
{
    if (hex.size() % 2 != 0)
        return {};
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}
