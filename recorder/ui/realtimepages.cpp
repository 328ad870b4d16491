/*
 * Draws the printed pages of a recording in review onto any QPainter: portrait, landscape,
 * single-lead strips and the rotated 16-s page. Each page follows the same order: a paper grid
 * from drawEcgGrid, then the traces, then the header and scale texts. Traces are walked with
 * StoredSteps from the review position, and TimeAxis turns a step count into a pixel along the
 * time axis. A page-specific lambda turns each lead's sample into a point, so one walker serves
 * every layout. A page reads its data only from RealtimePageData and PageGeometry.
 */
#include "recorder/ui/realtimepages.h"

#include "core/datefmt.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/textout.h"
#include "recorder/pixelpaint.h"
#include "recorder/realtimedisplay.h"
#include "recorder/storedsteps.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <vector>

namespace sirmon {

int RealtimePageData::visibleCount() const
{
    return int(std::count(visible.begin(), visible.end(), true));
}

QString RealtimePageData::startText() const
{
    // scrollPos is 1-based in 10 ms steps, so 1 prints "  0.00s" and 251 prints "  2.50s".
    return QString::asprintf("%6.2fs", (scrollPos - 1) / 100.0);
}

QStringList RealtimePageData::filterLines(bool sixteenSecondPage) const
{
    QStringList lines;
    // No lines at all while the notice is off, even when filters are active.
    if (!filterNotice)
        return lines;
    if (notch)
        lines << MessageTable[MessageId::LabelFilter] + QStringLiteral(" 50Hz");
    if (lowPass)
        lines << MessageTable[MessageId::LabelFilter] + (sixteenSecondPage ? QStringLiteral(" 30Hz") : QStringLiteral(" 35Hz"));
    if (highPass)
        lines << MessageTable[MessageId::LabelFilter] + QStringLiteral(" HP");
    return lines;
}

bool birthDateShown(const QDate &date)
{
    // Day 10 from 1899-12-30 is 1900-01-09, which is not printed; 1900-01-10 is day 11 and is
    // printed. Invalid dates are never printed.
    return date.isValid() && QDate(1899, 12, 30).daysTo(date) > 10;
}

int printedSampleOffset(int32_t sample, int gainFactor, int v)
{
    // The product is taken in 64 bits before dividing. The sign is flipped because y grows
    // downward, so positive samples rise. Example: sample 1024, gain 2, v 48 gives
    // 1024·2·10·48/2048 = 480, so the result is -480.
    return int(-(int64_t(sample) * gainFactor * 10 * v / 2048));
}

int portraitPaperHeight(int visibleCount, int v)
{
    // Two centimetres per lead plus two spare: 12 leads at v 40 give 26·40 = 1040 pixels.
    return (2 * visibleCount + 2) * v;
}

int singleLeadStripCount(const PageGeometry &g)
{
    // Example: a height of 1100 at v 40 is 27 cm, 27/2 = 13, minus 2 gives 11 strips. A
    // non-positive v or a tiny page gives 0.
    return g.v > 0 ? std::max(0, (g.height / g.v) / 2 - 2) : 0;
}

LandscapeFields landscapeFieldsOf(const PageGeometry &g, int visibleCount)
{
    if (g.v <= 0)
        return {1, 0};
    // Example: a width of 1100 at v 40 gives cm = 27. Up to six leads get one field of 26 cm;
    // seven or more get two fields of (27-2)/2 = 12 cm.
    const int cm = g.width / g.v;
    if (visibleCount <= 6)
        return {1, std::max(0, cm - 1)};
    return {2, std::max(0, (cm - 2) / 2)};
}

namespace {

// Kinds 0 to 2 read the colour settings. Any other kind, such as the 3 the portrait and 16-s pages
// pass, draws black.
QColor gridColour(int kind)
{
    switch (kind) {
    case 0: return QColor::fromRgb(rgbOf(ScaleColor));
    case 1: return QColor::fromRgb(rgbOf(PDFScaleColor));
    case 2: return QColor::fromRgb(rgbOf(POScaleColor));
    default: return Qt::black;
    }
}

// Step i of the recording lies i x speed x v / 80 pixels along the time axis;
// counted in whole numbers so that a field of exact length takes its last step.
struct TimeAxis
{
    // Example: speed 2, v 40 puts step i at i·80/80 = i pixels. For a length of 440, step 440 is
    // still inside and step 441 is beyond.
    int speed = 1, v = 0;
    bool beyond(qint64 i, int length) const { return i * speed * v > qint64(length) * 80; }
    int at(qint64 i) const { return int(std::nearbyint(double(i * speed * v) / 80.0)); }
};

std::vector<int> visibleColumns(const RealtimePageData &d)
{
    std::vector<int> cols;
    // Columns are kept in lead order 0 to 11. Position k in the result is the k-th visible lead,
    // and the page lambdas place leads by that k.
    for (int c = 0; c < 12; ++c)
        if (d.visible[size_t(c)])
            cols.push_back(c);
    return cols;
}

QFont pageFont(bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSize(8);
    f.setBold(bold);
    return f;
}

// Text with its top left at (x, y).
void textAt(QPainter &p, int x, int y, const QString &s)
{
    // QPainter::drawText takes a baseline, so the ascent is added to make y the top of the text.
    p.drawText(x, y + QFontMetrics(p.font(), p.device()).ascent(), s);
}

struct TextUnits
{
    int w = 0;   // width of "W"
    int h = 0;   // line height: height of "H" + 4
};

TextUnits textUnits(QPainter &p)
{
    const QFontMetrics fm(p.font(), p.device());
    return {fm.horizontalAdvance(QLatin1Char('W')), fm.height() + 4};
}

void beginText(QPainter &p)
{
    p.setFont(pageFont());
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::TransparentMode);
}

// Speed, gain and filter lines from (x, y) down.
void scaleTexts(QPainter &p, const RealtimePageData &d, int x, int y, int h)
{
    // The gain is printed with "%2.0f" here, while the 16-s page uses "%3.0f".
    QStringList lines{d.speedText, QString::asprintf("%2.0f mm/mV", d.gainMmPerMv)};
    lines += d.filterLines(false);
    for (const QString &line : lines) {
        textAt(p, x, y, line);
        y += h;
    }
}

// The header beside the paper: logo, labels one per line from `top`, values
// in bold `valueOffset` to the right of the labels.
void sideHeader(QPainter &p, const RealtimePageData &d, int x0, int top, const TextUnits &u, int valueOffset)
{
    // The logo sits 24 "W" widths to the right of the labels, seven widths wide and two lines
    // high.
    if (!d.logo.isNull())
        p.drawImage(QRect(x0 + 24 * u.w, top, 7 * u.w, 2 * u.h), d.logo);
    // Six labels but only five values: the anamnesis label stands alone, and the caller draws the
    // diagnosis under it.
    const MessageId labels[] = {MessageId::LabelName,   MessageId::LabelBirthDate, MessageId::LabelEcgDate,
                                MessageId::LabelDoctor, MessageId::LabelEcgStart,  MessageId::LabelAnamnesis};
    for (int i = 0; i < 6; ++i)
        textAt(p, x0, top + i * u.h, MessageTable[labels[i]]);
    const QString values[] = {d.name, birthDateShown(d.birthDate) ? formatShortDate(d.birthDate) : QString(),
                              d.recordingDate, d.doctor, d.startText()};
    p.setFont(pageFont(true));
    for (int i = 0; i < 5; ++i)
        textAt(p, x0 + valueOffset, top + i * u.h, values[i]);
    // The regular font is restored so the caller's later text is not bold.
    p.setFont(pageFont());
}

// Word-wrapped text in the box; returns the y under its last line.
int wrapped(QPainter &p, const QRect &box, const QString &text)
{
    QRect used;
    p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text, &used);
    // With empty text, `used` is not relied on and the box's top is returned, so a following block
    // starts where this one would have.
    return text.isEmpty() ? box.top() : used.bottom() + 1;
}

