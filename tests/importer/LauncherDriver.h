#pragma once

#include "GlassButton.h"
#include "TfrmPrincipale.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>

// Opens the launcher on a kit folder (as its own folder and current directory) and reaches its
// controls by their names.
inline std::unique_ptr<TfrmPrincipale> openLauncher(const QString& launcherDir)
{
    auto window = std::make_unique<TfrmPrincipale>(launcherDir);
    window->show();
    return window;
}

inline GlassButton* button(QWidget* window, const QString& name)
{
    return window->findChild<GlassButton*>(name);
}

inline QCheckBox* checkBox(QWidget* window, const QString& name)
{
    return window->findChild<QCheckBox*>(name);
}

// Captions of the enabled buttons, in a fixed order.
inline QStringList enabledButtons(QWidget* window)
{
    QStringList captions;
    for (const char* name : {"btnTout", "btnArticles", "btnDocs", "btnParams", "btnStats", "btnTEP", "btnPlanning", "btnQuit"}) {
        GlassButton* glass = button(window, QLatin1String(name));
        if (glass && glass->isEnabled())
            captions << glass->text();
    }
    return captions;
}

// Answers the message boxes that the launcher shows, noting their text and icon.
class MessageBoxAnswerer : public QObject {
public:
    MessageBoxAnswerer()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == m_answered)
                return;
            m_answered = box;
            texts << box->text();
            icons << box->icon();
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        m_poll.start(10);
    }

    QStringList texts;
    QList<QMessageBox::Icon> icons;

private:
    QTimer m_poll;
    QPointer<QMessageBox> m_answered;
};
