/*
 * Converts streams and files to and from the chained block format, pushing the result piece by
 * piece into a CryptOutput. Encrypt runs in one loop, while decryption is a pull model: each
 * CbcDecryptor::next reads one chunk, and CryptStreamCbc just calls it until it returns false.
 * Both convert in place in a wiped buffer and carry leftover bytes to its start for the next read.
 * The file functions wrap the stream ones and rethrow their I/O errors with the path in the
 * message. Errors take their cause from errno, so it is cleared before each stream operation that
 * may fail.
 */
#include "CryptCbc.h"

#include "AesContext.h"
#include "CbcCipher.h"

#include "AesEngine.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <vector>

namespace {

// Must stay a multiple of BlockSize: Encrypt relies on a full chunk leaving no partial block
// behind.
constexpr std::size_t ChunkSize = 64 * 1024;
constexpr std::size_t BlockSize = 16;

// A working buffer that is wiped when it goes: it holds plain text.
struct WipedBuffer {
    explicit WipedBuffer(std::size_t size) : bytes(size) {}
    ~WipedBuffer() { SecureWipe(bytes.data(), bytes.size()); }
    uint8_t* data() { return bytes.data(); }
    std::vector<uint8_t> bytes;
};

std::string SystemReason()
{
    // A stream can fail without setting errno, hence the fallback text.
    return errno != 0 ? std::strerror(errno) : "input/output error";
}

[[noreturn]] void ThrowWriteError(const std::string& what)
{
    const std::string reason = SystemReason();
    throw EWriteError("Cannot write " + what + ": " + reason, reason);
}

// Reads up to length bytes; fewer only at the end of the input.
std::size_t ReadUpTo(std::istream& in, uint8_t* buffer, std::size_t length)
{
    errno = 0;
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length));
    const auto got = static_cast<std::size_t>(in.gcount());
    // A short read at the end of the input sets eofbit and failbit but not badbit, so only bad()
    // means an I/O error.
    if (in.bad()) {
        const std::string reason = SystemReason();
        throw EReadError("Cannot read the input: " + reason, reason);
    }
    return got;
}

void MakeChainingBlock(uint8_t block[16])
{
    // Two bytes from the millisecond clock, as the format has always done, the rest random so
    // that two encryptions of one text differ even within the same millisecond.
    using namespace std::chrono;
    // The cast keeps the low 8 bits: a clock at 1000 ms gives 1000 % 256 = 232.
    block[0] = static_cast<uint8_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    block[1] = static_cast<uint8_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    if (!SecureRandomBytes(block + 2, 14))
        throw std::runtime_error("No random bytes available for the chaining block");
}

void Encrypt(std::istream& in, const CryptOutput& out, const uint8_t* key, int32_t keyLength)
{
    uint8_t chain[BlockSize];
    MakeChainingBlock(chain);
    AesContext aes;
    AesInit(key, keyLength, aes, true);
    // The encrypted block is both written as block 0 and used as the iv below. Decryption takes
    // block 0 as it stands, so the bytes written and the iv must be the same.
    AesBlock(aes, chain);
    out(chain, BlockSize);

    CbcCipher cbc(key, keyLength, true, chain);
    // The extra block leaves room for held bytes in front of a full chunk.
    WipedBuffer buffer(ChunkSize + BlockSize);
    std::size_t held = 0; // bytes at the start of the buffer not yet converted (< 16 between reads)
    for (;;) {
        const std::size_t got = ReadUpTo(in, buffer.data() + held, ChunkSize);
        held += got;
        // Rounds down to whole blocks: 40 bytes give 32 to convert now and 8 to hold.
        const std::size_t whole = held - held % BlockSize;
        if (whole > 0) {
            cbc.update(buffer.data(), buffer.data(), whole);
            out(buffer.data(), whole);
            // The held bytes move to the front, where the next read continues after them; memmove
            // because the ranges may overlap.
            std::memmove(buffer.data(), buffer.data() + whole, held - whole);
            held -= whole;
        }
        // ReadUpTo returns less than asked only at the end. An input of exactly 65536 bytes
        // therefore takes a second read, which gets 0.
        if (got < ChunkSize)
            break;
    }

    // The final block is written even when nothing is held, so an empty input gives 32 bytes. With
    // 8 held bytes it is those 8, seven zeros and the count 8; held is at most 15, so data never
    // reaches byte 15.
    uint8_t last[BlockSize] = {};
    std::memcpy(last, buffer.data(), held);
    last[15] = static_cast<uint8_t>(held);
    cbc.update(last, last, BlockSize);
    out(last, BlockSize);
}

