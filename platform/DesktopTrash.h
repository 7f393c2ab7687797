#pragma once

#include <QString>

// The user's desktop trash, for files that must not stay where they are. QFile::moveToTrash does
// not always reach a trash: for a user without a trash folder it makes "files" and "info" folders
// in the current directory, and on another file system it may make one at that file system's root,
// which can be the very folder being emptied. A move that ends anywhere but in a trash outside the
// file's own folder is undone by deleting the file where it went.
class DesktopTrash {
public:
    // True when the file is no longer in its folder: in a trash, or deleted after a move that went
    // astray. False when it is still where it was (the trash did not take it).
    static bool moveIn(const QString& path);

    // A trash folder of the freedesktop.org kind: $XDG_DATA_HOME/Trash, or TOPDIR/.Trash-UID and
    // TOPDIR/.Trash/UID on other file systems.
    static bool isTrashFolder(const QString& folder);
};
