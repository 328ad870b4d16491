/*
 * Draws 12-lead ECG traces onto a caller-owned QImage. prepare lays out the visible leads, paints
 * the grid into a kept background and copies it over the picture. drawSweepStep then draws one
 * frame per call as a sweeping cursor that erases a band ahead from that background and wraps at
 * the right edge. The stored-recording views redraw a whole window, or one lead folded over
 * several rows, from frames fed through StoredSteps. Row positions, per-lead last heights and the
 * sweep x are shared by every drawing call, and only prepare lays out the rows.
 */
#include "recorder/realtimedisplay.h"

#include "core/texttables.h"
#include "recorder/pixelpaint.h"
#include "recorder/storedsteps.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace sirmon {

// Indexed by channel, the same index as ProcessedFrame::c.
const std::array<const char *, 12> LeadNames = {"I", "II", "III", "aVR", "aVL", "aVF",
                                                 "V1", "V2", "V3", "V4", "V5", "V6"};

int RealtimeDisplay::sampleOffset(int32_t sample) const
{
    // Negative because picture y grows downwards; the 64-bit product keeps large samples from
    // overflowing. Example: v 40, gain factor 2 and sample 1024 give -(1024*2*10*40/2048) = -400.
    return int(-(int64_t(sample) * sweepGainFactor() * 10 * m_v / 2048));
}

QString RealtimeDisplay::speedText() const
{
    // Example: a speed factor of 2 gives " 25.0 mm/s", padded to five characters.
    return QString::asprintf("%5.1f mm/s", 25.0 * sweepSpeedFactor() / 2);
}

QString RealtimeDisplay::gainText() const
{
    return QString::asprintf("%2.0f mm/mV", gainMmPerMv());
}

void RealtimeDisplay::prepare(QImage *picture)
{
    m_picture = picture;
    const int w = picture->width(), h = picture->height();

    m_visibleCount = 0;
    for (bool on : visible)
        m_visibleCount += on ? 1 : 0;
    // More than six visible leads go into two columns, the first six on the left.
    m_twoColumns = m_visibleCount > 6;

    // Below 73 pixels there is no paper: v is 0 and nothing is laid out on it.
    m_v = std::max(0, (h - 3) / 70) * 5;
    // Example: h 600 gives v = (597/70)*5 = 40, a paper 560 pixels high and a top at 20.
    m_paperTop = (h - 14 * m_v) / 2;
    // Trace width is rounded down to whole multiples of v. One column leaves 105 pixels of margin,
    // so w 1000 and v 40 give 880; two columns halve the width after 5 pixels and take paperLeft
    // off each half.
    if (m_v == 0)
        m_traceWidth = 0;
    else if (m_twoColumns)
        m_traceWidth = std::max(0, (((w - 5) / 2 - paperLeft) / m_v) * m_v);
    else
        m_traceWidth = std::max(0, ((w - 105) / m_v) * m_v);

    // k counts visible leads: m_rows is filled in display order, while m_lastY below stays indexed
    // by channel.
    int k = 0;
    for (int c = 0; c < 12; ++c) {
        if (!visible[size_t(c)])
            continue;
        Row &r = m_rows[size_t(k)];
        if (m_twoColumns) {
            r.column = k < 6 ? 0 : 1;
            // Two columns use the six-lead layout; k % 6 puts the seventh lead at the top of the
            // right column.
            r.y = m_paperTop + ChannelLayoutRows[6][size_t(k % 6)] * m_v;
        } else {
            r.column = 0;
            // One column takes the layout row for the number of visible leads.
            r.y = m_paperTop + ChannelLayoutRows[size_t(m_visibleCount)][size_t(k)] * m_v;
        }
        // The second column starts after the first trace and a second paperLeft margin.
        r.x = paperLeft + r.column * (paperLeft + m_traceWidth);
        ++k;
    }

    // The background comes first: the picture starts as its copy, and eraseAhead later restores
    // from it.
    drawBackground();
    *m_picture = m_background.copy();
    // Every trace starts from its baseline.
    k = 0;
    for (int c = 0; c < 12; ++c)
        if (visible[size_t(c)])
            m_lastY[size_t(c)] = m_rows[size_t(k++)].y;
    m_sweepX = 0;
    m_sweepPrevX = 0;
    // Scale text goes onto the picture only, not into the background.
    drawScaleInfo();
}

