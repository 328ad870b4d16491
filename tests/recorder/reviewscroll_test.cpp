// The review scroll bar's range, thumb and labels, from hand-worked layouts.
#include "recorder/reviewscroll.h"

#include <gtest/gtest.h>

using namespace sirmon;

TEST(ReviewScroll, RangeThumbAndLabels)
{
    struct Case { const char *name; int traceWidth, factor, frames, rate; double w; int max, thumb; const char *end; };
    // TraceWidth 840 and v 70 of a 1000 x 1000 picture, a 630-pixel bar.
    const Case cases[] = {
        {"speed 2, 90000 frames", 840, 2, 90000, 500, 4.8, 17520, 16, "180s"},
        {"speed 4", 840, 4, 90000, 500, 2.4, 17760, 8, "180s"},
        {"shorter than a paper width", 840, 2, 1000, 500, 4.8, 1, 630, "2s"},
        {"two columns", 350, 2, 90000, 500, 2.0, 17800, 7, "180s"},
        {"100 Hz, 3000 frames", 840, 2, 3000, 100, 4.8, 2520, 96, "30s"},
        {"one frame", 840, 2, 1, 500, 4.8, 1, 630, "0s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // visibleSeconds halves when the factor doubles. maximum is the recording less the visible
        // part, in hundredths of a second: 90000 frames at 500 Hz make 180 s, and 180 - 4.8 =
        // 175.2 s gives 17520. A recording shorter than the visible part gets maximum 1 and a
        // thumb filling the 630-pixel bar.
        const ReviewScroll r = computeReviewScroll(c.traceWidth, 70, c.factor, c.frames, c.rate, 630);
        EXPECT_DOUBLE_EQ(r.visibleSeconds, c.w);
        EXPECT_EQ(r.maximum, c.max);
        EXPECT_EQ(r.thumb, c.thumb);
        EXPECT_EQ(r.endLabel, QString::fromLatin1(c.end));
    }
    EXPECT_EQ(reviewPositionHint(17520), QStringLiteral("175.19 s"));
    EXPECT_EQ(reviewPositionHint(1), QStringLiteral("  0.00 s"));
}
