/*
 * Checks that asking for help from a file that does not exist shows exactly one information dialog
 * whose text ends with the full path it tried. The dialog and help handlers are swapped for the
 * call and restored before the checks.
 */
#include "core/ui/helpdisplay.h"
#include "core/dialogs.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(HelpDisplay, MissingHelpFileSaysWhereItLooked)
{
    std::vector<DialogRequest> shown;
    const DialogHandler old = setDialogHandler([&](const DialogRequest &r) {
        shown.push_back(r);
        return int(DialogResult::Ok);
    });
    const HelpHandler oldHelp = setHelpHandler({});   // the program's own
    const QString file = testenv::freshDir() + QStringLiteral("/Dezidoza.vez");
    showHelpTopic(file, 10000);
    setHelpHandler(oldHelp);
    setDialogHandler(old);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, DialogType::Information);
    EXPECT_EQ(shown[0].text, QStringLiteral("A súgó nem található: ") + file);
}
