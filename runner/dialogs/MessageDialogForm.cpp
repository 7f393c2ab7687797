/*
 * Builds a dialog from a message kind, a text and a button mask, and turns the ways of leaving it
 * into modal results. kButtons ties a bit to an object name, a starting caption and a result; the
 * constructor makes the buttons from it, and button() finds them again by object name, so captions
 * can change without breaking the lookup. A click ends the dialog with that button's result,
 * Escape becomes a click on m_escapeButton, and closing the window goes through reject().
 */
#include "MessageDialogForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

struct ButtonInfo {
    const char* name;
    const char* caption;   // the platform's own caption, replaced by the timed message
    int modalResult;
};

// The index is the bit number, so the rows must stay in step with the kBit constants below and
// with the entries array in ShowTimedMessage.cpp.
constexpr ButtonInfo kButtons[MessageDialogForm::ButtonCount] = {
    {"Yes", "&Yes", ModalResult::Yes},
    {"No", "&No", ModalResult::No},
    {"OK", "OK", ModalResult::OK},
    {"Cancel", "Cancel", ModalResult::Cancel},
    {"Abort", "&Abort", ModalResult::Abort},
    {"Retry", "&Retry", ModalResult::Retry},
    {"Ignore", "&Ignore", ModalResult::Ignore},
    {"All", "&All", ModalResult::All},
    {"NoToAll", "N&o to All", ModalResult::NoToAll},
    {"YesToAll", "Yes to &All", ModalResult::YesToAll},
    {"Help", "&Help", ModalResult::None},
};

constexpr int kBitYes = 0, kBitNo = 1, kBitOk = 2, kBitCancel = 3, kBitRetry = 5, kBitHelp = 10;

// The flag is needed because the returned enum value always names a real icon; with *hasIcon false
// it is only a filler that the constructor ignores.
QStyle::StandardPixmap iconFor(MsgDlgType kind, bool* hasIcon)
{
    *hasIcon = true;
    switch (kind) {
    case MsgDlgType::Warning: return QStyle::SP_MessageBoxWarning;
    case MsgDlgType::Error: return QStyle::SP_MessageBoxCritical;
    case MsgDlgType::Information: return QStyle::SP_MessageBoxInformation;
    case MsgDlgType::Confirmation: return QStyle::SP_MessageBoxQuestion;
    default: *hasIcon = false; return QStyle::SP_MessageBoxInformation;
    }
}

QString platformTitle(MsgDlgType kind)
{
    switch (kind) {
    case MsgDlgType::Warning: return QStringLiteral("Warning");
    case MsgDlgType::Error: return QStringLiteral("Error");
    case MsgDlgType::Information: return QStringLiteral("Information");
    case MsgDlgType::Confirmation: return QStringLiteral("Confirm");
    default: return QApplication::applicationName();
    }
}

} // namespace

QString MessageDialogForm::buttonName(int bit)
{
    return bit >= 0 && bit < ButtonCount ? QString::fromLatin1(kButtons[bit].name) : QString();
}

int MessageDialogForm::buttonModalResult(int bit)
{
    return bit >= 0 && bit < ButtonCount ? kButtons[bit].modalResult : ModalResult::None;
}

MessageDialogForm::MessageDialogForm(const QString& text, MsgDlgType kind, uint16_t buttons)
{
    setWindowTitle(platformTitle(kind));

    auto* body = new QHBoxLayout;
    bool hasIcon = false;
    const QStyle::StandardPixmap icon = iconFor(kind, &hasIcon);
    if (hasIcon) {
        auto* iconLabel = new QLabel(this);
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
        iconLabel->setAlignment(Qt::AlignTop);
        body->addWidget(iconLabel);
    }
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("Message"));
    message->setTextFormat(Qt::PlainText);
    body->addWidget(message, 1);

    auto* row = new QHBoxLayout;
    row->addStretch();
    for (int bit = 0; bit < ButtonCount; ++bit) {
        // A mask of 9 has bits 0 and 3 set and gives Yes, then Cancel; bits 11 and up are ignored.
        if (!(buttons & (1u << bit)))
            continue;
        auto* b = new QPushButton(QString::fromLatin1(kButtons[bit].caption), this);
        b->setObjectName(QString::fromLatin1(kButtons[bit].name));
        // Keeps the default role on the button chosen below when the focus moves to another one.
        b->setAutoDefault(false);
        const int result = kButtons[bit].modalResult;
        if (bit != kBitHelp)
            connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(b);
    }
    row->addStretch();

    for (int bit : {kBitOk, kBitYes, kBitRetry}) {
        if (QPushButton* b = button(bit)) {
            b->setDefault(true);
            b->setFocus();
            break;
        }
    }
    for (int bit : {kBitCancel, kBitNo, kBitOk}) {
        if ((m_escapeButton = button(bit)))
            break;
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* MessageDialogForm::button(int bit) const
{
    return findChild<QPushButton*>(buttonName(bit), Qt::FindDirectChildrenOnly);
}

void MessageDialogForm::reject()
{
    // QDialog's own reject() would end with 0; this makes a closed window, and so an expired
    // timer, report Cancel.
    done(ModalResult::Cancel);
}

void MessageDialogForm::keyPressEvent(QKeyEvent* event)
{
    // QDialog would answer Escape with reject(), so a Yes/No dialog would return Cancel; here it
    // clicks No instead. With no Cancel, No or OK button the key is swallowed and the dialog stays
    // open.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_escapeButton)
            m_escapeButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
