/*
 * Renders a stored stress test onto any QPainter. computeLayout turns the raw picture's size and
 * the slider positions into a ReviewLayout (grid unit, baselines, gain and speed), and every
 * drawing function takes its geometry from that layout. drawReviewBackground paints the paper
 * first; drawRawSnapshot and drawAveragedBeat then draw over it the snapshot's twelve leads, which
 * reviewRawLeads and reviewAverageLeads derive from rows of eight stored channels. drawStTrend
 * paints its own background into a clipped rectangle, and refreshStTrend redraws the screen's ST
 * image and copies it.
 */
#include "stress/stressdrawing.h"

#include "core/arialfont.h"
#include "core/texttables.h"
#include "recorder/iirfilter.h"
#include "recorder/pixelpaint.h"
#include "recorder/realtimedisplay.h"
#include "stress/stressrecord.h"
#include "stress/stressreview.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace sirmon {

namespace {

constexpr std::array<int, 4> GainTable = {8, 4, 2, 1};

QColor colourOf(int winColor)
{
    // Settings colours go through rgbOf before Qt sees them.
    return QColor(rgbOf(winColor));
}

int roundEven(double v)
{
    // std::lrint rounds to nearest under the current rounding mode; in the default mode halfway
    // cases go to the even integer, e.g. 2.5 gives 2 and 3.5 gives 4.
    return int(std::lrint(v));
}

// Solid, or single pixels on the odd coordinates.
void gridHLine(QPainter &p, int y, int x0, int x1, bool dotted)
{
    if (!dotted) {
        p.drawLine(x0, y, x1, y);
        return;
    }
    // Only odd coordinates get a pixel, so dotted lines keep the same phase whatever their start,
    // e.g. x from 10 to 14 lights 11 and 13.
    for (int x = x0; x <= x1; ++x)
        if (x & 1)
            p.drawPoint(x, y);
}

void gridVLine(QPainter &p, int x, int y0, int y1, bool dotted)
{
    if (!dotted) {
        p.drawLine(x, y0, x, y1);
        return;
    }
    for (int y = y0; y <= y1; ++y)
        if (y & 1)
            p.drawPoint(x, y);
}

// Unit lines every s (s / 2 with 5-mm lines), then the raster's dots:
// `sub` parts per unit (5: 2 mm, 10: 1 mm).
void drawGrid(QPainter &p, int left, int top, int width, int s, const ReviewColours &c, int sub)
{
    // A zero unit would make the steps below zero, so the loops would never end, and width / s
    // would divide by zero.
    if (s <= 0 || width <= 0)
        return;
    p.setPen(colourOf(c.scale));
    const double step = c.ln5mm ? s / 2.0 : double(s);
    // Positions accumulate in floating point and are rounded per line, so fractional half-unit
    // steps don't drift; the line at exactly width is included, and the grid is always 14 units
    // high.
    for (double x = 0; roundEven(x) <= width; x += step)
        gridVLine(p, left + roundEven(x), top, top + 14 * s, c.dotted);
    for (double y = 0; roundEven(y) <= 14 * s; y += step)
        gridHLine(p, top + roundEven(y), left, left + width, c.dotted);
    // across counts sub-positions over the whole units of the width, e.g. width 720, s 30, sub 5
    // gives 120; skipping every sub-th position and i = 0 keeps the dots off the unit lines,
    // inside each unit square.
    const int across = sub * (width / s);
    for (int row = 0; row < 14; ++row)
        for (int i = 1; i < sub; ++i) {
            const int y = top + row * s + roundEven(double(i) * s / sub);
            for (int e = 1; e < across; ++e)
                if (e % sub != 0)
                    p.drawPoint(left + roundEven(double(e) * s / sub), y);
        }
}

void text(QPainter &p, int x, int y, const QString &t, int pointSize, bool bold, Qt::Alignment align, int colour)
{
    // Without text support nothing is drawn, and textHeight returns 0 as well.
    if (!canDrawText())
        return;
    QFont f = arialFont(pointSize);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(colourOf(colour));
    const QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(t);
    int left = x;
    // x is the anchor: left edge by default, centre with AlignHCenter, right edge with AlignRight;
    // y is the text's top, because drawText takes the baseline and the ascent is added to it.
    if (align & Qt::AlignHCenter)
        left = x - w / 2;
    else if (align & Qt::AlignRight)
        left = x - w;
    p.drawText(QPoint(left, y + fm.ascent()), t);
}

int textHeight(int pointSize)
{
    if (!canDrawText())
        return 0;
    return QFontMetrics(arialFont(pointSize)).height();
}

std::int32_t wrap32(long long v)
{
    // Keeps the low 32 bits of the 64-bit result; the sums are formed in long long so they cannot
    // overflow on the way.
    return std::int32_t(std::uint32_t(std::uint64_t(v)));
}

// Twelve leads of one stored row of eight (I, II, V1..V6).
ProcessedFrame twelveLeads(const std::int32_t *row, bool reduceChest)
{
    ProcessedFrame f{};
    const long long I = row[0], II = row[1];
    f.c[LeadI] = row[0];
    f.c[LeadII] = row[1];
    f.c[LeadIII] = wrap32(II - I);
    f.c[LeadAVR] = wrap32(-(I + II) / 2);
    f.c[LeadAVL] = wrap32((2 * I - II) / 2);
    f.c[LeadAVF] = wrap32((2 * II - I) / 2);
    // With reduceChest, (I + II) / 3 is taken from every chest channel: 133 for the example above.
    const long long reduce = reduceChest ? (I + II) / 3 : 0;
    for (int v = 0; v < 6; ++v)
        f.c[LeadV1 + v] = wrap32(row[2 + v] - reduce);
    return f;
}

int traceY(const ReviewLayout &l, int column, std::int32_t value)
{
    // Pixels above the column's baseline are value * gainPixels / 2048, clamped to ±1,000,000 so
    // an extreme sample can't overflow int; e.g. gainPixels 1200 and value 1024 put the point 600
    // px above.
    return l.baseline[size_t(column)] - int(std::clamp<long long>(
                                            (long long)value * l.gainPixels / 2048, -1000000, 1000000));
}

void leadLabels(QPainter &p, const ReviewLayout &l, int centre, int pointSize, int colour)
{
    // Hidden leads get no label; each label's top is 2 px below its baseline.
    for (int c = 0; c < 12; ++c)
        if (l.leadVisible[size_t(c)])
            text(p, centre, l.baseline[size_t(c)] + 2, QString::fromLatin1(LeadNames[size_t(c)]), pointSize, false,
                 Qt::AlignHCenter, colour);
}

} // namespace

