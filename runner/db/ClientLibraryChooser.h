#pragma once

#include <QString>
#include <QStringList>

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

    // Every candidate to try, in order, until one loads: the existing files (beside the
    // program, the product's folder under each view of the folder for installed programs, the
    // server's own), then the bare fallback name.
    static QStringList candidates(const QString& programDir, const QStringList& programFilesDirs,
                                  const QString& serverLibraryPath);
    static QStringList candidates(const QString& programDir, const QStringList& programFilesDirs);
};
