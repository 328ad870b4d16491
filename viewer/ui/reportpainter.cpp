/*
 * Paints the ECG report pages (standard, raw-strip and rhythm) for screen or paper; draw picks the
 * layout from the recording's kind. Each page opens with begin, which sets the colours and grid
 * and resets the outputs in m_out. beginBeatPanel instead sets a grid from a given square size and
 * leaves m_out alone. Later steps read m_g and m_colors and write back click regions, the opinion
 * rectangle, rhythm counts and continuation text. Traces go through tracePen and clippedPolyline,
 * so on paper their width follows the scale and no sample leaves its box. On paper, text that does
 * not fit collects in m_out.continuation.
 */
#include "viewer/ui/reportpainter.h"

#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/wincolor_qt.h"
#include "viewer/ui/polyline.h"
#include "viewer/viewerpages.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <vector>

namespace sirmon {

namespace {

const char *const LimbLabels[6] = {"I", "II", "III", "aVR", "aVL", "aVF"};
const char *const ChestLabels[6] = {"V1", "V2", "V3", "V4", "V5", "V6"};
// Index-paired with LimbLabels and ChestLabels.
const int LimbBeats[6] = {BeatI, BeatII, BeatIII, BeataVR, BeataVL, BeataVF};
const int ChestBeats[6] = {BeatV1, BeatV2, BeatV3, BeatV4, BeatV5, BeatV6};
constexpr int CalibrationColor = 0;   // black
// Lines of text the opinion area keeps below the statements.
constexpr int OpinionMinLines = 5;

// On paper, for a slot whose attribute is zero, these chest leads are drawn as a flat line.
bool flatChest(int lead) { return lead == BeatV1 || lead == BeatV3 || lead == BeatV4 || lead == BeatV6; }

// Grid line positions from `from` over `span` pixels: accumulated as reals, truncated.
std::vector<int> linePositions(int from, int span, double step)
{
    std::vector<int> v;
    // Accumulating in doubles keeps truncation from drifting; step 12.5 over 50 gives 0, 12, 25,
    // 37, 50. The tolerance keeps a last line that lands exactly on span.
    double pos = 0;
    while (pos <= span + 1e-9) {
        v.push_back(from + static_cast<int>(pos));
        pos += step;
    }
    return v;
}

// Draws a trace inside its box only: a wild sample never reaches a
// neighbouring panel, the text column or the rhythm strip.
void clippedPolyline(QPainter &p, const QPolygon &line, const QRect &box)
{
    p.save();
    // Intersects with any clip already set, so a caller's clip still holds.
    p.setClipRect(box, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    drawPolylineWithEnd(p, line);
    p.restore();
}

} // namespace

// The last line of a text column that goes on elsewhere: on screen the
// statement page lists everything, on paper the rest follows the drawing.
const QString ContinuedOnScreen = QStringLiteral("... folytatás a Diagnózis lapon");
const QString ContinuedInPrint = continuedInPrintMark();

ReportColors ReportColors::screen() { return {ScaleColor, BgColor, DrawColor, RefColor, TextColor}; }
ReportColors ReportColors::printer() { return {POScaleColor, POBgColor, PODrawColor, PORefColor, POTextColor}; }

ReportPainter::ReportPainter(const RecordingModel &model, const ReportView &view, ReportOutput &out)
    : m_model(model), m_view(view), m_out(out)
{
}

QString ReportPainter::rhythmLeadLabel(int code)
{
    static const char *const names[4] = {"I", "II", "V2", "V5"};
    return QString::fromLatin1(names[code & 3]);
}

void ReportPainter::begin(QPainter &p, int Width, int Height, int Rows, bool Print)
{
    m_print = Print;
    // A non-null colors override wins over the screen and printer sets.
    m_colors = colors ? *colors : (Print ? ReportColors::printer() : ReportColors::screen());
    setGeometry(computeGrid(Width, Height, Rows, Print));
    m_beatRows = 14;
    // The rhythm strip is never drawn below gain 1.
    m_out.rhythmGain = std::max(m_view.gain, 1.0);
    m_out.rhythmSamplesDrawn = 0;
    m_out.rhythmPageRows = 0;
    m_out.continuation.clear();
    // Regions of a screen drawing belong to that drawing alone; entry 0 is the
    // print layout's and stays.
    if (!Print)
        std::fill(m_out.statementRegions.begin() + 1, m_out.statementRegions.end(), StatementRegion{});
    // Without antialiasing, grid lines and traces land on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setBrush(Qt::NoBrush);
}

void ReportPainter::setGeometry(const GridGeometry &g)
{
    m_g = g;
    // Mirrors the grid into m_out so the caller can place widgets over it.
    m_out.gridCm = m_g.cm;
    m_out.gridLeft = m_g.gridLeft;
    m_out.gridTop = m_g.topMargin;
    m_out.gridWidth = m_g.gridWidth;
}

void ReportPainter::beginBeatPanel(QPainter &p, int B, int F, int Rows, bool Print)
{
    m_print = Print;
    m_colors = colors ? *colors : (Print ? ReportColors::printer() : ReportColors::screen());
    // Only cm, fifthCm, topMargin and gridLeft are set; gridWidth and columns stay 0.
    m_g = GridGeometry{};
    m_g.cm = B;
    m_g.fifthCm = B / 5;
    m_g.topMargin = F;
    m_g.gridLeft = B;
    m_beatRows = Rows;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    tracePen(p, m_colors.draw);
}

void ReportPainter::drawPanel(QPainter &p, int x0, int y0, int wCm, int hCm)
{
    const int B = m_g.cm;
    const int w = wCm * B, h = hCm * B;
    if (w <= 0 || h <= 0)
        return;
    // Ln5mm puts a line every half centimetre.
    const double step = Ln5mm ? B / 2.0 : double(B);
    const std::vector<int> xs = linePositions(x0, w, step);
    const std::vector<int> ys = linePositions(y0, h, step);
    const QColor scale = qColorFromWin(m_colors.scale);
    QPolygon pts;
    // Dotted lines skip every other pixel on screen; on paper they go in pairs, with offsets 0 and
    // 1 drawn and 2 and 3 left out.
    auto dotted = [&](int offset) { return m_print ? (offset / 2) % 2 == 0 : offset % 2 == 0; };
    if (ScaleDotted) {
        for (int x : xs)
            for (int y = y0; y <= y0 + h; ++y)
                if (dotted(y - y0))
                    pts << QPoint(x, y);
        for (int y : ys)
            for (int x = x0; x <= x0 + w; ++x)
                if (dotted(x - x0))
                    pts << QPoint(x, y);
    } else {
        QPen pen(scale, 1);
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        for (int x : xs)
            p.drawLine(x, y0, x, y0 + h);
        for (int y : ys)
            p.drawLine(x0, y, x0 + w, y);
    }
    // Dots inside every centimetre square, never on a line.
    const int n = (m_print || Dot1mm) ? 10 : 5;
    const double ds = double(B) / n;
    std::vector<int> dx, dy;
    for (int c = 0; c < wCm; ++c)
        for (int i = 0; i < n; ++i)
            dx.push_back(x0 + c * B + static_cast<int>(i * ds));
    for (int r = 0; r < hCm; ++r)
        for (int j = 0; j < n; ++j)
            dy.push_back(y0 + r * B + static_cast<int>(j * ds));
    // binary_search relies on xs and ys being ascending, which linePositions guarantees.
    auto onLine = [](const std::vector<int> &lines, int v) { return std::binary_search(lines.begin(), lines.end(), v); };
    std::erase_if(dx, [&](int x) { return onLine(xs, x); });
    std::erase_if(dy, [&](int y) { return onLine(ys, y); });
    if (m_print) {
        p.setPen(Qt::NoPen);
        for (int x : dx)
            for (int y : dy)
                p.fillRect(x, y, 2, 2, scale);
    } else {
        for (int x : dx)
            for (int y : dy)
                pts << QPoint(x, y);
    }
    // pts collects the dotted-line pixels and the screen dots for a single drawPoints call.
    if (!pts.isEmpty()) {
        QPen pen(scale, 1);
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawPoints(pts);
    }
}

void ReportPainter::tracePen(QPainter &p, int color)
{
    // On paper each step of LineWidth is 0.2 mm at the drawing's own scale,
    // so the traces stand out from the one-pixel grid at any resolution.
    const int width = m_print ? std::max(1, roundHalfEven(std::max(1, LineWidth) * m_g.cm / 50.0)) : 1;
    QPen pen(qColorFromWin(color), width);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

void ReportPainter::textOut(QPainter &p, int x, int y, const QString &s, int color)
{
    p.setPen(qColorFromWin(color));
    // y is the text's top; adding the ascent gives the baseline drawText expects.
    p.drawText(x, y + QFontMetrics(p.font()).ascent(), s);
}

void ReportPainter::drawPulse(QPainter &p, int baseline, double gain, int xOffset)
{
    const PulseShape c = calibrationPulse(m_g.cm, gain);
    QPen pen(qColorFromWin(CalibrationColor), 1);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const QPoint pts[] = {{xOffset + c.x0, baseline}, {xOffset + c.riseX, baseline},
                          {xOffset + c.riseX, baseline - c.height}, {xOffset + c.fallX, baseline - c.height},
                          {xOffset + c.fallX, baseline}, {xOffset + c.x1, baseline}};
    drawPolylineWithEnd(p, QPolygon(QList<QPoint>(pts, pts + 6)));
}

void ReportPainter::draw(QPainter &Canvas, int Width, int Height, int Left, int Top, int Rows, bool Print, int Mode)
{
    // slotAttr[7] holds the recording's kind.
    switch (m_model.slotAttr[7]) {
    case 8: case 16: drawRhythmReport(Canvas, Width, Height, Left, Top, Rows, Print, Mode); break;
    case 9: case 17: drawLongRhythmReport(Canvas, Width, Height, Left, Top, Rows, Print, Mode); break;
    case 18: case 19: drawRawStripReport(Canvas, Width, Height, Left, Top, Rows, Print, Mode); break;
    default: drawStandardReport(Canvas, Width, Height, Left, Top, Rows, Print, Mode); break;
    }
}

void ReportPainter::drawBeatTrace(QPainter &Canvas, int X, bool Flat, const QString &Label,
                                  const std::array<std::int32_t, BeatSamples> &Beat, int Slot, int Y)
{
    const int B = m_g.cm, F = m_g.topMargin;
    // Only slots 0 and 1 get a label, in reference or text colour; later slots are unlabelled.
    if (Slot == 0 || Slot == 1) {
        const QFontMetrics fm(Canvas.font());
        // The label ends a sixth of a centimetre before the trace starts.
        const int right = X + B - B / 6;
        const int w = fm.horizontalAdvance(Label);
        const QPen pen = Canvas.pen();
        Canvas.setPen(qColorFromWin(Slot == 0 ? m_colors.ref : m_colors.text));
        Canvas.drawText(right - w, Y + F - fm.height() / 2 + fm.ascent(), Label);
        Canvas.setPen(pen);
    }
    QPolygon line;
    line.reserve(BeatSamples + 1);
    // A first point on the baseline at the trace's start, before sample 0.
    line << QPoint(X + B, Y + F);
    for (int i = 0; i < BeatSamples; ++i)
        line << QPoint(X + B + beatSampleX(i, B, m_view.paperSpeed),
                       Y + F - (Flat ? 0 : beatSampleDy(Beat[std::size_t(i)], B, m_view.gain)));
    // The lead's box: its five-centimetre column of the beat panel.
    clippedPolyline(Canvas, line, QRect(QPoint(X + B, F), QPoint(X + 6 * B, F + m_beatRows * B)));
}

void ReportPainter::drawRawTrace(QPainter &Canvas, int X, bool FourSeconds, bool Print, bool Flat,
                                 const QString &Label, int Lead, int Slot, int Y)
{
    const int B = m_g.cm, F = m_g.topMargin;
    const SlotRecording &s = m_model.slotRecordings[std::size_t(Slot)];
    // On paper as on screen the strip starts at its panel's left line, with
    // its label in the margin before it: a strip shifted a square to the left
    // would leave its grid and put the label beyond the printable area.
    const int X0 = X + B;
    if (Slot == 0 || Slot == 1) {
        const QFontMetrics fm(Canvas.font());
        const QPen pen = Canvas.pen();
        Canvas.setPen(qColorFromWin(Slot == 0 ? m_colors.ref : m_colors.text));
        const int labelX = std::max(X, X0 - B / 6 - fm.horizontalAdvance(Label));
        // On paper under the baseline, clear of the scale texts above the
        // first strip where the squares are small (A5).
        const int labelTop = Print ? Y + F + 2 : Y + F - fm.height() / 2;
        Canvas.drawText(labelX, labelTop + fm.ascent(), Label);
        Canvas.setPen(pen);
    }
    // Caps the strip at 903 or 501 samples and at what the slot holds.
    const int n = std::min(FourSeconds ? 903 : 501, s.rawCount);
    QPolygon line;
    line.reserve(n);
    const auto &raw = s.raw[std::size_t(Lead)];
    for (int i = 0; i < n; ++i)
        line << QPoint(X0 + rawSampleX(i, B), Y + F - (Flat ? 0 : beatSampleDy(raw[std::size_t(i + 1)], B, m_view.gain)));
    // The lead's box: its column of the strip panel, 5 or 9 cm wide.
    clippedPolyline(Canvas, line, QRect(QPoint(X0, F), QPoint(X + ((FourSeconds ? 9 : 5) + 1) * B, F + 14 * B)));
}

void ReportPainter::drawBeats(QPainter &p, int Left, int Mode, bool Print)
{
    const int B = m_g.cm;
    auto drawSlot = [&](int slot, int color, int shift, bool rowsOfTwo) {
        tracePen(p, color);
        const auto &beats = m_model.slotRecordings[std::size_t(slot)].beats;
        const bool twelve = m_model.slotAttr[std::size_t(slot)] != 0;
        auto one = [&](int x, int lead, const char *label, int y) {
            const bool flat = Print && !twelve && flatChest(lead);
            drawBeatTrace(p, x, flat, QString::fromLatin1(label), beats[std::size_t(lead)], slot, y);
        };
        if (!rowsOfTwo) {
            for (int r = 0; r < 6; ++r) {
                // Six rows 2 cm apart, limb leads left and chest leads 6 cm to the right.
                one(Left, LimbBeats[r], LimbLabels[r], 2 * B * (r + 1) + shift);
                one(Left + 6 * B, ChestBeats[r], ChestLabels[r], 2 * B * (r + 1) + shift);
            }
        } else {
            // Mode 2 shows the chest leads, other several-recording modes the limb leads, in three
            // rows 4 cm apart.
            const int *leads = Mode == 2 ? ChestBeats : LimbBeats;
            const char *const *labels = Mode == 2 ? ChestLabels : LimbLabels;
            for (int r = 0; r < 3; ++r) {
                one(Left, leads[r], labels[r], (2 + 4 * r) * B + shift);
                one(Left + 6 * B, leads[3 + r], labels[3 + r], (2 + 4 * r) * B + shift);
            }
        }
        tracePen(p, m_colors.draw);
    };
    const bool several = Mode == 1 || Mode == 2;
    // The reference goes first and a centimetre higher, so the current traces paint over it.
    if (m_view.refDown && m_view.hasReference)
        drawSlot(0, m_colors.ref, -B, several);
    if (!several) {
        drawSlot(1, m_colors.draw, 0, false);
    } else {
        // In several-recording mode each further slot moves one centimetre down, so the recordings
        // interleave within the 4-cm rows.
        for (int s = 1; s <= std::min(m_view.recordCount, RecordingSlots - 1); ++s)
            drawSlot(s, m_colors.draw, (s - 1) * B, true);
    }
}

void ReportPainter::drawReportRhythm(QPainter &p, int Left, int Top, bool Print, bool halfScale, bool referenceRule)
{
    const int B = m_g.cm;
    const SlotRecording &s1 = m_model.slotRecordings[1];
    const int count = rhythmSamplesToDraw(s1.rhythmCount, referenceRule, Print && !m_view.isReference);
    // On paper the strip starts at Left, on screen one square in, matching where
    // drawStandardReport puts the strip panel.
    const int ox = Print ? Left : Left + B;
    // The baseline lies one centimetre into the strip panel, which starts 14 cm and a fifth below
    // the top margin.
    const int y0 = Top + m_g.topMargin + m_g.fifthCm + 15 * B;
    const int R = stripRowPixels(m_g);
    tracePen(p, m_colors.draw);
    QPolygon rows[2];
    int drawn = 0;
    // Samples go from index 1 into two rows of R pixels. For example with R 800, x 850 lands in
    // row 1 at 50, and x 1650 ends the loop.
    for (int i = 1; i <= count && R > 0; ++i) {
        int x = rhythmSampleX(i, B, halfScale);
        int row = 0;
        if (x >= R) {
            row = 1;
            x -= R;
            if (x >= R)
                break;
        }
        const int dy = rhythmSampleDy(s1.rhythm[std::size_t(i)], B, m_out.rhythmGain, halfScale);
        rows[row] << QPoint(ox + x, y0 + row * B - dy);
        ++drawn;
    }
    // The strip's box: its panel under the beats.
    const int panelRows = RhythmPaperSpeed * m_g.columns == 20 ? 2 : 3;
    const QRect box(QPoint(ox, m_g.topMargin + m_g.fifthCm + 14 * B), QPoint(ox + R, Top + m_g.topMargin + m_g.fifthCm + (14 + panelRows) * B));
    for (const QPolygon &r : rows)
        if (r.size() > 0)
            clippedPolyline(p, r, box);
    m_out.rhythmSamplesDrawn = drawn;
}

namespace {

// One line of the statement list: a group's head, a blank line between
// groups, or a statement with its severity.
struct StatementLine
{
    enum Kind { Head, Blank, Statement } kind = Blank;
    QString text;
    int level = 0;
    bool marks = false;
    bool unindented = false;
    int id = 0;
    int group = 0;   // index of its group's head line
};

// Level 3 gives "!!", level 2 "!", and other levels no mark.
QString severityMark(int level) { return level == 3 ? QStringLiteral("!!") : level == 2 ? QStringLiteral("!") : QString(); }

// The line as plain text of a fixed-pitch column: marks before the text.
QString continuedLine(const StatementLine &l)
{
    if (l.kind != StatementLine::Statement)
        return l.text;
    if (l.unindented)
        return l.text;
    // The mark is padded to three characters so texts line up in a fixed-pitch column.
    return (l.marks ? severityMark(l.level) : QString()).leftJustified(3) + l.text;
}

} // namespace

int ReportPainter::drawStatements(QPainter &p, int x0, int y, int right, int bottom, bool Print)
{
    const QFontMetrics fm(p.font());
    const int lh = fm.height();
    const int wM = fm.horizontalAdvance(QLatin1Char('M'));
    const int wExcl = fm.horizontalAdvance(QLatin1Char('!'));
    const int wSpace = fm.horizontalAdvance(QLatin1Char(' '));
    const SlotRecording &s1 = m_model.slotRecordings[1];

    std::vector<StatementLine> lines;
    auto group = [&](const QString &head, const auto &levels, const auto &texts, int idBase, bool marks,
                     bool doctorLine) {
        const int headAt = int(lines.size());
        // Each line keeps the index of its group's head, so a continuation can repeat it.
        lines.push_back({StatementLine::Head, head, 0, false, false, 0, headAt});
        for (std::size_t k = 0; k < levels.size(); ++k) {
            const int level = levels[k];
            // Only levels 1 to 3 are listed.
            if (level < 1 || level > 3)
                continue;
            // Only entry 49 of the repolarisation group, the doctor's line, stands unindented.
            lines.push_back({StatementLine::Statement, texts[k], level, marks, doctorLine && k == 49,
                             idBase + int(k), headAt});
        }
    };
    // Rhythm marks show only while pcFlags[1] is 0; the ids match what statementOfId decodes.
    group(MessageTable[MessageId::LabelRhythm], s1.rhythmLevels, RhythmTexts, 11100, m_view.pcFlags[1] == 0, false);
    lines.push_back({});
    group(MessageTable[MessageId::LabelDepolarisation], s1.depolLevels, DepolTexts, 11200, true, false);
    lines.push_back({});
    group(MessageTable[MessageId::LabelRepolarisation], s1.repolLevels, RepolTexts, 11300, true, true);

    // On paper a statement wider than the column goes on on the lines under
    // it rather than off the page's edge; the screen's statement page lists
    // every statement whole.
    const auto textX = [&](const StatementLine &l) { return l.unindented ? x0 : x0 + 3 * wM; };
    const auto pieces = [&](const StatementLine &l) {
        // Wraps only on paper; on screen each statement stays one piece.
        return Print && l.kind == StatementLine::Statement ? wrapText(l.text, p.font(), p.device(), right - textX(l))
                                                           : QStringList{l.text};
    };
    // The list ends where its area ends, above the rhythm strip; when it
    // does not fit, its last line there says that it goes on. A statement
    // stands whole on one side of that line.
    const int room = lh > 0 ? std::max(0, (bottom - y) / lh) : 0;
    int needed = 0;
    for (const StatementLine &l : lines)
        needed += int(pieces(l).size());
    const bool cut = needed > room;
    int shown = 0;
    for (int used = 0; shown < int(lines.size()); ++shown) {
        used += int(pieces(lines[std::size_t(shown)]).size());
        // When cut, one line is kept for the continuation mark. For example room 10 and 12 pieces
        // needed stop the list once 9 are used. A two-piece statement that would pass 9 stays out
        // whole.
        if (used > (cut ? room - 1 : room))
            break;
    }
    int region = 1;
    for (int i = 0; i < shown; ++i) {
        const StatementLine &l = lines[std::size_t(i)];
        if (l.kind == StatementLine::Head) {
            textOut(p, x0 + wExcl, y, l.text, m_colors.text);
        } else if (l.kind == StatementLine::Statement) {
            const int tx = textX(l);
            if (l.marks && l.level >= 2) {
                // The marks end a blank before the text in any font: "!!"
                // never runs into the statement's first letter.
                const QString mark = severityMark(l.level);
                const int mw = fm.horizontalAdvance(mark);
                // The mark sits at most two "M" widths in and at least a blank before the text.
                textOut(p, std::min(x0 + 2 * wM, tx - wSpace - mw), y, mark, m_colors.text);
            }
            // Click regions only on screen and only up to entry 100, each as wide as the whole
            // text on one line.
            if (!Print && region <= 100) {
                StatementRegion &r = m_out.statementRegions[std::size_t(region++)];
                r.left = tx;
                r.top = y;
                r.right = tx + fm.horizontalAdvance(l.text);
                r.bottom = y + fm.height();
                r.id = l.id;
            }
            const QStringList parts = pieces(l);
            for (int k = 0; k < parts.size(); ++k) {
                textOut(p, tx, y, parts[k], m_colors.text);
                if (k + 1 < parts.size())
                    y += lh;
            }
        }
        y += lh;
    }
    if (cut && room > 0) {
        textOut(p, x0 + wExcl, y, Print ? ContinuedInPrint : ContinuedOnScreen, m_colors.text);
        y += lh;
    }
    if (cut && Print) {
        // The rest under its group's head, so each statement keeps its group.
        std::size_t from = std::size_t(shown);
        // Skips blank separator lines at the cut so the continuation does not open with one.
        while (from < lines.size() && lines[from].kind == StatementLine::Blank)
            ++from;
        if (from < lines.size()) {
            // A cut inside a group repeats the group's head before its remaining statements.
            if (lines[from].kind == StatementLine::Statement)
                m_out.continuation << lines[std::size_t(lines[from].group)].text;
            for (std::size_t i = from; i < lines.size(); ++i)
                if (lines[i].kind != StatementLine::Statement || !lines[i].text.trimmed().isEmpty())
                    m_out.continuation << continuedLine(lines[i]);
        }
    }
    // Returns the y under the last line drawn, where the opinion heading follows.
    return y;
}

void ReportPainter::drawOpinion(QPainter &p, const OpinionArea &area)
{
    // Nothing for an unstored recording or an empty opinion.
    if (m_view.notStored || m_view.opinion.isEmpty())
        return;
    p.setPen(qColorFromWin(m_colors.text));
    // The text that does not fit comes back as lines; the box ends with the continuation mark on
    // paper, "..." on screen.
    const QStringList rest = drawTextInBox(p, QRect(QPoint(area.left, area.top), QPoint(area.right, area.bottom)),
                                           m_view.opinion, m_print ? ContinuedInPrint : QStringLiteral("..."));
    // On paper the rest follows the drawing.
    if (m_print && !rest.isEmpty())
        m_out.continuation << MessageTable[MessageId::LabelDoctorsOpinion] << rest;
}

QString ReportPainter::speedText(double mmPerSec) const
{
    // Paper too short or narrow for a page at its scale gets smaller squares.
    const double cm = paperPixelsPerCm > 0 ? m_g.cm / paperPixelsPerCm : 1.0;
    // Within 1 percent the page counts as full scale and shows the plain label.
    if (std::abs(cm - 1.0) > 0.01)
        return QString::number(mmPerSec * cm, 'f', 1) + QStringLiteral("mm/sec");
    return QString::number(mmPerSec, 'g', 4) + QStringLiteral("mm/sec");
}

QString ReportPainter::gainText(double mmPerMv) const
{
    const double cm = paperPixelsPerCm > 0 ? m_g.cm / paperPixelsPerCm : 1.0;
    if (std::abs(cm - 1.0) > 0.01)
        return QString::number(mmPerMv * cm, 'f', 1) + QStringLiteral("mm/mV");
    return gainLabelText(mmPerMv);
}

void ReportPainter::drawStandardReport(QPainter &p, int Width, int Height, int Left, int Top, int Rows, bool Print,
                                       int Mode)
{
    begin(p, Width, Height, Rows, Print);
    const int B = m_g.cm, S = m_g.fifthCm, F = m_g.topMargin;
    // The text column starts right of the two beat panels, 12 cm in.
    const int x0 = Left + 12 * B;
    const int stripCm = std::min(m_g.columns, 20);

    // Two 5 by 14 cm beat panels at 1 and 7 cm, with the rhythm panel under them a fifth of a
    // centimetre lower.
    drawPanel(p, B, F, 5, 14);
    drawPanel(p, 7 * B, F, 5, 14);
    drawPanel(p, Print ? 0 : B, F + S + 14 * B, stripCm, RhythmPaperSpeed * m_g.columns == 20 ? 2 : 3);

    const QFontMetrics fm(p.font());
    const int lh = fm.height();
    // Paper-speed code 2 means 25 mm/s, anything else 50.
    textOut(p, Left + 3, Top + 3, speedText(m_view.paperSpeed == 2 ? 25 : 50), m_colors.text);
    textOut(p, Left + 3, Top + 3 + lh, gainText(10 * m_view.gain), m_colors.text);

    QStringList rhythmLabels{speedText(25), gainText(10 * m_out.rhythmGain)};
    if (m_model.slotAttr[13] != 0)
        rhythmLabels << MessageTable[MessageId::LabelFilter] + filterCodeLabel(m_model.slotAttr[13]);
    for (int k = 0; k < rhythmLabels.size(); ++k)
        textOut(p, B - B / 5, Top + F + 14 * B - (int(rhythmLabels.size()) - k) * lh, rhythmLabels[k], m_colors.text);

    // One pulse for the beats at the view's gain, one above the strip at the rhythm gain.
    drawPulse(p, F + 3 * B, m_view.gain);
    drawPulse(p, F + 14 * B, m_out.rhythmGain);

    // Intervals.
    const int w = fm.horizontalAdvance(QLatin1Char('W'));
    const int headY = Top + F + 8;
    const int cols[5] = {1, 6, 11, 17, 22};
    const char *heads[5] = {"  HR", " QRS", "  PQ", "  QT", "  QTc"};
    const int values[5] = {m_model.heartRate, m_model.qrsDuration, m_model.pqInterval, m_model.qtInterval,
                           m_model.qtcInterval};
    // Each column starts a blank after the one before it ends: in a font
    // whose digits are as wide as "W" the values still stand apart.
    const int wSpace = fm.horizontalAdvance(QLatin1Char(' '));
    QString headTexts[5], texts[5];
    int xs[5];
    // Where the column is too narrow for the "W" steps they close up to a
    // blank apart.
    int columnEnd = x0;
    // The first pass spaces columns in "W" steps, the second packs them a blank apart. The loop
    // stops at the first layout whose end fits within Width.
    for (bool packed : {false, true}) {
        columnEnd = x0;
        for (int k = 0; k < 5; ++k) {
            headTexts[k] = QString::fromLatin1(heads[k]);
            texts[k] = QString::asprintf(k == 0 ? "%4d /m" : "%4d ms", values[k]);
            const int nominal = packed && k > 0 ? 0 : x0 + w * cols[k];
            // A column never starts before the previous one ends plus a blank, so wide digits push
            // it right.
            xs[k] = k == 0 ? nominal : std::max(nominal, columnEnd + wSpace);
            columnEnd = xs[k] + std::max(fm.horizontalAdvance(headTexts[k]), fm.horizontalAdvance(texts[k]));
        }
        if (columnEnd <= Left + Width)
            break;
    }
    // Paper too narrow for the text column at the drawing's scale (A5
    // portrait): the column holds a mark, and its intervals, statements and
    // opinion follow the drawing.
    const bool narrow = Print && columnEnd > Left + Width;
    if (narrow) {
        textOut(p, x0 + fm.horizontalAdvance(QLatin1Char('!')), headY, QStringLiteral("..."), m_colors.text);
        QStringList pairs;
        for (int k = 0; k < 5; ++k)
            pairs << headTexts[k].trimmed() + QLatin1Char(' ') + texts[k].trimmed();
        m_out.continuation << pairs.join(QStringLiteral("   "));
    } else {
        for (int k = 0; k < 5; ++k) {
            textOut(p, xs[k], headY, headTexts[k], m_colors.text);
            textOut(p, xs[k], headY + lh, texts[k], m_colors.text);
        }
    }

    // With a narrow column nothing is left for statements or opinion on the page.
    const int textBottom = narrow ? headY : Top + F + 14 * B - textColumnReserve;
    int y = headY + 3 * lh;
    // However many statements there are, the opinion keeps its heading and a
    // few lines (on screen its memo and buttons); the statement page lists
    // every statement.
    if (ShowDiagnoses)
        y = drawStatements(p, x0, y, Left + Width, textBottom - (2 + OpinionMinLines) * lh, Print);
    y += lh;
    const int wExcl = fm.horizontalAdvance(QLatin1Char('!'));
    // The heading is drawn only if a whole line of it fits above textBottom.
    if (y + lh <= textBottom)
        textOut(p, x0 + wExcl, y, MessageTable[MessageId::LabelDoctorsOpinion], m_colors.text);
    y = std::min(y + lh, textBottom);
    m_out.opinionRect = {x0 + B / 2, y, Left + Width - 5, textBottom};
    drawOpinion(p, m_out.opinionRect);
    // Set on screen and on paper; the click search starts at entry 1, so this entry never names a
    // statement.
    m_out.statementRegions[0] = {x0 + wExcl, F + 14 * B, 0, 0, 0};

    drawBeats(p, Left, Mode, Print);
    const int kind = m_model.slotAttr[7];
    // Kinds 0 to 5 and 25 take the 14/19 cut, and only for a reference recording.
    const bool olderFamily = (kind >= 0 && kind <= 5) || kind == 25;
    drawReportRhythm(p, Left, Top, Print, false, olderFamily && m_view.isReference);
    tracePen(p, m_colors.draw);
    // Leaves a one-pixel pen behind for whoever draws next.
    p.setPen(QPen(p.pen().color(), 1));
}

void ReportPainter::drawRawStripReport(QPainter &p, int Width, int Height, int Left, int Top, int Rows, bool Print,
                                       int Mode)
{
    // Several recordings use the standard page's several-recording layout; mode 0 becomes 1 there.
    if (m_view.recordCount > 1) {
        drawStandardReport(p, Width, Height, Left, Top, Rows, Print, Mode == 0 ? 1 : Mode);
        return;
    }
    begin(p, Width, Height, Rows, Print);
    const int B = m_g.cm, S = m_g.fifthCm, F = m_g.topMargin;
    const int kind = m_model.slotAttr[7];
    const bool four = isFourSecondRawKind(kind);
    // Panels are 9 cm wide for four-second kinds and 5 otherwise; the text column follows both
    // panels and their margins.
    const int P = four ? 9 : 5;
    const int x0 = Left + (2 * P + 2) * B;

    drawPanel(p, B, F, P, 14);
    drawPanel(p, (P + 2) * B, F, P, 14);
    const QFontMetrics fm(p.font());
    const int lh = fm.height();
    QStringList scales{speedText(25), gainText(10 * m_view.gain)};
    if (m_model.slotAttr[13] != 0)
        scales << MessageTable[MessageId::LabelFilter] + filterCodeLabel(m_model.slotAttr[13]);
    const QStringList rhythmScales{speedText(12.5), gainText(5 * m_out.rhythmGain)};
    const QString apart = QStringLiteral("   ");
    // On paper the strips may reach every corner of their grids, the more so
    // where the squares are small: the scale texts stand on a line of their
    // own above the grid, the rhythm strip's under its own grid.
    if (Print)
        textOut(p, Left + B, Top + F - printedScaleLine(fm), scales.join(apart), m_colors.text);
    else
        for (int k = 0; k < scales.size(); ++k)
            textOut(p, Left + 3, Top + 3 + k * lh, scales[k], m_colors.text);

    // Only the four-second kinds get a rhythm strip, drawn at half scale under the raw panels.
    if (four) {
        const int stripCm = std::min(m_g.columns, 20);
        const int stripRows = RhythmPaperSpeed * m_g.columns == 20 ? 2 : 3;
        drawPanel(p, Print ? 0 : B, F + S + 14 * B, stripCm, stripRows);
        if (Print) {
            textOut(p, Left, Top + F + S + (14 + stripRows) * B + lh / 4, rhythmScales.join(apart), m_colors.text);
        } else {
            textOut(p, B - B / 5, Top + F + 14 * B - 2 * lh, rhythmScales[0], m_colors.text);
            textOut(p, B - B / 5, Top + F + 14 * B - lh, rhythmScales[1], m_colors.text);
        }
    }
    drawPulse(p, F + 14 * B, m_view.gain);

    tracePen(p, m_colors.draw);
    const bool twelve = m_model.slotAttr[1] != 0;
    const int limb[6] = {RawI, RawII, RawIII, RawaVR, RawaVL, RawaVF};
    const int chest[6] = {RawV1, RawV2, RawV3, RawV4, RawV5, RawV6};
    for (int r = 0; r < 6; ++r) {
        const int y = 2 * B * (r + 1);
        drawRawTrace(p, Left, four, Print, false, QString::fromLatin1(LimbLabels[r]), limb[r], 1, y);
        // r 0, 2, 3 and 5 are V1, V3, V4 and V6, the same leads as flatChest.
        const bool flat = Print && !twelve && (r == 0 || r == 2 || r == 3 || r == 5);
        drawRawTrace(p, Left + (P + 1) * B, four, Print, flat, QString::fromLatin1(ChestLabels[r]), chest[r], 1, y);
    }
    if (four)
        drawReportRhythm(p, Left, Top, Print, true, m_view.isReference);
    // The opinion area is the text column's lower half; this page draws no statements.
    m_out.opinionRect = {x0 + B / 2, F + 7 * B, Left + Width - 5, F + 14 * B};
    p.setPen(QPen(p.pen().color(), 1));
}

void ReportPainter::drawRhythmPage(QPainter &p, int Width, int Height, int Left, int Top, int Rows, bool Print,
                                   bool longStrip)
{
    begin(p, Width, Height, Rows, Print);
    const SlotRecording &s1 = m_model.slotRecordings[1];
    int rows = rhythmGridHeightCm(s1.rhythmCount, m_g, longStrip, Print);
    // On screen the grid fits its box: a strip that needs more rows than the
    // box has gets smaller centimetres rather than losing its last rows.
    for (int fitted = Rows, tries = 0; !Print && rows > fitted && tries < 4; ++tries) {
        fitted = rows;
        setGeometry(computeGrid(Width, Height, fitted, Print));
        rows = rhythmGridHeightCm(s1.rhythmCount, m_g, longStrip, Print);
    }
    const int stripRows = rhythmStripRows(s1.rhythmCount, m_g, longStrip);
    // rhythmRows chooses a window of strip rows; a count of 0 or less means every row from first
    // on.
    const int first = std::clamp(rhythmRows.first, 0, stripRows);
    const int end = rhythmRows.count > 0 ? std::min(stripRows, first + rhythmRows.count) : stripRows;
    // A window gets a grid just tall enough for the rows it shows.
    if (first > 0 || end < stripRows)
        rows = rhythmGridCmForRows(end - first, longStrip, Print);
    const int B = m_g.cm, F = m_g.topMargin;
    m_out.rhythmPageRows = rows;
    const int R = rhythmPageRowPixels(m_g);
    // The grid is R / B centimetres wide, at most 20.
    drawPanel(p, B, F, R / B, rows);

    const QFontMetrics fm(p.font());
    const int lh = fm.height();
    // The scale actually drawn: the long strips are at half height.
    const double mmPerMv = (longStrip ? 5 : 10) * m_view.gain;
    int ty = Top + 3;
    textOut(p, Left + 3, ty, speedText(longStrip ? 12.5 : 25), m_colors.text);
    textOut(p, Left + 3, ty += lh, gainText(mmPerMv), m_colors.text);
    if (m_model.slotAttr[13] != 0)
        textOut(p, Left + 3, ty += lh, MessageTable[MessageId::LabelFilter] + filterCodeLabel(m_model.slotAttr[13]), m_colors.text);

    const int base0 = Top + F + 2 * B;
    const QString label = rhythmLeadLabel(m_model.slotAttr[19]);
    // Under the baseline: the calibration pulse stands on it above, in the same margin.
    textOut(p, Left + B - B / 6 - fm.horizontalAdvance(label), base0 + 2, label, m_colors.text);

    // On paper a non-reference strip loses its last 37 samples, as in rhythmSamplesToDraw but
    // without the 14/19 cut.
    const int count = std::max(0, s1.rhythmCount - (Print && !m_view.isReference ? 37 : 0));
    const int rowStep = longStrip ? B : 2 * B;
    const double step = longStrip ? B / 40.0 : B / 20.0;
    tracePen(p, m_colors.draw);
    QPolygon line;
    int row = first;
    int drawn = 0;
    const QRect box(QPoint(Left + B, F), QPoint(Left + B + R, Top + F + rows * B));
    for (int i = 1; i <= count && R > 0; ++i) {
        // x runs along the endless strip and r is its row. For example B 40 on the short strip
        // gives 2 pixels a sample, so 400 samples per 800-pixel row.
        const int x = roundHalfEven(i * step);
        const int r = x / R;
        if (r < first)
            continue;
        if (r >= end)
            break;
        // Each row goes out as its own polyline, so no segment joins one row's end to the next
        // row's start.
        if (r != row && line.size() > 0) {
            clippedPolyline(p, line, box);
            line.clear();
        }
        row = r;
        const int v = s1.rhythm[std::size_t(i)];
        // Long strips are drawn at half amplitude, matching the halved pulse and gain label.
        const int dy = longStrip ? roundHalfEven(v / 200.0 * B * m_view.gain) : roundHalfEven(v / 100.0 * B * m_view.gain);
        // x is made local to the row, and each shown row's baseline moves down by rowStep.
        line << QPoint(Left + B + x - r * R, base0 + (r - first) * rowStep - dy);
        ++drawn;
    }
    if (line.size() > 0)
        clippedPolyline(p, line, box);
    m_out.rhythmSamplesDrawn = drawn;
    drawPulse(p, base0, longStrip ? m_view.gain / 2 : m_view.gain, Left);

    // The opinion area lies right of the grid, as tall as the grid.
    m_out.opinionRect = {Left + B + R + B / 2, Top + F, Left + Width - 5, Top + F + rows * B};
    p.setPen(QPen(p.pen().color(), 1));
}

void ReportPainter::drawRhythmReport(QPainter &p, int Width, int Height, int Left, int Top, int Rows, bool Print, int)
{
    drawRhythmPage(p, Width, Height, Left, Top, Rows, Print, false);
}

void ReportPainter::drawLongRhythmReport(QPainter &p, int Width, int Height, int Left, int Top, int Rows, bool Print,
                                         int)
{
    drawRhythmPage(p, Width, Height, Left, Top, Rows, Print, true);
}

} // namespace sirmon
