#include "viewer/ui/viewerreports.h"

#include "core/datefmt.h"
#include "core/debuglog.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/jpegwriter.h"
#include "core/ui/printarea.h"
#include "core/ui/programlogo.h"
#include "core/ui/wincolor_qt.h"
#include "viewer/rawrecordingrenderer.h"
#include "viewer/reportfiles.h"
#include "viewer/viewerloading.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <functional>

namespace sirmon {

ReportColors PdfReportColors() { return {PDFScaleColor, PDFBgColor, PDFDrawColor, PDFRefColor, PDFTextColor}; }

namespace {

QImage blankImage(QSize size, int bg)
{
    QImage img(size.expandedTo(QSize(8, 8)), QImage::Format_RGB32);
    img.fill(qColorFromWin(bg));
    return img;
}

} // namespace

QImage RenderReportImage(const ViewerReportSource &src, QSize size, const ReportColors &colors)
{
    QImage img = blankImage(size, colors.bg);
    QPainter p(&img);
    ReportOutput out;
    ReportPainter painter(*src.model, src.view, out);
    painter.colors = colors;
    painter.Draw(p, img.width() - 4, img.height() - 4, 2, 2, 17, false, src.mode());
    return img;
}

QImage RenderRawStripImage(const ViewerReportSource &src, QSize size, const ReportColors &colors)
{
    QImage img = blankImage(size, colors.bg);
    QPainter p(&img);
    ReportOutput out;
    ReportPainter painter(*src.model, src.view, out);
    painter.colors = colors;
    painter.DrawRawStripReport(p, img.width() - 4, img.height() - 4, 2, 2, 17, false, 0);
    return img;
}

QImage RenderRhythmImage(const ViewerReportSource &src, QSize size, const ReportColors &colors, int mode)
{
    QImage img = blankImage(size, colors.bg);
    QPainter p(&img);
    ReportOutput out;
    ReportPainter painter(*src.model, src.view, out);
    painter.colors = colors;
    const int kind = src.kind();
    if (kind == 8 || kind == 16)
        painter.DrawRhythmReport(p, img.width() - 4, img.height() - 4, 2, 2, 17, false, mode);
    else
        painter.DrawLongRhythmReport(p, img.width() - 4, img.height() - 4, 2, 2, 17, false, mode);
    return img;
}

// ---------------------------------------------------------------------------
// PDF report

namespace {

// Page 596 x 822 pt, 32-pt margins, one panel of 530 x 756 pt; one unit is a point.
constexpr int PanelWidth = 530, PanelHeight = 756;
constexpr int PictureHeight = 398;
constexpr int LowerTextHeight = 224;

QFont fixedFont(double points)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(points);
    return f;
}

// Lines broken at blanks to fit `width`; a word longer than the width is cut.
QStringList wrapLines(const QString &text, const QFontMetricsF &fm, double width)
{
    QStringList out;
    const QStringList words = text.split(QLatin1Char(' '));
    QString line;
    for (QString word : words) {
        QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (fm.horizontalAdvance(candidate) <= width || line.isEmpty()) {
            line = candidate;
        } else {
            out << line;
            line = word;
        }
        while (fm.horizontalAdvance(line) > width && line.size() > 1) {
            int n = line.size() - 1;
            while (n > 1 && fm.horizontalAdvance(line.left(n)) > width)
                --n;
            out << line.left(n);
            line = line.mid(n);
        }
    }
    out << line;
    return out;
}

// Draws the lines from `top` down at `leading`, wrapped to the panel; returns
// the y under the last line.
double drawTextBlock(QPainter &p, const QStringList &lines, const QFont &font, double top, double leading,
                     double width = PanelWidth)
{
    p.setFont(font);
    const QFontMetricsF fm(font, p.device());
    double y = top;
    for (const QString &line : lines)
        for (const QString &piece : wrapLines(line, fm, width)) {
            p.drawText(QPointF(0, y + fm.ascent()), piece);
            y += leading;
        }
    return y;
}

// The picture goes through the JPEG codec as every report picture does, and
// is drawn into its box with its aspect kept, at the box's top left.
void drawPicture(QPainter &p, const QImage &image, const QRectF &box)
{
    const QImage decoded = DecodeJpeg(EncodeJpeg(image, ViewerJpegQuality));
    if (decoded.isNull())
        throw ReportError(QStringLiteral("The report picture could not be encoded"));
    const QSizeF fitted = QSizeF(decoded.size()).scaled(box.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(box.topLeft(), fitted), decoded);
}

struct PdfPages
{
    QPdfWriter &writer;
    QPainter &p;
    bool first = true;
    void next()
    {
        if (!first && !writer.newPage())
            throw ReportError(QStringLiteral("The PDF page could not be started"));
        first = false;
    }
};

// A page with the header text at the top, a picture under it and text at the bottom.
void outputTextPage(PdfPages &pages, const QStringList &header, const QImage &picture, const QStringList &lower,
                    double lowerPoints)
{
    pages.next();
    QPainter &p = pages.p;
    p.setPen(Qt::black);
    drawTextBlock(p, header, fixedFont(11), 0, 14);
    const double pictureTop = PanelHeight - LowerTextHeight - PictureHeight;
    drawPicture(p, picture, QRectF(0, pictureTop, PanelWidth, PictureHeight));
    const QFont font = fixedFont(lowerPoints);
    const double leading = QFontMetricsF(font, p.device()).lineSpacing();
    drawTextBlock(p, lower, font, PanelHeight - LowerTextHeight, leading);
}

QStringList opinionLines(const ViewerReportSource &src)
{
    QStringList lines{QStringLiteral(" "), MessageTable[72]};
    const QString comment = src.db ? ReadEcgComment(*src.db, src.ecgCode) : QString();
    lines += comment.split(QLatin1Char('\n'));
    return lines;
}

} // namespace