ReviewColours screenColours()
{
    // Order follows ReviewColours' fields: bg, scale, draw, text, then 5-mm lines and dotted grid.
    return {BgColor, ScaleColor, DrawColor, TextColor, Ln5mm, ScaleDotted};
}

ReviewColours printColours()
{
    return {POBgColor, POScaleColor, PODrawColor, POTextColor, Ln5mm, ScaleDotted};
}

ReviewLayout computeLayout(QSize raw, const LeadFlags &leads, int speedPosition, int gainPosition)
{
    ReviewLayout l;
    l.leadVisible = leads;
    l.visibleCount = shownCount(leads);
    // The unit is the height less 25 in whole 70-pixel parts, times 5: height 500 gives 475 / 70 =
    // 6, so s = 30, and the 14-unit grid is centred at top = (500 - 420) / 2 = 40. Below 95 px s
    // is 0 and every drawing function returns early.
    const int s = std::max(0, (raw.height() - 25) / 70) * 5;
    l.gridUnit = s;
    l.quarterMmPixels = s / 40.0;
    l.top = (raw.height() - 14 * s) / 2;
    // Width less 65, cut to whole grid units: 800 gives 735 / 30 = 24 units, 720 px.
    l.plotWidth = s > 0 ? s * std::max(0, (raw.width() - 65) / s) : 0;
    // Positions outside 1..4 are clamped; speed position p gives 2^(p-1), the gain position
    // indexes GainTable, and gainPixels = gainFactor * 10 * s, e.g. 4 * 10 * 30 = 1200.
    l.speedFactor = 1 << (std::clamp(speedPosition, 1, 4) - 1);
    l.gainFactor = GainTable[size_t(std::clamp(gainPosition, 1, 4) - 1)];
    l.gainPixels = l.gainFactor * 10 * s;
    // Fewer than three leads come only from a hand-edited settings file;
    // they take the first rows of three.
    const auto &rows = ErgoLayoutRows[size_t(std::clamp(l.visibleCount, 3, 12))];
    int k = 0;
    // Visible leads take the table's rows in column order; hidden ones keep baseline 0.
    for (int c = 0; c < 12; ++c)
        if (leads[size_t(c)])
            l.baseline[size_t(c)] = l.top + rows[size_t(k++)] * s;
    return l;
}

