#pragma once

#include <QString>

#include <string>

// The three administrator passwords the server may accept, as the deployment configures them
// in "sqlrunner.ini" beside the program, section "Administration":
//   Candidate0  the server's default password, plain text;
//   Candidate1, Candidate2  the held (scrambled) form, written as hexadecimal bytes.
// A missing file or key, or a held value that is not hexadecimal, reads as empty text.
// HeldPasswordHex (HeldPassword.h) makes the held values; scriptcrypt hold-password prints them.
// The values never reach the log, the window or a message.
class AdminPasswordCandidates {
public:
    AdminPasswordCandidates() = default;

    static QString fileName() { return QStringLiteral("sqlrunner.ini"); }
    // "sqlrunner.ini" in the program's folder.
    static QString defaultPath();
    static AdminPasswordCandidates load(const QString& iniPath);
    static AdminPasswordCandidates loadBesideProgram() { return load(defaultPath()); }

    // 0: candidate 0 as held; 1 or 2: the held form unscrambled; any other index: empty.
    std::string GetCandidatePassword(int index) const;

private:
    std::string m_plain0;
    std::string m_held1;
    std::string m_held2;
};
