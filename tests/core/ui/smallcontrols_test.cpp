// The program's small controls: the version label, the captioned bevel and
// the decimal spin edit.
#include "core/ui/beep.h"
#include "core/ui/floatspinedit.h"
#include "core/ui/captionbevel.h"
#include "core/ui/versionview.h"
#include "core/versioninfo.h"

#include <QImage>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace sirmon;

TEST(VersionView, CaptionSpaceAndTheValueOfItsCategory)
{
    ProgramVersionInfo v;
    v.major = 2, v.minor = 1, v.release = 0, v.build = 37;
    v.strings[0] = QStringLiteral("Tavrix Ltd");
    setProgramVersionInfo(v);
    struct Case { QString caption; InfoCategory category; QString shown; };
    // A caption is followed by one space and then the value, so "Verzió: ", which already ends in
    // a space, shows two spaces. A category with no value, Comments here, shows "Unknown". An
    // empty caption shows the value alone.
    const Case cases[] = {
        {QStringLiteral("Verzió: "), InfoCategory::Version, QStringLiteral("Verzió:  2.1.0.37")},
        {QString(), InfoCategory::Version, QStringLiteral("2.1.0.37")},
        {QString(), InfoCategory::ShortVersion, QStringLiteral("2.1")},
        {QStringLiteral("Verzió: "), InfoCategory::Comments, QStringLiteral("Verzió:  Unknown")},
        {QStringLiteral("Cég:"), InfoCategory::CompanyName, QStringLiteral("Cég: Tavrix Ltd")},
    };
    // Both text() and infoText() must give the same composed text.
    for (const Case &c : cases) {
        VersionView view(nullptr, c.caption, c.category);
        EXPECT_EQ(view.text(), c.shown);
        EXPECT_EQ(view.infoText(), c.shown);
    }
    // A program without version values.
    v.valid = false;
    // Info marked invalid still yields "Unknown" for the default category.
    setProgramVersionInfo(v);
    EXPECT_EQ(VersionView(nullptr, QStringLiteral("Verzió: ")).text(), QStringLiteral("Verzió:  Unknown"));
    // With no info at all, versionLabelText given an empty value returns the caption unchanged,
    // without the added space.
    setProgramVersionInfo(std::nullopt);
    EXPECT_EQ(versionLabelText(QStringLiteral("Verzió: "), QString()), QStringLiteral("Verzió: "));
}

// Fixture that counts beeps through the beep hook and sets up the edit like the preferences
// dialog's ergometer address: whole numbers from 1 to 99, stepped by 1, with typing turned off.
class SpinEdit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setBeepHook returns the hook it replaces; keeping it in old lets TearDown put it back,
        // so the counting lambda, which captures this, does not outlive the fixture.
        old = setBeepHook([this] { ++beeps; });
        // The ergometer address of the preferences dialog.
        ergometerIdEdit.setEditorEnabled(false);
        ergometerIdEdit.setIncrement(1);
        ergometerIdEdit.setMinValue(1);
        ergometerIdEdit.setMaxValue(99);
        ergometerIdEdit.setPrecision(0);
        ergometerIdEdit.setValue(1);
    }
    void TearDown() override { setBeepHook(old); }

    FloatSpinEdit ergometerIdEdit;
    int beeps = 0;
    std::function<void()> old;
};

TEST_F(SpinEdit, ErgometerAddressStaysInItsRangeAndRefusesTyping)
{
    EXPECT_EQ(ergometerIdEdit.text(), QStringLiteral("1"));
    // Stepping past either limit leaves the value at that limit without a beep, as the zero count
    // below confirms.
    ergometerIdEdit.setValue(99);
    ergometerIdEdit.stepUp();
    EXPECT_EQ(ergometerIdEdit.text(), QStringLiteral("99"));
    ergometerIdEdit.setValue(1);
    ergometerIdEdit.stepDown();
    EXPECT_EQ(ergometerIdEdit.text(), QStringLiteral("1"));
    // The arrow keys step like stepUp and stepDown while typing stays disabled.
    QTest::keyClick(&ergometerIdEdit, Qt::Key_Up);
    EXPECT_EQ(ergometerIdEdit.text(), QStringLiteral("2"));
    QTest::keyClick(&ergometerIdEdit, Qt::Key_Down);
    EXPECT_EQ(ergometerIdEdit.text(), QStringLiteral("1"));
    EXPECT_EQ(beeps, 0);
    // With the editor disabled, a typed digit is refused and beeps once, leaving "1".
    QTest::keyClicks(&ergometerIdEdit, QStringLiteral("5"));
    EXPECT_EQ(ergometerIdEdit.text(), QStringLiteral("1"));
    EXPECT_EQ(beeps, 1);
    // The spin button's arrows do the same as the keys.
    ergometerIdEdit.upButton()->click();
    EXPECT_EQ(ergometerIdEdit.text(), QStringLiteral("2"));
    // Read-only: the arrows only beep.
    ergometerIdEdit.setReadOnly(true);
    ergometerIdEdit.stepUp();
    EXPECT_EQ(ergometerIdEdit.text(), QStringLiteral("2"));
    EXPECT_EQ(beeps, 2);
}