QPen tracePen(const QColor &colour, int width)
{
    QPen pen(colour, width);
    // Round caps and joins keep the thick traces from showing notches at the many short segments.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The visible leads side by side in time from the review position until
// `length` pixels are filled. `place(k, t, sample)` gives lead k's point at
// time pixel t.
template <typename Place>
void drawLeadsTogether(QPainter &p, const RealtimePageData &d, int v, int length, Place place)
{
    // Without frames, or when StoredSteps cannot start at the review position, the grid is left
    // bare.
    if (!d.frames || d.count <= 0)
        return;
    StoredSteps steps(d.frames, d.count, d.scrollPos, d.fiveToOne);
    if (!steps.ok())
        return;
    const std::vector<int> cols = visibleColumns(d);
    std::vector<QPolygon> lines(cols.size());
    for (size_t k = 0; k < cols.size(); ++k)
        lines[k] << place(int(k), 0, steps.start().c[cols[k]]);
    const TimeAxis axis{d.speedFactor, v};
    ProcessedFrame f;
    for (qint64 i = 1; steps.next(f); ++i) {
        // The walk stops at whichever comes first: the field's length or the end of the recording.
        if (axis.beyond(i, length))
            break;
        const int t = axis.at(i);
        for (size_t k = 0; k < cols.size(); ++k)
            lines[k] << place(int(k), t, f.c[cols[k]]);
    }
    // One polyline per lead, so the leads are never joined to each other.
    for (const QPolygon &line : lines)
        p.drawPolyline(line);
}

// One lead in rows of `length` pixels, each row continuing where the last
// ended; `place(row, t, sample)`. At most `rows` rows.
template <typename Place>
void drawLeadInRows(QPainter &p, const RealtimePageData &d, int column, int v, int length, int rows, Place place)
{
    // A non-positive row count draws nothing.
    if (!d.frames || d.count <= 0 || rows <= 0)
        return;
    StoredSteps steps(d.frames, d.count, d.scrollPos, d.fiveToOne);
    if (!steps.ok())
        return;
    const TimeAxis axis{d.speedFactor, v};
    int row = 0;
    QPolygon line;
    line << place(0, 0, steps.start().c[column]);
    int32_t last = steps.start().c[column];
    ProcessedFrame f;
    qint64 i = 0;
    while (steps.next(f)) {
        ++i;
        // Example at speed 2, v 40 and length 440: step 441 of a row is beyond. The row is drawn,
        // the next one starts at t 0 with step 440's sample, and step 441 goes to t 1, so no
        // sample is skipped.
        if (axis.beyond(i, length)) {
            p.drawPolyline(line);
            // Once `rows` rows are full, the rest of the recording is left undrawn.
            if (++row >= rows)
                return;
            // The next row picks up from the last sample at its own start.
            line.clear();
            line << place(row, 0, last);
            i = 1;
        }
        last = f.c[column];
        line << place(row, axis.at(i), last);
    }
    // The last, partly filled row is drawn as well.
    p.drawPolyline(line);
}

} // namespace

