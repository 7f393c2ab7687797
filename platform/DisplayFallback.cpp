/*
 * Appends "offscreen" to QT_QPA_PLATFORM, which Qt reads when the application object is created,
 * and later restores the former value.
 */
#include "DisplayFallback.h"

#include "Platform.h"

namespace {

constexpr char kPlatformVariable[] = "QT_QPA_PLATFORM";
constexpr char kFallback[] = "offscreen";

} // namespace

bool DisplayFallback::displayNamed()
{
    return !qEnvironmentVariableIsEmpty(kPlatformVariable) || Platform::desktopNamed();
}

DisplayFallback::DisplayFallback()
    : m_hadPlatform(qEnvironmentVariableIsSet(kPlatformVariable))
    , m_platform(qgetenv(kPlatformVariable))
{
    // Leaves m_armed false, so restore() changes nothing and fellBack() answers false.
    if (m_platform.contains(kFallback))
        return;
    // Qt tries the platforms of the list in turn and takes the first that opens.
    QByteArray platforms = m_platform;
    if (platforms.isEmpty())
        platforms = Platform::desktopPlatforms();
    // With the variable unset and desktop platforms "xcb;wayland", it becomes
    // "xcb;wayland;offscreen".
    qputenv(kPlatformVariable, platforms + ';' + kFallback);
    m_armed = true;
}

void DisplayFallback::restore()
{
    if (!m_armed || m_restored)
        return;
    m_restored = true;
    // A variable that was set but empty comes back empty, not unset.
    if (m_hadPlatform)
        qputenv(kPlatformVariable, m_platform);
    else
        qunsetenv(kPlatformVariable);
}

bool DisplayFallback::fellBack(const QString& platformName) const
{
    return m_armed && platformName == QLatin1String(kFallback);
}
