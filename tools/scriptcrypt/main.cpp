// scriptcrypt: encrypts SQL scripts into the kit's ".rblv" format, decrypts them back, and prints
// the held form of the passphrase for the deployment's settings.

#include "CryptCbc.h"
#include "HeldPassword.h"
#include "KeyDigest.h"
#include "PassphraseFile.h"
#include "ProcessHardening.h"
#include "ReplacingOutputFile.h"

#include "AesEngine.h"

#include <iostream>
#include <optional>
#ifdef _WIN32
#include <windows.h>
#endif
#include <string>
#include <vector>

namespace {

// In bytes. It sizes Secret::key and is passed to both DeriveKey() and CryptFileCbc(), so the
// three stay in agreement.
constexpr int KeyLength = 16;

// A raw string ends at the first closing parenthesis followed by a double quote, so the text
// itself must not hold that pair.
const char* const HelpText = R"(Usage:
  scriptcrypt encrypt --passphrase-file FILE INPUT OUTPUT
  scriptcrypt decrypt --passphrase-file FILE INPUT OUTPUT
  scriptcrypt hold-password --passphrase-file FILE
  scriptcrypt --help

Makes and reads the encrypted SQL script files (".rblv") that sqlrunner runs.

  encrypt        Encrypts the plain script INPUT into OUTPUT.
  decrypt        Decrypts the encrypted script INPUT into OUTPUT.
  hold-password  Prints the held (scrambled) form of the passphrase as lowercase
                 hexadecimal bytes on one line, the value a deployment writes as
                 candidate password 1 of sqlrunner's settings (Candidate1=<hex>).

Options:
  --passphrase-file FILE  The passphrase is the first line of FILE without its
                          line end (LF or CR LF), taken byte for byte as
                          single-byte text. FILE "-" reads it from standard
                          input. sqlrunner decrypts with candidate password 1, so
                          scripts for a site must be encrypted with that password.
  -h, --help              Shows this text.
  --                      Ends the options: what follows are the command and
                          file names, even those that begin with "-".

The key is the 16-byte digest of the passphrase; the file is AES-128 in CBC
mode: a random chaining block, one block per 16 bytes of text, and a final block
holding the last bytes and their count. OUTPUT is replaced only when the
conversion has succeeded; on failure or interruption nothing is left under its
name. A decrypted OUTPUT is readable and writable by its owner only; an
encrypted one gets the permissions of any new file.
The passphrase is never printed.

Exit status: 0 on success, 1 on any failure (with a message on standard error,
"Invalid file format" for a file that is not an encrypted script).
)";

// passphraseFile is optional to tell "not given" from an empty name. When help is set, the other
// members may be unset or unchecked.
struct Arguments {
    std::string command;
    std::optional<std::string> passphraseFile;
    std::vector<std::string> files;
    bool help = false;
};

// A type of its own lets main() answer a wrong command line with a pointer to --help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sorts the arguments in one pass, then checks them together, so options may stand before, between
// or after the names. The first name is the command, the rest are files; a repeated
// --passphrase-file replaces the earlier one.
Arguments Parse(int argc, char** argv)
{
    Arguments args;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as names, and the empty test must precede arg[0].
        // After "--" everything is a name: "-- encrypt -a b" gives the command encrypt and the
        // files "-a" and "b".
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            if (args.command.empty())
                args.command = arg;
            else
                args.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            args.help = true;
        } else if (arg == "--passphrase-file") {
            if (i + 1 >= argc)
                throw UsageError("--passphrase-file needs a file name");
            // The next argument is taken as it stands, even with a leading "-"; that is how "-"
            // for standard input gets through. The index moves on so that the loop does not read
            // it again.
            args.passphraseFile = argv[++i];
        } else if (arg.rfind("--passphrase-file=", 0) == 0) {
            args.passphraseFile = arg.substr(std::string("--passphrase-file=").size());
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    // Help needs no command or passphrase file, so it leaves before those checks. An unknown
    // option has already thrown in the loop.
    if (args.help)
        return args;
    if (args.command != "encrypt" && args.command != "decrypt" && args.command != "hold-password")
        throw UsageError(args.command.empty() ? "no command given" : "unknown command " + args.command);
    if (!args.passphraseFile)
        throw UsageError("--passphrase-file is required");
    // Convert() reads files[0] and files[1] without a test of its own and relies on this count.
    const std::size_t expected = args.command == "hold-password" ? 0 : 2;
    if (args.files.size() != expected)
        throw UsageError(expected == 0 ? "hold-password takes no file names" : args.command + " needs INPUT and OUTPUT");
    return args;
}

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// Holds secret bytes and wipes them when it goes.
struct Secret {
    std::string text;
    // All zero until main() calls DeriveKey(); hold-password does not fill it.
    uint8_t key[KeyLength] {};
    // Wipes the buffer text has at this moment. Set text once and pass the Secret by reference:
    // growing or copying it would leave bytes elsewhere that this does not reach.
    ~Secret()
    {
        SecureWipe(text.data(), text.size());
        SecureWipe(key, sizeof key);
    }
};

