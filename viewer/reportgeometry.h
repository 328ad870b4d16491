// Numbers of the ECG report pages that do not need a canvas: the grid of a page,
// where a sample of a beat, raw strip or rhythm strip lands, and the scale
// labels. The painters and the print layout share them, so a report on paper
// and on screen stay the same drawing at another size.
#pragma once
#include "core/rounding.h"
#include <QString>

namespace sirmon {

// The rhythm strip's paper-speed code: 2 = 25 mm/s (1 would be 12.5 mm/s).
inline constexpr int RhythmPaperSpeed = 2;

struct GridGeometry
{
    int cm = 0;         // pixels per centimetre
    int fifthCm = 0;    // cm div 5
    int topMargin = 0;
    int gridLeft = 0;   // cm
    int gridWidth = 0;
    int columns = 0;    // N: whole centimetres across (one more when printing)
};

// Width and Height are the drawing area, Rows the page height in centimetres.
GridGeometry computeGrid(int Width, int Height, int Rows, bool Print);

// Strip row length: min(N, 20) centimetres, in pixels.
inline int stripRowPixels(const GridGeometry &g) { return (g.columns < 20 ? g.columns : 20) * g.cm; }

// Offset of beat sample i from the trace's start, and its height above the baseline.
inline int beatSampleX(int i, int B, int paperSpeed) { return roundHalfEven(i * B / 100.0 / paperSpeed); }
inline int beatSampleDy(int value, int B, double gain) { return roundHalfEven(value / 100.0 * B * gain); }
// Raw strips: 250 samples a second at 25 mm/s.
inline int rawSampleX(int i, int B) { return roundHalfEven(i * B / 100.0); }
// The report's rhythm strip: x step 2.5 x RhythmPaperSpeed x B / 100 per sample;
// half scale halves the step and the amplitude (the raw-strip page's strip).
inline int rhythmSampleX(int i, int B, bool halfScale)
{
    return halfScale ? roundHalfEven(i * B / 40.0) : roundHalfEven(i * 2.5 * RhythmPaperSpeed * B / 100.0);
}
inline int rhythmSampleDy(int value, int B, double rhythmGain, bool halfScale)
{
    return halfScale ? roundHalfEven(value / 200.0 * B * rhythmGain)
                     : roundHalfEven(value / 200.0 * B * rhythmGain * RhythmPaperSpeed);
}

// Samples of the report's rhythm strip that are drawn. referenceRule: the
// 14/19 cut applies (older family with isReference on the standard page; any
// reference on the raw-strip page). printedNonReference: 37 fewer.
int rhythmSamplesToDraw(int count, bool referenceRule, bool printedNonReference);

// A rhythm page's row: min(N, 20) centimetres from the strip's origin one
// square in, so on paper (one column more) the row ends inside the page.
inline int rhythmPageRowPixels(const GridGeometry &g)
{
    const int whole = g.cm > 0 ? g.gridWidth / g.cm : 0;
    return (whole < 20 ? whole : 20) * g.cm;
}
// Rows a rhythm page's strip of `count` samples takes (kinds 8, 16: long =
// false; kinds 9, 17: long = true).
int rhythmStripRows(int count, const GridGeometry &g, bool longStrip);
// Height in centimetres of the grid that holds `rows` rows of the strip. On
// paper the long strip keeps a centimetre under its last row, which on
// screen runs on the grid's bottom line.
int rhythmGridCmForRows(int rows, bool longStrip, bool print);
// Height in centimetres of a rhythm page's grid for the whole strip.
int rhythmGridHeightCm(int count, const GridGeometry &g, bool longStrip, bool print = false);

// "50mm/sec" / "25mm/sec" by the paper-speed code.
QString paperSpeedLabel(int paperSpeed);
// "2.5mm/mV", "5mm/mV", "10mm/mV", "20mm/mV" for gain 0.25, 0.5, 1, 2; the
// label of the scale actually drawn for other mm-per-mV values.
QString gainLabelText(double mmPerMv);
// " 50Hz", " 30Hz", " 60Hz" for filter codes 1..3, "" for 0.
QString filterCodeLabel(int code);

// The calibration pulse: baseline from x0 = B - 4B/5 to B - B/5, its 2-mm top
// from B - 3B/5 to B - 2B/5.
struct PulseShape { int x0, riseX, fallX, x1, height; };
PulseShape calibrationPulse(int B, double gain);

} // namespace sirmon