void drawEcgGrid(QPainter &p, int x, int y, int colourKind, int rows, int cols, int unit, int dotTenths)
{
    // Non-positive sizes draw no grid at all.
    if (unit <= 0 || rows <= 0 || cols <= 0)
        return;
    // Saving and restoring keeps the grid's pen and antialiasing setting from leaking into the
    // caller's drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(gridColour(colourKind), 1));
    const int width = cols * unit, height = rows * unit;
    // With Ln5mm the lines fall every half unit: a unit of 48 gives lines every 24 pixels.
    const double step = Ln5mm ? unit / 2.0 : unit;
    QVector<QPoint> dotted;
    // The double step with an int(s) <= width test also draws the closing line at exactly `width`.
    for (double s = 0; int(s) <= width; s += step) {
        const int lx = x + int(s);
        if (!ScaleDotted) {
            p.drawLine(lx, y, lx, y + height);
            continue;
        }
        // Pairs of pixels on, pairs off.
        for (int yy = 0; yy <= height; ++yy)
            if ((yy / 2) % 2 == 0)
                dotted << QPoint(lx, y + yy);
    }
    for (double s = 0; int(s) <= height; s += step) {
        const int ly = y + int(s);
        if (!ScaleDotted) {
            p.drawLine(x, ly, x + width, ly);
            continue;
        }
        // Horizontal dotted lines light odd x pixels only, a one-on, one-off pattern.
        for (int xx = x; xx <= x + width; ++xx)
            if (xx & 1)
                dotted << QPoint(xx, ly);
    }
    // Three-pixel dots inside every centimetre cell.
    dotTenths = std::clamp(dotTenths, 1, 9);
    std::vector<int> offsets;
    for (int i = dotTenths; i < 10; i += dotTenths)
        offsets.push_back(int(std::nearbyint(double(i) * unit / 10.0)));
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < cols; ++cx)
            for (int ox : offsets)
                for (int oy : offsets) {
                    const int px = x + cx * unit + ox, py = y + cy * unit + oy;
                    dotted << QPoint(px, py) << QPoint(px + 1, py) << QPoint(px, py + 1);
                }
    // All dots, from the lines and the cells alike, go out in a single drawPoints call.
    p.drawPoints(dotted.constData(), int(dotted.size()));
    p.restore();
}

