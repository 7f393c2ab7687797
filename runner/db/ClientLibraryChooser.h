#pragma once

#include <QString>

// Which Firebird client library the runner loads (ChooseClientLibrary): the first existing
// file of libfbclient.so beside the program, the one in the product's program folder, the
// server's own; otherwise the bare fallback name, left to the system's library search.
class ClientLibraryChooser {
public:
    // programDir ends with a separator; programFilesDir has none.
    static QString ChooseClientLibrary(const QString& programDir, const QString& programFilesDir,
                                       const QString& serverLibraryPath);
    // The same with the server library's fixed location.
    static QString ChooseClientLibrary(const QString& programDir, const QString& programFilesDir);
};
