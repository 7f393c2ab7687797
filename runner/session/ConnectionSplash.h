#pragma once

#include <QString>

// What the opening of the database shows while it tries the server.
class ConnectionSplash {
public:
    virtual ~ConnectionSplash() = default;

    // The splash shown while connecting, its text following the attempts, then gone.
    virtual void showSplash(const QString& text) = 0;
    virtual void setSplashText(const QString& text) = 0;
    virtual void hideSplash() = 0;
    // A new connection to the database was just made (before the connected-users question).
    virtual void connectionOpened() {}
};
