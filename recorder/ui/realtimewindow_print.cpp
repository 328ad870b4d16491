// The real-time window's printouts and reports of the recording in review:
// the portrait, landscape and strip pages on the printer, the 16-s page on
// the printer, as a JPEG and as the picture of the one-page PDF report.
#include "core/datefmt.h"
#include "core/dberror.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/jpegwriter.h"
#include "core/ui/printarea.h"
#include "core/ui/printerprovider.h"
#include "core/ui/programlogo.h"
#include "recorder/pdfreportname.h"
#include "recorder/rawstore.h"
#include "recorder/storedrecording.h"
#include "recorder/ui/realtimewindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QSlider>

namespace sirmon {

namespace {

// The hourglass while a page is made; restored on every path.
struct Hourglass
{
    // The constructor pushes the wait cursor and the destructor pops it, so every exit from the
    // enclosing scope restores the cursor; copying is deleted so one push is never popped twice.
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
};

std::unique_ptr<QPrinter> openPrinter()
{
    try {
        // Opens the configured printer by its index; a cancelled printer dialog returns null
        // silently, while any other printer error is shown first and also returns null.
        return PrinterProvider::open(PrinterIndex, QStringLiteral("Vistu"));
    } catch (const PrinterError &e) {
        if (!e.cancelled())
            showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return nullptr;
    }
}

PageGeometry geometryOf(const PrintArea &a)
{
    // Copies the printable area's fields, in order, into the geometry that the page drawing
    // functions take.
    return {a.v, a.x0, a.y0, a.width, a.height};
}

// Draws one page on the printer under the hourglass; the reason shown once
// the cursor is back when the printer could not be drawn on.
template <typename Draw>
void printPage(QPrinter &printer, Draw draw)
{
    // The failure reason is only recorded inside the inner scope, so the message box appears after
    // the hourglass is gone and the cursor is back.
    QString why;
    {
        Hourglass busy;
        QPainter p;
        // If the painter cannot begin, `draw` is never called; a begun painter is always ended,
        // and an end failure is reported as well.
        if (!p.begin(&printer)) {
            why = QStringLiteral("The printer could not be started");
        } else {
            draw(p);
            if (!p.end())
                why = QStringLiteral("The printout could not be finished");
        }
    }
    if (!why.isEmpty())
        showMessageDlg(why, DialogType::Error, DialogButton::Ok);
}

// The PDF report's page: 793 x 1133 points, 32-point margins; the picture's
// box and the header's band above it, in points from the margins' corner.
const QRectF PdfPictureBox(60, 120, 677, 962);
constexpr int PdfJpegQuality = 70;

} // namespace

// Fills the date in on first use and keeps it, so later printouts and reports of the same
// recording show the same time; it comes from the store's clock when there is a store.
QString RealtimeWindow::recordingDateText()
{
    if (!recordingDate.isValid())
        recordingDate = m_store ? m_store->now() : QDateTime::currentDateTime();
    return formatDateTimeStr(recordingDate);
}

RealtimePageData RealtimeWindow::pageData(bool withComment)
{
    RealtimePageData d;
    // With no processed frames, `frames` and `count` keep their defaults, so the pages get nothing
    // to draw.
    if (m_path->processedCount() > 0) {
        d.frames = &m_path->processed(0);
        d.count = m_path->processedCount();
    }
    d.scrollPos = reviewPosition;
    // True only when the recording kind stores 500 frames per second.
    d.fiveToOne = storedFramesPerSecond(recordingKind) == 500;
    d.visible = visibleLeads();
    // A throwaway display turns the two slider positions into speed and gain factors and texts,
    // leaving the window's own display untouched.
    RealtimeDisplay scale;
    scale.speedPosition = speedSlider->value();
    scale.gainPosition = gainSlider->value();
    d.speedFactor = scale.sweepSpeedFactor();
    d.gainFactor = scale.sweepGainFactor();
    d.speedText = scale.speedText();
    d.gainMmPerMv = scale.gainMmPerMv();
    // The filter notice is printed only in review mode, and only while the window shows it.
    d.filterNotice = reviewMode && filterNoticeShown();
    d.notch = m_path->notchOn;
    d.lowPass = m_path->lowPassOn;
    d.highPass = m_path->highPassOn;

    const RealtimePatientHeader h = m_store ? m_store->patientHeader() : RealtimePatientHeader{};
    d.name = h.familyName + QLatin1Char(' ') + h.firstName;
    d.birthDate = h.birthDate;
    d.recordingDate = recordingDateText();
    d.doctor = h.doctor;
    d.diagnosis = h.diagnosis;
    d.logo = programLogo();
    // The comment is read only on request, with a store present and a stored recording code above
    // zero; a database error is logged and the comment stays empty, so the page still prints.
    if (withComment && m_store && storedCode > 0) {
        try {
            d.comment = readRecordingComment(m_store->database(), storedCode);
        } catch (const DbError &e) {
            writeDebugLog(QStringLiteral("comment of recording %1: ").arg(storedCode) + e.message());
        }
    }
    return d;
}

void RealtimeWindow::renderReportBitmap(QPainter &painter, int x0, int top, bool thickAndLogo, bool withHeader)
{
    // Always built without the stored comment.
    drawSixteenSecondPage(painter, pageData(), x0, top, ReportBitmapUnit, thickAndLogo, withHeader);
}

QImage RealtimeWindow::reportBitmap(bool thickAndLogo, bool withHeader)
{
    // RGB32 rather than 8-bit: the picture is black on white either way.
    QImage image(ReportBitmapWidth, ReportBitmapHeight, QImage::Format_RGB32);
    // A new QImage is uninitialised, so it is filled white before drawing; the page starts 25
    // pixels in from the top-left corner.
    image.fill(Qt::white);
    QPainter p(&image);
    renderReportBitmap(p, 25, 25, thickAndLogo, withHeader);
    return image;
}

bool RealtimeWindow::renderJpeg(JpegImage &image)
{
    const QImage page = reportBitmap(true, true);
    // Uses the quality the caller put in `image`; on failure the size is cleared together with the
    // empty data.
    image.data = encodeJpeg(page, image.quality);
    image.size = image.data.isEmpty() ? QSize() : page.size();
    return !image.data.isEmpty();
}

bool RealtimeWindow::renderPdfPicture(JpegImage &image)
{
    const QImage page = reportBitmap(true, false);
    // Overrides any caller-set quality, so the PDF picture is always encoded at 70.
    image.quality = PdfJpegQuality;
    image.data = encodeJpeg(page, image.quality);
    image.size = image.data.isEmpty() ? QSize() : page.size();
    return !image.data.isEmpty();
}

void RealtimeWindow::printRecording()
{
    // The rings are put in order before the visible leads and frames are read for the page.
    normalizeRecording();
    const auto visible = visibleLeads();
    // With 0 visible leads nothing is printed; 1 gives portrait strips; more give the landscape
    // page when PrintLandscape is set, otherwise the portrait page.
    const int n = int(std::count(visible.begin(), visible.end(), true));
    // Only the strips show the stored comment.
    const RealtimePageData d = pageData(n == 1);
    if (n == 0)
        return;
    std::unique_ptr<QPrinter> printer = openPrinter();
    if (!printer)
        return;
    if (n == 1) {
        printer->setPageOrientation(QPageLayout::Portrait);
        const PageGeometry g = geometryOf(printAreaOf(*printer));
        printPage(*printer, [&](QPainter &p) { drawSingleLeadStrips(p, g, d); });
    } else if (PrintLandscape) {
        printer->setDocName(QStringLiteral("Vistu "));
        printer->setPageOrientation(QPageLayout::Landscape);
        const PageGeometry g = geometryOf(printAreaOf(*printer));
        printPage(*printer, [&](QPainter &p) { drawLandscapePage(p, g, d); });
    } else {
        printer->setPageOrientation(QPageLayout::Portrait);
        const PageGeometry g = geometryOf(printAreaOf(*printer));
        // When the portrait area is shorter than `n` leads need, the user is asked; any answer but
        // Yes leaves without printing.
        if (g.height < portraitPaperHeight(n, g.v)
            && showMessageDlg(MessageTable[MessageId::CurvesDoNotFitContinue], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) != DialogResult::Yes)
            return;
        printPage(*printer, [&](QPainter &p) { drawPortraitPage(p, g, d); });
    }
}

void RealtimeWindow::printSixteenSecondPage()
{
    normalizeRecording();
    const auto v = visibleLeads();
    const int n = int(std::count(v.begin(), v.end(), true));
    // A single lead without landscape printing goes to the strip printout instead; with
    // PrintLandscape set, even a single lead gets the 16-s page.
    if (n == 1 && !PrintLandscape) {
        printRecording();
        return;
    }
    std::unique_ptr<QPrinter> printer = openPrinter();
    if (!printer)
        return;
    printer->setDocName(QStringLiteral("Vistu"));
    printer->setPageOrientation(QPageLayout::Portrait);
    const PrintArea a = printAreaOf(*printer);
    printPage(*printer, [&](QPainter &p) {
        const QImage page = reportBitmap(true, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The page bitmap is stretched to the printer's full printable rectangle, with smooth
        // scaling to soften the resampling.
        p.drawImage(QRect(a.x0, a.y0, a.width, a.height), page);
    });
}

bool RealtimeWindow::createPdfReport(const QString &fileName)
{
    QString why;
    {
        Hourglass busy;
        // The hourglass scope closes before the message below, so the error dialog appears with
        // the normal cursor.
        why = writePdfReport(fileName);
    }
    if (why.isEmpty())
        return true;
    writeDebugLog(QStringLiteral("PDF report %1: %2").arg(fileName, why));
    showMessageDlg(why, DialogType::Error, DialogButton::Ok);
    return false;
}

QString RealtimeWindow::writePdfReport(const QString &fileName)
{
    // The picture goes through the JPEG codec at the report's quality, as the
    // report has always embedded it.
    JpegImage jpeg;
    // Encoding and then decoding makes the embedded picture carry the JPEG's quality-70 loss; a
    // failed encode leaves a null image and the report stops before any file is opened.
    const QImage picture = renderPdfPicture(jpeg) ? decodeJpeg(jpeg.data) : QImage();
    if (picture.isNull())
        return QStringLiteral("The report picture could not be encoded");
    const RealtimePatientHeader h = m_store ? m_store->patientHeader() : RealtimePatientHeader{};
    const QString recorded = recordingDateText();

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // drawing or commit leaves any existing file unchanged.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Can not create %1: %2").arg(fileName, file.errorString());
    bool drawn = false;
    {
        QPdfWriter writer(&file);
        // At 72 dots per inch one device unit is one point, so the header positions and picture
        // box below are in points from the margins' corner.
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Vistu RUV"));
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(793, 1133), QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(32, 32, 32, 32), QPageLayout::Point));
        QPainter p;
        // If the painter cannot begin, `drawn` stays false and the partial file is discarded.
        if (p.begin(&writer)) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPointSize(10);
            p.setFont(font);
            p.setPen(Qt::black);
            const QFontMetricsF fm(font, p.device());
            const double line = fm.lineSpacing() + 4;
            const QString birth = birthDateShown(h.birthDate) ? formatShortDate(h.birthDate) : QString();
            struct Field
            {
                double x;
                int line;
                QString label, value;
            };
            // Name, birth date and recording date on the left; mother's name
            // and TAJ number on the right.
            const Field header[] = {
                {60, 0, MessageTable[MessageId::LabelName], h.familyName + QLatin1Char(' ') + h.firstName.trimmed()},
                {60, 1, MessageTable[MessageId::LabelBirthDateReport], birth},
                {60, 2, MessageTable[MessageId::LabelEcgDateReport], recorded},
                {400, 0, h.motherCaption, h.mother},
                {400, 1, h.tajCaption, h.taj},
            };
            for (const Field &f : header) {
                // Each header row sits one line spacing plus 4 points below the previous, starting
                // 20 points down; row 2 is at 20 + 2 × (lineSpacing + 4) + ascent.
                const double y = 20 + f.line * line + fm.ascent();
                p.drawText(QPointF(f.x, y), f.label);
                // Values start 90 points right of their label.
                p.drawText(QPointF(f.x + 90, y), f.value);
            }
            // The picture keeps its aspect ratio inside the box; a 1000 × 1400 picture scales by
            // 677/1000, since 962/1400 is larger, and becomes 677 × 947.8.
            const QSizeF fitted = QSizeF(picture.size()).scaled(PdfPictureBox.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(PdfPictureBox.topLeft(), fitted), picture);
            drawn = p.end();
        }
    }
    if (!drawn) {
        file.cancelWriting();
        return QStringLiteral("Can not write %1").arg(fileName);
    }
    if (!file.commit())
        return QStringLiteral("Can not write %1: %2").arg(fileName, file.errorString());
    return {};
}