std::string Quoted(const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

void OpenInput(std::ifstream& in, const std::filesystem::path& path)
{
    // With the error_code overload a failed query does not throw but falls through to open, which
    // reports the cause. The folder test is needed because some systems open a folder as a file
    // and fail only at the first read.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw EFOpenError("Cannot open " + Quoted(path) + ": it is a folder", "it is a folder");
    errno = 0;
    in.open(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        const std::string reason = SystemReason();
        throw EFOpenError("Cannot open " + Quoted(path) + ": " + reason, reason);
    }
}

// Runs a conversion of the opened input; a read failure then names the input file.
template <class Convert>
auto NamingInput(const std::filesystem::path& path, Convert convert)
{
    // Only EReadError is renamed; other exceptions pass unchanged. The new message is built from
    // reason() alone, so the two prefixes do not pile up.
    try {
        return convert();
    } catch (const EReadError& e) {
        throw EReadError("Cannot read " + Quoted(path) + ": " + e.reason(), e.reason());
    }
}

} // namespace

// Holds the stream by reference, so the stream must outlive the decryptor. Between calls at most
// 31 bytes are held (one whole block and a partial one of up to 15), which the two extra blocks in
// the buffer cover.
struct CbcDecryptor::State {
    State(std::istream& input, const uint8_t* key, int32_t keyLength, const uint8_t* chain)
        : in(input)
        , cbc(key, keyLength, false, chain)
        , buffer(ChunkSize + 2 * BlockSize)
    {
    }
    std::istream& in;
    CbcCipher cbc;
    // The last whole block of the input is the final block, so the last whole block read so far
    // (and any partial block after it) is held back until more input or the end arrives.
    WipedBuffer buffer;
    std::size_t held = 0;
    bool done = false;
};

CbcDecryptor::CbcDecryptor(std::istream& in, const uint8_t* key, int32_t keyLength)
{
    uint8_t chain[BlockSize];
    // An input shorter than the chaining block is rejected before the key length is looked at.
    if (ReadUpTo(in, chain, BlockSize) < BlockSize)
        throw ECipherException();
    m_state = std::make_unique<State>(in, key, keyLength, chain);
}

// Defined here because unique_ptr needs the complete State to delete it.
CbcDecryptor::~CbcDecryptor() = default;

bool CbcDecryptor::next(const CryptOutput& out)
{
    State& s = *m_state;
    if (s.done)
        return false;
    const std::size_t got = ReadUpTo(s.in, s.buffer.data() + s.held, ChunkSize);
    s.held += got;
    const std::size_t wholeBlocks = s.held / BlockSize;
    // Converts all whole blocks but the last: 48 bytes are 3 blocks, so 32 bytes go out and 16
    // stay. That last block may be the final one, whose count must be checked before its bytes are
    // given out.
    if (wholeBlocks >= 2) {
        const std::size_t convert = (wholeBlocks - 1) * BlockSize;
        s.cbc.update(s.buffer.data(), s.buffer.data(), convert);
        out(s.buffer.data(), convert);
        std::memmove(s.buffer.data(), s.buffer.data() + convert, s.held - convert);
        s.held -= convert;
    }
    // A full chunk does not show whether more follows; if the input ended exactly there, the next
    // call reads 0 bytes and goes on to the final block.
    if (got == ChunkSize)
        return true;

    // Set before the checks, so a call after a rejected final block returns false and reads
    // nothing more.
    s.done = true;
    if (s.held < BlockSize)
        throw ECipherException();
    uint8_t last[BlockSize];
    s.cbc.update(s.buffer.data(), last, BlockSize);
    // Every encryptor of this format writes zeros between the count and the data: anything
    // else is a wrong key or a damaged file (a count byte alone lets 1 in 16 wrong keys through).
    const unsigned count = last[15];
    // With a count of 5, bytes 5 to 14 must be zero; a count of 15 leaves no byte to test.
    bool valid = count < BlockSize;
    for (std::size_t i = count; valid && i < BlockSize - 1; ++i)
        valid = last[i] == 0;
    // A count of 0 still calls out, with length 0, so receivers must accept an empty piece.
    if (valid)
        out(last, count);
    // Comes before the throw so that the bytes of a rejected block are wiped too.
    SecureWipe(last, sizeof last);
    if (!valid)
        throw ECipherException();
    return false;
}