void RealtimeDisplay::drawBackground()
{
    m_background = QImage(m_picture->size(), QImage::Format_RGB32);
    // Filled even without paper, so prepare still copies a blank picture of the right size.
    m_background.fill(rgbOf(look.bgColor));
    if (m_v == 0 || m_traceWidth == 0)
        return;
    const QRgb grid = rgbOf(look.scaleColor);
    const int v = m_v, top = m_paperTop, bottom = m_paperTop + 14 * v;
    // With ln5mm, lines come every v/2; a double step keeps odd values from drifting, so v 15
    // gives lines at 0, 7, 15, 22 and 30.
    const double step = look.ln5mm ? v / 2.0 : v;
    const int d = look.dot1mm ? 10 : 5;
    const int columns = m_twoColumns ? 2 : 1;
    for (int col = 0; col < columns; ++col) {
        const int left = paperLeft + col * (paperLeft + m_traceWidth);
        for (double x = 0; int(x) <= m_traceWidth; x += step)
            vline(m_background, left + int(x), top, bottom, grid, look.scaleDotted);
        for (double y = 0; int(y) <= 14 * v; y += step)
            hline(m_background, top + int(y), left, left + m_traceWidth, grid, look.scaleDotted);
        // Inside each v square, (d-1) by (d-1) dots fall at i*v/d; d 5 and v 40 put them at 8, 16,
        // 24 and 32.
        for (int sx = 0; sx < m_traceWidth; sx += v)
            for (int sy = 0; sy < 14 * v; sy += v)
                for (int i = 1; i < d; ++i)
                    for (int j = 1; j < d; ++j)
                        putPixel(m_background, left + sx + int(std::nearbyint(double(i) * v / d)),
                                 top + sy + int(std::nearbyint(double(j) * v / d)), grid);

        // 1 mV calibration step in the margin, right of the lead names.
        const int xo = col * (paperLeft + m_traceWidth);
        // The step stands on the paper's middle line and rises sweepGainFactor()*v/2 pixels, so it
        // scales with the gain as the traces do.
        const int y0 = top + 7 * v;
        const int hgt = sweepGainFactor() * v / 2;
        // rise and fall mark the step's two edges, with a foot of calibrationFoot pixels on each
        // side.
        const int rise = xo + calibrationLeft + calibrationFoot, fall = rise + calibrationTop;
        hline(m_background, y0, xo + calibrationLeft, rise, grid, false);
        vline(m_background, rise, y0 - hgt, y0, grid, false);
        hline(m_background, y0 - hgt, rise, fall, grid, false);
        vline(m_background, fall, y0 - hgt, y0, grid, false);
        hline(m_background, y0, fall, fall + calibrationFoot, grid, false);
    }

    // Without a GUI application the background keeps the grid and the calibration step but gets no
    // lead names.
    if (!canDrawText())
        return;
    QPainter p(&m_background);
    p.setPen(QColor::fromRgb(rgbOf(look.textColor)));
    // A name never reaches into the calibration step: the widest one decides
    // the size, the default one or smaller.
    const int room = calibrationLeft - 2;
    QFont font = p.font();
    // If nothing fits, size 6 is the last size tried, and it is kept.
    for (int size = font.pointSize(); size > 5; --size) {   // none for a font sized in pixels
        font.setPointSize(size);
        const QFontMetrics fm(font);
        int widest = 0;
        for (const char *name : LeadNames)
            widest = std::max(widest, fm.horizontalAdvance(QString::fromLatin1(name)));
        if (widest <= room)
            break;
    }
    p.setFont(font);
    const int lineHeight = QFontMetrics(font).height();
    int k = 0;
    for (int c = 0; c < 12; ++c) {
        if (!visible[size_t(c)])
            continue;
        const Row &r = m_rows[size_t(k++)];
        // Each name sits in the left margin of its row, just below the baseline, centred in the
        // room before the calibration step.
        p.drawText(QRect(r.x - paperLeft, r.y + 2, room, lineHeight), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromLatin1(LeadNames[size_t(c)]));
    }
}

void RealtimeDisplay::drawScaleInfo()
{
    if (!m_picture || m_picture->isNull() || !canDrawText())
        return;
    QPainter p(m_picture);
    QFont f = p.font();
    f.setPointSize(11);
    p.setFont(f);
    p.setPen(QColor::fromRgb(rgbOf(look.textColor)));
    p.setBackground(QColor::fromRgb(rgbOf(look.bgColor)));
    // Opaque text keeps the lines readable over the grid.
    p.setBackgroundMode(Qt::OpaqueMode);
    const QFontMetrics fm(f);
    const int lh = fm.height();
    QStringList lines{speedText(), gainText()};
    lines += filterLines;
    // The lines are the speed, the gain and then each filterLines entry, stacked from just below
    // the paper's top at x 8.
    int y = m_paperTop + 2;
    for (const QString &line : lines) {
        p.drawText(QPoint(8, y + fm.ascent()), line);
        y += lh;
    }
}

void RealtimeDisplay::eraseAhead()
{
    // The band starts just right of the last drawn x, so the newest segment stays.
    const int a = m_sweepPrevX + 1;
    const int b = a + eraseWidth;
    const int end = m_traceWidth + 1;
    const int columns = m_twoColumns ? 2 : 1;
    for (int col = 0; col < columns; ++col) {
        const int left = paperLeft + col * (paperLeft + m_traceWidth);
        copyColumns(m_background, *m_picture, left + a, left + std::min(b, end));
        // A band running past the trace's end wraps to its start. Example: trace width 880, last x
        // 870 and erase width 20 copy columns 871..880, then the first 10.
        if (b > end)
            copyColumns(m_background, *m_picture, left, left + (b - end));
    }
}

