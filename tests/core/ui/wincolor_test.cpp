/*
 * Checks that qColorFromWin reads a settings integer as red in its low byte, green in the next and
 * blue in the third; for example 32768, that is 128 × 256, gives green 128.
 */
#include "core/ui/wincolor_qt.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(WinColor, SettingsIntegerToQColor)
{
    struct Case { int win; QColor expected; };
    const Case cases[] = {
        {12632256, QColor(192, 192, 192)}, // silver
        {65535, QColor(255, 255, 0)},      // yellow
        {16711680, QColor(0, 0, 255)},     // blue
        {32768, QColor(0, 128, 0)},        // green
        {0, QColor(0, 0, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qColorFromWin(c.win), c.expected) << c.win;
}