void drawReviewBackground(QPainter &p, QSize picture, const ReviewLayout &l, const ReviewColours &c)
{
    // The whole picture is cleared even when the unit is 0.
    p.fillRect(QRect(QPoint(0, 0), picture), colourOf(c.bg));
    const int s = l.gridUnit;
    if (s <= 0)
        return;
    drawGrid(p, l.left, l.top, l.plotWidth, s, c, 5);
    p.setPen(colourOf(c.scale));
    // The calibration mark is a rectangular pulse from x 12 to 48 on the grid's bottom line,
    // gainFactor * s / 2 high: gain factor 4 with s 30 gives 60 px.
    const int y0 = l.top + 14 * s, y1 = y0 - l.gainFactor * s / 2;
    p.drawLine(12, y0, 24, y0);
    p.drawLine(24, y0, 24, y1);
    p.drawLine(24, y1, 36, y1);
    p.drawLine(36, y1, 36, y0);
    p.drawLine(36, y0, 48, y0);
    leadLabels(p, l, l.left / 2, 7, c.text);
}

std::vector<ProcessedFrame> reviewRawLeads(const StressSnapshot &snap, const ReviewFilters &filters)
{
    // A trailing partial row of fewer than eight values is ignored.
    const size_t frames = snap.raw.size() / 8;
    std::vector<ProcessedFrame> out(frames);
    for (size_t f = 0; f < frames; ++f)
        out[f] = twelveLeads(&snap.raw[f * 8], true);
    const bool on[3] = {filters.lowPass, filters.notch, filters.highPass};
    const FilterCoeffs *coeffs[3] = {&filters.c35, &filters.c50, &filters.cHP};
    // Each pressed filter runs over one lead's whole recording from a fresh IirState before the
    // next filter starts, so the order of these arrays is the chain's order.
    for (int flt = 0; flt < 3; ++flt) {
        if (!on[flt])
            continue;
        for (int col = 0; col < 12; ++col) {
            IirState st;
            for (size_t f = 0; f < frames; ++f)
                out[f].c[col] = iirStep(*coeffs[flt], st, out[f].c[col]);
        }
    }
    return out;
}

std::vector<ProcessedFrame> reviewAverageLeads(const StressSnapshot &snap)
{
    const size_t rows = snap.averages.size() / 8;
    std::vector<ProcessedFrame> out(rows);
    for (size_t r = 0; r < rows; ++r)
        out[r] = twelveLeads(&snap.averages[r * 8], false);
    return out;
}

