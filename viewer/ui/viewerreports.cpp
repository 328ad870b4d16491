#include "viewer/ui/viewerreports.h"

#include "core/datefmt.h"
#include "core/safefile.h"
#include "core/debuglog.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/jpegwriter.h"
#include "core/ui/printarea.h"
#include "core/ui/printtext.h"
#include "core/ui/programlogo.h"
#include "core/ui/wincolor_qt.h"
#include "viewer/rawrecordingrenderer.h"
#include "viewer/reportcontent.h"
#include "viewer/reportgeometry.h"
#include "viewer/viewerloading.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <functional>

namespace sirmon {

ReportColors pdfReportColors() { return {PDFScaleColor, PDFBgColor, PDFDrawColor, PDFRefColor, PDFTextColor}; }

namespace {

QImage blankImage(QSize size, int bg)
{
    QImage img(size.expandedTo(QSize(8, 8)), QImage::Format_RGB32);
    img.fill(qColorFromWin(bg));
    return img;
}

} // namespace

QImage renderReportImage(const ViewerReportSource &src, QSize size, const ReportColors &colors)
{
    QImage img = blankImage(size, colors.bg);
    QPainter p(&img);
    ReportOutput out;
    ReportPainter painter(*src.model, src.view, out);
    painter.colors = colors;
    painter.draw(p, img.width() - 4, img.height() - 4, 2, 2, 17, false, src.mode());
    return img;
}

QImage renderRawStripImage(const ViewerReportSource &src, QSize size, const ReportColors &colors)
{
    QImage img = blankImage(size, colors.bg);
    QPainter p(&img);
    ReportOutput out;
    ReportPainter painter(*src.model, src.view, out);
    painter.colors = colors;
    painter.drawRawStripReport(p, img.width() - 4, img.height() - 4, 2, 2, 17, false, 0);
    return img;
}

QImage renderRhythmImage(const ViewerReportSource &src, QSize size, const ReportColors &colors, int mode)
{
    QImage img = blankImage(size, colors.bg);
    QPainter p(&img);
    ReportOutput out;
    ReportPainter painter(*src.model, src.view, out);
    painter.colors = colors;
    const int kind = src.kind();
    if (kind == 8 || kind == 16)
        painter.drawRhythmReport(p, img.width() - 4, img.height() - 4, 2, 2, 17, false, mode);
    else
        painter.drawLongRhythmReport(p, img.width() - 4, img.height() - 4, 2, 2, 17, false, mode);
    return img;
}

// ---------------------------------------------------------------------------
// PDF report

namespace {

// The PDF is laid out in tenths of a millimetre, so a drawing's centimetre
// grid lands on whole centimetres of the page: a drawing of 17 rows given
// 17.2 cm (and 3 units) gets exactly 100 units a centimetre, and the scale it
// states ("50mm/sec", "10mm/mV") is the scale on paper.
constexpr int PdfUnitsPerInch = 254;
constexpr double PdfPoint = PdfUnitsPerInch / 72.0;
constexpr int PdfRows = 17;
constexpr int PdfDrawingHeight = 100 * PdfRows + 20 + 3;
// The 4-second strips' page: two 9-cm panels and their margins.
constexpr int PdfFourSecondWidth = 2010;
constexpr double PdfHeaderLeading = 14 * PdfPoint;

QFont fixedFont(double points)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(points);
    return f;
}

} // namespace

QFont drawingFont()
{
    QFont f = QGuiApplication::font();
    f.setPointSize(8);
    return f;
}

namespace {

// The picture goes through the JPEG codec as every report picture does, and
// is drawn into its box with its aspect kept, at the box's top left.
void drawPicture(QPainter &p, const QImage &image, const QRectF &box)
{
    const QImage decoded = decodeJpeg(encodeJpeg(image, ViewerJpegQuality));
    if (decoded.isNull())
        throw ReportError(QStringLiteral("The report picture could not be encoded"));
    const QSizeF fitted = QSizeF(decoded.size()).scaled(box.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(box.topLeft(), fitted), decoded);
}

// Text and drawings one under the other, a new page wherever the next line
// or drawing does not fit the rest of the page: nothing is cut or covered.
class PdfFlow
{
public:
    PdfFlow(QPdfWriter &writer, QPainter &p) : m_writer(writer), m_p(p) {}

