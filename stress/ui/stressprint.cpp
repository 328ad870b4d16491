/*
 * Prints the stress report and renders charts for print. printStressReport sends each chosen part
 * (trends, ST picture, tables, one landscape page per snapshot) as its own printer job. Each job
 * runs through a PrintJob that opens the printer, begins a painter at the printable area's corner
 * and ends it on every path. The part printers share header and continuePage and lay out text in
 * line and column units taken from the job's font metrics. renderChartForPrint repaints a chart in
 * print colours onto an image, and ChartLookKeeper restores its look afterwards.
 */
#include "stress/ui/stressprint.h"

#include "core/arialfont.h"
#include "core/datefmt.h"
#include "core/dialogs.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/printarea.h"
#include "core/ui/printerprovider.h"
#include "core/ui/printtext.h"
#include "core/ui/wincolor_qt.h"
#include "stress/stressreview.h"

#include <QAbstractAxis>
#include <QChart>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QPainter>
#include <QPrinter>
#include <QXYSeries>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace sirmon {

namespace {

// Gap between the two graphs, and the height printing stops at before a new page.
constexpr int GraphGap = 10;

// One document on its own printer: the painter begun on construction and
// ended by the destructor on every path, so that no job stays open. The
// painter's origin is the printable area's corner.
class PrintJob
{
public:
    // Without `orientation` the printer keeps its own.
    PrintJob(int printerIndex, const QString &printerName, const QString &title,
             std::optional<QPageLayout::Orientation> orientation)
    {
        // A cancelled printer choice goes on unchanged as PrinterError, which makes
        // printStressReport stop all further parts; other failures become StressPrintError with
        // the printer name added.
        try {
            printer_ = PrinterProvider::open(printerIndex, title);
        } catch (const PrinterError &e) {
            if (e.cancelled())
                throw;
            throw StressPrintError(printerName.isEmpty() ? e.message()
                                                         : e.message() + QStringLiteral(" (%1)").arg(printerName));
        }
        // The name used in error texts: the caller's, else the printer's own, else the output file
        // when printing to a file.
        name_ = !printerName.isEmpty() ? printerName
                : !printer_->printerName().isEmpty() ? printer_->printerName()
                                                     : printer_->outputFileName();
        printer_->setDocName(title);
        if (orientation)
            printer_->setPageOrientation(*orientation);
        area_ = printAreaOf(*printer_);
        // Orientation and area are set before the painter begins, so the area matches the pages
        // that are painted.
        if (!painter_.begin(printer_.get()))
            throw StressPrintError(QStringLiteral("The printer %1 could not be started").arg(name_));
        // From here on, all coordinates are relative to the printable area.
        painter_.translate(area_.x0, area_.y0);
        const QFont font = arialFont(8);
        painter_.setFont(font);
        // Metrics are taken on the printer device, so w and h are in printer pixels, not screen
        // pixels.
        const QFontMetrics fm(font, printer_.get());
        w = fm.horizontalAdvance(QLatin1Char('W'));
        h = fm.height();
    }
    ~PrintJob()
    {
        if (!painter_.isActive())
            return;
        // Left by an error: the spooler is asked to drop the job where it can
        // (a PDF cannot); either way the job is ended here.
        if (std::uncaught_exceptions() > uncaught_)
            printer_->abort();
        painter_.end();
    }
    PrintJob(const PrintJob &) = delete;
    PrintJob &operator=(const PrintJob &) = delete;

    QPainter &painter() { return painter_; }
    const PrintArea &area() const { return area_; }
    int cm() const { return area_.v; }
    int width() const { return area_.width; }
    int height() const { return area_.height; }

    void newPage()
    {
        if (!printer_->newPage())
            throw StressPrintError(QStringLiteral("The printer %1 could not start a page").arg(name_));
    }
    void finish()
    {
        if (!painter_.end())
            throw StressPrintError(QStringLiteral("The printer %1 could not finish the document").arg(name_));
    }

