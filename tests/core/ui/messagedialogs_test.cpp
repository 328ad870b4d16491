/*
 * Tests the message dialogs shown through showMessageBoxDialog, which the fixture installs as the
 * dialog handler and later restores. Each test answers the box from inside its modal loop:
 * onDialogAfter sets a single-shot timer that finds the active QMessageBox and clicks, keys or
 * closes it while the call under test is blocked in the dialog. The cases cover a timed dialog
 * answering No on expiry, plain-text display of outside text, the flags set around a dialog, the
 * mapping of buttons to results, Enter on the default button, accented capitals, and the box's
 * width against its caption.
 */
#include "core/globals.h"
#include "core/texttables.h"
#include "core/textutil.h"
#include "core/ui/messagedialogs.h"
#include "tests/support/accentink.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace sirmon;

namespace {

QMessageBox *shownBox()
{
    // Returns null when no modal window is up or when it is not a QMessageBox; each action asserts
    // this before using the box.
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

// Runs `action` on the shown dialog after `ms`, from inside its modal loop.
void onDialogAfter(int ms, std::function<void(QMessageBox *)> action)
{
    // action is copied into the lambda because onDialogAfter returns long before the timer fires;
    // the timer then runs inside the nested event loop of the open dialog.
    QTimer::singleShot(ms, [action] { action(shownBox()); });
}

class MessageDialogs : public ::testing::Test
{
protected:
    // Routes every dialog request to a real QMessageBox, and keeps the previous handler so that
    // TearDown can put it back for later tests.
    void SetUp() override { old = setDialogHandler(showMessageBoxDialog); }
    void TearDown() override { setDialogHandler(old); }
    DialogHandler old;
};

TEST_F(MessageDialogs, TimedDialogLeftAloneAnswersNoEvenWithoutNoButton)
{
    QElapsedTimer clock;
    clock.start();
    // The last argument is the number of seconds before the box answers for itself; with only Ok
    // offered it still gives No, and the time bounds show it waited about one second.
    EXPECT_EQ(timedMessageDlg(QStringLiteral("Vistu már fut!!!"), DialogType::Error, DialogButton::Ok, 0, 1), DialogResult::No);
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_LT(clock.elapsed(), 2500);
}

TEST_F(MessageDialogs, ButtonClickedBeforeTheTimerGivesItsResult)
{
    QString text;
    onDialogAfter(100, [&](QMessageBox *box) {
        ASSERT_NE(box, nullptr);
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(timedMessageDlg(QStringLiteral("kész"), DialogType::Information, DialogButton::Ok, 0, 5), DialogResult::Ok);
    // The timeout is five seconds against a click at 100 ms, so this bound shows that the click
    // ended the loop, not the timer.
    EXPECT_LT(clock.elapsed(), 4500) << "the dialog sat out its 5 s";
    EXPECT_EQ(text, QStringLiteral("kész"));
}

// Text from outside (a server reply, a patient name) is shown as it stands:
// no link to follow, no markup, no picture fetched.
TEST_F(MessageDialogs, OutsideTextIsShownAsPlainText)
{
    // Holds a link, bold markup and an image; a rich-text label would render or fetch these.
    const QString crafted = QStringLiteral("<a href=\"http://evil.example/\">Kattintson</a><b>!</b><img src=\"/etc/x\">");
    QStringList shown;
    bool plain = false;
    onDialogAfter(100, [&](QMessageBox *box) {
        ASSERT_NE(box, nullptr);
        plain = box->textFormat() == Qt::PlainText;
        // A label counts only if it holds the text and is in plain format, so a copy shown as rich
        // text does not satisfy the check.
        for (const QLabel *l : box->findChildren<QLabel *>())
            if (l->text().contains(QLatin1String("evil")) && l->textFormat() == Qt::PlainText)
                shown << l->text();
        box->button(QMessageBox::Ok)->click();
    });
    showMessageDlg(QStringLiteral("HIBAS kuldes:") + crafted, DialogType::Information, DialogButton::Ok);
    EXPECT_TRUE(plain);
    // Exactly one plain label holds the whole text, unchanged.
    EXPECT_EQ(shown, QStringList{QStringLiteral("HIBAS kuldes:") + crafted});
}

TEST_F(MessageDialogs, NoSecondsNoTimer)
{
    bool stillOpen = false;
    // Zero seconds means no timer: the box must still be visible after 2.1 s, past the one-second
    // expiry the first test measured, before it is answered Yes.
    onDialogAfter(2100, [&](QMessageBox *box) {
        ASSERT_NE(box, nullptr);
        stillOpen = box->isVisible();
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(timedMessageDlg(QStringLiteral("x"), DialogType::Confirmation, DialogButton::Yes | DialogButton::No, 0, 0), DialogResult::Yes);
    EXPECT_TRUE(stillOpen);
}

TEST_F(MessageDialogs, ShowMessageDlgMarksTheDialogWhileShown)
{
    // Both flags are cleared first, so the checks after the call see only what this dialog set.
    ModalDialogActive = false;
    DialogJustClosed = false;
    bool activeWhileShown = false;
    onDialogAfter(100, [&](QMessageBox *box) {
        ASSERT_NE(box, nullptr);
        activeWhileShown = ModalDialogActive;
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(showMessageDlg(QStringLiteral("Valóban kilép?"), DialogType::Confirmation, DialogButton::Yes | DialogButton::No),
              DialogResult::No);
    EXPECT_TRUE(activeWhileShown);
    // Once the box closes, the active flag is down again and DialogJustClosed is raised.
    EXPECT_FALSE(ModalDialogActive);
    EXPECT_TRUE(DialogJustClosed);
}

TEST_F(MessageDialogs, ButtonsMapToTheirResults)
{
    // buttons is the set offered, press is the standard button clicked, and result is what
    // showMessageDlg must return.
    struct Case { unsigned buttons; QMessageBox::StandardButton press; int result; };
    const Case cases[] = {
        {DialogButton::Ok | DialogButton::Cancel, QMessageBox::Cancel, DialogResult::Cancel},
        {DialogButton::Abort | DialogButton::Retry | DialogButton::Ignore, QMessageBox::Retry, DialogResult::Retry},
        {DialogButton::Abort | DialogButton::Retry | DialogButton::Ignore, QMessageBox::Ignore, DialogResult::Ignore},
        {DialogButton::Yes | DialogButton::No | DialogButton::YesToAll | DialogButton::NoToAll, QMessageBox::NoToAll, DialogResult::NoToAll},
        {DialogButton::Yes | DialogButton::YesToAll, QMessageBox::YesToAll, DialogResult::YesToAll},
    };
    for (const Case &c : cases) {
        // c is captured by reference, which holds because showMessageDlg below blocks until the
        // click has happened.
        onDialogAfter(50, [&](QMessageBox *box) {
            ASSERT_NE(box, nullptr);
            box->button(c.press)->click();
        });
        EXPECT_EQ(showMessageDlg(QStringLiteral("?"), DialogType::Warning, c.buttons), c.result);
    }
    onDialogAfter(50, [&](QMessageBox *box) {
        ASSERT_NE(box, nullptr);
        // QMessageBox has no standard All button, so this one is a button of the box's own and is
        // found by its text.
        for (QAbstractButton *b : box->buttons())
            if (b->text() == QStringLiteral("All"))
                b->click();
    });
    EXPECT_EQ(showMessageDlg(QStringLiteral("?"), DialogType::Warning, DialogButton::All | DialogButton::Cancel), DialogResult::All);
}

TEST_F(MessageDialogs, EnterPressesTheDefaultButton)
{
    // Without a default Enter answers the first button; a delete question
    // makes "No" the default, so a careless Enter keeps the data.
    struct Case { bool withDefault; int result; };
    for (const Case c : {Case{false, DialogResult::Yes}, Case{true, DialogResult::No}}) {
        onDialogAfter(50, [](QMessageBox *box) {
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, Qt::Key_Return);
        });
        const QString q = QStringLiteral("Valóban visszavonhatatlanul törli?");
        // showMessageDlgDefault takes the default button as its last argument, while
        // showMessageDlg leaves the choice to the box.
        const int result = c.withDefault ? showMessageDlgDefault(q, DialogType::Confirmation, DialogButton::Yes | DialogButton::No, DialogButton::No)
                                         : showMessageDlg(q, DialogType::Confirmation, DialogButton::Yes | DialogButton::No);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(MessageDialogs, CapitalAccentsOfTheTextAreNotCutOff)
{
    const QString text = QStringLiteral("ÉS TÖBB Őri Ürmös?");
    bool found = false, hasAccents = false;
    onDialogAfter(100, [&](QMessageBox *box) {
        ASSERT_NE(box, nullptr);
        // qt_msgbox_label is the object name QMessageBox gives the label that shows its text.
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        // translateChars gives the text without accents; accentRows above zero shows the text has
        // ink its plain form lacks, and inkInside checks that this ink lies within the label's
        // grabbed picture, so clipped accents fail the test.
        const testenv::TextInk ink =
            testenv::inkOf(label->font(), text, translateChars(text, AccentedLetters, PlainLetters));
        hasAccents = ink.accentRows > 0;
        found = testenv::inkInside(label->grab().toImage(), label->rect(), ink);
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(showMessageDlg(text, DialogType::Confirmation, DialogButton::Yes | DialogButton::No), DialogResult::No);
    EXPECT_TRUE(hasAccents);
    EXPECT_TRUE(found);
}

} // namespace

// A short text must not leave the box narrower than its caption: a title
// bar shortens what it cannot hold ("Infor...tion"). The box as shown is at
// least as wide as its caption in a bold face plus the bar's icon and
// three buttons, for every kind of box. The caption is in the program's
// language, as its text and buttons are.
TEST_F(MessageDialogs, ShortTextKeepsTheCaptionWhole)
{
    // Resets the text tables, so the captions come in the program's own language whatever an
    // earlier test loaded.
    resetTextTables();
    const std::pair<DialogType, QString> kinds[] = {{DialogType::Information, QStringLiteral("Információ")},
                                                    {DialogType::Warning, QStringLiteral("Figyelmeztetés")},
                                                    {DialogType::Error, QStringLiteral("Hiba")},
                                                    {DialogType::Confirmation, QStringLiteral("Megerősítés")}};
    for (const auto &[type, expected] : kinds) {
        QString caption;
        int width = 0, needed = 0;
        onDialogAfter(100, [&](QMessageBox *box) {
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            width = box->width();
            QFont bold = box->font();
            bold.setBold(true);
            const QFontMetrics fm(bold);
            // With a caption 100 pixels wide and a bold line height of 16, needed is 100 + 4 × (16
            // + 4) = 180: one square of line height plus 4 for each of the icon and the three
            // buttons.
            needed = fm.horizontalAdvance(caption) + 4 * (fm.height() + 4);
            // done(0) closes the box without pressing a button, so this test checks no result.
            box->done(0);
        });
        showMessageDlg(QStringLiteral("OK"), type, DialogButton::Ok);
        SCOPED_TRACE(caption.toStdString());
        EXPECT_EQ(caption, expected);
        EXPECT_GE(width, needed);
    }
}