    int width() const { return m_writer.width(); }
    int height() const { return m_writer.height(); }
    bool empty() const { return !m_started; }

    void newPage()
    {
        if (m_started && !m_writer.newPage())
            throw ReportError(QStringLiteral("The PDF page could not be started"));
        m_started = true;
        m_y = 0;
    }

    // Lines at `leading` from the current place, wrapped to the page's width.
    // Blank lines at the block's start only space it from what is above:
    // they go where the block would otherwise not fit the page, and at a
    // page's top.
    void text(QStringList lines, const QFont &font, double leading)
    {
        m_p.setFont(font);
        m_p.setPen(Qt::black);
        const QFontMetricsF fm(font, m_p.device());
        QStringList pieces;
        for (const QString &line : lines)
            pieces += wrapText(line, font, m_p.device(), width());
        const auto fits = [&] { return m_started && m_y + pieces.size() * leading <= height(); };
        while (!pieces.isEmpty() && pieces.first().trimmed().isEmpty() && (!fits() || m_y == 0))
            pieces.removeFirst();
        for (const QString &piece : pieces) {
            room(leading);
            m_p.drawText(QPointF(0, m_y + fm.ascent()), piece);
            m_y += leading;
        }
    }

    // Lines in a column of their own beside what is already drawn, down to
    // the page's foot; returns the y under them and leaves in `lines` what
    // did not fit there (whole lines, for the flow under the drawing).
    int column(QStringList &lines, const QFont &font, double leading, int left, int top)
    {
        m_p.setFont(font);
        m_p.setPen(Qt::black);
        const QFontMetricsF fm(font, m_p.device());
        double y = top;
        while (!lines.isEmpty()) {
            const QStringList pieces = wrapText(lines.first(), font, m_p.device(), width() - left);
            if (y + pieces.size() * leading > height())
                break;
            for (const QString &piece : pieces) {
                m_p.drawText(QPointF(left, y + fm.ascent()), piece);
                y += leading;
            }
            lines.removeFirst();
        }
        return int(std::ceil(y));
    }

    // A drawing of w x h units with its own origin at its top left corner.
    void drawing(int w, int h, const std::function<void(QPainter &, int, int)> &draw)
    {
        room(h);
        m_p.save();
        m_p.translate(0, std::round(m_y));
        // The printout's font: the drawing's marks and columns are laid out
        // for it, whatever font the text around the drawing uses.
        m_p.setFont(drawingFont());
        draw(m_p, w, h);
        m_p.restore();
        m_y += h;
    }

    void picture(const QImage &image)
    {
        newPage();
        drawPicture(m_p, image, QRectF(0, 0, width(), height()));
        m_y = height();
    }

    double y() const { return m_y; }
    void moveTo(double y) { m_y = y; }
    void skip(double h) { m_y += h; }

private:
    void room(double h)
    {
        if (!m_started || (m_y + h > height() && m_y > 0))
            newPage();
    }