    // Text with its top at y, in the current font.
    void text(int x, int y, const QString &s)
    {
        // Adding the ascent turns the top y into drawText's baseline.
        painter_.drawText(QPoint(x, y + QFontMetrics(painter_.font(), printer_.get()).ascent()), s);
    }
    void boldText(int x, int y, const QString &s)
    {
        // The regular font is put back so that later text is not bold.
        const QFont regular = painter_.font();
        QFont bold = regular;
        bold.setBold(true);
        painter_.setFont(bold);
        text(x, y, s);
        painter_.setFont(regular);
    }
    int textWidth(const QString &s) const { return QFontMetrics(painter_.font(), printer_.get()).horizontalAdvance(s); }

    // Width of a 'W' and line height in the job's font; the layouts count columns in w and lines
    // in h.
    int w = 0, h = 0;

private:
    std::unique_ptr<QPrinter> printer_;
    QPainter painter_;
    PrintArea area_;
    QString name_;
    int uncaught_ = std::uncaught_exceptions();
};

bool birthDateSet(const QDateTime &d)
{
    // A date value above 10 days from the calendar's day zero: empty dates
    // are stored as day zero.
    return d.isValid() && d.date() > QDate(1899, 12, 30).addDays(10);
}

QString trimmedName(const StressReportData &d)
{
    return d.familyName.trimmed() + QLatin1Char(' ') + d.givenName.trimmed();
}

// Returns the y under it: three lines down, more where a long value takes
// further lines.
int header(PrintJob &job, const StressReportData &d, int valueOffsetW)
{
    // dx is the value column's offset in W widths: 7 on report pages, 10 on snapshot pages.
    const int h = job.h, dx = valueOffsetW * job.w, half = job.width() / 2;
    const QList<HeaderField> left{
        {MessageTable[MessageId::LabelName], trimmedName(d)},
        {MessageTable[MessageId::LabelBirthDateReport], birthDateSet(d.birthDate) ? formatShortDate(d.birthDate.date()) : QString()},
        {MessageTable[MessageId::LabelEcgDateReport], formatDateTimeStr(d.testDate)}};
    const QList<HeaderField> right{{MessageTable[MessageId::LabelDoctor], d.doctor},
                                   {MessageTable[MessageId::LabelAddress], d.doctorAddress}};
    QPainter &p = job.painter();
    // The left fields end one W short of the middle; taking the largest end together with three
    // lines keeps the header at least three lines tall.
    const int leftEnd = drawHeaderFields(p, 0, 0, half - job.w, dx, h, left);
    const int rightEnd = drawHeaderFields(p, half, 0, job.width(), dx, h, right);
    return std::max({leftEnd, rightEnd, 3 * h});
}

// A new page under its header; returns the y two lines under the header.
int continuePage(PrintJob &job, const StressReportData &d)
{
    job.newPage();
    // Every continuation page repeats the header with a value offset of 7.
    return header(job, d, 7) + 2 * job.h;
}

// A caption with its text word-wrapped below, framed; what the page has no
// room for goes on, framed under the caption again, on the next page, and
// the frame it leaves ends with a line that says so. Returns the y after the
// last frame.
int framedText(PrintJob &job, const StressReportData &d, int y, const QString &caption, const QString &text)
{
    QPainter &p = job.painter();
    const int left = 10;
    // Text starts 10 pixels in, and the frame ends 15 pixels short of the right edge.
    const int width = job.width() - 15 - left;
    const int h = job.h;
    QStringList lines = wrapText(text, p.font(), p.device(), width);
    // An empty text still gets one blank line, so its frame is drawn.
    if (lines.isEmpty())
        lines << QString();
    // freshPage is false only on the first pass; after a page break a frame is drawn even when
    // fewer than two lines fit, so the loop cannot turn pages forever.
    for (bool freshPage = false;; freshPage = true) {
        // Lines under the caption, above the frame's foot.
        const int room = (job.height() - y - h - h / 2) / h;
        if (room < 2 && !freshPage) {
            y = continuePage(job, d);
            continue;
        }
        const bool cut = int(lines.size()) > room;
        // A cut frame keeps its last line for the continuation mark but shows at least one text
        // line: room 3 shows 2 lines and the mark.
        const int shown = cut ? std::max(1, room - 1) : int(lines.size());
        job.text(left, y, caption);
        int line = y + h;
        for (int i = 0; i < shown; ++i, line += h)
            job.text(left, line, lines[i]);
        if (cut) {
            job.text(left, line, continuedInPrintMark());
            line += h;
        }
        const int bottom = line + h / 2;
        // The frame starts half a line above the caption's top.
        p.drawRect(QRect(QPoint(0, y - h / 2), QPoint(left + width, bottom)));
        if (!cut)
            return bottom;
        // Lines not shown carry over, and the caption is repeated above them on the next page.
        lines = lines.mid(shown);
        y = continuePage(job, d);
    }
}

// Caption + " :" regular, value bold at `valueX`.
void field(PrintJob &job, int x, int valueX, int y, const ReportField &f)
{
    job.text(x, y, f.caption + QStringLiteral(" :"));
    job.boldText(valueX, y, f.value);
}

// Two bitmaps side by side, GraphGap apart.
QImage joined(const QImage &a, const QImage &b)
{
    // Sized to the taller of the two and filled white, so the shorter graph's gap prints blank.
    QImage out(a.width() + GraphGap + b.width(), std::max(a.height(), b.height()), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, a);
    p.drawImage(a.width() + GraphGap, 0, b);
    return out;
}

void printTrends(PrintJob &job, const StressReportData &d, const StressPrintSources &src)
{
    QPainter &p = job.painter();
    QPen pen(Qt::black);
    pen.setWidth(3);
    p.setPen(pen);
    const int h = job.h, w = job.w, half = job.width() / 2;
    int y = header(job, d, 7) + 2 * h;
    y = framedText(job, d, y, MessageTable[MessageId::LabelAnamnesis], d.diagnosis) + 2 * h;
    y = framedText(job, d, y, MessageTable[MessageId::LabelDoctorsOpinion], d.opinion) + 2 * h;

    // The program and the results stand together, on the next page where
    // this one has no room left for them.
    const int blockLines = 7 + 1 + int(d.results.size());
    if (y + blockLines * h > job.height())
        y = continuePage(job, d);

    // Program block: the value column 6 W after the widest caption.
    int widest = job.textWidth(d.program.caption + QStringLiteral(" :"));
    for (const auto &[l, r] : d.programRows) {
        widest = std::max(widest, job.textWidth(l.caption + QStringLiteral(" :")));
        if (r)
            widest = std::max(widest, job.textWidth(r->caption + QStringLiteral(" :")));
    }
    // One value offset serves both halves: right-hand values sit at half plus the same offset.
    const int valueDx = widest + 6 * w;
    const int programTop = y;
    field(job, 0, valueDx, y, d.program);
    for (const auto &[l, r] : d.programRows) {
        y += h;
        field(job, 0, valueDx, y, l);
        if (r) {
            // A right entry without a value prints as a plain caption.
            if (r->value.isEmpty())
                job.text(half, y, r->caption);
            else
                field(job, half, half + valueDx, y, *r);
        }
    }

    // Results always start seven lines below the program's top, however many program rows there
    // were.
    y = programTop + 7 * h;
    job.text(0, y, d.resultsTitle);
    int resultWidest = 0;
    for (const ReportField &f : d.results)
        resultWidest = std::max(resultWidest, job.textWidth(f.caption + QStringLiteral(" :")));
    for (const ReportField &f : d.results) {
        y += h;
        field(job, 0, resultWidest + 6 * w, y, f);
    }
    y += 2 * h;

    // Without both graph sources the report ends after the results.
    if (!src.timeGraph || !src.loadGraph)
        return;
    const QImage graphs = joined(src.timeGraph(), src.loadGraph());
    if (graphs.width() <= 0 || graphs.height() <= 0)
        return;
    int width = job.width();
    // At full width the height follows the joined image's ratio: 2000x500 on a width of 4000
    // becomes 1000 high.
    int height = int(std::lround(double(graphs.height()) * width / graphs.width()));
    int room = job.height() - y;
    // Shrunk to the room left, but never below half their size: graphs that
    // small no longer read, and go to the next page whole instead.
    if (room < GraphGap || room < height / 2) {
        job.newPage();
        y = 0;
        room = job.height();
    }
    // Shrinking keeps the ratio: room 800 for a height of 1000 turns a width of 4000 into 3200.
    if (room < height) {
        width = int(std::lround(double(width) * room / height));
        height = room;
    }
    printBitmap(p, graphs, 0, y, width, height);
}

void printStPicture(PrintJob &job, const StressReportData &d, const StressPrintSources &src)
{
    // The header is printed even when there is no picture, so the job still has its header page.
    const int top = header(job, d, 7) + job.h;
    const int s = src.layout.gridUnit;
    if (!src.review || src.stPictureSize.isEmpty() || s <= 0)
        return;
    // Drawn on a picture of its own: the screen's ST picture stays as it is.
    QImage picture(src.stPictureSize, QImage::Format_RGB32);
    {
        // This painter ends at the block's close, before the picture is printed.
        QPainter ip(&picture);
        drawStTrend(ip, picture.rect(), true, src.layout, *src.review);
    }
    // One grid unit of the picture a centimetre on paper, or the width fitted.
    int width = int(std::lround(double(picture.width()) * job.cm() / s));
    int height = int(std::lround(double(picture.height()) * job.cm() / s));
    if (width > job.width()) {
        // When too wide, the height is taken from the picture's own ratio, so fitting does not
        // distort it.
        height = int(std::lround(double(picture.height()) * job.width() / picture.width()));
        width = job.width();
    }
    printBitmap(job.painter(), picture, 0, top, width, height);
}

void boldTitle(PrintJob &job, int y, const QString &title) { job.boldText(0, y, title); }

void printTables(PrintJob &job, const StressReportData &d)
{
    QPainter &p = job.painter();
    // A zero-width pen draws cosmetic hairlines for the group rules.
    p.setPen(QPen(Qt::black, 0));
    const int h = job.h, w = job.w;
    const int top = header(job, d, 7) + h;
    boldTitle(job, top, QStringLiteral("ST"));
    const auto titles = [&](const StListTable &t, int y) {
        for (int i = 0; i < t.titles.size(); ++i)
            job.text(4 * w * i, y, t.titles[i]);
    };
    int y = top + h;
    titles(d.st, y);
    for (int r = 0; r < d.st.rows.size(); ++r) {
        y += h;
        // A row that would cross the bottom goes to a new page that repeats only the column
        // titles, at the top, without the header.
        if (y + h > job.height()) {
            job.newPage();
            titles(d.st, 0);
            y = h;
        }
        const QStringList &row = d.st.rows[r];
        // row.value(i) gives an empty string for a missing cell, so a short row prints blanks.
        for (int i = 0; i < d.st.titles.size(); ++i)
            job.text(4 * w * i, y, row.value(i));
        // A rule runs under every sixth ST row, 56 W long; the BP table rules every fifth row, 16
        // W long.
        if ((r + 1) % 6 == 0)
            p.drawLine(0, y + h, 56 * w, y + h);
    }
    if (d.bp.rows.isEmpty())
        return;
    y += h;
    const int linesLeft = (job.height() - y) / h;
    // The BP table goes to a fresh page with the header unless all its rows and nine more lines
    // fit; otherwise five blank lines separate it from the ST table.
    if (linesLeft < d.bp.rows.size() + 9) {
        job.newPage();
        y = header(job, d, 7) + h;
    } else {
        y += 5 * h;
    }
    boldTitle(job, y, QStringLiteral("BP"));
    y += h;
    titles(d.bp, y);
    for (int r = 0; r < d.bp.rows.size(); ++r) {
        y += h;
        if (y + h > job.height()) {
            job.newPage();
            titles(d.bp, 0);
            y = h;
        }
        const QStringList &row = d.bp.rows[r];
        for (int i = 0; i < d.bp.titles.size(); ++i)
            job.text(4 * w * i, y, row.value(i));
        if ((r + 1) % 5 == 0)
            p.drawLine(0, y + h, 16 * w, y + h);
    }
}

void printSnapshot(PrintJob &job, const StressReportData &d, const StressPrintSources &src, const ReportSnapshot &s)
{
    // Snapshot pages put the header values 10 W in, and the picture's width follows the grid unit.
    const int top = header(job, d, 10) + job.h;
    const int height = SnapshotPictureHeightCm * job.cm();
    const int width = snapshotPictureWidthCm(src.layout.gridUnit) * job.cm();
    printRawSnapshot(job.painter(), src, s.index, src.left, height, width, top);
    QFont big = job.painter().font();
    const QFont regular = big;
    big.setPointSize(12);
    big.setBold(true);
    job.painter().setFont(big);
    // The snapshot's text goes 14 times cm() below the header plus one line, in 12-point bold; the
    // regular font is put back afterwards.
    job.text(10 * job.w, top + 14 * job.cm() + job.h, s.text);
    job.painter().setFont(regular);
}

// Puts the window back on every way out of printing.
struct RestoreScreen
{
    // A reference, so the caller's callback must outlive the guard; in printStressReport it
    // belongs to src.
    const std::function<void()> &restore;
    ~RestoreScreen()
    {
        if (restore)
            restore();
    }
};

} // namespace

