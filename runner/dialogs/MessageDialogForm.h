#pragma once

#include "RunMessages.h"

#include <QDialog>

#include <memory>

class QAbstractButton;
class QPushButton;

// The standard message dialog the timed message is built on: the kind's icon, the text and one
// button per set bit, laid out in bit order. Each button is named after its kind ("Yes", "No",
// "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help") and ends the
// dialog with its modal result (Help: none, the dialog stays). The default button is OK, else
// Yes, else Retry; Escape presses Cancel, else No, else OK. Closing the dialog any other way
// (close box, close()) ends it with the cancel result 2.
class MessageDialogForm : public QDialog {
    Q_OBJECT
public:
    MessageDialogForm(const QString& text, MsgDlgType kind, uint16_t buttons);

    // Button names, captions the dialog starts with and modal results, by bit.
    static constexpr int ButtonCount = 11;
    static QString buttonName(int bit);
    static int buttonModalResult(int bit);

    // The button of that bit, or none when the bit was not set.
    QPushButton* button(int bit) const;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* m_escapeButton = nullptr;
};
