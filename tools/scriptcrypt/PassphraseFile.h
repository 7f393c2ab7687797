#pragma once

#include <string>

// The passphrase is the first line of a file, without its line end (LF or CR LF), taken as
// single-byte text. "-" reads standard input. Throws std::runtime_error naming the file when it
// cannot be read.
std::string ReadPassphraseFile(const std::string& path);