void drawPortraitPage(QPainter &p, const PageGeometry &g, const RealtimePageData &d)
{
    const int v = g.v, n = d.visibleCount();
    p.save();
    // Colour kind 3 gives black. The grid has 2n + 2 rows of 1 cm and 11 columns.
    drawEcgGrid(p, g.ox, g.oy, 3, 2 * n + 2, 11, v);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(tracePen(Qt::black, 2));
    drawLeadsTogether(p, d, v, 11 * v, [&](int k, int t, int32_t s) {
        // Lead k's baseline is 2(k + 1) cm below the paper's top, so the first lead sits at 2 cm.
        return QPoint(g.ox + t, g.oy + 2 * (k + 1) * v + printedSampleOffset(s, d.gainFactor, v));
    });

    beginText(p);
    const TextUnits u = textUnits(p);
    // The header starts one "W" width to the right of the 11 cm paper.
    const int x0 = g.ox + 11 * v + u.w;
    sideHeader(p, d, x0, g.oy, u, 8 * u.w);
    // The diagnosis starts under its label.
    wrapped(p, QRect(QPoint(x0 + 2 * u.w, g.oy + 6 * u.h), QPoint(g.ox + g.width - 1, g.oy + g.height - 1)),
            d.diagnosis);
    scaleTexts(p, d, g.ox + 4, g.oy, u.h);
    const std::vector<int> cols = visibleColumns(d);
    for (size_t k = 0; k < cols.size(); ++k)
        textAt(p, g.ox + 4, g.oy + 2 * int(k + 1) * v, QString::fromLatin1(LeadNames[size_t(cols[k])]));
    p.restore();
}

