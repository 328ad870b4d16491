/*
 * Checks the dialog seam. setDialogHandler installs a callback that receives each DialogRequest
 * and returns the answer, and it returns the previous handler so each test can put it back.
 * showMessageDlg sets ModalDialogActive while the handler runs, then clears it and sets
 * DialogJustClosed. timedMessageDlg passes a timed request and leaves both flags alone.
 * recordingDialogHandler writes requests to a file instead of showing them, and without a handler
 * showMessageDlg returns DialogResult::None.
 */
#include "core/dialogs.h"
#include "core/globals.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace sirmon;

TEST(Dialogs, BothKindsPassTheSeamAndShowMarksTheDialog)
{
    std::vector<DialogRequest> seen;
    bool activeInside = false;
    DialogHandler old = setDialogHandler([&](const DialogRequest &r) {
        seen.push_back(r);
        activeInside = ModalDialogActive;
        // Timed requests get No and the others get Yes, so each result shows which path the call
        // took.
        return r.timed ? int(DialogResult::No) : int(DialogResult::Yes);
    });
    // Both flags are cleared first, so the checks below see only what the calls themselves set.
    ModalDialogActive = false;
    DialogJustClosed = false;

    EXPECT_EQ(showMessageDlg(QStringLiteral("Biztos benne?"), DialogType::Confirmation, DialogButton::Yes | DialogButton::No, 3),
              DialogResult::Yes);
    EXPECT_TRUE(activeInside);
    EXPECT_FALSE(ModalDialogActive);
    EXPECT_TRUE(DialogJustClosed);

    DialogJustClosed = false;
    EXPECT_EQ(timedMessageDlg(QStringLiteral("Vistu már fut!!!"), DialogType::Error, DialogButton::Ok, 0, 5), DialogResult::No);
    // The handler overwrote activeInside with ModalDialogActive, which the timed call left false.
    EXPECT_FALSE(activeInside);       // the timed dialog leaves the flags alone
    EXPECT_FALSE(DialogJustClosed);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, QStringLiteral("Biztos benne?"));
    EXPECT_EQ(seen[0].buttons, unsigned(DialogButton::Yes | DialogButton::No));
    EXPECT_EQ(seen[0].helpCtx, 3);
    EXPECT_FALSE(seen[0].timed);
    EXPECT_EQ(seen[1].type, DialogType::Error);
    EXPECT_EQ(seen[1].seconds, 5);
    EXPECT_TRUE(seen[1].timed);
    setDialogHandler(old);
}

TEST(Dialogs, RecordingHandlerWritesOneLinePerDialogAndAnswersAsIfLeftAlone)
{
    const QString path = testenv::freshDir() + QStringLiteral("/dialogs.txt");
    DialogHandler old = setDialogHandler(recordingDialogHandler(path));
    // Left alone, the timed dialog with 5 seconds yields No, the one with 0 seconds yields Ok, and
    // the No|Cancel confirmation yields No.
    EXPECT_EQ(timedMessageDlg(QStringLiteral("Vistu már fut!!!"), DialogType::Error, DialogButton::Ok, 0, 5), DialogResult::No);
    EXPECT_EQ(timedMessageDlg(QStringLiteral("x"), DialogType::Error, DialogButton::Ok, 0, 0), DialogResult::Ok);
    EXPECT_EQ(showMessageDlg(QStringLiteral("Valóban kilép?"), DialogType::Confirmation, DialogButton::No | DialogButton::Cancel),
              DialogResult::No);
    setDialogHandler(old);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each line is the kind, the type, the buttons value (4 for Ok, 10 for No|Cancel), the seconds
    // and the text, separated by tabs. The untimed dialog records 0 seconds.
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              QStringLiteral("timed\terror\t4\t5\tVistu már fut!!!\n"
                             "timed\terror\t4\t0\tx\n"
                             "show\tconfirmation\t10\t0\tValóban kilép?\n"));
}

TEST(Dialogs, WithoutHandlerNothingIsShown)
{
    DialogHandler old = setDialogHandler({});
    // With an empty handler nothing can answer, so the result is DialogResult::None.
    EXPECT_EQ(showMessageDlg(QStringLiteral("x"), DialogType::Information, DialogButton::Ok), DialogResult::None);
    setDialogHandler(old);
}
