/*
 * Tests the modal message that closes itself, working from inside its blocking call.
 * ShowTimedMessage returns only once the dialog is closed, so each look or click is queued
 * beforehand with onModalDialog, runs in the dialog's own event loop, and the test then checks the
 * returned result or what was captured. Tests of the timeout pass short times and let the dialog
 * expire; the others pass 60 seconds and close it themselves. The texts come from TextTable, which
 * is shared between tests and loaded afresh before each one.
 */
#include "MessageDialogForm.h"
#include "ShowTimedMessage.h"
#include "TMessageTimer.h"
#include "TextTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs action on the modal dialog as soon as it is up, as Qt's own message box tests do.
void onModalDialog(std::function<void(QWidget*)> action)
{
    // Allocated on the heap because this function returns before the dialog opens; the timer has
    // no parent and deletes itself after its one use.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before the action runs: an action that waits spins the event loop, and a
            // live timer would start the same action again 10 ms later.
            poll->stop();
            poll->deleteLater();
            action(modal);
        }
    });
    poll->start();
}

// Searches by object name, not caption, so the lookup works whatever texts are loaded. It gives
// nullptr for an unknown name, and the callers use the result at once.
QPushButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

} // namespace

class TestTimedMessage : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Without the reload, the test
    // that clears the table would leave the later ones without captions.
    void init()
    {
        TextTable::clear();
        TextTable::loadFrenchTexts();
    }

    // A time below one second is raised to one: -3 and 0 both give 1000 ms, while 5 gives 5000.
    void interval_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("milliseconds");
        QTest::newRow("negative") << -3 << 1000;
        QTest::newRow("zero") << 0 << 1000;
        QTest::newRow("one") << 1 << 1000;
        QTest::newRow("five") << 5 << 5000;
        QTest::newRow("six") << 6 << 6000;
    }

    void interval()
    {
        QFETCH(int, seconds);
        QFETCH(int, milliseconds);
        QCOMPARE(TMessageTimer::intervalFor(seconds), milliseconds);
    }

    // Running out of time answers Cancel even when no Cancel button was asked for, as in the first
    // two rows. Their 0 and -1 seconds last one second each.
    void timeOutGivesCancelResult_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("seconds");
        QTest::newRow("OK, 0 s") << int(MsgDlgBtn::OK) << 0;
        QTest::newRow("Yes|No, -1 s") << int(MsgDlgBtn::Yes | MsgDlgBtn::No) << -1;
        QTest::newRow("Yes|No|Cancel, 1 s") << int(MsgDlgBtn::Yes | MsgDlgBtn::No | MsgDlgBtn::Cancel) << 1;
    }

    void timeOutGivesCancelResult()
    {
        QFETCH(int, buttons);
        QFETCH(int, seconds);
        bool shown = false;
        onModalDialog([&](QWidget*) { shown = true; });
        QCOMPARE(ShowTimedMessage(QStringLiteral("Opération terminée."), MsgDlgType::Information, uint16_t(buttons), seconds),
                 ModalResult::Cancel);
        // The result alone would not prove that a dialog ever came up, nor that it is gone
        // afterwards; these two checks do.
        QVERIFY(shown);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The dialog is still up shortly before its time and has closed itself shortly after.
    void staysUpForItsSeconds_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("milliseconds");
        QTest::newRow("0 s stays 1 s") << 0 << 1000;
        QTest::newRow("3 s") << 3 << 3000;
    }

    void staysUpForItsSeconds()
    {
        QFETCH(int, seconds);
        QFETCH(int, milliseconds);
        bool upBefore = false;
        QElapsedTimer clock;
        // Started before the dialog exists, so the measured time also includes its creation and
        // the polling delay.
        clock.start();
        onModalDialog([&](QWidget* dialog) {
            // Becomes null if the dialog is destroyed during the wait, so the check after it reads
            // false instead of using a dead pointer.
            QPointer<QWidget> shown(dialog);
            // Waits until 300 ms before the expected end, less what has already passed: for 3 s
            // with the dialog found at 20 ms, 3000 - 300 - 20 = 2680 ms.
            QTest::qWait(milliseconds - 300 - int(clock.elapsed()));
            upBefore = shown && shown->isVisible();
            // A dialog that did not close itself in time is answered OK, which fails the result below.
            QTimer::singleShot(1500, dialog, [shown] {
                if (shown)
                    button(shown, "OK")->click();
            });
        });
        const int result = ShowTimedMessage(QStringLiteral("Opération terminée."), MsgDlgType::Information,
                                            MsgDlgBtn::OK, seconds);
        QVERIFY(upBefore);
        QCOMPARE(result, ModalResult::Cancel);
        // The lower bound allows 50 ms of timer slack: the 3 s row must last at least 2950 ms.
        QVERIFY(clock.elapsed() >= milliseconds - 50);
    }

    void clickGivesTheButtonsResult_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("click");
        QTest::addColumn<int>("result");
        // Sets the low eleven bits, as many as there are button names in the caption test below.
        const int all = 0x7FF;
        QTest::newRow("OK") << int(MsgDlgBtn::OK) << "OK" << ModalResult::OK;
        QTest::newRow("Yes") << int(MsgDlgBtn::Yes | MsgDlgBtn::No) << "Yes" << ModalResult::Yes;
        QTest::newRow("No") << int(MsgDlgBtn::Yes | MsgDlgBtn::No) << "No" << ModalResult::No;
        QTest::newRow("Cancel") << all << "Cancel" << ModalResult::Cancel;
        QTest::newRow("Abort") << all << "Abort" << ModalResult::Abort;
        QTest::newRow("Retry") << all << "Retry" << ModalResult::Retry;
        QTest::newRow("Ignore") << all << "Ignore" << ModalResult::Ignore;
        QTest::newRow("All") << all << "All" << ModalResult::All;
        QTest::newRow("NoToAll") << all << "NoToAll" << ModalResult::NoToAll;
        QTest::newRow("YesToAll") << all << "YesToAll" << ModalResult::YesToAll;
    }

    void clickGivesTheButtonsResult()
    {
        QFETCH(int, buttons);
        QFETCH(QString, click);
        QFETCH(int, result);
        // The temporary from toLatin1() lives until the end of the full expression, so the pointer
        // stays valid during the lookup.
        onModalDialog([click](QWidget* dialog) { button(dialog, click.toLatin1().constData())->click(); });
        // With 60 seconds to go, the result comes from the click and not from the timeout.
        QCOMPARE(ShowTimedMessage(QStringLiteral("?"), MsgDlgType::Warning, uint16_t(buttons), 60), result);
    }

    // The closing message does not cover the window whose last lines give the run's result:
    // below it when the screen has room, above it otherwise.
    void keepsClearOfTheWindow_data()
    {
        QTest::addColumn<QRect>("window");
        // The available area leaves out taskbars and the like, so room below the window means
        // usable room.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // 260 and 110 are half of 520 and 220, which puts the window's middle on the middle of the
        // area.
        const QRect centred(area.center() - QPoint(260, 110), QSize(520, 220));
        QTest::newRow("centred") << centred;
        // The top is 230 above the area's last row and the height is 220, which leaves 11 pixels
        // below: too few for the dialog, so it has to go above.
        QTest::newRow("at the bottom") << QRect(centred.left(), area.bottom() - 230, 520, 220);
    }
    void keepsClearOfTheWindow()
    {
        QFETCH(QRect, window);
        QRect shown;
        onModalDialog([&shown](QWidget* dialog) {
            // Taken while the dialog is up, and with its frame, so a title bar overlapping the
            // window would count too.
            shown = dialog->frameGeometry();
            button(dialog, "OK")->click();
        });
        ShowTimedMessage(QStringLiteral("Opération terminée."), MsgDlgType::Information, uint16_t(MsgDlgBtn::OK), 60, window);
        // A null rectangle intersects nothing, so without this check the next one would pass even
        // if no dialog had been seen.
        QVERIFY(!shown.isNull());
        QVERIFY2(!shown.intersects(window), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        // Only the top left corner has to be on the screen.
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(shown.topLeft()));
    }

    void helpDoesNotCloseAndEscapeFollowsTheButtons()
    {
        onModalDialog([](QWidget* dialog) {
            button(dialog, "Help")->click();
            QVERIFY(dialog->isVisible());
            QTest::keyClick(dialog, Qt::Key_Escape);   // no Cancel button: No answers Escape
        });
        // No is the answer to Escape; had Help closed the dialog, the result would not be No.
        QCOMPARE(ShowTimedMessage(QStringLiteral("?"), MsgDlgType::Confirmation,
                                  MsgDlgBtn::Yes | MsgDlgBtn::No | MsgDlgBtn::Help, 60),
                 ModalResult::No);
    }

    void titlesAndCaptionsComeFromTheTextTable_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("warning") << 0 << "Avertissement";
        QTest::newRow("error") << 1 << "Erreur";
        QTest::newRow("information") << 2 << "Information";
        QTest::newRow("confirmation") << 3 << "Confirmation";
        QTest::newRow("custom") << 4 << "";
        // A number outside the known kinds must give an empty title, as the custom kind does.
        QTest::newRow("any other kind") << 9 << "";
    }

    void titlesAndCaptionsComeFromTheTextTable()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        // The marker tells an empty title read from the dialog apart from an action that never
        // ran.
        QString seenTitle = QStringLiteral("unset");
        QStringList captions;
        bool onTop = false;
        onModalDialog([&](QWidget* dialog) {
            seenTitle = dialog->windowTitle();
            onTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // The order of these names must match the expected captions below, which are compared
            // as a list.
            for (const char* name : {"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore", "All", "NoToAll", "YesToAll", "Help"})
                captions.append(button(dialog, name)->text());
            button(dialog, "OK")->click();
        });
        ShowTimedMessage(QStringLiteral("texte"), MsgDlgType(kind), 0x7FF, 60);
        QCOMPARE(seenTitle, title);
        QVERIFY(onTop);
        // Cancel and Abort share one French caption, so only the object name tells them apart. The
        // ampersand marks the keyboard shortcut letter.
        QCOMPARE(captions, (QStringList{"&Oui", "&Non", "OK", "&Annuler", "&Annuler", "&Retenter", "&Ignorer", "&Tous",
                                        "&Non pour tout", "&Oui pour tout", "&Aide"}));
    }

    void emptyEntriesReplaceThePlatformsTexts()
    {
        // Undoes the load made by init() for this test only.
        TextTable::clear();
        QString title = QStringLiteral("unset"), yes = QStringLiteral("unset"), ok;
        onModalDialog([&](QWidget* dialog) {
            title = dialog->windowTitle();
            yes = button(dialog, "Yes")->text();
            ok = button(dialog, "OK")->text();
            button(dialog, "OK")->click();
        });
        ShowTimedMessage(QStringLiteral("texte"), MsgDlgType::Warning, MsgDlgBtn::Yes | MsgDlgBtn::OK, 60);
        // With no entries, the title and the Yes caption must be empty and not fall back to a
        // platform default. OK keeps its caption, so that one does not depend on the table.
        QCOMPARE(title, QString());
        QCOMPARE(yes, QString());
        QCOMPARE(ok, QStringLiteral("OK"));
    }
};

// Widgets need a QApplication, which this macro creates; the guiless form would not be enough
// here.
QTEST_MAIN(TestTimedMessage)
#include "tst_timedmessage.moc"