    QPdfWriter &m_writer;
    QPainter &m_p;
    bool m_started = false;
    double m_y = 0;
};

QStringList opinionLines(const ViewerReportSource &src)
{
    QStringList lines{QStringLiteral(" "), MessageTable[MessageId::LabelDoctorsOpinion]};
    const QString comment = src.db ? readEcgComment(*src.db, src.ecgCode) : QString();
    lines += comment.split(QLatin1Char('\n'));
    // Blank lines at its end would only start a page of nothing.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

void writeViewerPdfReport(const ViewerReportSource &src, const QString &fileName, const QString &within)
{
    const int kind = src.kind();
    const PdfReportPlan plan = planPdfReport(kind);
    const ReportColors colors = pdfReportColors();
    QStringList header = pdfHeaderLines(src.name, src.birthDate, formatDateTimeStr(src.recordDate), src.doctor,
                                        src.diagnosis);
    // Its closing blank lines would only push the drawing down: half a line parts them.
    while (!header.isEmpty() && header.last().trimmed().isEmpty())
        header.removeLast();
    const QFont headerFont = fixedFont(11);
    const QFont lowerFont = fixedFont(10);

    // Written as a new file renamed into place: the name may come from a
    // request, and a link or FIFO planted there must neither be written
    // through nor be waited on. Opened before anything is drawn, so a target
    // that cannot be written costs no rendering of a linked raw recording.
    ReplacingFile file;
    QString why;
    if (!file.open(fileName, &why, within))
        throw ReportError(QStringLiteral("Can not create %1: %2").arg(fileName, why));
    {
        QPdfWriter writer(&file.device());
        writer.setResolution(PdfUnitsPerInch);
        writer.setTitle(QStringLiteral("Vistu patient export data"));
        writer.setCreator(QStringLiteral("Sirmon"));
        // The 4-second strips are wider than a portrait page: their report is landscape.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(596, 822), QPageSize::Point),
                                         plan.rawStripOpinion ? QPageLayout::Landscape : QPageLayout::Portrait,
                                         QMarginsF(32, 32, 32, 32), QPageLayout::Point));
        QPainter p;
        if (!p.begin(&writer))
            throw ReportError(QStringLiteral("Can not write %1").arg(fileName));
        PdfFlow flow(writer, p);
        const double lowerLeading = QFontMetricsF(lowerFont, p.device()).lineSpacing();
        ReportOutput out;
        ReportPainter painter(*src.model, src.view, out);
        painter.colors = colors;
        try {
            if (plan.reportPage) {
                flow.text(header, headerFont, PdfHeaderLeading);
                flow.skip(PdfHeaderLeading / 2);
                flow.drawing(flow.width(), PdfDrawingHeight, [&](QPainter &q, int w, int h) {
                    painter.drawStandardReport(q, w, h, 0, 0, PdfRows, true, src.mode());
                });
                // What the drawing's text column had no room for goes on here.
                if (!out.continuation.isEmpty())
                    flow.text(QStringList{QStringLiteral(" ")} + out.continuation, lowerFont, lowerLeading);
                QStringList lower{QStringLiteral(" "), QStringLiteral(" ")};
                lower += src.memo.mid(9);
                flow.text(lower, lowerFont, lowerLeading);
                const qint32 linked = src.db ? linkedRawCodeOf(*src.db, src.ecgCode) : 0;
                if (linked >= 1) {
                    if (const std::optional<LinkedRawRow> row = readLinkedRawRow(*src.db, linked)) {
                        // The rendered page stays in memory: nothing of the
                        // patient's is left in a shared folder.
                        const QImage raw = src.rawRenderer ? src.rawRenderer->renderJpeg(*row) : QImage();
                        if (!raw.isNull())
                            flow.picture(raw);
                        else
                            writeDebugLog(QStringLiteral("linked raw recording %1 not rendered").arg(linked));
                    }
                }
            }
            // The strips' scale texts take a line above their grid (and the
            // 4-second strips' rhythm one a line under the drawing).
            const int scaleLine = ReportPainter::printedScaleLine(QFontMetrics(drawingFont(), p.device()));
            if (plan.rawStrips) {
                flow.newPage();
                flow.skip(scaleLine);
                flow.drawing(flow.width(), PdfDrawingHeight, [&](QPainter &q, int w, int h) {
                    painter.drawRawStripReport(q, w, h, 0, 0, PdfRows, true, 0);
                });
            }
            if (plan.rawStripOpinion) {
                flow.newPage();
                flow.skip(scaleLine);
                const int w = std::min(PdfFourSecondWidth, flow.width());
                flow.drawing(w, PdfDrawingHeight, [&](QPainter &q, int dw, int dh) {
                    painter.drawRawStripReport(q, dw, dh, 0, 0, PdfRows, true, 0);
                });
                // The opinion's opening blank line holds the rhythm strip's scale texts.
                flow.skip(std::max(0.0, scaleLine - lowerLeading));
                // The header beside the strips, where the page has room; a
                // long anamnesis goes on under them.
                QStringList beside = header;
                const int under = flow.column(beside, headerFont, PdfHeaderLeading, w + 50, 0);
                flow.moveTo(std::max(flow.y(), double(under)));
                if (!beside.isEmpty())
                    flow.text(beside, headerFont, PdfHeaderLeading);
                flow.text(opinionLines(src), lowerFont, lowerLeading);
            }
            if (plan.rhythmOpinion) {
                flow.text(header, headerFont, PdfHeaderLeading);
                flow.skip(PdfHeaderLeading / 2);
                // As high as the strip needs: a long strip takes more rows than a page.
                const GridGeometry g = computeGrid(flow.width(), PdfDrawingHeight, PdfRows, true);
                const int rows = rhythmGridHeightCm(src.model->slotRecordings[1].rhythmCount, g, isLongRhythmKind(kind), true);
                const int h = std::max(PdfDrawingHeight, g.topMargin + rows * g.cm + g.fifthCm);
                flow.drawing(flow.width(), h, [&](QPainter &q, int w, int) {
                    if (kind == 8 || kind == 16)
                        painter.drawRhythmReport(q, w, PdfDrawingHeight, 0, 0, PdfRows, true, src.mode());
                    else
                        painter.drawLongRhythmReport(q, w, PdfDrawingHeight, 0, 0, PdfRows, true, src.mode());
                });
                flow.text(opinionLines(src), lowerFont, lowerLeading);
            }
            if (flow.empty())
                throw ReportError(QStringLiteral("Recording kind %1 has no PDF report").arg(kind));
        } catch (...) {
            p.end();
            throw;
        }
        if (!p.end())
            throw ReportError(QStringLiteral("Can not write %1").arg(fileName));
    }
    if (!file.commit(&why))
        throw ReportError(QStringLiteral("Can not write %1: %2").arg(fileName, why));
}

