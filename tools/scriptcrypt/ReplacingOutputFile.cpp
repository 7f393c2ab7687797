#include "ReplacingOutputFile.h"

#include "CipherErrors.h"

#include <cerrno>
#include <cstring>
#include <string>

// What both systems' sides share; each side creates, writes, renames and removes its own way.

std::string ReplacingOutputFile::quoted(const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

std::filesystem::path ReplacingOutputFile::temporaryFolder() const
{
    // The temporary file lies beside the final one, so that the rename stays on one file system.
    const std::filesystem::path folder = m_finalPath.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

void ReplacingOutputFile::failCreate(const std::string& reason) const
{
    throw EFCreateError("Cannot create " + quoted(m_finalPath) + ": " + reason, reason);
}

void ReplacingOutputFile::fail(const char* step)
{
    const std::string reason = errno != 0 ? std::strerror(errno) : "the system stored less than asked";
    throw EWriteError(std::string("Cannot ") + step + " " + quoted(m_finalPath) + ": " + reason, reason);
}
