#pragma once

#include <QByteArray>
#include <QString>

// Whether a program can show windows, decided before its application object exists. Without
// a display the Qt platform plugin would end the process (an abort, status 134); the programs
// run from the terminal instead.
class DisplayFallback {
public:
    // True when the environment names a display (DISPLAY, WAYLAND_DISPLAY) or a Qt platform.
    static bool displayNamed();

    // From here until restore(): should the platform's display not open, Qt falls back to its
    // "offscreen" platform instead of ending the process (a platform chosen by the user in
    // QT_QPA_PLATFORM is tried first; "offscreen" chosen by the user is kept as is).
    DisplayFallback();
    ~DisplayFallback() { restore(); }
    DisplayFallback(const DisplayFallback&) = delete;
    DisplayFallback& operator=(const DisplayFallback&) = delete;

    // Puts QT_QPA_PLATFORM back as it was, for the programs started later.
    void restore();
    // True when the platform that opened (QGuiApplication::platformName()) is the fallback.
    bool fellBack(const QString& platformName) const;

private:
    bool m_armed = false;
    bool m_restored = false;
    bool m_hadPlatform = false;
    QByteArray m_platform;
};
