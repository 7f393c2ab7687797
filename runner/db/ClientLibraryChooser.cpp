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