void WritePdfReport(const ViewerReportSource &src, const QString &fileName)
{
    const int kind = src.kind();
    const PdfReportPlan plan = PlanPdfReport(kind);
    const ReportColors colors = PdfReportColors();
    const QSize pageSize = src.reportSize.isValid() && !src.reportSize.isEmpty() ? src.reportSize : QSize(700, 460);
    const QStringList header = PdfHeaderLines(src.name, src.birthDate, FormatDateTimeStr(src.recordDate),
                                              src.doctor, src.diagnosis);

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ReportError(QStringLiteral("Can not create %1: %2").arg(fileName, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(72);
        writer.setTitle(QStringLiteral("Vistu patient export data"));
        writer.setCreator(QStringLiteral("Sirmon"));
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(596, 822), QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(32, 32, 32, 32), QPageLayout::Point));
        QPainter p;
        if (!p.begin(&writer))
            throw ReportError(QStringLiteral("Can not write %1").arg(fileName));
        PdfPages pages{writer, p};
        try {
            if (plan.reportPage) {
                QStringList lower{QStringLiteral(" "), QStringLiteral(" ")};
                lower += src.memo.mid(9);
                outputTextPage(pages, header, RenderReportImage(src, pageSize, colors), lower, 10);
                const qint32 linked = src.db ? LinkedRawCodeOf(*src.db, src.ecgCode) : 0;
                if (linked >= 1) {
                    if (const std::optional<LinkedRawRow> row = ReadLinkedRawRow(*src.db, linked)) {
                        // The rendered page stays in memory: nothing of the
                        // patient's is left in a shared folder.
                        const QImage raw = src.rawRenderer ? src.rawRenderer->RenderJpeg(*row) : QImage();
                        if (!raw.isNull()) {
                            pages.next();
                            drawPicture(p, raw, QRectF(0, 0, PanelWidth, PanelHeight));
                        } else {
                            WriteDebugLog(QStringLiteral("linked raw recording %1 not rendered").arg(linked));
                        }
                    }
                }
            }
            if (plan.rawStrips) {
                pages.next();
                drawPicture(p, RenderRawStripImage(src, pageSize, colors), QRectF(0, 0, PanelWidth, PictureHeight));
            }
            if (plan.rawStripOpinion) {
                const QSize box = src.rawBoxSize.isValid() && !src.rawBoxSize.isEmpty() ? src.rawBoxSize : pageSize;
                outputTextPage(pages, header, RenderRawStripImage(src, box, colors), opinionLines(src), 10);
            }
            if (plan.rhythmOpinion)
                outputTextPage(pages, header, RenderRhythmImage(src, pageSize, colors, src.mode()),
                               opinionLines(src), 10);
            if (pages.first)
                throw ReportError(QStringLiteral("Recording kind %1 has no PDF report").arg(kind));
        } catch (...) {
            p.end();
            file.cancelWriting();
            throw;
        }
        if (!p.end())
            throw ReportError(QStringLiteral("Can not write %1").arg(fileName));
    }
    if (!file.commit())
        throw ReportError(QStringLiteral("Can not write %1: %2").arg(fileName, file.errorString()));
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

    void header()
    {
        const QImage logo = ProgramLogo();
        p.drawImage(QRect(QPoint(a.x0 + a.width - 8 * w, a.y0), QPoint(a.x0 + a.width - w, a.y0 + 2 * h)), logo);
        QFont plain = p.font();
        plain.setBold(false);
        QFont bold = plain;
        bold.setBold(true);
        struct Field
        {
            int x, line;
        };
        const Field at[] = {{a.x0, 0}, {a.x0, 1}, {a.x0, 2}, {a.x0 + a.width / 2, 0}, {a.x0 + a.width / 2, 1}};
        const auto values = fieldValues();
        for (std::size_t i = 0; i < values.size(); ++i)
            field(at[i].x, a.y0 + at[i].line * h, values[i].first, values[i].second, plain, bold);
        p.setFont(plain);
    }

    // The header's labels and values one under the other from (left, top),
    // under the logo: the column beside a drawing that fills the page's height.
    void headerColumn(int left, int top)
    {
        const QImage logo = ProgramLogo();
        p.drawImage(QRect(QPoint(left, top), QPoint(left + 7 * w, top + 2 * h)), logo);
        QFont plain = p.font();
        plain.setBold(false);
        QFont bold = plain;
        bold.setBold(true);
        int y = top + 3 * h;
        for (const auto &[label, value] : fieldValues()) {
            field(left, y, label, value, plain, bold);
            y += h;
        }
        p.setFont(plain);
    }

    // Name, birth date, recording date, doctor, doctor's address: message
    // number of the label and the value.
    std::vector<std::pair<int, QString>> fieldValues() const
    {
        const QString birth = src.birthDate.isValid() && src.birthDate.date() > QDate(1899, 12, 31)
                                  ? FormatShortDate(src.birthDate.date())
                                  : QString();
        return {{64, src.name}, {83, birth}, {84, FormatDateTimeStr(src.recordDate)}, {67, src.doctor},
                {85, DoctorAddress}};
    }

    void field(int x, int y, int label, const QString &value, const QFont &plain, const QFont &bold)
    {
        p.setFont(plain);
        text(x, y, MessageTable[std::size_t(label)]);
        p.setFont(bold);
        text(x + 7 * w, y, value);
    }

    void anamnesisBox(const QRect &box)
    {
        p.drawRect(box);
        p.drawText(box.adjusted(w / 2, h / 4, -w / 2, -h / 4), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                   MessageTable[68] + QLatin1Char(' ') + src.diagnosis);
    }

    // Thirteen columns of five "W" widths; on paper too narrow for them the
    // columns close up so that the last one still ends inside the page.
    void parameterTable(int left, int headY, int firstRowY)
    {
        const QFontMetrics fm(p.font(), p.device());
        const int cw = std::min(fm.horizontalAdvance(QLatin1Char('W')), (a.x0 + a.width - left) / 65);
        const int lh = fm.height();
        text(left + 7 * cw, headY, QStringLiteral("    ") + MessageTable[86] + QLatin1Char(' '));
        text(left + 52 * cw, headY, QLatin1Char(' ') + MessageTable[87]);
        const QList<int> rows = PrintedParameterRows(src.model->FSlotAttr[1] != 0, int(src.grid.size()));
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

void PrintVcgPage(QPrinter &printer, const ViewerReportSource &src, const VcgScene &scene)
{
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("Vistu: ") + src.name);
    const PrintArea a = PrintAreaOf(printer);
    QPainter p;
    if (!p.begin(&printer)) {
        printer.setPageOrientation(QPageLayout::Portrait);
        throw ReportError(QStringLiteral("The printer could not be started"));
    }
    QFont font = p.font();
    font.setPointSize(8);
    p.setFont(font);
    const QFontMetrics fm(font, p.device());
    PrintLayout L{p, a, src, fm.horizontalAdvance(QLatin1Char('W')), fm.height()};
    // The header's column at the top right; the scalar curves as wide as
    // their grid needs, the planes and the cube beside them.
    const int column = std::min(a.width / 3, 32 * L.w);
    const int u = VcgUnit(a.height - 2 * L.h - 6);
    const int scalarWidth = std::min(8 * u, a.width / 4);
    // The scalar curves' speed and gain texts take the two lines above their grid.
    const int texts = 2 * L.h + 6;
    DrawVcgScalarLeads(p, scene, a.x0 + scalarWidth, true, 20, a.x0, a.y0 + texts, a.height - texts);
    // The cube's layout keeps a strip at the right and draws its cube in the
    // middle of its square: the header's few lines above it stay clear.
    DrawVcg3dPanel(p, scene, a.x0 + a.width, true, 20, a.x0 + scalarWidth, a.y0, a.height);
    p.setFont(font);
    p.setPen(Qt::black);
    L.headerColumn(a.x0 + a.width - column + L.w, a.y0);
    p.end();
    printer.setPageOrientation(QPageLayout::Portrait);
}

