#pragma once

#include <QWidget>

class QLabel;

// Small borderless window with one line of text, shown while the database connection is made.
// It has no owner, so the main window's skin never reaches it.
class TSplashWindow : public QWidget {
    Q_OBJECT
public:
    TSplashWindow();

    void setText(const QString& text);
    QString text() const;
    // Shows it centred on the screen and paints it at once.
    void showCentred();

private:
    QLabel* m_text;
};
