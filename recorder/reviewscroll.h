// The review scroll bar of a recording in the real-time window: how much of
// the recording one paper width shows, the bar's range and thumb, and its
// labels. Positions are 1-based steps of 10 ms.
#pragma once
#include <QString>

namespace sirmon {

struct ReviewScroll
{
    double visibleSeconds = 0;   // W
    double lengthSeconds = 0;    // S
    int maximum = 1;
    int thumb = 0;               // pixels
    QString endLabel;            // endTimeLabel
};

// `barWidth` in pixels; 30 of them are the bar's arrows. A recording shorter
// than one paper width keeps the maximum at the minimum, 1.
ReviewScroll computeReviewScroll(int traceWidth, int gridUnit, int sweepSpeedFactor, int processedCount,
                                 int framesPerSecond, int barWidth);
// The time of a position, "%6.2f s".
QString reviewPositionHint(int position);

} // namespace sirmon
