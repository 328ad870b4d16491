/*
 * Derives the printed stress snapshot's geometry from the on-screen review layout, with the grid
 * unit scaled by 1.25 and rounded. It also formats the filter, speed and gain captions printed
 * with it.
 */
#include "stress/snapshotprintlayout.h"

#include "core/texttables.h"

#include <algorithm>
#include <cmath>

namespace sirmon {

ReviewLayout snapshotPrintLayout(const ReviewLayout &screen, int left)
{
    ReviewLayout l = screen;
    const int B = int(std::nearbyint(screen.gridUnit * 1.25));
    l.gridUnit = B;
    l.quarterMmPixels = B / 40.0;
    l.top = B;
    l.left = left;
    l.plotWidth = 23 * B;
    l.gainPixels = l.gainFactor * B * 10;
    // The visible count is clamped to 3..12 to pick a row table. Each visible lead takes the next
    // row at top + row × B, and hidden leads get baseline 0.
    const auto &rows = ErgoLayoutRows[std::size_t(std::clamp(l.visibleCount, 3, 12))];
    int k = 0;
    for (std::size_t lead = 0; lead < 12; ++lead)
        l.baseline[lead] = l.leadVisible[lead] ? l.top + rows[std::size_t(k++)] * B : 0;
    return l;
}

QSize snapshotBitmapSize(const ReviewLayout &print)
{
    return QSize(23 * print.gridUnit + print.left + 5, 16 * print.gridUnit);
}

int snapshotPictureWidthCm(int gridUnit)
{
    // A grid unit of zero or less gives the bare 23 cm. For example, gridUnit 13 gives
    // round(65/13) + 23 = 28.
    return gridUnit > 0 ? int(std::nearbyint(65.0 / gridUnit)) + 23 : 23;
}

QString snapshotFilterText(bool mains, bool lowPass, bool highPass)
{
    QString text;
    if (mains)
        text = MessageTable[MessageId::LabelFilter] + QStringLiteral("50Hz");
    if (lowPass)
        text = MessageTable[MessageId::LabelFilter] + QStringLiteral("30Hz");
    // The high-pass is appended to whichever text the earlier flags left, or stands alone when
    // neither was set.
    if (highPass)
        text = text.isEmpty() ? MessageTable[MessageId::LabelFilter] + QStringLiteral("HP") : text + QStringLiteral(",HP");
    return text;
}

QString speedCaption(double mmPerSecond)
{
    return QString::asprintf("%5.1f mm/s", mmPerSecond);
}

QString gainCaption(int gainFactor)
{
    // Gain factor G prints as 5·G; for example, factor 4 gives "20 mm/mV".
    return QString::asprintf("%2.0f mm/mV", 5.0 * gainFactor);
}

} // namespace sirmon
