/*
 * Chooses by class name whether a form gets the shared style sheet. skinForm() asks formSkin()
 * first and sets the sheet only if the flag is still true; Qt then applies it to the form's child
 * widgets as well.
 */
#include "WindowSkin.h"

#include <QWidget>

namespace WindowSkin {

void formSkin(const QString& className, bool& doSkin)
{
    if (className == QLatin1String("TSplashWindow") || className == QLatin1String("TJvSplashWindow"))
        doSkin = false;
}

void skinForm(QWidget* form)
{
    bool doSkin = true;
    // The meta-object gives the object's run-time class, so a TSplashWindow passed as QWidget* is
    // still recognised.
    formSkin(QString::fromLatin1(form->metaObject()->className()), doSkin);
    if (doSkin)
        form->setStyleSheet(styleSheet());
}

QString styleSheet()
{
    // The selectors match class names, and Memo1 its object name too; renaming either in the code
    // silently drops its rules.
    return QStringLiteral(R"(
TForm1, ProgressWindow {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #b9d0dc, stop:1 #94b1c0);
}
QLabel { color: #12324a; font-weight: bold; }
QLineEdit {
    background: #f4f8fb; color: #12324a;
    border: 1px solid #5d7f93; border-radius: 3px; padding: 1px 4px;
}
QPlainTextEdit#Memo1 {
    background: #d4d0c8; color: navy;
    border: 1px solid #5d7f93;
}
QPushButton {
    color: #12324a;
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfefe, stop:1 #c5d6e0);
    border: 1px solid #5d7f93; border-radius: 4px; padding: 2px 10px;
}
QPushButton:hover { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dbe8f0); }
QPushButton:pressed { background-color: #a9c0ce; }
QPushButton:disabled { color: #7f95a3; background-color: #c9d5dc; }
QProgressBar {
    background: #f4f8fb; border: 1px solid #5d7f93; border-radius: 3px; text-align: center; color: #12324a;
}
QProgressBar::chunk { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6e9ab3, stop:1 #3f6d88); }
)");
}

} // namespace WindowSkin
