/*
 * Computes a report page's pixel grid from its drawing area, the rows a rhythm strip needs and the
 * height of its grid, and the scale labels. computeGrid fixes the centimetre in pixels. The rhythm
 * helpers measure a strip's pixel length against rhythmPageRowPixels of that grid to get its rows.
 */
#include "viewer/reportgeometry.h"

namespace sirmon {

GridGeometry computeGrid(int Width, int Height, int Rows, bool Print)
{
    GridGeometry g;
    if (Rows <= 0)
        Rows = 1;
    if (Print) {
        // On paper the page is Rows centimetres plus a fifth; for example Height 1003 and Rows 20
        // give 1000 / 20.2 = 49.5, rounded to 50.
        g.cm = roundHalfEven((Height - 3) / (Rows + 0.2));
    } else {
        // On screen a first guess is floored to a multiple of 5 and its fifth taken off the
        // height. The centimetre is then recomputed, again a multiple of 5, so fifthCm is exact.
        // For example Height 608 and Rows 20 give b0 30, s0 6, cm 599 / 100 * 5 = 25.
        const int b0 = ((Height - 8) / (Rows * 5)) * 5;
        const int s0 = b0 / 5;
        g.cm = ((Height - s0 - 3) / (Rows * 5)) * 5;
    }
    // A box too small for a centimetre still gets a grid of one pixel, so no
    // division below is by zero.
    if (g.cm < 1)
        g.cm = 1;
    g.fifthCm = g.cm / 5;
    // Centres the rows plus the fifth-centimetre gap vertically.
    g.topMargin = (Height - Rows * g.cm - g.fifthCm) / 2;
    g.gridLeft = g.cm;
    // Whole centimetres after a one-centimetre left margin.
    g.gridWidth = ((Width - g.cm) / g.cm) * g.cm;
    g.columns = g.gridWidth / g.cm + (Print ? 1 : 0);
    return g;
}

int rhythmSamplesToDraw(int count, bool referenceRule, bool printedNonReference)
{
    if (referenceRule)
        count = roundHalfEven(count / 19.0 * 14);
    if (printedNonReference)
        count -= 37;
    return count < 0 ? 0 : count;
}

int rhythmStripRows(int count, const GridGeometry &g, bool longStrip)
{
    const double step = longStrip ? g.cm / 40.0 : g.cm / 20.0;
    // Rows are the strip's pixel length over one row, plus one. For example cm 40, 1000 samples
    // and the short step of 2 give L 2001 and R 800, so 3 rows.
    const int L = static_cast<int>(std::trunc(count * step)) + 1;
    const int R = rhythmPageRowPixels(g);
    return R > 0 ? L / R + 1 : 1;
}

int rhythmGridCmForRows(int rows, bool longStrip, bool print)
{
    return longStrip ? rows + (print ? 2 : 1) : 2 * rows + 2;
}

int rhythmGridHeightCm(int count, const GridGeometry &g, bool longStrip, bool print)
{
    return rhythmGridCmForRows(rhythmStripRows(count, g, longStrip), longStrip, print);
}

QString paperSpeedLabel(int paperSpeed)
{
    return paperSpeed == 2 ? QStringLiteral("25mm/sec") : QStringLiteral("50mm/sec");
}

QString gainLabelText(double mmPerMv)
{
    if (mmPerMv == 2.5)
        return QStringLiteral("2.5mm/mV");
    if (mmPerMv == 1.25)
        return QStringLiteral("1.25mm/mV");
    return QString::number(mmPerMv, 'g', 4) + QStringLiteral("mm/mV");
}

QString filterCodeLabel(int code)
{
    // Only the two low bits choose the label.
    switch (code & 3) {
    case 1: return QStringLiteral(" 50Hz");
    case 2: return QStringLiteral(" 30Hz");
    case 3: return QStringLiteral(" 60Hz");
    default: return {};
    }
}

PulseShape calibrationPulse(int B, double gain)
{
    // The x stops fall on fifths of B with integer division, and the height is B times gain,
    // rounded.
    return {B - 4 * B / 5, B - 3 * B / 5, B - 2 * B / 5, B - B / 5, roundHalfEven(B * gain)};
}

} // namespace sirmon
