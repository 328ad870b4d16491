#include "stress/snapshotprintlayout.h"

#include "core/texttables.h"

#include <algorithm>
#include <cmath>

namespace sirmon {

SnapshotPrintLayout SnapshotPrintLayoutOf(int gridUnit, int left, int gainFactor, int speedFactor,
                                          const std::array<bool, 12> &leadVisible)
{
    SnapshotPrintLayout l;
    l.B = int(std::nearbyint(gridUnit * 1.25));
    l.left = left;
    l.top = l.B;
    l.plotWidth = 23 * l.B;
    l.gainFactor = gainFactor;
    l.speedFactor = speedFactor;
    l.gainPixels = gainFactor * l.B * 10;
    l.quarterMm = l.B / 40.0;
    l.bitmap = QSize(23 * l.B + left + 5, 16 * l.B);
    l.leadVisible = leadVisible;
    l.visibleCount = int(std::count(leadVisible.begin(), leadVisible.end(), true));
    const auto &rows = ErgoLayoutRows[std::size_t(std::clamp(l.visibleCount, 3, 12))];
    int k = 0;
    for (std::size_t lead = 0; lead < 12; ++lead) {
        if (!leadVisible[lead])
            continue;
        l.baseline[lead] = l.top + rows[std::size_t(k)] * l.B;
        ++k;
    }
    return l;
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
