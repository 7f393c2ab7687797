/*
 * Reads three candidate passwords from an ini file and hands them out by index. load() keeps the
 * two held values as bytes decoded from hexadecimal, and GetCandidatePassword passes them through
 * ScrambleHeldPassword at each call, so the members never contain the unscrambled form. If the
 * file cannot be loaded, all three candidates stay empty.
 */
#include "AdminPasswordCandidates.h"

#include "HeldPassword.h"
#include "IniFile.h"
#include "Platform.h"
#include "Windows1252.h"

QString AdminPasswordCandidates::defaultPath()
{
    return Platform::programDir() + fileName();
}

AdminPasswordCandidates AdminPasswordCandidates::load(const QString& iniPath)
{
    AdminPasswordCandidates candidates;
    IniFile ini;
    if (!ini.load(iniPath))
        return candidates;
    const QString section = QStringLiteral("Administration");
    // Passwords are single-byte text.
    candidates.m_plain0 = Windows1252::encode(ini.readString(section, QStringLiteral("Candidate0"))).toStdString();
    candidates.m_held1 = HeldBytesFromHex(ini.readString(section, QStringLiteral("Candidate1")).toStdString());
    candidates.m_held2 = HeldBytesFromHex(ini.readString(section, QStringLiteral("Candidate2")).toStdString());
    return candidates;
}

std::string AdminPasswordCandidates::GetCandidatePassword(int index) const
{
    switch (index) {
    case 0:
        return m_plain0;
    case 1:
        return ScrambleHeldPassword(m_held1);
    case 2:
        return ScrambleHeldPassword(m_held2);
    default:
        return {};
    }
}
