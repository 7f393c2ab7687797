/*
 * Shows a line of text in a frameless top-level window that can be read even while the event loop
 * is not running, because repaint() paints directly instead of queueing a paint event.
 */
#include "TSplashWindow.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TSplashWindow::TSplashWindow()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_text(new QLabel(this))
{
    m_text->setObjectName(QStringLiteral("SplashText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setMinimumWidth(320);
    m_text->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_text->setMargin(16);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
}

void TSplashWindow::setText(const QString& text)
{
    m_text->setText(text);
    // Before the first show there is nothing to repaint; showCentred() paints the text then.
    if (isVisible())
        m_text->repaint();
}

QString TSplashWindow::text() const { return m_text->text(); }

void TSplashWindow::showCentred()
{
    // The size must fit the text before rect() is used for centring.
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    repaint();
}
