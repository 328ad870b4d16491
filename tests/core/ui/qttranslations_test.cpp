/*
 * Installs the Qt translations, checks that a second install still reports success, then checks
 * that standard dialog buttons and the non-native file dialog's reject label come out in
 * Hungarian.
 */
#include "core/ui/qttranslations.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace sirmon;

TEST(QtTranslations, StandardButtonsAndFileDialogsSpeakHungarian)
{
    ASSERT_TRUE(installQtTranslations());
    // A repeated call must also return true, so callers need not track whether it already ran.
    EXPECT_TRUE(installQtTranslations());   // once is enough
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Mégse"));
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Igen"));
    EXPECT_EQ(box.button(QDialogButtonBox::No)->text(), QStringLiteral("&Nem"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.labelText(QFileDialog::Reject), QStringLiteral("Mégse"));
}
