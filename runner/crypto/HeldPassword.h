#pragma once

#include <string>

// The scrambled form in which the deployment holds candidate passwords 1 and 2.
// For every 1-based position i, from the last character down to the first, the byte is
// XORed with the low 8 bits of 2*i. The routine is its own inverse: it both scrambles
// a password into its held form and recovers the password from it.
std::string ScrambleHeldPassword(const std::string& text);

// The held form as a settings file writes it: lower-case hexadecimal bytes, so that no ini
// reader trims or changes it.
std::string HeldPasswordHex(const std::string& password);
// The held bytes back from that text; empty for an odd length or a character that is not a
// hexadecimal digit.
std::string HeldBytesFromHex(const std::string& hex);
