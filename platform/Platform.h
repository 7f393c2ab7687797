#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Everything that differs between the operator's Windows machine and Linux, in one place: the
// shared part in Platform.cpp, each system's own in posix/ and windows/.
namespace Platform {

// Windows: from here on, libraries are looked for in the program's folder and the system's only
// (SetDefaultDllDirectories), not in the current folder or PATH. Called first thing in main().
// Linux: nothing.
void restrictLibrarySearch();

// The program's arguments, its name excluded. Windows: from the wide command line (names outside
// the ANSI code page too), not from argv. Linux: argv in the locale's encoding.
QStringList programArguments(int argc, char* argv[]);

// Folder of the running program, with a trailing separator.
QString programDir();
// Full path of the running program's file, read from the system (before any QCoreApplication).
QString executablePath();

// The system's folder for installed programs, without a trailing separator.
// Linux: $ProgramFiles when set, else /opt. Windows: "ProgramFilesDir" of
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion, else %ProgramFiles%.
QString programFilesDir();
// Every view of it where the product may be installed, the one above first. Windows: also
// "ProgramFilesDir (x86)" (a 32-bit product on a 64-bit system lives there). Linux: the one.
QStringList programFilesDirs();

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

// Appends bytes to the file (created, readable by its owner only, when missing) and returns once
// they are on the disk, the new file's folder entry included. False when any step failed.
bool appendDurably(const QString& path, const QByteArray& bytes);
// Replaces the file with bytes, whole or not at all: written to a temporary file beside it,
// checked to the last byte and put on the disk, then renamed over the name. A reader never
// finds a part of it under that name (a full disk leaves the file as it was, or absent).
// False when any step failed.
bool replaceWhole(const QString& path, const QByteArray& bytes);
// Asks the system to put what was written through the file descriptor on the disk.
bool flushToDisk(int fd);

// True when the descriptor is a terminal (a console on Windows) a person can type at.
bool isTerminal(int fd);

// True when a desktop is there to open windows on (Linux: a display is named).
bool desktopNamed();
// The Qt platforms to try for windows, in order ("xcb;wayland", "windows").
QByteArray desktopPlatforms();

// Starts a program of the product, detached and without a window of its own; false when it
// could not be started.
bool startHiddenProgram(const QString& path);

} // namespace Platform
