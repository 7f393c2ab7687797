// Benchmark helper: prints DeriveKey(first line of standard input, 16) in hexadecimal.
#include "KeyDigest.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    uint8_t key[16];
    DeriveKey(key, 16, line);
    for (uint8_t b : key)
        std::printf("%02x", b);
    std::printf("\n");
    return 0;
}