// A fresh fixture starts beeps at 0, and the hook counts beeps from any edit, including this one.
TEST_F(SpinEdit, ValuesReadAndShown)
{
    FloatSpinEdit e;
    e.setMinValue(-5);
    e.setMaxValue(10);
    // Text that does not read as a number gives the minimum, -5.
    e.setText(QStringLiteral("abc"));
    EXPECT_EQ(e.value(), -5.0f);
    // With the default precision, two decimals are shown: 3.14159 gives "3.14", and 12 is clamped
    // to the maximum and shown as "10.00".
    e.setValue(3.14159f);
    EXPECT_EQ(e.text(), QStringLiteral("3.14"));
    e.setValue(12);
    EXPECT_EQ(e.text(), QStringLiteral("10.00"));
    // Equal limits are no limits.
    e.setMinValue(0);
    e.setMaxValue(0);
    e.setPrecision(0);
    e.setValue(1234567);
    EXPECT_EQ(e.text(), QStringLiteral("1234567"));
    // Typing keeps to digits, signs and the decimal point.
    e.setText(QString());
    // Of "-1x.5", only the 'x' is refused, and that refusal is the single beep counted.
    QTest::keyClicks(&e, QStringLiteral("-1x.5"));
    EXPECT_EQ(e.text(), QStringLiteral("-1.5"));
    EXPECT_EQ(beeps, 1);
    // The minimum height leaves at least 6 px beyond the font's line height.
    EXPECT_GE(e.minimumHeight(), e.fontMetrics().height() + 6);
}

TEST(HNBevel, FrameWithCaptionBreaksItsTopEdge)
{
    // Frame shape with a caption: the caption is drawn over the top edge, starting at x 8.
    CaptionBevel bevel(nullptr, QStringLiteral("Első felhasználó"), BevelShape::Frame);
    bevel.resize(377, 81);
    const QImage img = bevel.grab().toImage();
    ASSERT_EQ(img.size(), QSize(377, 81));
    const QRgb a = bevel.palette().color(QPalette::Dark).rgb();
    const QRgb b = bevel.palette().color(QPalette::Light).rgb();
    ASSERT_NE(a, b);
    const QFontMetrics fm(bevel.font());
    // Row of the top edge line: half the height of one text line plus one, so it runs under the
    // caption's letters.
    const int row = fm.size(Qt::TextSingleLine, QStringLiteral("0")).height() / 2 + 1;
    const int textWidth = fm.horizontalAdvance(QStringLiteral("Első felhasználó"));
    const int w = img.width();
    // Along the caption's width the dark edge colour must not appear on that row, because the text
    // cuts the line.
    for (int x = 8; x <= 8 + textWidth; ++x)
        EXPECT_NE(img.pixel(x, row), a) << "x " << x;
    // Outside the caption, at x 3 and 10 px from the right, the top edge is drawn in the dark
    // colour.
    EXPECT_EQ(img.pixel(3, row), a);
    EXPECT_EQ(img.pixel(w - 10, row), a);
    const int middle = img.height() / 2;
    // Lowered by default: each side is a dark line with a light line one pixel to its right, at
    // columns 0/1 and w-2/w-1.
    EXPECT_EQ(img.pixel(0, middle), a);
    EXPECT_EQ(img.pixel(w - 2, middle), a);
    EXPECT_EQ(img.pixel(1, middle), b);
    EXPECT_EQ(img.pixel(w - 1, middle), b);
    // Raised swaps the two colours.
    bevel.setStyle(BevelStyle::Raised);
    const QImage raised = bevel.grab().toImage();
    EXPECT_EQ(raised.pixel(0, middle), b);
    EXPECT_EQ(raised.pixel(1, middle), a);
    // The caption can also be read through Qt's property system under the name "caption".
    EXPECT_EQ(bevel.property("caption").toString(), QStringLiteral("Első felhasználó"));
}
