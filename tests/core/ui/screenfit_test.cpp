// Bringing a window's place onto the room its screen leaves.
#include "core/ui/screenfit.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(ScreenFit, PlaceIsShrunkAndMovedIntoTheRoom)
{
    // A 1366 x 768 laptop screen with a 40 px task bar below, framed by 8/32/8/8.
    const QRect room(8, 32, 1350, 688);
    struct Case { const char *what; QRect place; QRect fitted; };
    const Case cases[] = {
        {"fits: left alone", QRect(100, 100, 800, 500), QRect(100, 100, 800, 500)},
        {"the design place runs below the bottom", QRect(192, 114, 1000, 680), QRect(192, 40, 1000, 680)},
        {"kept from a larger screen", QRect(200, 100, 1700, 1100), QRect(8, 32, 1350, 688)},
        {"off to the left and above", QRect(-300, -50, 600, 400), QRect(8, 32, 600, 400)},
        {"off to the right", QRect(1300, 200, 400, 300), QRect(958, 200, 400, 300)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fittedInto(c.place, room), c.fitted) << c.what;
}