DecryptedFileReader::DecryptedFileReader(const std::filesystem::path& path, const uint8_t* key, int32_t keyLength)
    : m_path(path)
{
    // The file must be open first, because the CbcDecryptor constructor already reads the chaining
    // block from m_in.
    OpenInput(m_in, path);
    m_decryptor = NamingInput(path, [&] { return std::make_unique<CbcDecryptor>(m_in, key, keyLength); });
}

DecryptedFileReader::~DecryptedFileReader() = default;

bool DecryptedFileReader::next(const CryptOutput& out)
{
    return NamingInput(m_path, [&] { return m_decryptor->next(out); });
}

void CryptStreamCbc(std::istream& in, const CryptOutput& out, const uint8_t* key, int32_t keyLength, bool encrypt)
{
    if (encrypt) {
        Encrypt(in, out, key, keyLength);
        return;
    }
    CbcDecryptor decryptor(in, key, keyLength);
    // The body is empty because next itself hands the bytes to out.
    while (decryptor.next(out)) {
    }
}

void CryptStreamCbc(std::istream& in, std::ostream& out, const uint8_t* key, int32_t keyLength, bool encrypt)
{
    // Checking after each piece stops the conversion at the first failed write.
    const CryptOutput write = [&out](const uint8_t* data, std::size_t length) {
        errno = 0;
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
        if (!out)
            ThrowWriteError("the output");
    };
    CryptStreamCbc(in, write, key, keyLength, encrypt);
    // The stream may still hold bytes in its own buffer, so a full disk can show only at this
    // flush.
    errno = 0;
    if (!out.flush())
        ThrowWriteError("the output");
}

void CryptFileCbc(const std::filesystem::path& inputPath, const std::filesystem::path& outputPath,
                  const uint8_t* key, int32_t keyLength, bool encrypt)
{
    std::ifstream in;
    // Opened before the output, whose trunc mode would otherwise empty an existing file even when
    // the input is missing.
    OpenInput(in, inputPath);
    errno = 0;
    std::ofstream out(outputPath, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        const std::string reason = SystemReason();
        throw EFCreateError("Cannot create " + Quoted(outputPath) + ": " + reason, reason);
    }
    try {
        NamingInput(inputPath, [&] { CryptStreamCbc(in, out, key, keyLength, encrypt); });
    } catch (const EWriteError& e) {
        // The stream version knows its target only as "the output"; the path is put in here.
        throw EWriteError("Cannot write " + Quoted(outputPath) + ": " + e.reason(), e.reason());
    }
    errno = 0;
    // Closed explicitly because the ofstream destructor would hide a failure to close.
    out.close();
    if (out.fail())
        ThrowWriteError(Quoted(outputPath));
}

void CryptFileCbc(const std::filesystem::path& inputPath, const CryptOutput& out, const uint8_t* key,
                  int32_t keyLength, bool encrypt)
{
    std::ifstream in;
    OpenInput(in, inputPath);
    NamingInput(inputPath, [&] { CryptStreamCbc(in, out, key, keyLength, encrypt); });
}

std::string DecryptStreamToMemory(std::istream& in, const uint8_t* key, int32_t keyLength)
{
    std::string plain;
    // Reserving the whole size up front avoids reallocations that would leave copies behind.
    const auto start = in.tellg();
    // A stream that cannot seek skips the reservation. Otherwise the size of the encrypted input
    // is reserved, which is always more than the plain text needs: 40 plain bytes come from 64.
    if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
        const auto end = in.tellg();
        in.seekg(start);
        if (end > start)
            plain.reserve(static_cast<std::size_t>(end - start));
    }
    // A failed tellg or seekg leaves failbit set, and reading would then return nothing.
    in.clear();
    const CryptOutput append = [&plain](const uint8_t* data, std::size_t length) {
        plain.append(reinterpret_cast<const char*>(data), length);
    };
    try {
        CryptStreamCbc(in, append, key, keyLength, false);
    } catch (...) {
        // Blocks converted before the failure are already in plain, so they are wiped before the
        // exception goes on.
        SecureWipe(plain.data(), plain.size());
        throw;
    }
    return plain;
}

std::string DecryptFileToMemory(const std::filesystem::path& path, const uint8_t* key, int32_t keyLength)
{
    std::ifstream in;
    OpenInput(in, path);
    return NamingInput(path, [&] { return DecryptStreamToMemory(in, key, keyLength); });
}
