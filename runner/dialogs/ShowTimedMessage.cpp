#include "ShowTimedMessage.h"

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
    constexpr int entries[MessageDialogForm::ButtonCount] = {Yes, No, -1, Cancel, Cancel, Retry, Ignore,
                                                             All, NoToAll, YesToAll, Help};
    return bit == 2 ? QStringLiteral("OK") : TextTable::text(entries[bit]);
}

} // namespace

int ShowTimedMessage(const QString& text, MsgDlgType kind, uint16_t buttons, int seconds)
{
    TMessageTimer timer;   // stopped and freed on every way out, after the form
    auto form = std::make_unique<MessageDialogForm>(text, kind, buttons);
    timer.setDialog(form.get());
    form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    timer.start(seconds);

    form->setWindowTitle(titleFor(kind));
    for (int bit = 0; bit < MessageDialogForm::ButtonCount; ++bit) {
        if (QPushButton* b = form->button(bit))
            b->setText(captionFor(bit));
    }
    form->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form->move(screen->availableGeometry().center() - form->rect().center());

    const int result = form->exec();
    form.reset();
    timer.stop();
    return result;
}
