#pragma once

#include <QString>
#include <QStringList>

// Everything that differs between the operator's Windows machine and Linux, in one place.
namespace Platform {

// Folder of the running program, with a trailing separator.
QString programDir();

// The system's folder for installed programs, without a trailing separator:
// $ProgramFiles when set, else /opt (Windows: the shell's known folder).
QString programFilesDir();

// "<programFilesDir>/belvo system/program/" followed by name.
QString productProgramPath(const QString& programFilesDir, const QString& name);

// The product's server settings file name, its menu program name.
QString serverSettingsFileName();   // "belvo.conf"
QString menuProgramName();          // "menur39" ("menur39.exe" on Windows)

// File name of the runner program as the launcher starts it.
QString runnerProgramName();        // "sqlrunner" ("sqlrunner.exe" on Windows)

// Client library file name looked for beside the program and in the product folder.
QString clientLibraryName();        // "libfbclient.so" ("fbclient.dll")
// Fixed location of the server's own client library.
QString serverClientLibraryPath();  // "/opt/firebird/lib/libfbclient.so"
// Last resort, left to the system's library search.
QString fallbackClientLibrary();    // "libfbclient.so.2" ("gds32.dll")

// File names compare without regard to case on Windows only.
Qt::CaseSensitivity fileNameCase();

} // namespace Platform
