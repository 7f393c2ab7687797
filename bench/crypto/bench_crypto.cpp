/*
 * Times key derivation from a short and from a 1024-character passphrase, and the decryption of a
 * stream into memory. The derivations refill one 16-byte buffer on every iteration, while the
 * decryption benchmark encrypts its input once, before the timed loop, so that encryption stays
 * out of the figures.
 */
#include "CryptCbc.h"
#include "KeyDigest.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

const uint8_t Key[16] = {0x2a, 0xa1, 0x7b, 0xaa, 0x76, 0xa4, 0xc4, 0xcd, 0x4b, 0x73, 0xa5, 0xf9, 0x34, 0xb4, 0xcc, 0x1a};

void BM_DeriveKey(benchmark::State& state)
{
    uint8_t key[16];
    for (auto _ : state) {
        DeriveKey(key, 16, "Kit2024!");
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_DeriveKey);

void BM_DeriveKeyLongPassphrase(benchmark::State& state)
{
    const std::string passphrase(1024, 'p');
    uint8_t key[16];
    for (auto _ : state) {
        DeriveKey(key, 16, passphrase);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_DeriveKeyLongPassphrase);

void BM_DecryptToMemory(benchmark::State& state)
{
    std::istringstream plainIn(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
    std::ostringstream encrypted;
    CryptStreamCbc(plainIn, encrypted, Key, 16, true);
    const std::string file = encrypted.str();
    for (auto _ : state) {
        std::istringstream in(file);
        std::string plain = DecryptStreamToMemory(in, Key, 16);
        benchmark::DoNotOptimize(plain.data());
    }
    // Counts the bytes before encryption, 65,536 or 4,194,304 here, so whatever encryption adds to
    // the file does not raise the rate.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DecryptToMemory)->Arg(64 * 1024)->Arg(4 << 20);

} // namespace

BENCHMARK_MAIN();