void drawLandscapePage(QPainter &p, const PageGeometry &g, const RealtimePageData &d)
{
    const int v = g.v, n = d.visibleCount();
    const LandscapeFields fields = landscapeFieldsOf(g, n);
    const int top = g.oy + v;
    // The second field starts 1 cm after the first one ends. Example: v 40 and 12 cm give fields
    // at ox + 40 and ox + 560.
    const int fieldX[2] = {g.ox + v, g.ox + v + fields.centimetres * v + v};
    p.save();
    for (int f = 0; f < fields.count; ++f)
        drawEcgGrid(p, fieldX[f], top, 2, 14, fields.centimetres, v);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(tracePen(QColor::fromRgb(rgbOf(PODrawColor)), 3));
    drawLeadsTogether(p, d, v, fields.centimetres * v, [&](int k, int t, int32_t s) {
        // The first six visible leads go to field 0 and the next six to field 1. Rows 1 to 6 sit
        // 2, 4 and so on up to 12 cm below the top.
        const int field = k < 6 ? 0 : 1;
        const int row = k % 6 + 1;
        return QPoint(fieldX[field] + t, top + 2 * row * v + printedSampleOffset(s, d.gainFactor, v));
    });

    beginText(p);
    const TextUnits u = textUnits(p);
    if (!d.logo.isNull())
        p.drawImage(QRect(g.ox + g.width - 7 * u.w, g.oy, 7 * u.w, 2 * u.h), d.logo);
    const QString birth = birthDateShown(d.birthDate) ? formatShortDate(d.birthDate) : QString();
    struct Field
    {
        int x, line;
        MessageId label;
        QString value;
    };
    // The header has two columns, at 4 cm and 15 cm, each value 8 "W" widths to the right of its
    // label.
    const Field header[] = {{4 * v, 0, MessageId::LabelName, d.name},
                            {4 * v, 1, MessageId::LabelBirthDate, birth},
                            {4 * v, 2, MessageId::LabelDoctor, d.doctor},
                            {15 * v, 0, MessageId::LabelEcgDate, d.recordingDate},
                            {15 * v, 1, MessageId::LabelEcgStart, d.startText()}};
    for (const Field &f : header) {
        p.setFont(pageFont());
        textAt(p, g.ox + f.x, g.oy + f.line * u.h, MessageTable[f.label]);
        p.setFont(pageFont(true));
        textAt(p, g.ox + f.x + 8 * u.w, g.oy + f.line * u.h, f.value);
    }
    const std::vector<int> cols = visibleColumns(d);
    for (size_t k = 0; k < cols.size(); ++k) {
        const int field = k < 6 ? 0 : 1;
        const int row = int(k % 6) + 1;
        // Lead names go in the spare centimetre to the left of their field, one third of a
        // centimetre in.
        textAt(p, fieldX[field] - v + v / 3, top + 2 * row * v, QString::fromLatin1(LeadNames[size_t(cols[k])]));
    }
    p.setFont(pageFont());
    // The anamnesis label goes right under the 14 cm grid, with the diagnosis wrapped one line
    // below it.
    const int below = top + 14 * v;
    textAt(p, g.ox + v, below, MessageTable[MessageId::LabelAnamnesis]);
    wrapped(p, QRect(QPoint(g.ox + v, below + u.h), QPoint(g.ox + g.width - 1, g.oy + g.height - 1)), d.diagnosis);
    scaleTexts(p, d, g.ox + 4, g.oy, u.h);
    p.restore();
}

void drawSingleLeadStrips(QPainter &p, const PageGeometry &g, const RealtimePageData &d)
{
    const int v = g.v;
    const int strips = singleLeadStripCount(g);
    const auto cols = visibleColumns(d);
    p.save();
    drawEcgGrid(p, g.ox, g.oy, 3, 2 * strips + 2, 11, v);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(tracePen(Qt::black, 2));
    // Only the first visible lead is drawn. With no visible lead, only the grid and the texts
    // appear.
    if (!cols.empty())
        drawLeadInRows(p, d, cols.front(), v, 11 * v, strips, [&](int row, int t, int32_t s) {
            return QPoint(g.ox + t, g.oy + 2 * (row + 1) * v + printedSampleOffset(s, d.gainFactor, v));
        });

    beginText(p);
    const TextUnits u = textUnits(p);
    const int x0 = g.ox + 11 * v + u.w;
    // The values sit 9 widths to the right here, not the portrait page's 8.
    sideHeader(p, d, x0, g.oy, u, 9 * u.w);
    const QPoint bottomRight(g.ox + g.width - 1, g.oy + g.height - 1);
    int y = wrapped(p, QRect(QPoint(x0 + 2 * u.w, g.oy + 6 * u.h), bottomRight), d.diagnosis);
    // A blank line separates the diagnosis from the doctor's opinion.
    y += u.h;
    textAt(p, x0, y, MessageTable[MessageId::LabelDoctorsOpinion]);
    wrapped(p, QRect(QPoint(x0 + 2 * u.w, y + u.h), bottomRight), d.comment);
    scaleTexts(p, d, g.ox + 4, g.oy, u.h);
    if (!cols.empty())
        for (int k = 1; k <= strips; ++k)
            textAt(p, g.ox + 4, g.oy + 2 * k * v, QString::fromLatin1(LeadNames[size_t(cols.front())]));
    p.restore();
}