QString stressJobTitle(const QString &familyName, const QString &givenName)
{
    return QStringLiteral("Vistu ERGO: ") + familyName.trimmed() + QLatin1Char(' ') + givenName.trimmed();
}

void printBitmap(QPainter &painter, const QImage &bitmap, int x, int y, int width, int height)
{
    // Null images and empty targets print nothing; drawImage scales the bitmap into the target
    // rectangle.
    if (bitmap.isNull() || width <= 0 || height <= 0)
        return;
    painter.drawImage(QRect(x, y, width, height), bitmap);
}

QImage renderRawSnapshot(const StressPrintSources &src, int index, int left)
{
    // A missing review or an index out of range gives a null image, which printBitmap then skips.
    if (!src.review || index < 0 || index >= int(src.review->snapshots.size()))
        return {};
    const StressSnapshot &snapshot = src.review->snapshots[std::size_t(index)];
    const ReviewLayout l = snapshotPrintLayout(src.layout, left);
    const int B = l.gridUnit;
    if (B <= 0)
        return {};
    const ReviewColours colours = printColours();
    QImage bmp(snapshotBitmapSize(l), QImage::Format_RGB32);
    QPainter p(&bmp);
    drawReviewBackground(p, bmp.size(), l, colours);
    // The drawings write their screen captions into the margin; the clips keep
    // them out and the printed captions are written below.
    p.save();
    p.setClipRect(QRect(l.left, 0, bmp.width() - l.left, bmp.height()));
    drawAveragedBeat(p, l, colours, snapshot);
    p.restore();
    ReviewLayout strip = l;
    // The raw strip starts 5 grid units right of the left offset and is 18 units wide.
    strip.left = left + 5 * B;
    strip.plotWidth = 18 * B;
    p.save();
    p.setClipRect(QRect(strip.left, 0, bmp.width() - strip.left, bmp.height()));
    drawRawSnapshot(p, strip, colours, snapshot, src.filters);
    p.restore();

    const QFont small = arialFont(7);
    p.setFont(small);
    p.setPen(qColorFromWin(colours.text));
    const QFontMetrics fm(small, &bmp);
    const auto textAt = [&](int x, int y, const QString &s) { p.drawText(QPoint(x, y + fm.ascent()), s); };
    // The captions are drawn after both clips are restored, so they can use the margin.
    textAt(8, 2, speedCaption(50.0));
    textAt(8, 2 + fm.height(), gainCaption(l.gainFactor));
    // The strip's speed is 12.5 scaled by the layout's speed factor, while the averaged beat's
    // stays at 50.
    textAt(strip.left, 2, speedCaption(12.5 * l.speedFactor));
    textAt(strip.left, 2 + fm.height(), gainCaption(l.gainFactor));
    const QString filters = snapshotFilterText(src.filters.notch, src.filters.lowPass, src.filters.highPass);
    if (!filters.isEmpty())
        textAt(strip.left, 2 + 2 * fm.height(), filters);
    // The painter ends before the image is returned.
    p.end();
    return bmp;
}