int HoldPassword(const Secret& secret)
{
    // The flush sends the line out before the stream is tested, so a failed write, as on a full
    // disk, gives exit status 1.
    std::cout << HeldPasswordHex(secret.text) << '\n' << std::flush;
    return std::cout ? 0 : 1;
}

// Passes the converted data piece by piece into a temporary file, which gets the output's name
// only at the end. Returns the exit status; exceptions become messages here.
int Convert(const Arguments& args, const Secret& secret)
{
    const bool encrypt = args.command == "encrypt";
    const std::string& input = args.files[0];
    const std::string& output = args.files[1];
    const std::string action = encrypt ? "encrypt" : "decrypt";
    // target lives inside the try block, so on failure its destructor has removed the temporary
    // file before a handler prints its message.
    try {
        // A decrypted script is a protected script in the clear: for its owner's eyes only.
        ReplacingOutputFile target(output, encrypt ? ReplacingOutputFile::Access::FollowUmask
                                                   : ReplacingOutputFile::Access::OwnerOnly);
        CryptFileCbc(
            input, [&target](const uint8_t* data, std::size_t length) { target.write(data, length); }, secret.key,
            KeyLength, encrypt);
        // Reached only when the whole input has been converted without an exception. It can itself
        // throw EWriteError, so it belongs inside the try block.
        target.commit();
        return 0;
    } catch (const ECipherException& e) {
        std::cerr << "scriptcrypt: cannot " << action << ' ' << Quoted(input) << ": " << e.what() << '\n';
    } catch (const EFCreateError& e) {
        // reason() is used because what() of this error already names the output file, which would
        // then appear twice.
        std::cerr << "scriptcrypt: cannot create " << Quoted(output) << ": " << e.reason() << '\n';
    } catch (const EWriteError& e) {
        std::cerr << "scriptcrypt: cannot write " << Quoted(output) << ": " << e.reason() << '\n';
    } catch (const EFOpenError& e) {
        std::cerr << "scriptcrypt: cannot open " << Quoted(input) << ": " << e.reason() << '\n';
    } catch (const EReadError& e) {
        std::cerr << "scriptcrypt: cannot read " << Quoted(input) << ": " << e.reason() << '\n';
    } catch (const std::exception& e) {
        // Must stay the last handler: they are tried in order, and a general one placed earlier
        // would take over errors that have their own message.
        std::cerr << "scriptcrypt: cannot " << action << ' ' << Quoted(input) << ": " << e.what() << '\n';
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Libraries from the program's folder and the system's only, never the current folder or PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
#endif
    // Comes before the passphrase is read, so no secret is in memory while dumps are still
    // allowed.
    ForbidCoreDumps();
    Arguments args;
    try {
        args = Parse(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "scriptcrypt: " << e.what() << "\nTry 'scriptcrypt --help'.\n";
        return 1;
    }
    // Parse() may return without a passphrase file only when help is set, so this return protects
    // the dereference below.
    if (args.help) {
        std::cout << HelpText;
        return 0;
    }

    // Lives until main() returns, so each return below wipes it.
    Secret secret;
    try {
        secret.text = ReadPassphraseFile(*args.passphraseFile);
    } catch (const std::exception& e) {
        std::cerr << "scriptcrypt: " << e.what() << '\n';
        return 1;
    }
    // Only a warning: the run goes on. It goes to standard error, which leaves the single line of
    // hold-password on standard output undisturbed.
    if (secret.text.empty())
        std::cerr << "scriptcrypt: warning: the passphrase is empty\n";

    // The held form is made from the passphrase text, so this command needs no key.
    if (args.command == "hold-password")
        return HoldPassword(secret);
    // Must run before Convert(), which would otherwise work with the zero bytes the key starts
    // with.
    DeriveKey(secret.key, KeyLength, secret.text);
    return Convert(args, secret);
}
