#pragma once

#include <QString>

// The user's desktop trash (Linux) or Recycle Bin (Windows), for files that must leave the kit
// folder but stay restorable. It never deletes a file for good on its own: what no trash takes
// stays where it is. QFile::moveToTrash does not always reach a trash (for a user without a trash
// folder it makes "files" and "info" folders in the current directory; on another file system it
// may make one at that file system's root, which can be the very folder being emptied): such a
// move is undone and the file counts as not taken.
class DesktopTrash {
public:
    enum class Result {
        Trashed,         // in a trash outside the file's folder, from where it can be restored
        NotTaken,        // still where it was (or put back there): no trash took it
        DeletedForGood,  // gone, but into no trash: the system deleted it in place of a move
                         // (Windows, where no Recycle Bin serves the drive); the caller names it
    };
    struct Options {
        // Nobody is there to answer: the system must not show an error box of its own
        // (Windows: FOF_NOERRORUI).
        bool unattended = false;
    };

    static Result moveIn(const QString& path, const Options& options);
    static Result moveIn(const QString& path) { return moveIn(path, Options{}); }

    // A trash folder of the freedesktop.org kind: $XDG_DATA_HOME/Trash, or TOPDIR/.Trash-UID and
    // TOPDIR/.Trash/UID on other file systems.
    static bool isTrashFolder(const QString& folder);
};