// ---------------------------------------------------------------------------
// Printout

namespace {

struct PrintLayout
{
    QPainter &p;
    const PrintArea &a;
    const ViewerReportSource &src;
    int w = 0, h = 0;   // widths of "W", height of "H" in the 8-pt font

    void text(int x, int y, const QString &s)
    {
        p.drawText(x, y + QFontMetrics(p.font(), p.device()).ascent(), s);
    }

    // The header's fields in two columns beside the logo; returns the y under
    // them: three lines down, more where a long value takes further lines.
    int header()
    {
        const int logoLeft = a.x0 + a.width - 8 * w;
        p.drawImage(QRect(QPoint(logoLeft, a.y0), QPoint(a.x0 + a.width - w, a.y0 + 2 * h)), programLogo());
        const QList<HeaderField> f = fieldValues();
        const int half = a.x0 + a.width / 2;
        const int leftEnd = drawHeaderFields(p, a.x0, a.y0, half - w, 7 * w, h, f.mid(0, 3));
        const int rightEnd = drawHeaderFields(p, half, a.y0, logoLeft - w, 7 * w, h, f.mid(3));
        return std::max({leftEnd, rightEnd, a.y0 + 3 * h});
    }

    // The header's labels and values one under the other from (left, top),
    // under the logo: the column beside a drawing that fills the page's height.
    void headerColumn(int left, int top)
    {
        p.drawImage(QRect(QPoint(left, top), QPoint(left + 7 * w, top + 2 * h)), programLogo());
        drawHeaderFields(p, left, top + 3 * h, a.x0 + a.width, 7 * w, h, fieldValues());
    }

    // Name, birth date, recording date, doctor, doctor's address.
    QList<HeaderField> fieldValues() const
    {
        const QString birth = src.birthDate.isValid() && src.birthDate.date() > QDate(1899, 12, 31)
                                  ? formatShortDate(src.birthDate.date())
                                  : QString();
        return {{MessageTable[MessageId::LabelName], src.name},
                {MessageTable[MessageId::LabelBirthDateReport], birth},
                {MessageTable[MessageId::LabelEcgDateReport], formatDateTimeStr(src.recordDate)},
                {MessageTable[MessageId::LabelDoctor], src.doctor},
                {MessageTable[MessageId::LabelAddress], DoctorAddress}};
    }

    // Text in a box of fixed size; what does not fit is kept in `further`
    // under `heading`, for the pages after.
    void boxedText(const QRect &box, const QString &text, MessageId heading, bool frame)
    {
        if (frame)
            p.drawRect(box);
        const QStringList rest = drawTextInBox(p, box.adjusted(w / 2, h / 4, -w / 2, -h / 4), text, continuedInPrintMark());
        if (!rest.isEmpty())
            further << QString() << MessageTable[heading] << rest;
    }

    void anamnesisBox(const QRect &box, bool frame = true)
    {
        boxedText(box, MessageTable[MessageId::LabelAnamnesis] + QLatin1Char(' ') + src.diagnosis, MessageId::LabelAnamnesis, frame);
    }