void drawSixteenSecondPage(QPainter &p, const RealtimePageData &d, int x0, int top, int v, bool thickAndLogo,
                           bool withHeader)
{
    const int n = d.visibleCount();
    // A single lead gets the paper width of twelve leads, since its rows continue across the page.
    const int m = n == 1 ? 12 : n;
    const int bottom = top + 40 * v;
    p.save();
    // The grid is 40 cm tall with 2m + 2 columns, and the cell dots fall every two tenths.
    drawEcgGrid(p, x0, top, 3, 40, 2 * m + 2, v, 2);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The pen is thin unless thickAndLogo is set.
    p.setPen(tracePen(Qt::black, thickAndLogo ? 2 : 1));
    const auto cols = visibleColumns(d);
    if (n == 1) {
        drawLeadInRows(p, d, cols.front(), v, 40 * v, 24, [&](int column, int t, int32_t s) {
            // Time runs upward from `bottom`, and the sample moves the point sideways from the
            // baseline of its column, 2(column + 1) cm from x0.
            return QPoint(x0 + 2 * (column + 1) * v + printedSampleOffset(s, d.gainFactor, v), bottom - t);
        });
    } else if (n > 1) {
        drawLeadsTogether(p, d, v, 40 * v, [&](int k, int t, int32_t s) {
            return QPoint(x0 + 2 * (k + 1) * v + printedSampleOffset(s, d.gainFactor, v), bottom - t);
        });
    }

    // Fonts here are sized in pixels, not points, to suit the page's fixed pixel layout.
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::TransparentMode);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    const int h = QFontMetrics(font, p.device()).height();
    // The logo is drawn only together with the thick traces.
    if (thickAndLogo && !d.logo.isNull())
        p.drawImage(QRect(x0, top, 7 * h, 2 * h), d.logo);
    if (withHeader) {
        // The header is rotated 90 degrees at fixed heights: labels and values share the
        // centimetre marks 36, 33, 28 and 25 from the top.
        textOutRotated(p, 90, x0, top + 36 * v, MessageTable[MessageId::LabelName]);
        textOutRotated(p, 90, x0 + h, top + 36 * v, MessageTable[MessageId::LabelBirthDate]);
        textOutRotated(p, 90, x0 + h, top + 28 * v, MessageTable[MessageId::LabelEcgDate]);
        textOutRotated(p, 90, x0 + h, top + 25 * v, d.recordingDate);
        textOutRotated(p, 90, x0, top + 33 * v, d.name);
        if (birthDateShown(d.birthDate))
            textOutRotated(p, 90, x0 + h, top + 33 * v, formatShortDate(d.birthDate));
    }
    QStringList lines{d.speedText, QString::asprintf("%3.0f mm/mV", d.gainMmPerMv)};
    lines += d.filterLines(true);
    // Scale lines go side by side, one font height apart, starting at the bottom edge of the
    // paper.
    for (int i = 0; i < lines.size(); ++i)
        textOutRotated(p, 90, x0 + i * h, bottom, lines[i]);

    QFont names(QStringLiteral("DejaVu Sans"));
    names.setPixelSize(26);
    p.setFont(names);
    const QFontMetrics fm(names, p.device());
    for (size_t k = 0; k < cols.size(); ++k) {
        const QString name = QString::fromLatin1(LeadNames[size_t(cols[k])]);
        const int bx = x0 + 2 * int(k + 1) * v;
        // Each name is placed from its baseline's x, half a font height aside, and shifted by its
        // own advance so it lies under the paper.
        textOutRotated(p, 90, bx - fm.height() / 2, bottom + 4 + fm.horizontalAdvance(name), name);
    }
    p.restore();
}

} // namespace sirmon
