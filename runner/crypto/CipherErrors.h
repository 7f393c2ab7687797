#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// Failures of the encrypted-file conversion. All derive from std::runtime_error; the message
// is complete and meant to be shown as it stands.

// The input is not a well-formed encrypted file (too short, or a final block whose count
// byte is above 15). The message is always "Invalid file format".
class ECipherException : public std::runtime_error {
public:
    ECipherException() : std::runtime_error("Invalid file format") {}
};

// A file or stream failure; what() names the file when known, reason() is the system's cause
// alone ("No such file or directory", "No space left on device").
class EFileError : public std::runtime_error {
public:
    EFileError(const std::string& message, std::string reason)
        : std::runtime_error(message), m_reason(std::move(reason)) {}
    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

// The input file could not be opened for reading.
class EFOpenError : public EFileError {
public:
    using EFileError::EFileError;
};

// The output file could not be created.
class EFCreateError : public EFileError {
public:
    using EFileError::EFileError;
};

// Reading the input failed (an I/O error, not a short file).
class EReadError : public EFileError {
public:
    using EFileError::EFileError;
};

// Writing the output failed or stored fewer bytes than asked (a full disk, for instance).
class EWriteError : public EFileError {
public:
    using EFileError::EFileError;
};