    // The lines kept in `further` on pages of their own, each under the header.
    void furtherPages(QPrinter &printer)
    {
        if (further.isEmpty())
            return;
        const QFontMetricsF fm(p.font(), p.device());
        int y = a.y0 + a.height;
        QStringList lines;
        for (const QString &line : std::as_const(further))
            lines += QString(line).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
        for (const QString &line : std::as_const(lines))
            for (const QString &piece : wrapText(line, p.font(), p.device(), a.width)) {
                if (y + h > a.y0 + a.height) {
                    if (!printer.newPage())
                        throw ReportError(QStringLiteral("The printer could not start a page"));
                    y = header() + h;
                }
                text(a.x0, y, piece);
                y += h;
            }
        further.clear();
    }

    QStringList further;

    // Thirteen columns of five "W" widths; on paper too narrow for them the
    // columns close up so that the last one still ends inside the page.
    void parameterTable(int left, int headY, int firstRowY)
    {
        const QFontMetrics fm(p.font(), p.device());
        const int cw = std::min(fm.horizontalAdvance(QLatin1Char('W')), (a.x0 + a.width - left) / 65);
        const int lh = fm.height();
        text(left + 7 * cw, headY, QStringLiteral("    ") + MessageTable[MessageId::AmplitudesMv] + QLatin1Char(' '));
        text(left + 52 * cw, headY, QLatin1Char(' ') + MessageTable[MessageId::TimesMs]);
        const QList<int> rows = printedParameterRows(src.model->slotAttr[1] != 0, int(src.grid.size()));
        int y = firstRowY;
        for (int r : rows) {
            const QStringList &cells = src.grid[r];
            for (int c = 0; c <= 12 && c < cells.size(); ++c) {
                const QString cell = cells[c].trimmed();
                const int right = left + 5 * cw * (c + 1);
                text(right - fm.horizontalAdvance(cell), y, cell);
            }
            y += lh;
        }
    }
};

} // namespace

void printVcgPageTo(QPrinter &printer, const ViewerReportSource &src, const VcgScene &scene)
{
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("Vistu: ") + src.name);
    const PrintArea a = printAreaOf(printer);
    QPainter p;
    if (!p.begin(&printer)) {
        printer.setPageOrientation(QPageLayout::Portrait);
        throw ReportError(QStringLiteral("The printer could not be started"));
    }
    QFont font = p.font();
    font.setPointSize(8);
    p.setFont(font);
    const QFontMetrics fm(font, p.device());
    PrintLayout L{p, a, src, fm.horizontalAdvance(QLatin1Char('W')), fm.height(), {}};
    // The header's column at the top right; the scalar curves as wide as
    // their grid needs, the planes and the cube beside them.
    const int column = std::min(a.width / 3, 32 * L.w);
    const int u = vcgUnit(a.height - 2 * L.h - 6);
    const int scalarWidth = std::min(8 * u, a.width / 4);
    // The scalar curves' speed and gain texts take the two lines above their grid.
    const int texts = 2 * L.h + 6;
    // The page's height sets the squares: the texts state the scale they give.
    VcgScene onPaper = scene;
    onPaper.paperPixelsPerCm = a.dpiY / 2.54;
    drawVcgScalarLeads(p, onPaper, a.x0 + scalarWidth, true, 20, a.x0, a.y0 + texts, a.height - texts);
    // The cube's layout keeps a strip at the right and draws its cube in the
    // middle of its square: the header's few lines above it stay clear.
    drawVcg3dPanel(p, scene, a.x0 + a.width, true, 20, a.x0 + scalarWidth, a.y0, a.height);
    p.setFont(font);
    p.setPen(Qt::black);
    L.headerColumn(a.x0 + a.width - column + L.w, a.y0);
    p.end();
    printer.setPageOrientation(QPageLayout::Portrait);
}