void printRawSnapshot(QPainter &painter, const StressPrintSources &src, int index, int left, int destHeight,
                      int destWidth, int destTop)
{
    printBitmap(painter, renderRawSnapshot(src, index, left), left, destTop, destWidth, destHeight);
}

int printStressReport(const StressReportData &data, const StressPrintChoice &choice, const StressPrintSources &src,
                      int printerIndex, const QString &printerName)
{
    // Declared first, so it is destroyed last: the screen comes back after every job has ended,
    // whether by return or by exception.
    const RestoreScreen restore{src.restoreScreen};
    const QString title = stressJobTitle(data.familyName, data.givenName);
    int jobs = 0;
    // Each part is a separate job; jobs counts only finished ones, so the result tells how many
    // printed before any failure.
    const auto document = [&](std::optional<QPageLayout::Orientation> orientation,
                              const std::function<void(PrintJob &)> &draw) {
        PrintJob job(printerIndex, printerName, title, orientation);
        draw(job);
        job.finish();
        ++jobs;
    };
    try {
        if (choice.trends)
            document(std::nullopt, [&](PrintJob &j) { printTrends(j, data, src); });
        if (choice.stPicture)
            document(std::nullopt, [&](PrintJob &j) { printStPicture(j, data, src); });
        if (choice.tables)
            document(std::nullopt, [&](PrintJob &j) { printTables(j, data); });
        // One landscape job per chosen snapshot; the other parts keep the printer's own
        // orientation.
        for (const ReportSnapshot &s : choice.snapshots)
            document(QPageLayout::Landscape, [&](PrintJob &j) { printSnapshot(j, data, src, s); });
    } catch (const StressPrintError &e) {
        // Any error stops the remaining parts; jobs already finished stay printed.
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
    } catch (const PrinterError &) {
        // The print dialog closed without a file: the rest is not printed either.
    } catch (const std::exception &e) {
        // A drawing that failed (memory for a picture): the job is ended, the
        // user told, the window put back.
        showMessageDlg(QStringLiteral("Printing on %1 failed: %2").arg(printerName, QString::fromLocal8Bit(e.what())),
                       DialogType::Error, DialogButton::Ok);
    }
    return jobs;
}

