// Where a printed stress snapshot draws: the picture's own centimetre, its
// bitmap, its lead baselines and its caption texts, from the review's layout.
#pragma once
#include <QSize>
#include <QString>
#include <array>

namespace sirmon {

struct SnapshotPrintLayout
{
    int B = 0;               // the picture's centimetre, pixels
    int left = 0;            // margin before the plot (labels, calibration)
    int top = 0;             // the plot's top: one centimetre down
    int plotWidth = 0;       // 23 centimetres
    int gainFactor = 1;      // 8, 4, 2 or 1, as on screen
    int speedFactor = 1;     // 1, 2, 4 or 8, as on screen
    int gainPixels = 0;      // pixels of 1 mV times 2: gainFactor x B x 10
    double quarterMm = 0;    // B / 40
    QSize bitmap;            // 23 B + left + 5 wide, 16 B high
    std::array<bool, 12> leadVisible{};
    int visibleCount = 0;
    std::array<int, 12> baseline{};  // by lead (I, II, III, aVR, aVL, aVF, V1..V6); 0 when hidden
    int averagedLeft() const { return left; }        // 50 mm/s: B / 100 a frame
    int rawLeft() const { return left + 5 * B; }     // the strip after the averaged beat
    int plotRight() const { return left + plotWidth; }
};

// The layout of a snapshot printed from a review whose picture has
// `gridUnit` pixels a centimetre. Fewer than three visible leads are laid out
// as three rows.
SnapshotPrintLayout SnapshotPrintLayoutOf(int gridUnit, int left, int gainFactor, int speedFactor,
                                          const std::array<bool, 12> &leadVisible);

// Width of the printed raw picture in centimetres: round(65 / gridUnit) + 23.
int SnapshotPictureWidthCm(int gridUnit);
constexpr int SnapshotPictureHeightCm = 16;

// The filter caption of a printed strip: "Szűrő:" with "50Hz", or "30Hz"
// instead when the low-pass is on, then ",HP" for the high-pass (or "HP"
// alone); empty when no filter is on.
QString SnapshotFilterText(bool mains, bool lowPass, bool highPass);

// The speed and gain captions of the printed pictures.
QString SpeedCaption(double mmPerSecond);
QString GainCaption(int gainFactor);

} // namespace sirmon
