/*
 * Reads up to three candidate passwords from an ini file and gives them out by index. load() keeps
 * the first as written and decodes the other two from hexadecimal; they stay scrambled in memory
 * until GetCandidatePassword() is asked for them. heldHexOf() produces the text form that load()
 * reads back.
 */
#include "AdminPasswordCandidates.h"

#include "HeldPassword.h"
#include "Platform.h"

#include <QFile>

// Values are taken as the file's bytes: the passwords are single-byte text.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strict: an odd length or any other character gives empty text.
std::string fromHex(const char* text)
{
    const std::string hex = text ? text : "";
    if (hex.size() % 2 != 0)
        return {};
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return {};
        // For "4a", high is 4 and low is 10, giving 4 * 16 + 10 = 74, the byte 0x4A.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

} // namespace

QString AdminPasswordCandidates::defaultPath()
{
    return Platform::programDir() + fileName();
}

AdminPasswordCandidates AdminPasswordCandidates::load(const QString& iniPath)
{
    AdminPasswordCandidates candidates;
    CSimpleIniA ini(false, false, false);
    // SimpleIni reports errors as negative values; an unreadable file leaves every candidate empty
    // rather than failing.
    if (ini.LoadFile(QFile::encodeName(iniPath).constData()) < 0)
        return candidates;
    candidates.m_plain0 = ini.GetValue("Administration", "Candidate0", "");
    candidates.m_held1 = fromHex(ini.GetValue("Administration", "Candidate1", ""));
    candidates.m_held2 = fromHex(ini.GetValue("Administration", "Candidate2", ""));
    return candidates;
}

std::string AdminPasswordCandidates::GetCandidatePassword(int index) const
{
    switch (index) {
    case 0:
        return m_plain0;
    case 1:
        // The same function is applied here and in heldHexOf(), so a round trip depends on it
        // being its own inverse.
        return ScrambleHeldPassword(m_held1);
    case 2:
        return ScrambleHeldPassword(m_held2);
    default:
        return {};
    }
}

std::string AdminPasswordCandidates::heldHexOf(const std::string& password)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type keeps bytes above 0x7F from becoming negative indexes into digits: 0xE9
    // gives "e9".
    for (unsigned char c : ScrambleHeldPassword(password)) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0x0F]);
    }
    return hex;
}