// ---------------------------------------------------------------------------

namespace {

// The chart's own look, kept while it is drawn for print.
class ChartLookKeeper
{
public:
    // Only QXYSeries pens and brushes are saved, the same series that renderChartForPrint
    // recolours.
    explicit ChartLookKeeper(QChart &chart) : chart_(chart)
    {
        background_ = chart.backgroundBrush();
        backgroundPen_ = chart.backgroundPen();
        plotArea_ = chart.plotAreaBackgroundBrush();
        plotAreaVisible_ = chart.isPlotAreaBackgroundVisible();
        title_ = chart.title();
        for (QAbstractAxis *a : chart.axes())
            axes_.push_back({a, a->linePen(), a->gridLinePen(), a->minorGridLinePen(), a->labelsBrush(),
                             a->titleBrush()});
        for (QAbstractSeries *s : chart.series())
            if (auto *xy = qobject_cast<QXYSeries *>(s))
                series_.push_back({xy, xy->pen(), xy->brush()});
    }
    // Restoring in the destructor brings back the on-screen look even when rendering throws.
    ~ChartLookKeeper()
    {
        chart_.setBackgroundBrush(background_);
        chart_.setBackgroundPen(backgroundPen_);
        chart_.setPlotAreaBackgroundBrush(plotArea_);
        chart_.setPlotAreaBackgroundVisible(plotAreaVisible_);
        chart_.setTitle(title_);
        for (const Axis &a : axes_) {
            a.axis->setLinePen(a.line);
            a.axis->setGridLinePen(a.grid);
            a.axis->setMinorGridLinePen(a.minorGrid);
            a.axis->setLabelsBrush(a.labels);
            a.axis->setTitleBrush(a.title);
        }
        for (const Series &s : series_) {
            s.series->setPen(s.pen);
            s.series->setBrush(s.brush);
        }
    }
    ChartLookKeeper(const ChartLookKeeper &) = delete;
    ChartLookKeeper &operator=(const ChartLookKeeper &) = delete;

private:
    struct Axis
    {
        QAbstractAxis *axis;
        QPen line, grid, minorGrid;
        QBrush labels, title;
    };
    struct Series
    {
        QXYSeries *series;
        QPen pen;
        QBrush brush;
    };
    QChart &chart_;
    QBrush background_, plotArea_;
    QPen backgroundPen_;
    bool plotAreaVisible_ = false;
    QString title_;
    std::vector<Axis> axes_;
    std::vector<Series> series_;
};

// Load and heart-rate colours come from the program's settings; black is reached only for a value
// outside the three roles.
QColor roleColour(GraphSeriesRole role)
{
    switch (role) {
    case GraphSeriesRole::Load:
        return qColorFromWin(PODrawColor);
    case GraphSeriesRole::RecoveryMark:
        return QColor(Qt::gray);
    case GraphSeriesRole::HeartRate:
        return qColorFromWin(PORefColor);
    }
    return Qt::black;
}

} // namespace