void printViewerPage(QPrinter &printer, const ViewerReportSource &src, ReportOutput &out)
{
    const bool questionnaire = src.current == ViewerPage::Questionnaire;
    const bool landscape = !questionnaire && src.current == ViewerPage::Report && PrintLandscape;
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(questionnaire ? QStringLiteral("Vistu printout") : QStringLiteral("Vistu: ") + src.name);
    const PrintArea a = printAreaOf(printer);

    QPainter p;
    if (!p.begin(&printer))
        throw ReportError(QStringLiteral("The printer could not be started"));
    QFont font = drawingFont();
    if (questionnaire)
        font.setPointSize(12);
    p.setFont(font);
    font = p.font();
    QPen pen(Qt::black);
    pen.setWidth(questionnaire ? 2 : 3);
    p.setPen(pen);
    const QFontMetrics fm(font, p.device());
    PrintLayout L{p, a, src, fm.horizontalAdvance(QLatin1Char('W')), fm.height(), {}};

    if (questionnaire) {
        for (int i = 0; i < src.questionnaire.size(); ++i)
            L.text(a.x0, a.y0 + i * L.h, src.questionnaire[i]);
        p.end();
        return;
    }

    const int h = L.h;
    const int dh = printDrawingHeight(a.dpiY, a.height);
    const int pageBottom = a.y0 + a.height;
    const int headerBottom = L.header();
    int S = headerBottom;
    const bool standard = src.current != ViewerPage::Rhythm && src.pages.shows(ViewerPage::Report);
    if (!landscape) {
        // Paper too short for the anamnesis and the drawing at its scale
        // (A5) has the anamnesis on the page after it.
        if (standard && a.y0 + S + 6 * h + dh > pageBottom)
            L.further << MessageTable[MessageId::LabelAnamnesis] + QLatin1Char(' ') + src.diagnosis;
        else {
            L.anamnesisBox(QRect(QPoint(a.x0 + 2, S), QPoint(a.x0 + a.width - 2, S + 5 * h)));
            S += 6 * h;
        }
    }
    ReportPainter painter(*src.model, src.view, out);
    painter.paperPixelsPerCm = a.dpiY / 2.54;
    // In landscape the table and the anamnesis stand at the bottom of the
    // statement column, on white: the statements and the opinion end above it.
    if (landscape)
        painter.textColumnReserve = a.y0 + 19 * h;
    // The drawings are made with their own origin at the given corner, so the
    // grid, traces and texts of a drawing share one offset.
    const auto drawAt = [&](int x, int y, const std::function<void()> &draw) {
        p.save();
        p.translate(x, y);
        draw();
        p.restore();
    };
    const auto newPage = [&] {
        if (!printer.newPage())
            throw ReportError(QStringLiteral("The printer could not start a page"));
        return L.header();
    };
    if (src.current == ViewerPage::Rhythm) {
        const int kind = src.kind();
        const bool longStrip = isLongRhythmKind(kind);
        const GridGeometry g = computeGrid(a.width, dh, 17, true);
        const int stripRows = rhythmStripRows(src.model->slotRecordings[1].rhythmCount, g, longStrip);
        // The strip in whole rows, as many on a page as its foot allows with a
        // line for the mark that the strip goes on; the rest on the next page,
        // under the header, with its own scale, lead and pulse.
        int top = S, gridBottom = S;
        for (int first = 0; first < stripRows;) {
            const int room = pageBottom - top - g.topMargin - 2 * h;
            int count = 1;
            while (first + count < stripRows && rhythmGridCmForRows(count + 1, longStrip, true) * g.cm <= room)
                ++count;
            painter.rhythmRows = {first, count};
            drawAt(a.x0, top, [&] {
                if (longStrip)
                    painter.drawLongRhythmReport(p, a.width, dh, 0, 0, 17, true, 0);
                else
                    painter.drawRhythmReport(p, a.width, dh, 0, 0, 17, true, 0);
            });
            gridBottom = top + out.gridTop + out.rhythmPageRows * out.gridCm;
            first += count;
            if (first < stripRows) {
                L.text(a.x0 + g.cm, gridBottom + h / 2, continuedInPrintMark());
                top = newPage() + h;
            }
        }
        // The opinion under the strip down to the page's foot, the rest on
        // the pages after.
        const QString opinion = src.view.notStored ? QString() : src.view.opinion;
        const QString heading = MessageTable[MessageId::LabelDoctorsOpinion];
        const int headingY = gridBottom + h / 2;
        if (headingY + 2 * h <= pageBottom) {
            L.text(a.x0 + g.cm, headingY, heading);
            const QRect box(QPoint(a.x0 + g.cm, headingY + h), QPoint(a.x0 + a.width - g.cm, pageBottom));
            const QStringList rest = drawTextInBox(p, box, opinion, continuedInPrintMark());
            if (!rest.isEmpty())
                L.further << QString() << heading << rest;
        } else if (!opinion.isEmpty()) {
            L.further << heading << opinion;
        }
    } else if (src.pages.shows(ViewerPage::Report)) {
        const int mode = src.current == ViewerPage::Chest ? 2 : src.mode();
        const int drawingTop = a.y0 + S;
        // Only paper shorter than the drawing at its scale (A5 landscape)
        // makes it smaller; its texts then state the scale it has.
        const int height = std::min(dh, pageBottom - drawingTop);
        drawAt(a.x0, drawingTop, [&] { painter.drawStandardReport(p, a.width, height, 0, 0, 17, true, mode); });
        const int tableRows = int(printedParameterRows(src.model->slotAttr[1] != 0, int(src.grid.size())).size());
        // The table where it fits the page whole, else on the page after.
        const auto tableOnNextPage = [&] {
            const int top = newPage();
            L.parameterTable(a.x0, top + h, top + 2 * h);
        };
        if (!landscape) {
            if (drawingTop + height + (3 + tableRows) * h <= pageBottom)
                L.parameterTable(a.x0, drawingTop + height + 2 * h, drawingTop + height + 3 * h);
            else
                tableOnNextPage();
        } else {
            // The statement column of the drawing (its left edge, and the
            // bottom of its text area) holds the table.
            const StatementRegion &column = out.statementRegions[0];
            const int left = a.x0 + column.left;
            const int T = column.top + S - 15 * h;
            QFont smaller = font;
            smaller.setPointSize(font.pointSize() - 1);
            p.setFont(smaller);
            const int lh = QFontMetrics(smaller, p.device()).height();
            // White under the anamnesis and the table: statements drawn there
            // must not run through them.
            const QRect box(QPoint(left, T - 4 * h), QPoint(a.x0 + a.width - 2, T + 2 * h - 2));
            const bool tableFits = T + 3 * h + tableRows * lh <= pageBottom;
            p.fillRect(QRect(box.topLeft(), QPoint(box.right(), tableFits ? T + 3 * h + tableRows * lh : box.bottom())),
                       Qt::white);
            L.anamnesisBox(box.adjusted(0, -h / 4, 0, h / 4), false);
            if (tableFits)
                L.parameterTable(left, T + 2 * h, T + 3 * h);
            p.setFont(font);
            if (!tableFits)
                tableOnNextPage();
        }
        L.further += out.continuation;
        L.furtherPages(printer);
    }
    if (src.pages.shows(ViewerPage::Raw)) {
        const bool withReport = src.pages.shows(ViewerPage::Report);
        // Under the header (and the anamnesis of the page it shares).
        int top = headerBottom;
        if (withReport) {
            top = newPage();
            L.text(a.x0, top + 2 * h, MessageTable[MessageId::RawEcg2s]);
        } else {
            QFont bold = font;
            bold.setBold(true);
            p.setFont(bold);
            L.text(a.x0, top + 6 * h, MessageTable[MessageId::RawEcg4s]);
            p.setFont(font);
        }
        // The scale texts' line above the strips' grid keeps clear of the
        // 4-second page's heading; its rhythm strip has its line under it.
        const int scaleLine = ReportPainter::printedScaleLine(fm);
        top += withReport ? 8 * h : 8 * h + h / 2;
        const int opinionSpace = withReport ? 0 : 3 * h + a.v * 4 + scaleLine;
        const int rawHeight = std::max(a.v, std::min(dh, a.y0 + a.height - top - opinionSpace));
        ReportOutput rawOut;
        ReportPainter raw(*src.model, src.view, rawOut);
        // Paper too short for the strips at their scale draws them smaller;
        // their texts then state the scale they have there.
        raw.paperPixelsPerCm = a.dpiY / 2.54;
        drawAt(a.x0, top, [&] { raw.drawRawStripReport(p, a.width, rawHeight, 0, 0, 17, true, 0); });
        if (!withReport) {
            const int labelY = top + rawHeight + scaleLine + h / 2;
            L.text(a.x0, labelY, MessageTable[MessageId::LabelDoctorsOpinion]);
            const QRect box(QPoint(a.x0 + 2, labelY + h + h / 2), QSize(a.width - 4, a.v * 4));
            L.boxedText(box, src.view.notStored ? QString() : src.view.opinion, MessageId::LabelDoctorsOpinion, true);
        }
    }
    L.furtherPages(printer);
    if (!p.end())
        throw ReportError(QStringLiteral("The printout could not be finished"));
}

} // namespace sirmon
