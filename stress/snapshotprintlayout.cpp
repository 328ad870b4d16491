#include "stress/snapshotprintlayout.h"

#include "core/texttables.h"

#include <algorithm>
#include <cmath>

namespace sirmon {

ReviewLayout SnapshotPrintLayout(const ReviewLayout &screen, int left)
{
    ReviewLayout l = screen;
    const int B = int(std::nearbyint(screen.FGridUnit * 1.25));
    l.FGridUnit = B;
    l.QuarterMmPixels = B / 40.0;
    l.FTop = B;
    l.FLeft = left;
    l.FPlotWidth = 23 * B;
    l.FGainPixels = l.FGainFactor * B * 10;
    const auto &rows = ErgoLayoutRows[std::size_t(std::clamp(l.FVisibleCount, 3, 12))];
    int k = 0;
    for (std::size_t lead = 0; lead < 12; ++lead)
        l.baseline[lead] = l.FLeadVisible[lead] ? l.FTop + rows[std::size_t(k++)] * B : 0;
    return l;
}

QSize SnapshotBitmapSize(const ReviewLayout &print)
{
    return QSize(23 * print.FGridUnit + print.FLeft + 5, 16 * print.FGridUnit);
}

int SnapshotPictureWidthCm(int gridUnit)
{
    return gridUnit > 0 ? int(std::nearbyint(65.0 / gridUnit)) + 23 : 23;
}

QString SnapshotFilterText(bool mains, bool lowPass, bool highPass)
{
    QString text;
    if (mains)
        text = MessageTable[176] + QStringLiteral("50Hz");
    if (lowPass)
        text = MessageTable[176] + QStringLiteral("30Hz");
    if (highPass)
        text = text.isEmpty() ? MessageTable[176] + QStringLiteral("HP") : text + QStringLiteral(",HP");
    return text;
}

QString SpeedCaption(double mmPerSecond)
{
    return QString::asprintf("%5.1f mm/s", mmPerSecond);
}

QString GainCaption(int gainFactor)
{
    return QString::asprintf("%2.0f mm/mV", 5.0 * gainFactor);
}

} // namespace sirmon
