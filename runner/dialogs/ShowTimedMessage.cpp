/*
 * Shows a MessageDialogForm under a TMessageTimer and returns the modal result of whichever ends
 * it first, a button or the timer. The form is built with its stock texts, then title and captions
 * are replaced from the TextTable, and only then is it sized and placed, because the position
 * depends on the final size.
 */
#include "ShowTimedMessage.h"

#include <algorithm>

#include "MessageDialogForm.h"
#include "TMessageTimer.h"
#include "TextTable.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <memory>

namespace {

QString titleFor(MsgDlgType kind)
{
    switch (kind) {
    case MsgDlgType::Warning: return TextTable::text(TextTable::Entry::Warning);
    case MsgDlgType::Error: return TextTable::text(TextTable::Entry::Error);
    case MsgDlgType::Information: return TextTable::text(TextTable::Entry::Information);
    case MsgDlgType::Confirmation: return TextTable::text(TextTable::Entry::Confirmation);
    default: return QString();
    }
}

QString captionFor(int bit)
{
    using namespace TextTable::Entry;
    // Indexed by button bit. The -1 is never looked up, as captionFor answers bit 2 itself; bit 4
    // (Abort) shares Cancel's text.
    constexpr int entries[MessageDialogForm::ButtonCount] = {Yes, No, -1, Cancel, Cancel, Retry, Ignore,
                                                             All, NoToAll, YesToAll, Help};
    return bit == 2 ? QStringLiteral("OK") : TextTable::text(entries[bit]);
}

} // namespace

int ShowTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds)
{
    return ShowTimedMessage(text, kind, buttons, seconds, QRect());
}

int ShowTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds, const QRect& keepClear)
{
    TMessageTimer timer;   // stopped and freed on every way out, after the form
    auto form = std::make_unique<MessageDialogForm>(text, kind, buttons);
    timer.setDialog(form.get());
    form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The timeout is delivered by the event loop that exec() runs, so it cannot fire during the
    // setup below.
    timer.start(seconds);

    form->setWindowTitle(titleFor(kind));
    for (int bit = 0; bit < MessageDialogForm::ButtonCount; ++bit) {
        if (QPushButton* b = form->button(bit))
            b->setText(captionFor(bit));
    }
    form->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QPoint at = area.center() - form->rect().center();
        if (!keepClear.isNull()) {
            constexpr int kGap = 8;
            // The inner max keeps the upper bound from falling below the lower one when the form
            // is wider than the screen, which std::clamp does not allow. With area.left() 0, a
            // centre at 100 and a width of 400, x is -100 and becomes 0.
            const int x = std::clamp(keepClear.center().x() - form->width() / 2, area.left(),
                                     std::max(area.left(), area.right() - form->width()));
            if (keepClear.bottom() + kGap + form->frameGeometry().height() <= area.bottom())
                at = QPoint(x, keepClear.bottom() + kGap);
            else if (keepClear.top() - kGap - form->frameGeometry().height() >= area.top())
                at = QPoint(x, keepClear.top() - kGap - form->frameGeometry().height());
        }
        form->move(at);
    }

    const int result = form->exec();
    form.reset();
    timer.stop();
    return result;
}