void RealtimeDisplay::drawSweepStep(const ProcessedFrame &display)
{
    // Counted even when nothing can be drawn.
    ++m_steps;
    if (!m_picture || m_v == 0 || m_traceWidth == 0 || m_visibleCount == 0)
        return;
    // Erasing uses the previous x, before the sweep advances.
    eraseAhead();
    // The advance is fractional and accumulated as a double, so rounding does not drift.
    const double advance = sweepSpeedFactor() * quarterMmPixels() / 2;
    m_sweepX += advance;
    if (m_sweepX > m_traceWidth) {
        // On a wrap the sweep restarts one advance in; the first segment joins the last heights at
        // the left edge to the new samples.
        m_sweepX = advance;
        m_sweepPrevX = 0;
    }
    const int x = int(std::nearbyint(m_sweepX));
    QPainter p(m_picture);
    p.setPen(QColor::fromRgb(rgbOf(look.drawColor)));
    int k = 0;
    for (int c = 0; c < 12; ++c) {
        if (!visible[size_t(c)])
            continue;
        const Row &r = m_rows[size_t(k++)];
        const int y = r.y + sampleOffset(display.c[c]);
        p.drawLine(r.x + m_sweepPrevX, m_lastY[size_t(c)], r.x + x, y);
        m_lastY[size_t(c)] = y;
    }
    m_sweepPrevX = x;
}

} // namespace sirmon

namespace sirmon {


int RealtimeDisplay::drawStoredWindow(const ProcessedFrame *frames, int count, int scrollPos, bool fiveToOne)
{
    if (!m_picture || m_v == 0 || m_traceWidth == 0 || m_visibleCount == 0)
        return 0;
    // StoredSteps picks the frames from scrollPos and fiveToOne; when it is not ok there is
    // nothing to draw, and 0 is returned.
    StoredSteps steps(frames, count, scrollPos, fiveToOne);
    if (!steps.ok())
        return 0;
    int k = 0;
    // Seeding from the first frame starts each trace at its first sample rather than at the
    // baseline.
    for (int c = 0; c < 12; ++c)
        if (visible[size_t(c)])
            m_lastY[size_t(c)] = m_rows[size_t(k++)].y + sampleOffset(steps.start().c[c]);
    m_sweepX = 0;
    m_sweepPrevX = 0;
    const double advance = sweepSpeedFactor() * quarterMmPixels() / 2;
    QPainter p(m_picture);
    p.setPen(QColor::fromRgb(rgbOf(look.drawColor)));
    int drawn = 0;
    ProcessedFrame f;
    while (steps.next(f)) {
        m_sweepX += advance;
        // There is no wrap here: the window ends at the trace's right edge, and the return value
        // counts the steps drawn.
        if (m_sweepX > m_traceWidth)
            break;
        const int x = int(std::nearbyint(m_sweepX));
        k = 0;
        for (int c = 0; c < 12; ++c) {
            if (!visible[size_t(c)])
                continue;
            const Row &r = m_rows[size_t(k++)];
            const int y = r.y + sampleOffset(f.c[c]);
            p.drawLine(r.x + m_sweepPrevX, m_lastY[size_t(c)], r.x + x, y);
            m_lastY[size_t(c)] = y;
        }
        m_sweepPrevX = x;
        ++drawn;
    }
    return drawn;
}

std::vector<int> RealtimeDisplay::drawStoredSingleLead(const ProcessedFrame *frames, int count, int scrollPos,
                                                       bool fiveToOne)
{
    std::vector<int> rows;
    // Works only with exactly one lead visible; otherwise the list comes back empty.
    if (!m_picture || m_v == 0 || m_traceWidth == 0 || m_visibleCount != 1)
        return rows;
    StoredSteps steps(frames, count, scrollPos, fiveToOne);
    if (!steps.ok())
        return rows;
    const int c = int(std::find(visible.begin(), visible.end(), true) - visible.begin());
    const int x0 = m_rows[0].x;
    // Rows are 2v apart, the first 2v below the paper's top.
    int baseline = m_paperTop + 2 * m_v;
    int lastY = baseline + sampleOffset(steps.start().c[c]);
    m_sweepX = 0;
    m_sweepPrevX = 0;
    const double advance = sweepSpeedFactor() * quarterMmPixels() / 2;
    QPainter p(m_picture);
    p.setPen(QColor::fromRgb(rgbOf(look.drawColor)));
    // The first row exists from the start, so a call that draws no step returns {0}.
    rows.push_back(0);
    ProcessedFrame f;
    while (steps.next(f)) {
        m_sweepX += advance;
        if (m_sweepX > m_traceWidth) {
            // The next row continues where this one ended.
            m_sweepX = advance;
            m_sweepPrevX = 0;
            // lastY moves with the baseline, so the joining segment keeps its height relative to
            // the new row.
            lastY += 2 * m_v;
            baseline += 2 * m_v;
            rows.push_back(0);
        }
        const int x = int(std::nearbyint(m_sweepX));
        const int y = baseline + sampleOffset(f.c[c]);
        p.drawLine(x0 + m_sweepPrevX, lastY, x0 + x, y);
        lastY = y;
        m_sweepPrevX = x;
        // Each entry counts the steps drawn in its row.
        ++rows.back();
    }
    return rows;
}

} // namespace sirmon
