#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A private X display (Xvfb) for programs that must get real window-system input, and the
// pointer clicks that an operator would make on it (xdotool).
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Empty when the display runs; otherwise what went wrong.
    QString error() const { return m_error; }
    QString name() const { return m_name; }  // ":N", the value of DISPLAY

    // The visible window of the program whose resource name is given, waiting until it is shown;
    // empty when it does not show up.
    QString findWindow(const QString& resourceName);
    // A left click at x, y inside the window; returns once the display has taken the click.
    bool click(const QString& window, int x, int y);

private:
    bool start();
    void stop();
    bool xdotool(const QStringList& arguments, QByteArray* output = nullptr);

    QProcess m_server;
    QString m_name;
    QString m_error;
};
