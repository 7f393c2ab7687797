/*
 * Takes a passphrase from the first line of a file or of standard input, and turns a failed open
 * or read into an exception.
 */
#include "PassphraseFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace {

std::string FirstLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    // Removes one CR only, so "abc\r\r" keeps the other.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::string ReadPassphraseFile(const std::string& path)
{
    if (path == "-") {
        std::string line = FirstLine(std::cin);
        if (std::cin.bad())
            throw std::runtime_error("cannot read the passphrase from standard input");
        return line;
    }
    // Keeps an older error out of the messages below.
    errno = 0;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("cannot open the passphrase file \"" + path + "\": " + std::strerror(errno));
    std::string line = FirstLine(in);
    // An empty file is no failure here: it sets other stream flags and gives an empty passphrase.
    if (in.bad())
        throw std::runtime_error("cannot read the passphrase file \"" + path + "\": " + std::strerror(errno));
    return line;
}