int drawRawSnapshot(QPainter &p, const ReviewLayout &l, const ReviewColours &c, const StressSnapshot &snap,
                    const ReviewFilters &filters)
{
    const int s = l.gridUnit;
    if (s <= 0)
        return 0;
    const std::vector<ProcessedFrame> leads = reviewRawLeads(snap, filters);
    p.setPen(colourOf(c.draw));
    std::array<int, 12> lastY = l.baseline;
    int lastX = 0;
    double x = 0;
    // Each frame advances speedFactor * s / 400 px: at speed 1 and s 30 that is 0.075 px, so 2,000
    // frames take 150 px. The first segment starts at x 0 on each baseline.
    const double step = double(l.speedFactor) * s / 400.0;
    int drawn = 0;
    for (const ProcessedFrame &f : leads) {
        x += step;
        // Frames past the plot's right end are dropped and not counted.
        if (x > l.plotWidth)
            break;
        const int xi = roundEven(x);
        for (int col = 0; col < 12; ++col) {
            if (!l.leadVisible[size_t(col)])
                continue;
            const int y = traceY(l, col, f.c[col]);
            p.drawLine(l.left + lastX, lastY[size_t(col)], l.left + xi, y);
            lastY[size_t(col)] = y;
        }
        lastX = xi;
        ++drawn;
    }
    // The speed caption sits one text height above the gain caption; gain factor 4 gives "20
    // mm/mV", speed factor 2 gives "25.0 mm/s".
    const int amplitudeY = l.top + 2;
    text(p, 8, amplitudeY, QString::asprintf("%2.0f mm/mV", 5.0 * l.gainFactor), 7, false, Qt::AlignLeft, c.text);
    text(p, 8, amplitudeY - textHeight(7), QString::asprintf("%5.1f mm/s", 12.5 * l.speedFactor), 7, false,
         Qt::AlignLeft, c.text);
    return drawn;
}

void drawAveragedBeat(QPainter &p, const ReviewLayout &l, const ReviewColours &c, const StressSnapshot &snap)
{
    const int s = l.gridUnit;
    if (s <= 0)
        return;
    const std::vector<ProcessedFrame> leads = reviewAverageLeads(snap);
    p.setPen(colourOf(c.draw));
    for (int col = 0; col < 12; ++col) {
        if (!l.leadVisible[size_t(col)])
            continue;
        // Each lead starts at the left edge on its baseline and advances s / 100 per averaged row;
        // with s 30 the 440 rows span 132 px.
        int lastX = l.left, lastY = l.baseline[size_t(col)];
        double x = 0;
        for (const ProcessedFrame &f : leads) {
            x += s / 100.0;
            const int xi = l.left + roundEven(x), y = traceY(l, col, f.c[col]);
            p.drawLine(lastX, lastY, xi, y);
            lastX = xi;
            lastY = y;
        }
    }
    // Here the speed caption is fixed and the gain caption goes below it.
    text(p, 8, l.top + 2, QString::asprintf("%5.1f mm/s", 50.0), 7, false, Qt::AlignLeft, c.text);
    text(p, 8, l.top + 2 + textHeight(7), QString::asprintf("%2.0f mm/mV", 5.0 * l.gainFactor), 7, false,
         Qt::AlignLeft, c.text);
}

int stTrendX(int left, int k, int gridUnit)
{
    // Each ten-second entry advances gridUnit / 15 px (2 px at s 30), in int with the product
    // taken first.
    return left + 26 + k * gridUnit / 15;
}

int recoveryLineX(int left, int recoveryStart, int gridUnit)
{
    // A stored start may be anything: far off the picture stays far off,
    // without overflowing on the way.
    constexpr std::int64_t FarOff = 1 << 24;
    // recoveryStart / 10 turns seconds into an entry index; the product is taken in 64 bits and
    // clamped to ±2^24 before narrowing to int.
    const std::int64_t x = std::int64_t(left) + 25 + std::int64_t(recoveryStart / 10) * gridUnit / 15;
    return int(std::clamp(x, -FarOff, FarOff));
}