bool RealtimeWindow::saveReportToPdf()
{
    const RealtimePatientHeader h = m_store ? m_store->patientHeader() : RealtimePatientHeader{};
    const QDateTime now = m_store ? m_store->now() : QDateTime::currentDateTime();
    // The proposed file is in PDFDir and is named from the patient's name and the current time,
    // with ".pdf" added.
    const QString proposed =
        QDir(PDFDir).filePath(defaultPdfReportName(h.familyName, h.firstName, now) + QStringLiteral(".pdf"));
    QString chosen;
    // When set, the seam is called in place of the file dialog; its empty answer counts as a
    // cancel.
    if (saveDialogSeam) {
        chosen = saveDialogSeam(PDFDir, proposed);
    } else {
        QFileDialog dialog(this, QString(), dialogStart(PDFDir), QStringLiteral("PDF (*.pdf)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        dialog.selectFile(proposed);
        // A file is taken only when the dialog is accepted with at least one selection; otherwise
        // `chosen` stays empty and nothing is written.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front();
    }
    if (chosen.isEmpty())
        return false;
    // A name with no suffix gets ".pdf", so "report" becomes "report.pdf", while "report.v2" is
    // kept as it is.
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += QStringLiteral(".pdf");
    return createPdfReport(chosen);
}

} // namespace sirmon
