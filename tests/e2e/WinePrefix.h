#pragma once

#include "TestKit.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The Windows kit under wine, for the tests that drive it from this machine: one wine prefix per
// test program (a copy of the template prefix, made once and reused by every case), the
// Firebird client library for Windows (scripts/windows-fbclient) in its Firebird folder, where
// the runner's lookup finds it, a persistent wineserver while the program runs, and the kit's
// programs as scripts/make-kit --windows makes them, copied into each case's kit.
// Environment: SQLKIT_WINE_TEMPLATE (the template prefix), SQLKIT_WINDOWS_BIN (the Windows
// build's programs), SQLKIT_WINDOWS_FBCLIENT (fbclient.dll), SQLKIT_SOURCE_DIR, SQLKIT_BIN_DIR.
class WinePrefix {
public:
    WinePrefix() = default;
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Empty when ready; else why the prefix cannot be made (the client library is not named:
    // the caller skips).
    QString setUp();
    bool hasClientLibrary() const { return !m_fbclient.isEmpty(); }

    // The Windows folders of the prefix, as Linux paths.
    QString driveC() const;
    QString programFiles() const { return driveC() + QStringLiteral("/Program Files"); }
    QString programFilesX86() const { return driveC() + QStringLiteral("/Program Files (x86)"); }
    QString firebirdFolder() const { return programFiles() + QStringLiteral("/Firebird/Firebird_3_0"); }
    static QString productFolder(const QString& programFiles) { return programFiles + QStringLiteral("/belvo system/program"); }
    // The folder the Recycle Bin keeps its files in (wine's: the desktop trash below HOME).
    QString recycleBin() const;

    // A kit of the Windows programs, started through wine, with the server's password as the
    // administrator candidate and belvo.conf in the product's folder ("Program Files")
    // pointing at the private server.
    void fill(TestKit& kit) const;
    // Writes belvo.conf into the product's folder below programFiles (empty bytes: removes it).
    static void writeServerSettings(const QString& programFiles, const QByteArray& ini);
    static QByteArray serverSettings();   // the private server's address and port

    // Compiles a DLL from C source with the compiler given (i686-w64-mingw32-gcc for a 32-bit one).
    static bool compileDll(const QString& compiler, const QByteArray& source, const QString& dll);

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_kit;        // the Windows kit's programs
    QString m_fbclient;
};
