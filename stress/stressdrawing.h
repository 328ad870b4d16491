// The stored stress test's pictures on any QPainter (screen bitmaps, printed
// pages): the layout taken from the raw picture's size, the paper of the raw
// and averaged pictures, a snapshot's raw ECG with the display filters, its
// averaged beats and the ST trend. Geometry, colours and data come in as
// arguments; nothing here knows a window.
#pragma once
#include "core/filtercoeffs.h"
#include "core/settingsglobals.h"
#include "recorder/leadmenu.h"
#include "recorder/signalpath.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <array>
#include <vector>

class QPainter;

namespace sirmon {

class StressReview;
struct StressSnapshot;

// Colours as the settings hold them (0x00BBGGRR) and the grid's look.
struct ReviewColours
{
    int bg = 0xFFFFFF, scale = 0x8080FF, draw = 0, text = 0;
    bool ln5mm = false, dotted = false;
};
// BgColor, ScaleColor, DrawColor, TextColor and the grid settings.
ReviewColours screenColours();
// POBgColor, POScaleColor, PODrawColor, POTextColor and the grid settings.
ReviewColours printColours();

struct ReviewLayout
{
    LeadFlags leadVisible{};
    int visibleCount = 0;
    int gridUnit = 0;             // s: pixels of 1 cm
    double quarterMmPixels = 0;
    int top = 0;
    int left = 60;
    int plotWidth = 0;
    int speedFactor = 1;          // 1, 2, 4, 8
    int gainFactor = 4;           // 8, 4, 2, 1
    int gainPixels = 0;
    // Baseline of each visible lead by column (0 for a hidden one).
    std::array<int, 12> baseline{};
};

// From the raw picture's size, the lead checks and the track bars' positions
// (speed and gain sliders 1..4).
ReviewLayout computeLayout(QSize rawPicture, const LeadFlags &leads, int speedPosition, int gainPosition);

// The paper of the raw and averaged pictures: grid, 2-mm dots, the 1-mV mark
// and the lead names.
void drawReviewBackground(QPainter &p, QSize picture, const ReviewLayout &layout, const ReviewColours &colours);

// The display filters a snapshot is drawn with and their coefficients.
struct ReviewFilters
{
    bool notch = false, lowPass = false, highPass = false;
    FilterCoeffs c50 = Filter50Coeffs, c35 = Filter35Coeffs, cHP = FilterHPCoeffs;
};

// The snapshot's 2,000 frames as twelve leads: derived limb leads, the chest
// leads less (I + II) div 3, then the pressed filters each from a zero state
// in the real-time chain's order (low-pass, band-stop, high-pass).
std::vector<ProcessedFrame> reviewRawLeads(const StressSnapshot &snapshot, const ReviewFilters &filters);
// The 440 averaged rows as twelve leads (derived limb leads only).
std::vector<ProcessedFrame> reviewAverageLeads(const StressSnapshot &snapshot);

// The raw ECG from the margin until the plot's right end; returns the frames
// drawn. Captions of speed and amplification at the left.
int drawRawSnapshot(QPainter &p, const ReviewLayout &layout, const ReviewColours &colours,
                    const StressSnapshot &snapshot, const ReviewFilters &filters);
void drawAveragedBeat(QPainter &p, const ReviewLayout &layout, const ReviewColours &colours,
                      const StressSnapshot &snapshot);

// The ST trend into `rect`: screen or print colours (the settings' unless
// `colours` is given), a 2-mm raster on screen and 1 mm for print.
void drawStTrend(QPainter &p, const QRect &rect, bool forPrint, const ReviewLayout &layout,
                 const StressReview &review, const ReviewColours *colours = nullptr);
// The screen's ST picture drawn anew at its size and copied to the opinion
// page's picture.
void refreshStTrend(QImage &trend, QImage &trendCopy, const ReviewLayout &layout, const StressReview &review);

// x of ST entry k and of the recovery line inside an ST picture at `left`.
int stTrendX(int left, int k, int gridUnit);
int recoveryLineX(int left, int recoveryStart, int gridUnit);

} // namespace sirmon
