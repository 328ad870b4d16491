// Where a printed stress snapshot draws: the review's layout with the
// picture's own centimetre, its bitmap, and the printed caption texts.
#pragma once
#include "stress/stressdrawing.h"

#include <QSize>
#include <QString>

namespace sirmon {

// The review's leads and track bars with B = round(gridUnit x 1.25) as the
// grid unit, B as the plot's top and 23 B of plot from `left`; the baselines
// follow the visible count's rows in units of B.
ReviewLayout snapshotPrintLayout(const ReviewLayout &screen, int left);

// The snapshot bitmap: 23 B + left + 5 wide, 16 B high.
QSize snapshotBitmapSize(const ReviewLayout &print);

// Width of the printed raw picture in centimetres: round(65 / gridUnit) + 23.
int snapshotPictureWidthCm(int gridUnit);
constexpr int SnapshotPictureHeightCm = 16;

// The filter caption of a printed strip: "Szűrő:" with "50Hz", or "30Hz"
// instead when the low-pass is on, then ",HP" for the high-pass (or "HP"
// alone); empty when no filter is on.
QString snapshotFilterText(bool mains, bool lowPass, bool highPass);

// The speed and gain captions of the printed pictures.
QString speedCaption(double mmPerSecond);
QString gainCaption(int gainFactor);

} // namespace sirmon
