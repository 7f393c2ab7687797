#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The batch's progress window: non-modal, centred on its owner, with a Cancel button.
// Cancel (or its close box) emits canceled() and closes the window at once.
class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* owner);

    void setCaption(const QString& caption);
    void setText(const QString& text);
    void setMaximum(int maximum);
    void setPosition(int position);
    // A position between two units, e.g. 2.5 while the third script is half done.
    void setPartialPosition(double position);
    QString text() const;
    int position() const;
    int maximum() const;

    // Shows the window without blocking, centred on the owner.
    void showCentred();

signals:
    void canceled();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static constexpr int kStepsPerUnit = 100;
    void cancel();

    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};
