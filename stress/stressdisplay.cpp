/*
 * Draws the stress window's three live pictures into QImages: the ECG sweep, drawn step by step
 * over a background copy of its paper and calibration step, the averaged beats with ST wedges, and
 * the ST trend. layoutSweep derives every geometry field from the sweep image's size and must run
 * first, since a gridUnit of 0 makes the drawing methods draw no paper or traces. Values come from
 * the attached beat detector and engine. Every text passes through drawText, which reports it to
 * onText before painting, and each change is announced through the changed callback.
 */
#include "stress/stressdisplay.h"

#include "core/rounding.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "recorder/pixelpaint.h"
#include "stress/beatdetector.h"
#include "stress/stressengine.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

namespace sirmon {

namespace {

// The side pictures' paper: top and width in whole grid units.
int sidePaperTop(const QImage &img, int E)
{
    // Centres the 14 units of paper vertically; for example, a 300 px image with E 20 gives (300 -
    // 280) / 2 = 10.
    return (img.height() - 14 * E) / 2;
}

int sidePaperWidth(const QImage &img, int E, int left)
{
    // Rounds down to whole units after a 5 px right margin. E 0 gives 0, and a negative result is
    // clamped to 0. For example, width 200, left 15 and E 20 give 9 units, 180 px.
    return E > 0 ? std::max(0, E * ((img.width() - left - 5) / E)) : 0;
}

// A trace through `points`; repeated points are left out, since a
// zero-length last segment would lose the trace's last pixel.
void drawTrace(QPainter &p, const QPolygon &points)
{
    QPolygon distinct;
    distinct.reserve(points.size());
    for (const QPoint &pt : points)
        if (distinct.isEmpty() || distinct.back() != pt)
            distinct.append(pt);
    // Points that all coincide collapse to one, which is drawn as a pixel because a polyline needs
    // two points.
    if (distinct.size() == 1)
        p.drawPoint(distinct.front());
    else
        p.drawPolyline(distinct);
}

QFont fontOf(int pointSize, bool bold)
{
    QFont f;
    // A size of zero or less keeps the default font's size.
    if (pointSize > 0)
        f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

// The side pictures' lead names, in the size of their other texts.
constexpr int SideNameSize = 8;

// The widest lead name in `font`.
int widestLeadName(const QFont &font)
{
    // Where text cannot be drawn, names count as 0 wide, so sideLeft falls back to leastSideLeft
    // and the sweep keeps its starting name size.
    if (!canDrawText())
        return 0;
    const QFontMetrics fm(font);
    int widest = 0;
    for (const char *name : LeadNames)
        widest = std::max(widest, fm.horizontalAdvance(QString::fromLatin1(name)));
    return widest;
}

// The sweep's lead names: the default size, smaller where the widest would
// reach the calibration step.
int sweepNameSize()
{
    // The room is 34 - 3 - 2 = 29 px. The size shrinks a point at a time but never below 5, and a
    // default font without a point size starts at 9.
    const int room = StressDisplay::calibrationLeft - StressDisplay::nameLeft - 2;
    int size = QFont().pointSize() > 0 ? QFont().pointSize() : 9;
    while (size > 5 && widestLeadName(fontOf(size, false)) > room)
        --size;
    return size;
}

// The height of a text line, as the next line's offset.
int lineHeight(const QImage &img, int pointSize)
{
    // The estimate comes from the point size; for example, 9 pt gives 36/3 + 3 = 15 px.
    if (!canDrawText())
        return pointSize * 4 / 3 + 3;
    return QFontMetrics(fontOf(pointSize, false), const_cast<QImage *>(&img)).height();
}

} // namespace

StressDisplay::StressDisplay()
{
    // All twelve leads start shown.
    visible.fill(true);
}

void StressDisplay::attach(BeatDetector *beats, const StressEngine *engine)
{
    m_beats = beats;
    m_engine = engine;
}

void StressDisplay::notify(Picture picture)
{
    if (changed)
        changed(picture);
}

void StressDisplay::resizeSweep(QSize size)
{
    const QRgb bg = rgbOf(BgColor);
    // A negative size is raised to zero. The background takes the same size so drawSweep's size
    // check passes; layoutSweep later paints the paper into it.
    sweepImage = QImage(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
    sweepImage.fill(bg);
    m_background = sweepImage.copy();
}

void StressDisplay::sizeSidePictures()
{
    const QRgb bg = rgbOf(BgColor);
    // Each side picture is recreated only when its control's size changed, so same-size contents
    // are kept. An empty control leaves a null image, which the draw methods skip.
    for (auto [img, control] : {std::pair<QImage *, QSize>{&averagesImage, averagesControl}, {&stTrendImage, trendControl}}) {
        if (img->size() == control)
            continue;
        if (control.isEmpty()) {
            *img = QImage();
            continue;
        }
        *img = QImage(control, QImage::Format_RGB32);
        img->fill(bg);
    }
}

void StressDisplay::clearSidePictures()
{
    const QRgb bg = rgbOf(BgColor);
    // Null images are skipped, but both pictures are announced as changed either way.
    for (QImage *img : {&averagesImage, &stTrendImage})
        if (!img->isNull())
            img->fill(bg);
    notify(AveragesPicture);
    notify(TrendPicture);
}

int StressDisplay::sweepOffset(std::int32_t value) const
{
    // The 64-bit product keeps value × pixelGain from overflowing int. Dividing by -2048 makes
    // positive values go up; for example, pixelGain 400 and value 1024 give -200.
    return int(std::int64_t(value) * pixelGain / -2048);
}

int StressDisplay::stMarkX() const
{
    // Without an engine the ST position is 25, and without a detector the J point is 232. For
    // example, sideLeft 15 and gridUnit 20 give 15 + 262 × 0.2 = 67.4, rounded to 67.
    const int stpos = m_engine ? m_engine->program.stPoint : 25;
    const int j = m_beats ? m_beats->ergoJPoint : 232;
    return roundHalfEven(sideLeft + double(stpos + j + 5) * gridUnit / 100.0);
}

int StressDisplay::gainPositionKeepingLeadsApart(int visibleCount)
{
    const int n = std::clamp(visibleCount, 3, 12);
    const auto &rows = ErgoLayoutRows[size_t(n)];
    // closest starts at 14, the paper's height in units, and ends as the smallest gap between
    // neighbouring rows. The table runs from high gain to low, so a gap of 3 skips 8 and 4 and
    // returns position 3, factor 2.
    int closest = 14;
    for (int k = 1; k < n; ++k)
        closest = std::min(closest, rows[size_t(k)] - rows[size_t(k - 1)]);
    // A grid unit holds 2 mV at gain factor 1 (5 mm/mV), 2/G mV at factor G:
    // the highest gain at which the closest rows are still 2 mV apart.
    for (int position = 1; position <= 4; ++position)
        if (ergoGainTable[size_t(position - 1)] <= closest)
            return position;
    // A gap below 1 unit fits no factor and also gets position 4, the lowest gain.
    return 4;
}

QString StressDisplay::speedText() const
{
    // Speed factors 1, 2, 4 and 8 give 12.5, 25, 50 and 100 mm/s.
    return QString::asprintf("%5.1f mm/s", speedFactor * 25.0 / 2);
}

QString StressDisplay::gainText() const
{
    // The table is read from its other end here: position p reads entry 4 - p, and 40 divided by
    // that entry equals 5 × the factor at p. For example, position 2 reads 2 and shows 20 mm/mV,
    // the same as factor 4.
    return QString::asprintf("%2.0f mm/mV", 40.0 / ergoGainTable[size_t(4 - std::clamp(gainPosition, 1, 4))]);
}

void StressDisplay::setSpeedPosition(int position)
{
    speedPosition = std::clamp(position, 1, 4);
    // Speed changes only the sweep's advance per step, not the layout, so no layoutSweep is
    // needed.
    speedFactor = 1 << (speedPosition - 1);
    drawScaleCaptions();
    notify(SweepPicture);
}

bool StressDisplay::setGainPosition(int position)
{
    gainPosition = std::clamp(position, 1, 4);
    const int g = ergoGainTable[size_t(gainPosition - 1)];
    // gainFactor still holds the last layout's factor, so the layout is redone only when the new
    // factor differs; layoutSweep then sets gainFactor from gainPosition.
    if (g == gainFactor)
        return false;
    layoutSweep();
    drawScaleCaptions();
    notify(SweepPicture);
    return true;
}

void StressDisplay::drawText(QImage &img, Picture picture, int x, int y, Qt::Alignment align, const QString &text,
                             int pointSize, bool bold, bool opaque)
{
    // onText sees every text even when nothing can be painted, so texts can be checked without
    // fonts.
    if (onText)
        onText({picture, text, x, y, align, pointSize, bold});
    if (img.isNull() || !canDrawText())
        return;
    QPainter p(&img);
    const QFont f = fontOf(pointSize, bold);
    p.setFont(f);
    p.setPen(QColor::fromRgb(rgbOf(look.textColor)));
    if (opaque) {
        p.setBackground(QColor::fromRgb(rgbOf(look.bgColor)));
        p.setBackgroundMode(Qt::OpaqueMode);
    }
    const QFontMetrics fm(f, &img);
    const int w = fm.horizontalAdvance(text);
    int left = x;
    // Right and centre alignment shift x by the measured advance. y is the text's top, turned into
    // a baseline by adding the ascent.
    if (align & Qt::AlignRight)
        left = x - w;
    else if (align & Qt::AlignHCenter)
        left = x - w / 2;
    p.drawText(QPoint(left, y + fm.ascent()), text);
}

void StressDisplay::drawLeadNames(QImage &img, Picture picture, int pointSize)
{
    // m_column maps the k-th shown lead to its LeadNames column, so hidden leads leave no gaps.
    for (int i = 0; i < visibleCount; ++i)
        drawText(img, picture, nameLeft, displayLeadPositions[size_t(i)] + 2, Qt::AlignLeft,
                 QString::fromLatin1(LeadNames[size_t(m_column[size_t(i)])]), pointSize, false, false);
}

void StressDisplay::drawPaper(QImage &img, int left, int top, int width) const
{
    const QRgb grid = rgbOf(look.scaleColor);
    const int E = gridUnit, bottom = top + 14 * E;
    // With ln5mm the lines come every half unit, otherwise every unit. The double step keeps half
    // units of an odd E adding up, and `<=` includes the right and bottom edges.
    const double step = look.ln5mm ? E / 2.0 : double(E);
    for (double x = 0; int(x) <= width; x += step)
        vline(img, left + int(x), top, bottom, grid, look.scaleDotted);
    for (double y = 0; int(y) <= 14 * E; y += step)
        hline(img, top + int(y), left, left + width, grid, look.scaleDotted);
    // The 1-mm dots inside every large square.
    const int dotsAcross = 5 * (width / E);
    for (int j = 0; j < 14; ++j)
        for (int s = 1; s <= 4; ++s) {
            const int y = top + j * E + roundHalfEven(s * E / 5.0);
            for (int i = 1; i <= dotsAcross; ++i)
                if (i % 5 != 0)
                    putPixel(img, left + roundHalfEven(i * E / 5.0), y, grid);
        }
}

void StressDisplay::layoutSweep()
{
    // The look is refreshed from the current settings globals on every layout.
    look = {BgColor, ScaleColor, DrawColor, TextColor, Ln5mm, ScaleDotted, false};
    const int w = sweepImage.width(), h = sweepImage.height();
    visibleCount = shownCount(visible);
    // The grid unit is a multiple of 5 taken from the height; for example, h 600 gives 575/70 = 8,
    // so E 40 and paper top (600 - 560) / 2 = 20. Any height below 95 gives 0.
    gridUnit = std::max(0, (h - 25) / 70) * 5;
    quarterMmPixels = gridUnit / 40.0;
    paperTop = (h - 14 * gridUnit) / 2;
    // For example, w 1000 and E 40 give 935/40 = 23 units, 920 px.
    paperWidth = gridUnit > 0 ? std::max(0, gridUnit * ((w - 65) / gridUnit)) : 0;
    speedFactor = 1 << (std::clamp(speedPosition, 1, 4) - 1);
    gainFactor = ergoGainTable[size_t(std::clamp(gainPosition, 1, 4) - 1)];
    // For example, factor 4 and E 40 give 1600 px per 2048 value units in sweepOffset.
    pixelGain = gainFactor * gridUnit * 10;
    // sideLeft clears the widest side lead name plus 3 px, but never falls below leastSideLeft.
    sideLeft = std::max<int>(leastSideLeft, nameLeft + widestLeadName(fontOf(SideNameSize, false)) + 3);

    // Fewer than three leads come only from a hand-edited settings file;
    // they take the first rows of three.
    const auto &rows = ErgoLayoutRows[size_t(std::max(visibleCount, 3))];
    int k = 0;
    // Visible leads fill rows in column order. m_lastY starts each trace at its baseline, so the
    // first sweep segment has no jump.
    for (int c = 0; c < 12; ++c) {
        if (!visible[size_t(c)])
            continue;
        m_column[size_t(k)] = c;
        displayLeadPositions[size_t(k)] = paperTop + rows[size_t(k)] * gridUnit;
        m_lastY[size_t(c)] = displayLeadPositions[size_t(k)];
        ++k;
    }

    m_background = QImage(sweepImage.size(), QImage::Format_RGB32);
    m_background.fill(rgbOf(look.bgColor));
    if (gridUnit > 0 && paperWidth > 0) {
        const int E = gridUnit;
        drawPaper(m_background, paperLeft, paperTop, paperWidth);
        // 1 mV calibration step at the paper's bottom line.
        const QRgb grid = rgbOf(look.scaleColor);
        // The step rises gainFactor × E / 2 px and so scales with gain; for example, factor 4 and
        // E 40 give 80 px.
        const int y0 = paperTop + 14 * E, y1 = y0 - gainFactor * E / 2;
        // Five segments drawn left to right: foot, rise, top, fall and foot, 6 + 12 + 6 px wide.
        const int rise = calibrationLeft + calibrationFoot, fall = rise + calibrationTop;
        hline(m_background, y0, calibrationLeft, rise, grid, false);
        vline(m_background, rise, y1, y0, grid, false);
        hline(m_background, y1, rise, fall, grid, false);
        vline(m_background, fall, y1, y0, grid, false);
        hline(m_background, y0, fall, fall + calibrationFoot, grid, false);
        drawLeadNames(m_background, SweepPicture, sweepNameSize());
    }
    // The sweep restarts on clean paper, while a null sweep image stays null.
    if (!sweepImage.isNull())
        sweepImage = m_background.copy();
    if (m_beats)
        std::fill(std::begin(m_beats->lastMean), std::end(m_beats->lastMean), 0);
    if (sidePanelsResized)
        sidePanelsResized(sidePanelWidth());
    notify(SweepPicture);
}

void StressDisplay::eraseStrip(int x, int width)
{
    // Erasing copies the paper's columns back from the background, so traces disappear without
    // redrawing the grid.
    copyColumns(m_background, sweepImage, x, x + width);
}

void StressDisplay::drawSweep()
{
    // Nothing is drawn without a detector or paper, or before the background matches the sweep
    // image's size, because eraseStrip copies columns between the two.
    if (!m_beats || gridUnit == 0 || paperWidth == 0 || sweepImage.isNull() || m_background.size() != sweepImage.size())
        return;
    const int K = paperWidth;
    // For example, E 40 gives 0.5 px per step at speed factor 1 and 4 px at factor 8. The
    // fractional x is kept in sweepX and rounded each step.
    const double advance = speedFactor * quarterMmPixels / 2;
    std::array<int, 12> offset{};
    for (int L = 0; L < 12; ++L)
        offset[size_t(L)] = sweepOffset(m_beats->liveLeadValues[L]);

    // The erased strip runs EraseAhead px ahead of the pen. When that passes the paper's end, it
    // is split into the rest of the paper and a wrapped part at its start.
    if (sweepPrevX + EraseAhead > K) {
        eraseStrip(paperLeft + sweepPrevX + 1, K - sweepPrevX + 1);
        eraseStrip(paperLeft, speedFactor + sweepPrevX + EraseAhead - K + 1);
    } else {
        eraseStrip(paperLeft + sweepPrevX + EraseAhead, roundHalfEven(advance) + 1);
    }
    sweepX += advance;
    // Past the paper's end the pen wraps to the start, and sweepPrevX 0 begins the next segment at
    // the margin instead of across the paper.
    if (sweepX > K) {
        sweepX = advance;
        sweepPrevX = 0;
    }
    const int x = roundHalfEven(sweepX);
    {
        QPainter p(&sweepImage);
        p.setPen(QColor::fromRgb(rgbOf(look.drawColor)));
        for (int k = 0; k < visibleCount; ++k) {
            const int c = m_column[size_t(k)];
            const int y = displayLeadPositions[size_t(k)] + offset[size_t(c)];
            // Each lead is joined from its last y at sweepPrevX to its new y, so the trace stays
            // continuous from step to step.
            p.drawLine(paperLeft + sweepPrevX, m_lastY[size_t(c)], paperLeft + x, y);
            m_lastY[size_t(c)] = y;
        }
    }
    sweepPrevX = x;
    drawScaleCaptions();
    notify(SweepPicture);
}

void StressDisplay::drawScaleCaptions()
{
    if (gridUnit == 0 || sweepImage.isNull())
        return;
    drawText(sweepImage, SweepPicture, 8, 2, Qt::AlignLeft, speedText(), 9, false, true);
    // The gain line sits one 9 pt line height plus 2 px below the speed line.
    drawText(sweepImage, SweepPicture, 8, 2 + lineHeight(sweepImage, 9) + 2, Qt::AlignLeft, gainText(), 9, false, true);
}

void StressDisplay::drawSideTexts(QImage &img, Picture picture, const QString &first)
{
    drawText(img, picture, 8, 2, Qt::AlignLeft, first, 8, false, false);
    drawText(img, picture, 8, 2 + lineHeight(img, 8) + 2, Qt::AlignLeft, gainText(), 8, false, false);
}

void StressDisplay::drawLiveAverages()
{
    // The side images take their controls' sizes first, so a resized control shows at this draw.
    sizeSidePictures();
    if (averagesImage.isNull())
        return;
    averagesImage.fill(rgbOf(look.bgColor));
    const int E = gridUnit;
    if (E == 0) {
        notify(AveragesPicture);
        return;
    }
    // The side paper is centred in its own image, while traces use the sweep's baselines in
    // displayLeadPositions.
    const int top = sidePaperTop(averagesImage, E), width = sidePaperWidth(averagesImage, E, sideLeft);
    if (width > 0)
        drawPaper(averagesImage, sideLeft, top, width);
    {
        QPainter p(&averagesImage);
        p.setPen(QColor::fromRgb(rgbOf(look.drawColor)));
        if (m_beats) {
            QPolygon trace(BeatDetector::BeatRows + 1);
            for (int k = 0; k < visibleCount; ++k) {
                const int c = m_column[size_t(k)];
                const int base = displayLeadPositions[size_t(k)];
                double x = sideLeft;
                trace[0] = QPoint(sideLeft, base);
                for (int r = 0; r < BeatDetector::BeatRows; ++r) {
                    // Each averaged row advances E/100 px. Values are scaled by pixelGain per 2048
                    // units, with positive values going up.
                    x += E / 100.0;
                    trace[r + 1] = QPoint(roundHalfEven(x),
                                          base - int(std::int64_t(m_beats->averagedBeats[r][c]) * pixelGain / 2048));
                }
                drawTrace(p, trace);
            }
        }
        // The ST point: small wedges at the paper's top and bottom.
        const int x = stMarkX(), d = E / 3, bottom = top + 14 * E;
        p.drawPolyline(QPolygon({QPoint(x - 2, top), QPoint(x, top + d), QPoint(x + 2, top)}));
        p.drawPolyline(QPolygon({QPoint(x - 2, bottom), QPoint(x, bottom - d), QPoint(x + 2, bottom)}));
    }
    drawLeadNames(averagesImage, AveragesPicture, SideNameSize);
    drawSideTexts(averagesImage, AveragesPicture, QStringLiteral("50 mm/s"));
    notify(AveragesPicture);
}

void StressDisplay::drawLiveStTrend()
{
    if (stTrendImage.isNull())
        return;
    stTrendImage.fill(rgbOf(look.bgColor));
    const int E = gridUnit;
    if (E == 0) {
        notify(TrendPicture);
        return;
    }
    const int top = sidePaperTop(stTrendImage, E), width = sidePaperWidth(stTrendImage, E, sideLeft);
    if (width > 0)
        drawPaper(stTrendImage, sideLeft, top, width);
    const int n = m_engine ? m_engine->trendCount : 0;
    // At most the rows from first to n, the last 76, are plotted, and nothing until there are at
    // least two rows.
    const int first = std::max(1, n - 75);
    if (n > first) {
        QPainter p(&stTrendImage);
        p.setPen(QColor::fromRgb(rgbOf(look.drawColor)));
        QPolygon trace;
        trace.reserve(n - first + 1);
        for (int k = 0; k < visibleCount; ++k) {
            const int c = m_column[size_t(k)];
            const int base = displayLeadPositions[size_t(k)];
            // A row without a measurement breaks the line.
            for (int j = first; j <= n + 1; ++j) {
                const std::int16_t st = j <= n ? m_engine->trendSt(j)[size_t(c)] : StressEngine::noSt;
                if (StressEngine::measuredSt(st)) {
                    // Rows are E × 20 / 300 px apart; for example, E 40 spreads 75 rows over 40 ×
                    // 20 × 75 / 300 = 200 px, five units.
                    trace.append(QPoint(sideLeft + 1 + E * (j - first) * 20 / 300,
                                        base - int(std::int64_t(st) * pixelGain / 2048)));
                } else if (!trace.isEmpty()) {
                    drawTrace(p, trace);
                    trace.clear();
                }
            }
        }
    }
    drawLeadNames(stTrendImage, TrendPicture, SideNameSize);
    drawSideTexts(stTrendImage, TrendPicture, QStringLiteral("4 mm/min"));
    drawText(stTrendImage, TrendPicture, sideLeft + width / 2, 2, Qt::AlignHCenter, QStringLiteral("ST"), 10, true, false);
    // One label every two units, with numbers rising by 5 from first / 6; for example, first 25
    // gives 4, 9, 14, and so on.
    const int labels = (width / E) / 2;
    const int labelY = top + 14 * E + 2;
    for (int t = 0; t < labels; ++t)
        drawText(stTrendImage, TrendPicture, sideLeft + 2 * t * E, labelY, Qt::AlignHCenter,
                 QString::number(first / 6 + 5 * t), 7, false, false);
    drawText(stTrendImage, TrendPicture, sideLeft + E * labels * 2, labelY, Qt::AlignRight, MessageTable[MessageId::UnitMinutes], 7, false,
             false);
    notify(TrendPicture);
}

void StressDisplay::stPointChanged(int)
{
    // The averages are redrawn, and stMarkX reads the ST position from the engine.
    drawLiveAverages();
}

} // namespace sirmon
