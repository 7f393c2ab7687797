#pragma once

#include <QString>

// A file that holds passwords in the clear: it is erased, never moved to a trash from where it
// could be read back.
class SecretFile {
public:
    // Overwrites the file's bytes with zeros on disk, then deletes it; a symbolic link is only
    // deleted, never written through. True when the file is gone.
    static bool erase(const QString& path);
};
