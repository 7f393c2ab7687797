/*
 * Looks for the client library in a fixed order of places and falls back to a bare name.
 * ChooseClientLibrary() stops at the first existing file, while candidates() returns every
 * existing one for a caller that tries them in turn. Existence is all that is tested here, not
 * whether the file loads.
 */
#include "ClientLibraryChooser.h"

#include "Platform.h"

#include <QFileInfo>

QString ClientLibraryChooser::ChooseClientLibrary(const QString& programDir, const QString& programFilesDir,
                                                  const QString& serverLibraryPath)
{
    const QString candidates[] = {
        programDir + Platform::clientLibraryName(),
        Platform::productProgramPath(programFilesDir, Platform::clientLibraryName()),
        serverLibraryPath,
    };
    for (const QString& path : candidates) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return Platform::fallbackClientLibrary();
}

QString ClientLibraryChooser::ChooseClientLibrary(const QString& programDir, const QString& programFilesDir)
{
    return ChooseClientLibrary(programDir, programFilesDir, Platform::serverClientLibraryPath());
}

QStringList ClientLibraryChooser::candidates(const QString& programDir, const QStringList& programFilesDirs,
                                             const QString& serverLibraryPath)
{
    QStringList paths{programDir + Platform::clientLibraryName()};
    for (const QString& dir : programFilesDirs)
        paths << Platform::productProgramPath(dir, Platform::clientLibraryName());
    paths << serverLibraryPath;
    QStringList existing;
    for (const QString& path : std::as_const(paths)) {
        // Two folders can lead to the same path; comparing by the platform's file name case keeps
        // the first and drops the repeat, so the order holds.
        if (QFileInfo(path).isFile() && !existing.contains(path, Platform::fileNameCase()))
            existing << path;
    }
    // Added without an existence check, so the list is never empty.
    return existing << Platform::fallbackClientLibrary();
}

QStringList ClientLibraryChooser::candidates(const QString& programDir, const QStringList& programFilesDirs)
{
    return candidates(programDir, programFilesDirs, Platform::serverClientLibraryPath());
}
