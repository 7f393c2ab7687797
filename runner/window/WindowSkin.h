#pragma once

#include <QString>

class QWidget;

// The runner's own window skin: a style sheet for the main window and its child windows.
// Splash windows keep the system's look.
namespace WindowSkin {

// SkinData1FormSkin: called before a window is skinned with its class name; clears doSkin
// for "TSplashWindow" and "TJvSplashWindow" (exact, case-sensitive), leaves it otherwise.
void formSkin(const QString& className, bool& doSkin);

// Applies the skin to a top-level window unless formSkin() declines it for its class.
void skinForm(QWidget* form);

QString styleSheet();

} // namespace WindowSkin