QImage renderChartForPrint(QChart &chart, double scale, const std::function<GraphSeriesRole(int series)> &role)
{
    const QRectF source = chart.sceneBoundingRect();
    const QSize size = (source.size() * scale).toSize();
    // An empty scene rect or a zero scale returns a null image before anything on the chart
    // changes.
    if (size.isEmpty())
        return {};
    // Declared before the changes, so its destructor undoes them once the image is made.
    const ChartLookKeeper keep(chart);
    const QColor silver(0xC0, 0xC0, 0xC0);
    chart.setBackgroundBrush(Qt::white);
    chart.setBackgroundPen(QPen(Qt::white));
    chart.setPlotAreaBackgroundBrush(Qt::white);
    chart.setPlotAreaBackgroundVisible(true);
    chart.setTitle(QString());
    for (QAbstractAxis *a : chart.axes()) {
        QPen line = a->linePen();
        line.setColor(silver);
        a->setLinePen(line);
        QPen grid = a->gridLinePen();
        grid.setColor(silver);
        grid.setStyle(Qt::DotLine);
        a->setGridLinePen(grid);
        QPen minor = a->minorGridLinePen();
        minor.setColor(silver);
        minor.setStyle(Qt::DotLine);
        a->setMinorGridLinePen(minor);
        a->setLabelsBrush(Qt::black);
        a->setTitleBrush(Qt::black);
    }
    const QList<QAbstractSeries *> all = chart.series();
    for (int i = 0; i < all.size(); ++i) {
        auto *xy = qobject_cast<QXYSeries *>(all[i]);
        if (!xy)
            continue;
        // Without a role callback, every XY series gets the load colour; `i` counts all series,
        // including those that are not XY.
        const QColor c = roleColour(role ? role(i) : GraphSeriesRole::Load);
        QPen pen = xy->pen();
        pen.setColor(c);
        xy->setPen(pen);
        QBrush brush = xy->brush();
        brush.setColor(c);
        xy->setBrush(brush);
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // A chart outside any view is lent to a scene of our own for the drawing
    // and taken back on every path (a scene deletes the items it still holds).
    QGraphicsScene own;
    struct Lend
    {
        QGraphicsScene &scene;
        QChart &chart;
        bool lent = false;
        ~Lend()
        {
            if (lent)
                scene.removeItem(&chart);
        }
    } lend{own, chart};
    // A chart already in a view's scene is rendered from that scene; only a free chart is lent.
    QGraphicsScene *scene = chart.scene();
    if (!scene) {
        own.addItem(&chart);
        lend.lent = true;
        scene = &own;
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The chart's scene rect is mapped onto the whole image, which gives the scale.
    scene->render(&p, QRectF(image.rect()), chart.sceneBoundingRect());
    p.end();
    return image;
}

} // namespace sirmon