void drawStTrend(QPainter &p, const QRect &rect, bool forPrint, const ReviewLayout &l, const StressReview &review,
                 const ReviewColours *colours)
{
    // An explicit palette wins; otherwise forPrint picks the settings' print or screen colours.
    const ReviewColours c = colours ? *colours : forPrint ? printColours() : screenColours();
    // Save and clip confine all drawing to rect; the early return below must restore too, to keep
    // the painter's state stack balanced.
    p.save();
    p.setClipRect(rect);
    p.fillRect(rect, colourOf(c.bg));
    const int s = l.gridUnit;
    if (s <= 0) {
        p.restore();
        return;
    }
    const int left = rect.left() + 25;
    // The plot starts 25 px from the left and is centred vertically; its width is the rect's less
    // 29, cut to whole units.
    const int top = rect.top() + (rect.height() - 14 * s + 1) / 2;
    const int plotWidth = s * std::max(0, (rect.width() - 29) / s);
    drawGrid(p, left, top, plotWidth, s, c, forPrint ? 10 : 5);

    p.setPen(colourOf(c.draw));
    for (int col = 0; col < 12; ++col) {
        if (!l.leadVisible[size_t(col)])
            continue;
        QPoint last;
        bool joined = false;   // the row before was measured
        for (int k = 0; k < review.hrCount; ++k) {
            // Rows beyond stCount but within hrCount read as 0, which counts as measured.
            const std::int16_t st = k < review.stCount ? review.stTrend[size_t(k)][size_t(col)] : 0;
            if (!StressEngine::measuredSt(st)) {
                joined = false;   // a row without a measurement breaks the line
                continue;
            }
            // The trend uses the layout's baselines and gainPixels, so it scales with the raw
            // picture's gain slider.
            const QPoint pt(stTrendX(rect.left(), k, s), traceY(l, col, st));
            if (joined)
                p.drawLine(last, pt);
            else
                p.drawPoint(pt);
            last = pt;
            joined = true;
        }
    }
    QPen red(Qt::red);
    p.setPen(red);
    // The recovery mark is dotted red over the grid's full height; the clip hides it when it lies
    // outside rect.
    gridVLine(p, recoveryLineX(rect.left(), review.reviewProgram.recoveryStart, s), top, top + 14 * s, true);

    leadLabels(p, l, rect.left() + 25 / 2, 9, c.text);
    text(p, rect.left() + 8, rect.top() + 2, QStringLiteral("4 mm/min"), 7, false, Qt::AlignLeft, c.text);
    text(p, rect.left() + 8, rect.top() + 2 + textHeight(7), QStringLiteral("10 mm/mV"), 7, false, Qt::AlignLeft,
         c.text);
    text(p, left + plotWidth / 2, rect.top() + 2, QStringLiteral("ST"), 10, true, Qt::AlignHCenter, c.text);
    // One minute label every two grid units, labelled 5 * i: plotWidth 720 at s 30 gives 24 units,
    // 12 labels from 0 to 55, and "[min]" ends one unit after the last.
    const int labels = (plotWidth / s) / 2;
    const int labelY = top + 14 * s + 2;
    for (int i = 0; i < labels; ++i)
        text(p, left + 2 * i * s, labelY, QString::number(5 * i), 7, false, Qt::AlignHCenter, c.text);
    if (labels > 0 && canDrawText()) {
        const int lastLabel = left + 2 * (labels - 1) * s;
        text(p, lastLabel + s, labelY, QStringLiteral("[min]"), 7, false, Qt::AlignRight, c.text);
    }
    p.restore();
}

void refreshStTrend(QImage &trend, QImage &trendCopy, const ReviewLayout &layout, const StressReview &review)
{
    // A null image has nothing to paint on.
    if (trend.isNull())
        return;
    {
        // The painter's scope ends before the copy, so the copy holds the finished drawing.
        QPainter p(&trend);
        drawStTrend(p, trend.rect(), false, layout, review);
    }
    trendCopy = trend.copy();
}

} // namespace sirmon
