#pragma once

#include "CipherErrors.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

// Encrypted script files (".rblv"): AES in CBC mode, n plain bytes in 16 * (n / 16 + 2) bytes.
//   block 0        the chaining block C0 (random), only the chaining value for block 1
//   blocks 1..m-1  one per whole 16-byte block of the plain text, Ci = AES(Pi ^ Ci-1)
//   block m        the final block: the last n % 16 plain bytes, zeros, and n % 16 in byte 15
// No header, length or integrity check: a wrong key is not detected. Bytes after the last whole
// block are ignored when decrypting.
//
// The conversion streams in chunks: memory does not grow with the file size. Output is written
// as the input is converted, so when an exception ends the conversion the output holds exactly
// the blocks converted before it (never any byte of a rejected final block).
//
// Exceptions: ECipherException ("Invalid file format") for an input that is not a whole file of
// this format (fewer than two whole blocks, a final count byte above 15, or a byte that is not
// zero between the last data byte and the count in the final block); EReadError and
// EWriteError for I/O failures (a short write is an error); std::invalid_argument for a key
// length other than 16, 24 or 32.

// Receives converted bytes in order.
using CryptOutput = std::function<void(const uint8_t* data, std::size_t length)>;

void CryptStreamCbc(std::istream& in, const CryptOutput& out, const uint8_t* key, int32_t keyLength, bool encrypt);
void CryptStreamCbc(std::istream& in, std::ostream& out, const uint8_t* key, int32_t keyLength, bool encrypt);

// Converts inputPath into outputPath (created, or replaced). Also throws EFOpenError when the
// input cannot be opened (then no output is created) and EFCreateError when the output cannot be
// created. Both files are closed before an exception reaches the caller.
void CryptFileCbc(const std::filesystem::path& inputPath, const std::filesystem::path& outputPath,
                  const uint8_t* key, int32_t keyLength, bool encrypt);

// Converts the file at inputPath into out. Throws EFOpenError when the input cannot be opened
// (then out receives nothing) and EReadError naming the file when reading fails.
void CryptFileCbc(const std::filesystem::path& inputPath, const CryptOutput& out, const uint8_t* key,
                  int32_t keyLength, bool encrypt);

// Decrypts into memory, so that no plain text of an encrypted script reaches the disk.
std::string DecryptStreamToMemory(std::istream& in, const uint8_t* key, int32_t keyLength);
std::string DecryptFileToMemory(const std::filesystem::path& path, const uint8_t* key, int32_t keyLength);

// Decrypts a stream chunk by chunk as the caller asks for the next one, so that the plain text
// need never be held whole. Same format and exceptions as CryptStreamCbc.
class CbcDecryptor {
public:
    // Reads the chaining block.
    CbcDecryptor(std::istream& in, const uint8_t* key, int32_t keyLength);
    ~CbcDecryptor();
    // Converts the next chunk into out; the last call checks the final block, gives its bytes
    // and returns false (it throws, giving nothing of that block, when the block is not valid).
    bool next(const CryptOutput& out);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A CbcDecryptor on a file: EFOpenError when it cannot be opened, EReadError naming it.
class DecryptedFileReader {
public:
    DecryptedFileReader(const std::filesystem::path& path, const uint8_t* key, int32_t keyLength);
    ~DecryptedFileReader();
    bool next(const CryptOutput& out);

private:
    std::filesystem::path m_path;
    std::ifstream m_in;
    std::unique_ptr<CbcDecryptor> m_decryptor;
};