void PrintViewerPage(QPrinter &printer, const ViewerReportSource &src, ReportOutput &out)
{
    const bool questionnaire = src.current == ViewerPage::Questionnaire;
    const bool landscape = !questionnaire && src.current == ViewerPage::Report && PrintLandscape;
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(questionnaire ? QStringLiteral("Vistu printout") : QStringLiteral("Vistu: ") + src.name);
    const PrintArea a = PrintAreaOf(printer);

    QPainter p;
    if (!p.begin(&printer))
        throw ReportError(QStringLiteral("The printer could not be started"));
    QFont font = p.font();
    font.setPointSize(questionnaire ? 12 : 8);
    p.setFont(font);
    QPen pen(Qt::black);
    pen.setWidth(questionnaire ? 2 : 3);
    p.setPen(pen);
    const QFontMetrics fm(font, p.device());
    PrintLayout L{p, a, src, fm.horizontalAdvance(QLatin1Char('W')), fm.height()};

    if (questionnaire) {
        for (int i = 0; i < src.questionnaire.size(); ++i)
            L.text(a.x0, a.y0 + i * L.h, src.questionnaire[i]);
        p.end();
        return;
    }

    const int w = L.w, h = L.h;
    const int dh = PrintDrawingHeight(a.dpiY, a.height);
    L.header();
    int S = a.y0 + 3 * h;
    if (!landscape) {
        L.anamnesisBox(QRect(QPoint(a.x0 + 2, S), QPoint(a.x0 + a.width - 2, S + 5 * h)));
        S += 6 * h;
    }
    ReportPainter painter(*src.model, src.view, out);
    // The drawings are made with their own origin at the given corner, so the
    // grid, traces and texts of a drawing share one offset.
    const auto drawAt = [&](int x, int y, const std::function<void()> &draw) {
        p.save();
        p.translate(x, y);
        draw();
        p.restore();
    };
    if (src.current == ViewerPage::Rhythm) {
        const int kind = src.kind();
        drawAt(a.x0, S, [&] {
            if (kind == 8 || kind == 16)
                painter.DrawRhythmReport(p, a.width, dh, 0, 0, 17, true, 0);
            else
                painter.DrawLongRhythmReport(p, a.width, dh, 0, 0, 17, true, 0);
        });
    } else if (src.pages.shows(ViewerPage::Report)) {
        const int mode = src.current == ViewerPage::Chest ? 2 : src.mode();
        const int drawingTop = a.y0 + S;
        // On short paper the drawing ends at the printable area's bottom.
        const int height = std::min(dh, a.y0 + a.height - drawingTop);
        drawAt(a.x0, drawingTop, [&] { painter.DrawStandardReport(p, a.width, height, 0, 0, 17, true, mode); });
        if (!landscape) {
            L.parameterTable(a.x0, drawingTop + height + 2 * h, drawingTop + height + 3 * h);
        } else {
            // The statement column of the drawing (its left edge, and the
            // bottom of its text area) holds the table.
            const StatementRegion &column = out.StatementRegions[0];
            const int left = a.x0 + column.Left;
            const int T = column.Top + S - 15 * h;
            QFont smaller = font;
            smaller.setPointSize(font.pointSize() - 1);
            p.setFont(smaller);
            const int rows = int(PrintedParameterRows(src.model->FSlotAttr[1] != 0, int(src.grid.size())).size());
            const int lh = QFontMetrics(smaller, p.device()).height();
            // White under the anamnesis and the table: statements drawn there
            // must not run through them.
            const QRect box(QPoint(left, T - 4 * h), QPoint(a.x0 + a.width - 2, T + 2 * h - 2));
            p.fillRect(QRect(box.topLeft(), QPoint(box.right(), T + 3 * h + rows * lh)), Qt::white);
            p.drawText(box.adjusted(w / 2, 0, -w / 2, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                       MessageTable[68] + QLatin1Char(' ') + src.diagnosis);
            L.parameterTable(left, T + 2 * h, T + 3 * h);
            p.setFont(font);
        }
    }
    if (src.pages.shows(ViewerPage::Raw)) {
        const bool withReport = src.pages.shows(ViewerPage::Report);
        if (withReport) {
            if (!printer.newPage())
                throw ReportError(QStringLiteral("The printer could not start a page"));
            L.header();
            L.text(a.x0, a.y0 + 5 * h, MessageTable[130]);
        } else {
            QFont bold = font;
            bold.setBold(true);
            p.setFont(bold);
            L.text(a.x0, a.y0 + 9 * h, MessageTable[148]);
            p.setFont(font);
        }
        const int top = a.y0 + 11 * h;
        const int opinionSpace = withReport ? 0 : 3 * h + a.v * 4;
        const int rawHeight = std::max(a.v, std::min(dh, a.y0 + a.height - top - opinionSpace));
        ReportOutput rawOut;
        ReportPainter raw(*src.model, src.view, rawOut);
        drawAt(a.x0, top, [&] { raw.DrawRawStripReport(p, a.width, rawHeight, 0, 0, 17, true, 0); });
        if (!withReport) {
            const int labelY = top + rawHeight + h;
            L.text(a.x0, labelY, MessageTable[72]);
            const QRect box(QPoint(a.x0 + 2, labelY + h + h / 2), QSize(a.width - 4, a.v * 4));
            p.drawRect(box);
            p.drawText(box.adjusted(w / 2, h / 4, -w / 2, -h / 4), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                       src.view.notStored ? QString() : src.view.opinion);
        }
    }
    if (!p.end())
        throw ReportError(QStringLiteral("The printout could not be finished"));
}

} // namespace sirmon
