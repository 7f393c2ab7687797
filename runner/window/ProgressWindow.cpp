/*
 * Builds a small dialog from a label, a bar and a button; its setters turn whole units into bar
 * steps and its getters turn them back. The button, Escape and the close box all lead to cancel(),
 * which hides the window and then emits canceled(). A plain hide() by the caller emits nothing.
 */
#include "ProgressWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

ProgressWindow::ProgressWindow(QWidget* owner)
    : QDialog(owner)
    , m_text(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_cancel(new QPushButton(QStringLiteral("Annuler"), this))
{
    setWindowModality(Qt::NonModal);
    m_text->setObjectName(QStringLiteral("ProgressText"));
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_bar->setMinimum(0);
    m_bar->setValue(0);
    m_text->setMinimumWidth(300);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::cancel);
}

void ProgressWindow::setCaption(const QString& caption) { setWindowTitle(caption); }
void ProgressWindow::setText(const QString& text) { m_text->setText(text); }
// The bar counts in hundredths of a unit, so that it can advance within a script.
void ProgressWindow::setMaximum(int maximum) { m_bar->setMaximum(maximum * kStepsPerUnit); }
// QProgressBar ignores a value outside its range, so the maximum must be set first: position 2 is
// step 200, beyond the bar's default maximum of 100.
void ProgressWindow::setPosition(int position) { m_bar->setValue(position * kStepsPerUnit); }
void ProgressWindow::setPartialPosition(double position)
{
    // With a maximum of 3, position 2.5 becomes step 250 of 300. The bound turns an overshoot into
    // a full bar instead of an ignored value.
    m_bar->setValue(qBound(0, int(position * kStepsPerUnit), m_bar->maximum()));
}
QString ProgressWindow::text() const { return m_text->text(); }
// Integer division drops the part unit: step 250 reads back as 2.
int ProgressWindow::position() const { return m_bar->value() / kStepsPerUnit; }
int ProgressWindow::maximum() const { return m_bar->maximum() / kStepsPerUnit; }

void ProgressWindow::showCentred()
{
    adjustSize();
    if (QWidget* owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    show();
}

void ProgressWindow::cancel()
{
    // A request that arrives once the window is hidden emits no second canceled().
    if (!isVisible())
        return;
    hide();
    emit canceled();
}

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    cancel();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event)
{
    // QDialog's own Escape handling would reject the dialog without emitting canceled().
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}
