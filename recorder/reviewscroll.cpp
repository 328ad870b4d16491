/*
 * Turns a recording's frame count and the trace's geometry into the review bar's range, thumb size
 * and end label, and turns a bar position back into seconds.
 */
#include "recorder/reviewscroll.h"

#include <algorithm>
#include <cmath>

namespace sirmon {

ReviewScroll computeReviewScroll(int traceWidth, int gridUnit, int sweepSpeedFactor, int processedCount,
                                 int framesPerSecond, int barWidth)
{
    ReviewScroll r;
    if (gridUnit > 0 && sweepSpeedFactor > 0)
        r.visibleSeconds = traceWidth * 8.0 / (gridUnit * 10.0 * sweepSpeedFactor);
    r.lengthSeconds = framesPerSecond > 0 ? double(processedCount) / framesPerSecond : 0;
    r.maximum = std::max(1, int(std::lround((r.lengthSeconds - r.visibleSeconds) * 100)));
    // Example: a 330 px bar showing 10 s of a 60 s recording gets 300·10/60 = 50 px; an empty
    // recording or a thumb rounded to zero gets the whole bar.
    const long thumb = r.lengthSeconds > 0 ? std::lround((barWidth - 30) * r.visibleSeconds / r.lengthSeconds) : 0;
    r.thumb = thumb <= 0 ? barWidth : int(std::min<long>(thumb, barWidth));
    r.endLabel = QString::number(std::lround(r.lengthSeconds)) + QLatin1Char('s');
    return r;
}

QString reviewPositionHint(int position)
{
    return QString::asprintf("%6.2f s", (position - 1) / 100.0);
}

} // namespace sirmon
