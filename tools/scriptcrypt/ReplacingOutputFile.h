#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// An output that appears under its final name only when complete: the content goes to a new
// temporary file in the same folder, commit() gives it the final name (replacing any file of that
// name), and a file that is never committed is removed. A signal that ends the program and can be
// caught (INT, TERM, HUP, QUIT, PIPE, ABRT, SEGV, XFSZ, ...) removes it too.
class ReplacingOutputFile {
public:
    enum class Access {
        FollowUmask,  // what a newly created file gets
        OwnerOnly,    // read and write for the owner only, from creation to the end (plain secrets)
    };

    // Creates the temporary file; throws EFCreateError when the folder does not allow it.
    explicit ReplacingOutputFile(std::filesystem::path finalPath, Access access = Access::FollowUmask);
    ~ReplacingOutputFile();
    ReplacingOutputFile(const ReplacingOutputFile&) = delete;
    ReplacingOutputFile& operator=(const ReplacingOutputFile&) = delete;

    // Appends to the temporary file; throws EWriteError naming the final path when the system
    // stores less than asked (a full disk, for instance).
    void write(const uint8_t* data, std::size_t length);

    // Closes the file, gives it its permissions and the final name.
    // Throws EWriteError on failure (the temporary file is then removed).
    void commit();

private:
    static std::string quoted(const std::filesystem::path& path);
    // The folder of the final file, where the temporary file goes.
    std::filesystem::path temporaryFolder() const;
    // Throws EFCreateError naming the final path.
    [[noreturn]] void failCreate(const std::string& reason) const;
    // Throws EWriteError naming the step, the final path and errno's reason.
    [[noreturn]] void fail(const char* step);

    std::filesystem::path m_finalPath;
    std::filesystem::path m_temporaryPath;
    Access m_access;
    int m_fd = -1;
    bool m_committed = false;
};
