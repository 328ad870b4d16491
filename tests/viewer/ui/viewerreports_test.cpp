// The viewer's reports end to end: PDF reports read back with poppler-utils,
// JPEG files decoded with libjpeg, printouts on a PDF printer, the parameter
// table as text (CP1250 bytes) and as a spreadsheet read by xlrd.
#include "../viewerfixture.h"

#include "core/spreadsheet/xlsinstances.h"
#include "core/codepage.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/jpegwriter.h"
#include "core/ui/printerprovider.h"
#include "tests/support/pdfonlyprinting.h"
#include "tests/support/pdftools.h"
#include "tests/support/testenv.h"
#include "viewer/rawrecordingrenderer.h"
#include "viewer/reportcontent.h"
#include "viewer/ui/viewerwindow.h"
#include "viewer/viewerhost.h"
#include "viewer/viewerpages.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPlainTextEdit>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <numeric>

using namespace sirmon;
using namespace viewertest;

namespace {

const QDateTime RecordedAt(QDate(2011, 4, 5), QTime(14, 30, 15));

struct RawStub : RawRecordingRenderer
{
    std::vector<qint32> codes;
    QImage renderJpeg(const LinkedRawRow &row) override
    {
        codes.push_back(row.code);
        // Four horizontal bands: a pattern a wrong scale or crop would break.
        QImage img(1500, 2000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, (y / 500) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        return img;
    }
};

struct ReportHost : ViewerHost
{
    RawStub raw;
    std::vector<qint32> printed;
    qint32 linkedRaw = -1;
    int type = 0;
    void refreshRecordingList() override {}
    void openSelectedInViewer() override {}
    bool moveRecordingSelection(int) override { return false; }
    void setViewedEcgCode(qint32) override {}
    void printRawRecording(qint32 code) override
    {
        printed.push_back(code);
        linkedRaw = 999;   // whatever the printing does to it must not stay
    }
    qint32 linkedRawCode() const override { return linkedRaw; }
    void setLinkedRawCode(qint32 code) override { linkedRaw = code; }
    int deviceType() const override { return type; }
    RawRecordingRenderer *rawRecordingRenderer() override { return &raw; }
};

using testenv::pdfText;
using testenv::runTool;

int pdfPages(const QString &info)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Page numbers of the images `pdfimages -list` lists.
std::vector<int> imagePages(const QString &pdf)
{
    std::vector<int> pages;
    const QStringList lines = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(QLatin1Char('\n'));
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() > 3 && f[2] == QLatin1String("image"))
            pages.push_back(f[0].toInt());
    }
    return pages;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first value of the first quantisation table (luminance).
int firstDqtValue(const QByteArray &jpeg)
{
    const int at = int(jpeg.indexOf(QByteArray("\xFF\xDB", 2)));
    return at < 0 || at + 5 >= jpeg.size() ? -1 : quint8(jpeg[at + 5]);
}

QColor winColor(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

int distance(QRgb a, QColor b)
{
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue())});
}

// A recording of the kind with a few statements, as a real one has: its
// report keeps to its pages (a long list goes on after the drawing).
QByteArray fewStatements(int kind)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(kind);
    plan.levels.fill(0);
    plan.levels[1] = 1;          // sinus rhythm
    plan.levels[40 + 1] = 1;     // normal depolarisation
    plan.levels[90 + 1] = 1;     // normal repolarisation
    return fromSpec(plan);
}

class ViewerReports : public ViewerDb
{
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        ProgramDir = testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/');
        ViewerDb::SetUp();
        ASSERT_TRUE(out.isValid());
        owner = std::make_unique<QWidget>();
        patientInfo.code = patient;
        patientInfo.name = QStringLiteral("Teszt Páciens");
        patientInfo.doctor = QStringLiteral("Teszt Orvos");
        patientInfo.diagnosis = QStringLiteral("Mellkasi fájdalom");
        patientInfo.birthDate = QDateTime(QDate(1950, 3, 2), QTime(0, 0));
        PrinterProvider::testPrinter = [this](int) {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setResolution(600);
            p->setPageLayout(QPageLayout(printerPage, QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                         QPageLayout::Millimeter));
            p->setOutputFileName(printed());
            return p;
        };
    }
    void TearDown() override
    {
        PrinterProvider::testPrinter = nullptr;
        PrinterProvider::printerList = nullptr;
        PrinterProvider::printDialog = nullptr;
        owner.reset();
        ViewerDb::TearDown();
        resetSettingsGlobals();
    }
    ViewerWindow *openKind(int kind, qint32 code, qint32 linkedRaw = 0, const QString &comment = {},
                           const QByteArray &blob = {})
    {
        insertEcg(code, RecordedAt, kind, blob.isEmpty() ? recording(kind) : blob, false, false, comment);
        if (linkedRaw > 0) {
            WriteScope w(*dm);
            w.execSql(QStringLiteral("update ecg set kutyuid = ? where code = ?"), {linkedRaw, code});
            w.commit();
        }
        ViewerWindow *f = ViewerWindow::openStored(owner.get(), &host, *dm, patientInfo, {code});
        EXPECT_NE(f, nullptr);
        return f;
    }
    QString file(const QString &name) const { return out.filePath(name); }
    QString printed() const { return file(QStringLiteral("printed.pdf")); }

    QTemporaryDir out;
    std::unique_ptr<QWidget> owner;
    ViewerPatient patientInfo;
    ReportHost host;
    QPageSize printerPage{QPageSize::A4};
};

// ---------------------------------------------------------------------------

TEST_F(ViewerReports, PdfPagesByKind)
{
    insertEcg(900, RecordedAt, 31, QByteArray(4000, '\x01'));
    insertEcg(901, RecordedAt, 30, QByteArray(4000, '\x01'));
    struct Case
    {
        int kind;
        qint32 linked;
        int pages;
    };
    const Case cases[] = {{8, 0, 1}, {6, 0, 1}, {10, 0, 2}, {11, 900, 3}, {18, 0, 1}};
    qint32 code = 10;
    int linkedPage = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ViewerWindow *f = openKind(c.kind, ++code, c.linked, {}, fewStatements(c.kind));
        ASSERT_NE(f, nullptr);
        const QImage screen = f->reportImage().copy();
        const int bg = BgColor, draw = DrawColor, scale = ScaleColor, text = TextColor, ref = RefColor;
        const QString pdf = file(QStringLiteral("k%1.pdf").arg(c.kind));
        ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
        const QString info = runTool(QStringLiteral("pdfinfo"), {pdf}).out;
        // A twelve-lead table fits under the drawing by a few points only: a
        // fixed font of wider leading carries its last rows onto a page of their own.
        const int pages = pdfPages(info);
        if (c.kind == 11)
            EXPECT_TRUE(pages == c.pages || pages == c.pages + 1) << info.toStdString();
        else
            EXPECT_EQ(pages, c.pages) << info.toStdString();
        // The 4-second strips are 20 cm wide: their page lies on its side.
        EXPECT_TRUE(info.contains(QRegularExpression(c.kind == 18 ? QStringLiteral("Page size:\\s+822 x 596 pts\n")
                                                                  : QStringLiteral("Page size:\\s+596 x 822 pts\n"))))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Vistu patient export data\n"))));
        // The ECG pages are drawn, not pictures: only the linked raw recording is one.
        // The linked one stands between the report and the raw strips.
        EXPECT_EQ(imagePages(pdf), c.linked ? std::vector<int>{pages - 1} : std::vector<int>{});
        if (c.linked)
            linkedPage = pages - 1;
        // The screen keeps its colours and its picture.
        EXPECT_EQ(std::tuple(BgColor, DrawColor, ScaleColor, TextColor, RefColor), std::tuple(bg, draw, scale, text, ref));
        EXPECT_EQ(f->reportImage(), screen);

        const QString missing = file(QStringLiteral("nowhere/k.pdf"));
        EXPECT_FALSE(f->writePdfReportFile(missing));
        EXPECT_FALSE(f->lastReportError.isEmpty());
        EXPECT_FALSE(QDir(file(QStringLiteral("nowhere"))).exists());
        f->close();
    }
    // The linked raw page shows the renderer's picture between report and strips.
    EXPECT_EQ(host.raw.codes, std::vector<qint32>{900});
    const QString third = file(QStringLiteral("p2"));
    ASSERT_EQ(runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                               QString::number(linkedPage), QStringLiteral("-l"),
                                               QString::number(linkedPage),
                                               QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                               file(QStringLiteral("k11.pdf")), third})
                  .exitCode,
              0);
    const QImage page2(third + QStringLiteral(".png"));
    ASSERT_FALSE(page2.isNull());
    // 1500 x 2000 fitted into 530 x 756 pt: 530 wide, 706.7 high, bands of 176.7 pt.
    EXPECT_GT(qGray(page2.pixel(32 + 265, 32 + 88)), 200);         // white band
    EXPECT_LT(qGray(page2.pixel(32 + 265, 32 + 265)), 40);         // black band
    EXPECT_GT(qGray(page2.pixel(32 + 265, 32 + 706 + 30)), 240);   // under the picture: paper
}

TEST_F(ViewerReports, PdfTextAndPicture)
{
    ViewerWindow *f = openKind(6, 20);
    ASSERT_NE(f, nullptr);
    const QString pdf = file(QStringLiteral("r.pdf"));
    ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
    const QString text = pdfText(pdf);
    for (const char *needle : {"Név: Teszt Páciens", "Sz.dátum: 1950-03-02", "EKGdátum: 2011-04-05 14:30:15",
                               "Orvos: Teszt Orvos", "Anamnézis : Mellkasi fájdalom"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(needle))) << needle << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Lead \\|\\s+PPL\\s+PMI"))));
    // Each lead row whole on its line: the name, the bar and twelve values.
    for (const char *lead : {"I", "II", "III", "aVR", "aVL", "aVF", "V2", "V5"}) {
        const QRegularExpression row(QStringLiteral("^\\s*%1 \\|(\\s+-?\\d+(\\.\\d\\d)?){12}\\s*$")
                                         .arg(QString::fromLatin1(lead)),
                                     QRegularExpression::MultilineOption);
        EXPECT_TRUE(text.contains(row)) << lead;
    }

    // The margins hold no ink.
    ASSERT_EQ(runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"),
                                               QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                               QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                                               file(QStringLiteral("r1"))})
                  .exitCode,
              0);
    const QImage page(file(QStringLiteral("r1.png")));
    ASSERT_EQ(page.size(), QSize(1242, 1713));
    const double k = 150.0 / 72;
    for (const QRect &blank : {QRect(0, 0, page.width(), int(30 * k)), QRect(0, 0, int(30 * k), page.height())})
        for (int y = blank.top(); y < blank.bottom(); ++y)
            for (int x = blank.left(); x < blank.right(); ++x)
                ASSERT_GT(qGray(page.pixel(x, y)), 250) << x << "," << y;
}

namespace {

// Centres of the grid lines of `color` on a page rendered at 254 dpi (a
// pixel is 0.1 mm): rows (or columns) where the colour covers most of the
// span [from, to] across them; neighbouring rows count as one line.
std::vector<double> gridLines(const QImage &page, QColor color, bool horizontal, int from, int to)
{
    std::vector<double> lines;
    const int n = horizontal ? page.height() : page.width();
    int runStart = -1;
    for (int i = 0; i <= n; ++i) {
        int covered = 0;
        if (i < n)
            for (int j = from; j < to; ++j)
                covered += distance(horizontal ? page.pixel(j, i) : page.pixel(i, j), color) <= 40;
        const bool line = i < n && covered > (to - from) * 8 / 10;
        if (line && runStart < 0)
            runStart = i;
        if (!line && runStart >= 0) {
            lines.push_back((runStart + i - 1) / 2.0);
            runStart = -1;
        }
    }
    return lines;
}

} // namespace

// The report's ECG is drawn at the scale it states: a grid square of the
// rendered page is one centimetre, the beat panels are 14 of them high, the
// rhythm strip 3 more under a 2-mm gap, and a beat of 440 samples spans
// 44 mm at "50mm/sec".
TEST_F(ViewerReports, PdfEcgAtItsStatedScale)
{
    ScaleDotted = false;
    Ln5mm = false;
    PDFScaleColor = 0x00C000;   // green
    PDFDrawColor = 0xFF0000;    // blue
    PDFTextColor = 0;
    ViewerWindow *f = openKind(6, 21);
    ASSERT_NE(f, nullptr);
    f->resize(1100, 800);
    const QString pdf = file(QStringLiteral("scale.pdf"));
    ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("50mm/sec"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("10mm/mV")));
    ASSERT_EQ(runTool(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-aa"), QStringLiteral("no"),
                       QStringLiteral("-aaVector"), QStringLiteral("no"), QStringLiteral("-f"), QStringLiteral("1"),
                       QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                       pdf, file(QStringLiteral("scale"))})
                  .exitCode,
              0);
    const QImage page(file(QStringLiteral("scale.png")));
    ASSERT_FALSE(page.isNull());
    const QColor green(0, 0xC0, 0);
    // The drawing's left edge is the page's 32-pt margin; the left beat panel
    // spans 1 to 6 cm of it, the rhythm strip 0 to 18 cm.
    const int left = int(std::lround(32 * 254 / 72.0));
    const std::vector<double> beatRows = gridLines(page, green, true, left + 120, left + 580);
    const std::vector<double> stripRows = gridLines(page, green, true, left + 1250, left + 1750);
    ASSERT_EQ(beatRows.size(), 15u + 4u) << "14 rows of the beat panel, 3 of the rhythm strip";
    ASSERT_EQ(stripRows.size(), 4u);
    for (std::size_t i = 1; i < beatRows.size(); ++i) {
        const double step = i == 15 ? 20 : 100;   // the gap above the strip is 2 mm
        EXPECT_NEAR(beatRows[i] - beatRows[i - 1], step, 1.5) << "line " << i;
    }
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(stripRows[i], beatRows[15 + i], 1.0);
    // End to end, to a pixel (0.1 mm): 14 cm of beat panel, a 2-mm gap and
    // 3 cm of strip; a scale off by 1 % is 17 pixels off here.
    EXPECT_NEAR(beatRows[14] - beatRows[0], 1400, 1.0);
    EXPECT_NEAR(beatRows.back() - beatRows[0], 1400 + 20 + 300, 1.0);
    const int panelTop = int(beatRows[0]) + 20, panelBottom = int(beatRows[14]) - 20;
    const std::vector<double> beatColumns = gridLines(page, green, false, panelTop, panelBottom);
    ASSERT_EQ(beatColumns.size(), 12u) << "two panels of 5 cm";
    for (std::size_t i = 1; i < beatColumns.size(); ++i)
        EXPECT_NEAR(beatColumns[i] - beatColumns[i - 1], 100, 1.5) << "column " << i;
    EXPECT_NEAR(beatColumns[0] - left, 100, 1.5);
    // First to last line of both panels: 11 cm.
    EXPECT_NEAR(beatColumns.back() - beatColumns.front(), 1100, 1.0);
    // The strip's rows over its whole width: 18 cm (from the drawing's left edge).
    const std::vector<double> stripColumns = gridLines(page, green, false, int(stripRows[0]) + 5, int(stripRows[3]) - 5);
    ASSERT_GE(stripColumns.size(), 2u);
    EXPECT_NEAR(stripColumns.back() - stripColumns.front(), 100.0 * double(stripColumns.size() - 1), 1.0);
    EXPECT_NEAR(stripColumns.front(), left, 1.0);

    // Lead I: its trace runs from the panel's left line 440 samples (44 mm) on.
    const QColor blue(0, 0, 0xFF);
    int minX = page.width(), maxX = -1;
    for (int y = int(beatRows[1]) + 3; y < int(beatRows[3]) - 3; ++y)
        for (int x = int(beatColumns[0]) - 5; x < int(beatColumns[5]) + 5; ++x)
            if (distance(page.pixel(x, y), blue) <= 60) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    ASSERT_GE(maxX, 0) << "no trace of lead I";
    EXPECT_NEAR(minX, beatColumns[0], 4);
    EXPECT_NEAR(maxX - minX, 440, 6);
    f->close();
}

TEST_F(ViewerReports, PdfOpinionAndBirthDateRule)
{
    patientInfo.birthDate = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    for (int kind : {18, 8}) {
        SCOPED_TRACE(kind);
        ViewerWindow *f = openKind(kind, 30 + kind, 0, QStringLiteral("Sinus ritmus, normál"));
        ASSERT_NE(f, nullptr);
        const QString pdf = file(QStringLiteral("o%1.pdf").arg(kind));
        ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
        const QString text = pdfText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("Orvosi vélemény:"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Sinus ritmus, normál")));
        EXPECT_FALSE(text.contains(QStringLiteral("Sz.dátum:")));
        f->close();
    }
}

TEST_F(ViewerReports, JpegsDecodeWithTheirSizeQualityAndColours)
{
    const QString tmp = testenv::freshDir(QStringLiteral("tmp"));
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.toLocal8Bit());
    struct Case
    {
        int kind;
        const char *which;
    };
    const Case cases[] = {{6, "report"}, {10, "raw"}, {8, "rhythm"}};
    qint32 code = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.which);
        ViewerWindow *f = openKind(c.kind, ++code);
        ASSERT_NE(f, nullptr);
        const ViewerReportSource src = f->reportSource();
        const QString jpg = file(QString::fromLatin1(c.which) + QStringLiteral(".jpg"));
        QImage reference;
        if (c.kind == 6) {
            ASSERT_TRUE(f->saveReportJpeg(jpg));
            reference = f->reportImage();
        } else if (c.kind == 10) {
            ASSERT_TRUE(f->saveRawStripJpeg(jpg));
            reference = renderRawStripImage(src, src.rawBoxSize, ReportColors::screen());
        } else {
            ASSERT_TRUE(f->saveRhythmJpeg(jpg));
            reference = renderRhythmImage(src, src.reportSize, ReportColors::screen(), 0);
        }
        const QByteArray bytes = readAll(jpg);
        int components = 0;
        const QImage decoded = decodeJpeg(bytes, &components);
        ASSERT_EQ(decoded.size(), reference.size());
        EXPECT_EQ(components, 3);
        EXPECT_EQ(firstDqtValue(bytes), 16);
        // Background well away from any mark stays background; trace pixels stay trace.
        const QRgb bg = winColor(BgColor).rgb(), trace = winColor(DrawColor).rgb();
        int bgProbes = 0, traceProbes = 0, traceKept = 0;
        for (int y = 8; y < reference.height() - 8; y += 3)
            for (int x = 8; x < reference.width() - 8; x += 3) {
                const QRgb r = reference.pixel(x, y);
                if (r == trace) {
                    ++traceProbes;
                    traceKept += distance(decoded.pixel(x, y), winColor(DrawColor))
                                 < distance(decoded.pixel(x, y), winColor(BgColor));
                    continue;
                }
                bool quiet = true;
                for (int dy = -8; dy <= 8 && quiet; ++dy)
                    for (int dx = -8; dx <= 8 && quiet; ++dx)
                        quiet = reference.pixel(x + dx, y + dy) == bg;
                if (quiet) {
                    ++bgProbes;
                    EXPECT_LE(distance(decoded.pixel(x, y), winColor(BgColor)), 24) << x << "," << y;
                }
            }
        EXPECT_GT(bgProbes, 100);
        EXPECT_GT(traceProbes, 50);
        EXPECT_GT(traceKept, traceProbes * 8 / 10);
        f->close();
    }

    // A PDF with a linked raw page leaves nothing in the temporary folder.
    insertEcg(950, RecordedAt, 31, QByteArray(4000, '\x01'));
    ViewerWindow *f = openKind(11, 60, 950);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->writePdfReportFile(file(QStringLiteral("linked.pdf"))));
    EXPECT_EQ(host.raw.codes, std::vector<qint32>{950});
    EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}

// ---------------------------------------------------------------------------

QJsonObject xlrd(const QString &path)
{
    const testenv::ToolRun t = runTool(QStringLiteral(SIRMON_PYTHON3), {QStringLiteral(SIRMON_XLS_CHECKER), path});
    return QJsonDocument::fromJson(t.out.toUtf8()).object();
}

QJsonObject cellAt(const QJsonObject &c, int row, int col)
{
    return c[QStringLiteral("sheets")].toArray().at(0).toObject()[QStringLiteral("cells")].toArray().at(row).toArray().at(col).toObject();
}

TEST_F(ViewerReports, SpreadsheetOfAFourLeadRecording)
{
    patientInfo.name = QStringLiteral("Árvíztűrő Tükörfúrógép");
    ViewerWindow *f = openKind(6, 70);
    ASSERT_NE(f, nullptr);
    f->setCurrentPage(ViewerPage::Params);
    ASSERT_TRUE(f->saveTableButton->isEnabled());
    // One measured cell left empty: it is skipped, the rest still written.
    f->grid()->item(2, 3)->setText(QString());
    QString target = file(QStringLiteral("p.xls"));
    f->saveFileNameHook = [&] { return target; };
    f->saveTableButton->click();
    ASSERT_EQ(dialogs.size(), 1u);
    // What was saved and where; not a recording's success.
    EXPECT_EQ(dialogs.back().text, QStringLiteral("A paramétertáblázat mentve:\n") + QDir::toNativeSeparators(target));

    const QJsonObject c = xlrd(target);
    ASSERT_FALSE(c.contains(QStringLiteral("error"))) << c[QStringLiteral("error")].toString().toStdString();
    EXPECT_EQ(cellAt(c, 0, 0)[QStringLiteral("v")].toString(), QStringLiteral("Név:"));
    EXPECT_EQ(cellAt(c, 0, 1)[QStringLiteral("v")].toString(), QStringLiteral("Árvíztűrő Tükörfúrógép"));
    EXPECT_EQ(cellAt(c, 1, 0)[QStringLiteral("v")].toString(), QStringLiteral("EKG dátum :"));
    EXPECT_EQ(cellAt(c, 1, 1)[QStringLiteral("v")].toString(), QStringLiteral("2011-04-05 14:30:15"));
    const QTableWidget *g = f->grid();
    ASSERT_EQ(g->rowCount(), 9);
    for (int col = 1; col <= 12; ++col) {
        EXPECT_EQ(cellAt(c, 3, col)[QStringLiteral("v")].toString(), g->item(0, col)->text()) << col;
        EXPECT_EQ(cellAt(c, 3, col)[QStringLiteral("xf")].toInt(), 16) << col;
    }
    const QStringList leads{"I", "II", "III", "aVR", "aVL", "aVF", "V2", "V5"};
    EXPECT_EQ(c[QStringLiteral("sheets")].toArray().at(0).toObject()[QStringLiteral("nrows")].toInt(), 12);
    for (int r = 1; r <= 8; ++r) {
        EXPECT_EQ(cellAt(c, r + 3, 0)[QStringLiteral("v")].toString(), leads[r - 1]);
        for (int col = 1; col <= 12; ++col) {
            const QJsonObject cell = cellAt(c, r + 3, col);
            if (r == 2 && col == 3) {
                EXPECT_EQ(cell[QStringLiteral("t")].toInt(), 0) << "an empty cell stays empty";
                continue;
            }
            EXPECT_EQ(cell[QStringLiteral("t")].toInt(), 2) << r << "," << col;
            EXPECT_DOUBLE_EQ(cell[QStringLiteral("v")].toDouble(), g->item(r, col)->text().trimmed().toDouble());
        }
    }

    // A missing folder: said so, and no file.
    dialogs.clear();
    target = file(QStringLiteral("nowhere/p.xls"));
    f->saveTableButton->click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.back().text, QStringLiteral("A paramétertáblázat mentése sikertelen:\n") + QDir::toNativeSeparators(target));
    EXPECT_FALSE(QFileInfo::exists(target));

    // A failure while the writer finishes: said so, the earlier file untouched.
    dialogs.clear();
    target = file(QStringLiteral("p.xls"));
    const QByteArray before = readAll(target);
    f->xlsWriterFactory = [] {
        auto w = makeViewerXlsWriter();
        w->onWriteData = [](quint16 number, QByteArrayView) {
            if (number == 0x000A)   // the end of the workbook
                throw XlsError(QStringLiteral("disk full"));
        };
        return w;
    };
    f->saveTableButton->click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.back().text, MessageTable[MessageId::ParameterTableNotSaved] + QLatin1Char('\n') + QDir::toNativeSeparators(target));
    EXPECT_EQ(readAll(target), before);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).filter(QStringLiteral("p.xls")).size(), 1);
}

TEST_F(ViewerReports, TextSaveByName)
{
    ViewerWindow *f = openKind(6, 80);
    ASSERT_NE(f, nullptr);
    f->setCurrentPage(ViewerPage::Params);
    f->clock = [] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); };
    f->redraw();
    const QStringList memo = f->parametersMemo()->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GT(memo.size(), 10);
    QByteArray expected;
    for (const QString &line : memo)
        expected += encodeText(line, CodePage::Windows1250) + "\r\n";
    ASSERT_TRUE(expected.contains("\xE1"));   // "á" of the name as CP1250 holds it
    struct Case
    {
        const char *typed;
        const char *written;
        bool sheet;
    };
    const Case cases[] = {{"a.txt", "a.txt", false}, {"a", "a.txt", false}, {"a.XLS", "a.XLS", true},
                          {"b.xls", "b.xls", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        QFile::remove(file(QString::fromLatin1(c.written)));
        dialogs.clear();
        f->saveFileNameHook = [&] { return file(QString::fromLatin1(c.typed)); };
        f->saveTableButton->click();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs.back().text, MessageTable[MessageId::ParameterTableSaved] + QLatin1Char('\n')
                                           + QDir::toNativeSeparators(file(QString::fromLatin1(c.written))));
        const QByteArray written = readAll(file(QString::fromLatin1(c.written)));
        if (c.sheet)
            EXPECT_TRUE(written.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")));
        else
            EXPECT_EQ(written, expected);
    }
}

// Through the save dialog itself: the spreadsheet type chosen and a bare
// name typed write a spreadsheet under that name with its suffix.
TEST_F(ViewerReports, SaveDialogSheetTypeWithABareName)
{
    ViewerWindow *f = openKind(6, 81);
    ASSERT_NE(f, nullptr);
    f->setCurrentPage(ViewerPage::Params);
    bool answered = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg) {
            if (waited.elapsed() > 20000) {
                poll.stop();
                ADD_FAILURE() << "the save dialog did not open";
            }
            return;
        }
        poll.stop();
        answered = true;
        dlg->setDirectory(out.path());
        // The type chosen as a user does: the arrow key on the type box.
        auto *types = dlg->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        auto *name = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (types)
            QTest::keyClick(types, Qt::Key_Down);
        if (!types || !name || types->currentText() != QStringLiteral("Excel munkafüzet (*.xls)")) {
            ADD_FAILURE() << "the save dialog has no type box or name field";
            dlg->reject();
            return;
        }
        name->setText(QStringLiteral("bare"));
        QMetaObject::invokeMethod(dlg, "accept");
    });
    poll.start(20);
    f->saveTableButton->click();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(readAll(file(QStringLiteral("bare.xls"))).startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("bare.txt"))));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("bare"))));
    f->close();
}

// ---------------------------------------------------------------------------
// Printing

struct Word
{
    QString text;
    double xMin, yMin;
};

std::vector<Word> words(const QString &pdf)
{
    std::vector<Word> out;
    const QString html = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}).out;
    static const QRegularExpression re(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\"[^>]*>([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return out;
}

// A parameter table row: the lead's name with a value right of it on the same line.
bool hasTableRow(const std::vector<Word> &all, const QString &lead)
{
    static const QRegularExpression number(QStringLiteral("^-?\\d+\\.\\d\\d$"));
    for (const Word &name : all) {
        if (name.text != lead)
            continue;
        for (const Word &w : all)
            if (std::abs(w.yMin - name.yMin) < 1.0 && w.xMin > name.xMin && w.xMin - name.xMin < 40
                && number.match(w.text).hasMatch())
                return true;
    }
    return false;
}

// The words of `line` on one line of the page, in their order.
bool hasLine(const std::vector<Word> &all, const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const Word &first : all) {
        if (first.text != parts[0])
            continue;
        double x = first.xMin;
        bool ok = true;
        for (int i = 1; i < parts.size() && ok; ++i) {
            ok = false;
            for (const Word &w : all)
                if (w.text == parts[i] && std::abs(w.yMin - first.yMin) < 1.0 && w.xMin > x) {
                    x = w.xMin;
                    ok = true;
                    break;
                }
        }
        if (ok)
            return true;
    }
    return false;
}

using PageWord = testenv::PdfWord;
const auto pageWords = testenv::pdfWords;

// The first page's size in points, from what `pdfinfo` says of the file.
QSizeF pageSizeOf(const QString &info)
{
    const QString size = info.section(QStringLiteral("Page size:"), 1).simplified();
    return {size.section(QLatin1Char(' '), 0, 0).toDouble(), size.section(QLatin1Char(' '), 2, 2).toDouble()};
}

// Every word outside the area `margin` points (and a point's tolerance)
// within the edges of a page of `page`, and every pair of words printed one
// over the other: a failure each.
void expectWordsOnTheAreaApart(const std::vector<PageWord> &all, QSizeF page, double margin)
{
    const QRectF area(margin - 1, margin - 1, page.width() - 2 * margin + 2, page.height() - 2 * margin + 2);
    for (const PageWord &w : all)
        EXPECT_TRUE(area.contains(QRectF(QPointF(w.xMin, w.yMin), QPointF(w.xMax, w.yMax))))
            << w.text.toStdString() << " on page " << w.page;
    for (const auto &[a, b] : testenv::overprintedWords(all))
        ADD_FAILURE() << a.toStdString() << " and " << b.toStdString() << " overlap";
}

// Nothing of the PDF is cut or covered: a long opinion and a long anamnesis
// go on on further pages, clear of the drawing, and the table's columns line up.
TEST_F(ViewerReports, PdfLongTextsFlowAndTheTableLinesUp)
{
    QStringList opinion;
    for (int i = 1; i <= 40; ++i)
        opinion << QStringLiteral("Vélemény sor%1").arg(i);
    for (int kind : {8, 18}) {
        SCOPED_TRACE(kind);
        ViewerWindow *f = openKind(kind, 60 + kind, 0, opinion.join(QLatin1Char('\n')));
        ASSERT_NE(f, nullptr);
        const QString pdf = file(QStringLiteral("long%1.pdf").arg(kind));
        ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
        QStringList seen;
        for (const PageWord &w : pageWords(pdf))
            if (w.text.startsWith(QStringLiteral("sor")))
                seen << w.text;
        QStringList expected;
        for (int i = 1; i <= 40; ++i)
            expected << QStringLiteral("sor%1").arg(i);
        EXPECT_EQ(seen, expected);
        f->close();
    }

    // An anamnesis of many lines: all of it, and above the drawing's grid on its page.
    ScaleDotted = false;
    Ln5mm = false;
    PDFScaleColor = 0x00C000;
    QStringList diagnosis;
    for (int i = 1; i <= 300; ++i)
        diagnosis << QStringLiteral("szó%1").arg(i);
    patientInfo.diagnosis = diagnosis.join(QLatin1Char(' '));
    ViewerWindow *f = openKind(7, 70);
    ASSERT_NE(f, nullptr);
    const QString pdf = file(QStringLiteral("anamnesis.pdf"));
    ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
    const std::vector<PageWord> all = pageWords(pdf);
    QStringList seen;
    for (const PageWord &w : all)
        if (w.text.startsWith(QStringLiteral("szó")))
            seen << w.text;
    EXPECT_EQ(seen, diagnosis);
    const int pages = pdfPages(runTool(QStringLiteral("pdfinfo"), {pdf}).out);
    for (int page = 1; page <= pages; ++page) {
        SCOPED_TRACE(page);
        const QString png = file(QStringLiteral("anamnesis%1").arg(page));
        ASSERT_EQ(runTool(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-aa"), QStringLiteral("no"),
                           QStringLiteral("-aaVector"), QStringLiteral("no"), QStringLiteral("-f"), QString::number(page),
                           QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"),
                           QStringLiteral("-singlefile"), pdf, png})
                      .exitCode,
                  0);
        const QImage image(png + QStringLiteral(".png"));
        // The drawing's top: the first row with grid colour in the left beat panel.
        int gridTop = -1;
        for (int y = 0; y < image.height() && gridTop < 0; ++y) {
            int green = 0;
            for (int x = 32 + 35; x < 32 + 160; ++x)
                green += distance(image.pixel(x, y), QColor(0, 0xC0, 0)) <= 80;
            if (green >= 10)
                gridTop = y;
        }
        if (gridTop < 0)
            continue;
        for (const PageWord &w : all)
            if (w.page == page && w.text.startsWith(QStringLiteral("szó")))
                EXPECT_LT(w.yMax, gridTop) << w.text.toStdString();
    }
    // The twelve rows and the heads keep their column: every bar at one x.
    std::vector<double> bars;
    for (const PageWord &w : all)
        if (w.text == QStringLiteral("|"))
            bars.push_back(w.xMin);
    ASSERT_EQ(bars.size(), 13u);
    for (double x : bars)
        EXPECT_NEAR(x, bars.front(), 0.5);
    f->close();
}

TEST_F(ViewerReports, PrintedReportPortrait)
{
    DoctorAddress = QStringLiteral("Budapest, Fő utca 1.");
    ViewerWindow *f = openKind(6, 90, 0, {}, fewStatements(6));
    ASSERT_NE(f, nullptr);
    f->printButton->click();
    const QString info = runTool(QStringLiteral("pdfinfo"), {printed()}).out;
    EXPECT_EQ(pdfPages(info), 1) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Vistu: Teszt Páciens\n")))) << info.toStdString();
    const QString text = pdfText(printed());
    for (const char *needle : {"Név:", "Teszt Páciens", "Sz.dátum:", "1950-03-02", "EKGdátum:", "2011-04-05 14:30:15",
                               "Orvos:", "Teszt Orvos", "Címe :", "Budapest, Fő utca 1.", "Anamnézis : Mellkasi",
                               "Amplitúdók [mV]", "Idők [msec]"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(needle))) << needle << "\n" << text.toStdString();
    bool found = false;
    for (const Word &w : words(printed()))
        if (w.text == QStringLiteral("Név:")) {
            found = true;
            EXPECT_NEAR(w.xMin, 14.17, 1.0);
        }
    EXPECT_TRUE(found);
    const double width = info.section(QStringLiteral("Page size:"), 1).simplified().section(QLatin1Char(' '), 0, 0).toDouble();
    EXPECT_NEAR(width, 595.3, 1);
}

TEST_F(ViewerReports, PrintedLayouts)
{
    const QStringList fourLeads{"I", "II", "III", "aVR", "aVL", "aVF", "V2", "V5"};
    struct Case
    {
        int kind;
        bool landscape;
        bool unstoredTwelve;   // twelve-lead kind 11 just received from a device of type 2
        int pages;
        std::vector<const char *> present;
        QStringList rows, absentRows;
        std::vector<const char *> absent;
    };
    const std::vector<Case> cases = {
        {6, true, false, 1, {"Amplitúdók [mV]", "Idők [msec]", "Anamnézis : Mellkasi"}, fourLeads, {}, {}},
        {11, false, true, 2, {"Amplitúdók [mV]", "2 sec nyers EKG"}, fourLeads, {"V1", "V3", "V4", "V6"}, {}},
        {10, false, false, 2, {"Amplitúdók [mV]", "2 sec nyers EKG"}, fourLeads, {}, {}},
        {18, false, false, 1, {"4 sec nyers EKG", "Orvosi vélemény:", "Jó minőségű"}, {}, {}, {"Amplitúdók"}},
    };
    qint32 code = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        PrintLandscape = c.landscape;
        ViewerWindow *f = nullptr;
        if (c.unstoredTwelve) {
            host.type = 2;
            const QByteArray blob = fewStatements(c.kind);
            f = ViewerWindow::openJustReceived(owner.get(), &host, dm.get(), bytes(blob), c.kind, &patientInfo);
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(f->grid()->rowCount(), 13);
        } else {
            f = openKind(c.kind, ++code, 0, QStringLiteral("Jó minőségű"), fewStatements(c.kind));
            ASSERT_NE(f, nullptr);
        }
        f->printButton->click();
        const QString info = runTool(QStringLiteral("pdfinfo"), {printed()}).out;
        EXPECT_EQ(pdfPages(info), c.pages) << info.toStdString();
        const QString text = pdfText(printed());
        const std::vector<Word> all = words(printed());
        // Texts over the drawing may be interleaved with its labels by the
        // text extraction: each word is looked for, left to right on one line.
        for (const char *n : c.present)
            EXPECT_TRUE(hasLine(all, QString::fromUtf8(n))) << n << "\n" << text.toStdString();
        for (const char *n : c.absent)
            EXPECT_FALSE(text.contains(QString::fromUtf8(n))) << n;
        for (const QString &lead : c.rows)
            EXPECT_TRUE(hasTableRow(all, lead)) << lead.toStdString();
        for (const QString &lead : c.absentRows)
            EXPECT_FALSE(hasTableRow(all, lead)) << lead.toStdString();
        const QString size = info.section(QStringLiteral("Page size:"), 1).simplified();
        const double w = size.section(QLatin1Char(' '), 0, 0).toDouble(), h = size.section(QLatin1Char(' '), 2, 2).toDouble();
        EXPECT_EQ(w > h, c.landscape) << size.toStdString();
        f->close();
        QFile::rename(printed(), file(QStringLiteral("printed%1.pdf").arg(c.kind)));
    }
}

// In landscape the anamnesis and the table stand on white at the bottom of
// the statement column: a full statement list and the opinion end above it.
TEST_F(ViewerReports, LandscapePrintKeepsStatementsAndOpinionAboveTheTable)
{
    PrintLandscape = true;
    recgen::RecordingSpec plan = recgen::sampleSpec(6);
    plan.levels.fill(1);
    ViewerWindow *f = openKind(6, 95, 0, QStringLiteral("VELEMENYSZOVEG"), fromSpec(plan));
    ASSERT_NE(f, nullptr);
    f->printButton->click();
    const std::vector<PageWord> all = pageWords(printed());
    double boxTop = -1;
    for (const PageWord &w : all)
        if (w.text == QStringLiteral("Anamnézis"))
            boxTop = w.yMin;
    ASSERT_GT(boxTop, 0);
    bool heading = false, text = false;
    for (const PageWord &w : all) {
        if (w.text == QStringLiteral("Orvosi")) {
            heading = true;
            EXPECT_LT(w.yMax, boxTop);
        }
        if (w.text == QStringLiteral("VELEMENYSZOVEG")) {
            text = true;
            EXPECT_LT(w.yMax, boxTop);
        }
        // The statements (drawn before the opinion) end above it too.
        for (const QString &statement : {RhythmTexts[1], DepolTexts[1], RepolTexts[1]})
            if (w.text == statement.section(QLatin1Char(' '), 0, 0) && w.xMin > 300)
                EXPECT_LT(w.yMax, boxTop) << w.text.toStdString();
    }
    EXPECT_TRUE(heading) << "the opinion's heading";
    EXPECT_TRUE(text) << "the opinion";
    f->close();
}

TEST_F(ViewerReports, PrintedQuestionnaireAndA5Landscape)
{
    // The questionnaire page: only its lines.
    ViewerWindow *f = openKind(6, 120, 0, {}, fromSpec(recgen::sampleSpec(6, 0, 1)));
    ASSERT_NE(f, nullptr);
    if (f->pageVisible(ViewerPage::Questionnaire)) {
        f->setCurrentPage(ViewerPage::Questionnaire);
        f->printButton->click();
        const QString info = runTool(QStringLiteral("pdfinfo"), {printed()}).out;
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Vistu printout\n")))) << info.toStdString();
        const QString text = pdfText(printed());
        EXPECT_FALSE(text.contains(QStringLiteral("Név:")));
        EXPECT_FALSE(text.contains(QStringLiteral("Amplitúdók")));
        const QStringList lines = f->reportSource().questionnaire;
        ASSERT_FALSE(lines.isEmpty());
        for (const QString &line : lines)
            if (!line.trimmed().isEmpty())
                EXPECT_TRUE(text.simplified().contains(line.simplified())) << line.toStdString();
        QFile::remove(printed());
    } else {
        ADD_FAILURE() << "the questionnaire variant shows no questionnaire page";
    }
    f->close();

    // A5 landscape: the drawing fits the short page and the table stays on it.
    printerPage = QPageSize(QPageSize::A5);
    PrintLandscape = true;
    f = openKind(6, 121);
    ASSERT_NE(f, nullptr);
    f->printButton->click();
    const std::vector<Word> all = words(printed());
    for (const char *n : {"Amplitúdók [mV]", "Idők [msec]"})
        EXPECT_TRUE(hasLine(all, QString::fromUtf8(n))) << n;
    for (const char *lead : {"I", "II", "III", "aVR", "aVL", "aVF", "V2", "V5"})
        EXPECT_TRUE(hasTableRow(all, QString::fromLatin1(lead))) << lead;
}

TEST_F(ViewerReports, NoPrinterInstalledOffersThePdfOutput)
{
    ViewerWindow *f = openKind(6, 130, 0, {}, fewStatements(6));
    ASSERT_NE(f, nullptr);
    testenv::PdfOnlyPrinting pdf(file(QStringLiteral("pdf")));
    // Cancelled, whatever printer was configured: no message, no output.
    for (int index : {-1, 0, 3}) {
        SCOPED_TRACE(index);
        PrinterIndex = index;
        dialogs.clear();
        f->printButton->click();
        EXPECT_TRUE(dialogs.empty());
    }
    const QString expected = QDir(PDFDir).filePath(QStringLiteral("VistuTesztPaciens.pdf"));
    EXPECT_EQ(pdf.offered, QStringList(3, expected));
    EXPECT_FALSE(QFileInfo::exists(expected));
    EXPECT_TRUE(host.printed.empty());

    pdf.accept = true;
    f->printButton->click();
    EXPECT_TRUE(dialogs.empty());
    const QString info = runTool(QStringLiteral("pdfinfo"), {expected}).out;
    EXPECT_EQ(pdfPages(info), 1) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Vistu: Teszt Páciens\n")))) << info.toStdString();
}

TEST_F(ViewerReports, LinkedRawRecordingPrintedAfterTheReport)
{
    insertEcg(700, RecordedAt, 31, QByteArray(4000, '\x01'));
    insertEcg(701, RecordedAt, 30, QByteArray(4000, '\x01'));
    Joker2Page = true;
    ViewerWindow *f = openKind(6, 140, 700);
    ASSERT_NE(f, nullptr);
    f->printButton->click();
    EXPECT_TRUE(QFileInfo::exists(printed()));
    EXPECT_EQ(host.printed, std::vector<qint32>{700});
    f->close();

    host.printed.clear();
    f = openKind(6, 141, 701);
    f->printButton->click();
    EXPECT_TRUE(host.printed.empty()) << "kind 30 is not printed";
    f->close();

    Joker2Page = false;
    f = openKind(6, 142, 700);
    f->printButton->click();
    EXPECT_TRUE(host.printed.empty());
    f->close();

    // Just received: the main window's linked code, kept as it was.
    Joker2Page = true;
    host.linkedRaw = 555;
    const QByteArray blob = recording(6);
    f = ViewerWindow::openJustReceived(owner.get(), &host, dm.get(), bytes(blob), 6, &patientInfo);
    ASSERT_NE(f, nullptr);
    f->printButton->click();
    EXPECT_EQ(host.printed, std::vector<qint32>{555});
    EXPECT_EQ(host.linkedRaw, 555);
}

// The statements' severity marks and the interval values read apart on the
// PDF and on paper: the red "!!" before its statement, not on its first
// letter, and each interval its own word.
TEST_F(ViewerReports, SeverityMarksAndIntervalsReadApart)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(6);
    plan.levels.fill(0);
    plan.levels[2] = 3;         // rhythm: red
    plan.levels[40 + 5] = 2;    // depolarisation: yellow
    ASSERT_FALSE(RhythmTexts[2].isEmpty());
    ASSERT_FALSE(DepolTexts[5].isEmpty());
    ViewerWindow *f = openKind(6, 160, 0, {}, fromSpec(plan));
    ASSERT_NE(f, nullptr);
    const RecordingModel &m = *f->reportSource().model;
    ASSERT_GT(m.heartRate, 0);
    const QString pdf = file(QStringLiteral("marks.pdf"));
    ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
    f->printButton->click();
    const QRegularExpression red(QStringLiteral("(^|\\s)!!\\s+%1(\\s|$)")
                                     .arg(QRegularExpression::escape(RhythmTexts[2])),
                                 QRegularExpression::MultilineOption);
    const QRegularExpression yellow(QStringLiteral("(^|\\s)!\\s+%1(\\s|$)")
                                        .arg(QRegularExpression::escape(DepolTexts[5])),
                                    QRegularExpression::MultilineOption);
    const QRegularExpression intervals(QStringLiteral("(^|\\s)%1\\s+/m\\s+%2\\s+ms\\s+%3\\s+ms\\s+%4\\s+ms\\s+%5\\s+ms(\\s|$)")
                                           .arg(m.heartRate)
                                           .arg(m.qrsDuration)
                                           .arg(m.pqInterval)
                                           .arg(m.qtInterval)
                                           .arg(m.qtcInterval),
                                       QRegularExpression::MultilineOption);
    for (const QString &out : {pdf, printed()}) {
        SCOPED_TRACE(out.toStdString());
        const QString text = pdfText(out);
        EXPECT_TRUE(text.contains(red)) << text.toStdString();
        EXPECT_TRUE(text.contains(yellow));
        EXPECT_TRUE(text.contains(intervals)) << text.toStdString();
    }
    f->close();
}

namespace {

// Every statement of the recording's three lists with a level of 1 to 3.
QStringList statementTexts(const recgen::RecordingSpec &plan)
{
    QStringList all;
    for (std::size_t i = 0; i < plan.levels.size(); ++i) {
        if (plan.levels[i] < 1 || plan.levels[i] > 3)
            continue;
        const QString &t = i < 40 ? RhythmTexts[i] : i < 90 ? DepolTexts[i - 40] : RepolTexts[i - 90];
        if (!t.trimmed().isEmpty())
            all << t.simplified();
    }
    return all;
}

// The continuation of the statement list after the column's "(folytatás)":
// each statement's line must carry its severity mark and stand under its
// own group's head. Returns how many statements it holds.
int expectContinuedStatements(const QString &layoutText, const recgen::RecordingSpec &plan)
{
    const qsizetype mark = layoutText.indexOf(QStringLiteral("(folytatás)"));
    if (mark < 0)
        return 0;
    const QString heads[3] = {MessageTable[MessageId::LabelRhythm], MessageTable[MessageId::LabelDepolarisation],
                              MessageTable[MessageId::LabelRepolarisation]};
    int group = -1, statements = 0;
    bool headFirst = true;
    for (const QString &raw : layoutText.mid(mark).split(QLatin1Char('\n'))) {
        const QString line = raw.simplified();
        for (int g = 0; g < 3; ++g)
            if (line == heads[g])
                group = g;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(!!|!)? ?(.+)$")).match(line);
        // A text may stand in more than one list: any of them may be the line.
        bool isStatement = false, placed = false;
        for (std::size_t i = 0; i < plan.levels.size() && m.hasMatch(); ++i) {
            const int g = i < 40 ? 0 : i < 90 ? 1 : 2;
            const QString &t = g == 0 ? RhythmTexts[i] : g == 1 ? DepolTexts[i - 40] : RepolTexts[i - 90];
            const int level = plan.levels[i];
            if (level < 1 || level > 3 || t.simplified().isEmpty() || m.captured(2) != t.simplified())
                continue;
            isStatement = true;
            // The doctor's confirmation stands without a mark's column.
            const QString marks = level == 3 ? QStringLiteral("!!") : level == 2 ? QStringLiteral("!") : QString();
            placed = placed || (group == g && (m.captured(1) == marks || (g == 2 && i - 90 == 49)));
        }
        if (!isStatement)
            continue;
        ++statements;
        headFirst = headFirst && group >= 0;
        EXPECT_TRUE(placed) << line.toStdString() << ": its mark, or under its group's head";
    }
    EXPECT_TRUE(headFirst) << "a continued statement before any group's head";
    return statements;
}

} // namespace

// A full statement list and a long opinion: nothing of either is left out of
// the PDF or the printout; what the drawing's column has no room for goes on
// after it, and the column says so. The statements that go on keep their
// severity marks and stand under their group's head; one wider than the
// column goes on on the lines under it, on the page and clear of the rest.
TEST_F(ViewerReports, EveryStatementAndTheWholeOpinionOnPdfAndPaper)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(6);
    for (std::size_t i = 0; i < plan.levels.size(); ++i)
        plan.levels[i] = std::uint8_t(1 + i % 3);
    const QString wide = QStringLiteral("SINUSRITMUS HOSSZÚ SZÖVEGGEL AMELY NEM FÉR EL EGY SORBAN A HASÁBBAN");
    RhythmTexts[1] = wide;
    const QStringList statements = statementTexts(plan);
    ASSERT_GT(statements.size(), 60);
    QStringList opinion, expected;
    for (int i = 1; i <= 60; ++i) {
        opinion << QStringLiteral("Vélemény sor%1").arg(i);
        expected << QStringLiteral("sor%1").arg(i);
    }
    qint32 code = 170;
    for (int kind : {6, 11}) {
        plan.kind = kind;
        ViewerWindow *f = openKind(kind, ++code, 0, opinion.join(QLatin1Char('\n')), fromSpec(plan));
        ASSERT_NE(f, nullptr);
        const QString pdf = file(QStringLiteral("full%1.pdf").arg(kind));
        ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
        f->printButton->click();
        for (const QString &out : {pdf, printed()}) {
            SCOPED_TRACE(QStringLiteral("kind %1 %2").arg(kind).arg(out).toStdString());
            QStringList seen;
            for (const PageWord &w : pageWords(out))
                if (w.text.startsWith(QStringLiteral("sor")))
                    seen << w.text;
            EXPECT_EQ(seen, expected);
            const QString layout = pdfText(out);
            const QString text = layout.simplified();
            for (const QString &statement : statements)
                EXPECT_TRUE(statement == wide || text.contains(statement)) << statement.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("... (folytatás)"))) << text.toStdString();
            EXPECT_GT(expectContinuedStatements(layout, plan), 10) << layout.toStdString();
            const std::vector<PageWord> all = pageWords(out);
            expectWordsOnTheAreaApart(all, pageSizeOf(runTool(QStringLiteral("pdfinfo"), {out}).out),
                                      out == pdf ? 32 : 5 / 25.4 * 72);
            // The wide statement's words in their order, each further line
            // of it starting where its first line does.
            const QStringList wideWords = wide.split(QLatin1Char(' '));
            qsizetype next = 0;
            std::vector<PageWord> placed;
            for (const PageWord &w : all)
                if (next < wideWords.size() && w.text == wideWords[next]) {
                    placed.push_back(w);
                    ++next;
                }
            ASSERT_EQ(next, wideWords.size()) << layout.toStdString();
            int lines = 1;
            for (std::size_t i = 1; i < placed.size(); ++i)
                if (placed[i].yMin > placed[i - 1].yMax - 1) {
                    ++lines;
                    EXPECT_NEAR(placed[i].xMin, placed[0].xMin, 1.0) << placed[i].text.toStdString();
                }
            EXPECT_GE(lines, 2);
        }
        f->close();
    }
}

// The anamnesis keeps the lines it was typed in on the PDF's header, and on
// the 4-second strips' landscape page a long one goes on under the strips
// rather than off the page's foot.
TEST_F(ViewerReports, AnamnesisKeepsItsLinesAndStaysOnThePage)
{
    patientInfo.diagnosis = QStringLiteral("Mellkasi fájdalom\nMásodik sor");
    ViewerWindow *f = openKind(6, 180);
    ASSERT_NE(f, nullptr);
    const QString pdf = file(QStringLiteral("lines.pdf"));
    ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Anamnézis : Mellkasi fájdalom *\n *Második sor"))))
        << text.toStdString();
    f->close();

    QStringList lines, words;
    for (int i = 1; i <= 80; ++i) {
        lines << QStringLiteral("sor%1 szó%1").arg(i);
        words << QStringLiteral("sor%1").arg(i);
    }
    patientInfo.diagnosis = lines.join(QLatin1Char('\n'));
    for (int kind : {18, 19}) {
        SCOPED_TRACE(kind);
        f = openKind(kind, 180 + kind);
        ASSERT_NE(f, nullptr);
        const QString four = file(QStringLiteral("four%1.pdf").arg(kind));
        ASSERT_TRUE(f->writePdfReportFile(four)) << f->lastReportError.toStdString();
        QStringList seen;
        for (const PageWord &w : pageWords(four))
            if (w.text.startsWith(QStringLiteral("sor"))) {
                seen << w.text;
                // Landscape: 596 points high, 32 of them margin at the foot.
                EXPECT_LE(w.yMax, 596 - 32 + 1) << w.text.toStdString();
            }
        EXPECT_EQ(seen, words);
        f->close();
    }
}

namespace {

// Page `page` of `pdf` rendered at `dpi`, lines and texts unsmoothed.
QImage renderedPage(const QString &pdf, int page, int dpi, const QString &stem)
{
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-aa"), QStringLiteral("no"),
             QStringLiteral("-aaVector"), QStringLiteral("no"), QStringLiteral("-f"), QString::number(page),
             QStringLiteral("-l"), QString::number(page), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
             stem});
    return QImage(stem + QStringLiteral(".png"));
}

// The side of the grid's squares on a page in pixels, from the vertical
// lines of `color` that run down most of the tallest ones: the span of the
// longest run of evenly spaced lines over its squares. 0 without a grid.
double squareSide(const QImage &page, QColor color)
{
    std::vector<int> counts(std::size_t(page.width()), 0);
    for (int x = 0; x < page.width(); ++x)
        for (int y = 0; y < page.height(); ++y)
            counts[std::size_t(x)] += distance(page.pixel(x, y), color) <= 40;
    const int most = *std::max_element(counts.begin(), counts.end());
    if (most < page.height() / 10)
        return 0;
    std::vector<double> lines;
    for (int x = 0; x < page.width();) {
        if (counts[std::size_t(x)] < most / 2) {
            ++x;
            continue;
        }
        const int from = x;
        while (x < page.width() && counts[std::size_t(x)] >= most / 2)
            ++x;
        lines.push_back((from + x - 1) / 2.0);
    }
    if (lines.size() < 3)
        return 0;
    std::vector<double> steps;
    for (std::size_t i = 1; i < lines.size(); ++i)
        steps.push_back(lines[i] - lines[i - 1]);
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    double best = 0;
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < steps.size();) {
        std::size_t j = i;
        while (j < steps.size() && std::abs(steps[j] - median) <= 0.1 * median)
            ++j;
        if (j - i > bestCount) {
            bestCount = j - i;
            best = (lines[j] - lines[i]) / double(j - i);
        }
        i = std::max(j, i + 1);
    }
    return best;
}

// Every scale a page's texts state ("25mm/sec", "7.2mm/mV") is one of the
// drawing's scales at the size its squares have: `cm` is a square in
// centimetres of paper. Returns how many there are.
int expectStatedScales(const QString &text, double cm)
{
    int stated = 0;
    const std::pair<const char *, std::vector<double>> units[] = {{"mm/sec", {12.5, 25, 50}},
                                                                   {"mm/mV", {2.5, 5, 10, 20}}};
    for (const auto &[unit, nominal] : units) {
        const QRegularExpression re(QStringLiteral("(\\d+(?:\\.\\d+)?)%1").arg(QLatin1String(unit)));
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const double value = m.captured(1).toDouble();
            bool matches = false;
            for (double n : nominal)
                matches = matches || std::abs(value - n * cm) <= 0.06 + 0.005 * n;
            EXPECT_TRUE(matches) << m.captured(0).toStdString() << " on squares of " << 10 * cm << " mm";
            ++stated;
        }
    }
    return stated;
}

// The scale texts of page `page` (speed, gain, filter) each clear of the
// box round the page's grid, so no trace of the strips can run through them.
void expectScaleTextsOffTheGrid(const std::vector<PageWord> &all, int page, const QImage &image, int dpi)
{
    QRect grid;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (distance(image.pixel(x, y), QColor(0, 0xC0, 0)) <= 40)
                grid |= QRect(x, y, 1, 1);
    ASSERT_FALSE(grid.isEmpty()) << "page " << page;
    static const QRegularExpression scale(QStringLiteral("mm/sec$|mm/mV$|Hz$|^Szűrő:$"));
    int scales = 0;
    const double px = dpi / 72.0;
    for (const PageWord &w : all) {
        if (w.page != page || !scale.match(w.text).hasMatch())
            continue;
        ++scales;
        const QRectF box(QPointF(w.xMin * px, w.yMin * px), QPointF(w.xMax * px, w.yMax * px));
        EXPECT_FALSE(box.intersects(QRectF(grid))) << w.text.toStdString() << " on the grid of page " << page;
    }
    EXPECT_GE(scales, 2) << "page " << page;
}

} // namespace

// A4, A5 and Letter in both orientations: the parameter table whole, the
// intervals and every word inside the printable area, none printed over
// another however long the header's values and a statement are. The drawings
// keep their centimetre squares where the paper is large enough for them;
// where it is not, every scale their texts state is the scale they have. The
// raw strips' scale texts stand off the strips' grids.
TEST_F(ViewerReports, EveryPaperSizeKeepsTheTableAndTheIntervals)
{
    ScaleDotted = false;
    Ln5mm = false;
    POScaleColor = 0x00C000;   // green
    POTextColor = 0;
    patientInfo.name = QStringLiteral("Kovácsné Szabó-Nagy Erzsébet Mária Krisztina Zsuzsa Éva");
    patientInfo.doctor = QStringLiteral("Dr. Hosszúnevű-Kardiológus Bertalan Ödön");
    DoctorAddress = QStringLiteral("1234 Budapest, Hosszú utca 123. IV. emelet 12.");
    ASSERT_EQ(patientInfo.name.size(), 55);
    // A statement of the language file wider than the text column.
    const QString wide = QStringLiteral("SINUSRITMUS HOSSZÚ SZÖVEGGEL AMELY NEM FÉR EL EGY SORBAN A HASÁBBAN");
    RhythmTexts[1] = wide;
    const QStringList statementWords = RhythmTexts[1].split(QLatin1Char(' '));
    const QStringList twelve{"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
    struct Case
    {
        QPageSize::PageSizeId size;
        const char *name;
    };
    const Case sizes[] = {{QPageSize::A4, "A4"}, {QPageSize::A5, "A5"}, {QPageSize::Letter, "Letter"}};
    qint32 code = 200;
    for (const Case &c : sizes)
        for (int kind : {11, 18, 19})
            for (bool landscape : {false, true}) {
                // The 4-second strips have no report page: they print portrait.
                if (isFourSecondRawKind(kind) && landscape)
                    continue;
                SCOPED_TRACE(QStringLiteral("%1 %2 kind %3")
                                 .arg(QLatin1String(c.name), landscape ? "landscape" : "portrait")
                                 .arg(kind)
                                 .toStdString());
                printerPage = QPageSize(c.size);
                PrintLandscape = landscape;
                recgen::RecordingSpec plan = recgen::sampleSpec(kind);
                plan.levels[1] = 3;
                ViewerWindow *f = openKind(kind, ++code, 0, {}, fromSpec(plan));
                ASSERT_NE(f, nullptr);
                QFile::remove(printed());
                f->printButton->click();
                const QString info = runTool(QStringLiteral("pdfinfo"), {printed()}).out;
                const int pages = pdfPages(info);
                const QSizeF paper = pageSizeOf(info);
                ASSERT_GT(paper.width(), 0) << info.toStdString();
                EXPECT_EQ(paper.width() > paper.height(), landscape);
                const std::vector<PageWord> all = pageWords(printed());
                ASSERT_FALSE(all.empty());
                expectWordsOnTheAreaApart(all, paper, 5 / 25.4 * 72);
                const QString text = pdfText(printed());
                const QString flat = text.simplified();
                for (const QString &word : patientInfo.name.split(QLatin1Char(' ')) + DoctorAddress.split(QLatin1Char(' ')))
                    EXPECT_TRUE(flat.contains(word)) << word.toStdString();
                if (kind == 11) {
                    const std::vector<Word> inLines = words(printed());
                    for (const char *n : {"Amplitúdók [mV]", "Idők [msec]"})
                        EXPECT_TRUE(hasLine(inLines, QString::fromUtf8(n))) << n;
                    for (const QString &lead : twelve)
                        EXPECT_TRUE(hasTableRow(inLines, lead)) << lead.toStdString();
                    for (const char *interval : {"PQ", "QT", "QTc"})
                        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)").arg(QLatin1String(interval)),
                                                                     QRegularExpression::MultilineOption)))
                            << interval << "\n" << text.toStdString();
                    for (const QString &word : statementWords)
                        EXPECT_TRUE(flat.contains(word)) << word.toStdString();
                }
                // The stated scale on every page with a drawing.
                const int dpi = 254;
                for (int page = 1; page <= pages; ++page) {
                    const QImage image = renderedPage(printed(), page, dpi, file(QStringLiteral("paper%1").arg(page)));
                    ASSERT_FALSE(image.isNull());
                    const double side = squareSide(image, QColor(0, 0xC0, 0));
                    if (side > 0) {
                        const QString pageText = pdfText(printed(), {QStringLiteral("-f"), QString::number(page),
                                                                     QStringLiteral("-l"), QString::number(page)});
                        EXPECT_GE(expectStatedScales(pageText, side / (dpi / 2.54)), 2) << "page " << page;
                        // The strips' scale texts stand off their grids, where no trace reaches.
                        if (pageText.contains(QStringLiteral("nyers EKG")))
                            expectScaleTextsOffTheGrid(all, page, image, dpi);
                    }
                }
                f->close();
            }
}

// The PDF's raw strip pages (the 2-second one after the report, the
// 4-second one with its opinion) keep their scale texts off the grids too.
TEST_F(ViewerReports, PdfRawStripScaleTextsStandOffTheGrid)
{
    PDFScaleColor = 0x00C000;   // green
    qint32 code = 250;
    for (int kind : {10, 18}) {
        SCOPED_TRACE(kind);
        ViewerWindow *f = openKind(kind, ++code, 0, {}, fewStatements(kind));
        ASSERT_NE(f, nullptr);
        const QString pdf = file(QStringLiteral("raw%1.pdf").arg(kind));
        ASSERT_TRUE(f->writePdfReportFile(pdf)) << f->lastReportError.toStdString();
        // The strips are the last page.
        const int page = pdfPages(runTool(QStringLiteral("pdfinfo"), {pdf}).out);
        const int dpi = 254;
        const QImage image = renderedPage(pdf, page, dpi, file(QStringLiteral("raw%1").arg(kind)));
        ASSERT_FALSE(image.isNull());
        expectScaleTextsOffTheGrid(pageWords(pdf), page, image, dpi);
        f->close();
    }
}

// A language file may leave the opinion's heading empty: a recording without
// an opinion then has nothing under its strips, and its PDF is still written.
TEST_F(ViewerReports, PdfWithoutOpinionOrItsHeadingIsWritten)
{
    struct Restore
    {
        QString &text;
        const QString was;
        ~Restore() { text = was; }
    } restore{MessageTable[MessageId::LabelDoctorsOpinion], MessageTable[MessageId::LabelDoctorsOpinion]};
    restore.text.clear();
    qint32 code = 270;
    for (int kind : {9, 18}) {
        SCOPED_TRACE(kind);
        ViewerWindow *f = openKind(kind, ++code);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->writePdfReportFile(file(QStringLiteral("bare%1.pdf").arg(kind)))) << f->lastReportError.toStdString();
        f->close();
    }
}

namespace {

// A rhythm strip of spikes on a flat line, 2 mV up and 1 mV down by turns:
// after the recorder's 5:1 reduction, kept sample 50, 150, 250, ... is a
// spike and every other one 0.
recgen::RecordingSpec spikedStrip(int kind)
{
    recgen::RecordingSpec plan = recgen::sampleSpec(kind);
    const int samples = recgen::rhythmEndOf(kind) - 33;
    plan.rhythm.assign(std::size_t(samples), 0);
    // Kept sample j is the farthest one of raw samples 5j - 4 .. 5j.
    for (int j = 50, peak = 200; 5 * j <= samples; j += 100, peak = peak > 0 ? -100 : 200) {
        plan.rhythm[std::size_t(5 * j - 4)] = peak / 2;
        plan.rhythm[std::size_t(5 * j - 3)] = peak;
        plan.rhythm[std::size_t(5 * j - 2)] = peak / 2;
    }
    return plan;
}

struct Spike
{
    double x, top, bottom;   // pixels
};

// The spikes of `color` on a page: vertical runs at least `minHeight`
// pixels long (a pixel of the colour in the column or either next to it
// keeps a slanting line's run whole), runs side by side counted as one.
std::vector<Spike> spikesOn(const QImage &page, QColor color, int minHeight)
{
    std::vector<Spike> found;
    const auto ink = [&](int x, int y) {
        for (int dx = -1; dx <= 1; ++dx)
            if (x + dx >= 0 && x + dx < page.width() && distance(page.pixel(x + dx, y), color) <= 60)
                return true;
        return false;
    };
    for (int x = 0; x < page.width(); ++x) {
        int run = 0;
        for (int y = 0; y <= page.height(); ++y) {
            if (y < page.height() && ink(x, y)) {
                ++run;
                continue;
            }
            if (run >= minHeight) {
                const double top = y - run, bottom = y - 1;
                auto same = std::find_if(found.begin(), found.end(), [&](const Spike &s) {
                    return std::abs(s.x - x) <= 6 && s.top <= bottom && top <= s.bottom;
                });
                if (same == found.end())
                    found.push_back({double(x), top, bottom});
                else
                    *same = {(same->x + x) / 2, std::min(same->top, top), std::max(same->bottom, bottom)};
            }
            run = 0;
        }
    }
    return found;
}

} // namespace

// The printed rhythm pages keep the whole strip and the whole opinion on
// every paper: each spike of the strip once, inside the printable area and
// at the stated scale, the strip's rows that the page has no room for on
// the next page, and every line of the opinion in its order.
TEST_F(ViewerReports, PrintedRhythmPagesKeepTheStripAndTheOpinion)
{
    ScaleDotted = false;
    Ln5mm = false;
    POScaleColor = 0x00C000;   // green
    PODrawColor = 0xFF0000;    // blue
    POTextColor = 0;
    QStringList opinion, expected;
    for (int i = 1; i <= 26; ++i) {
        opinion << QStringLiteral("Vélemény sor%1").arg(i);
        expected << QStringLiteral("sor%1").arg(i);
    }
    struct Case
    {
        QPageSize::PageSizeId size;
        bool landscapeSet;   // the rhythm page is portrait whatever the setting
        int kind;
    };
    const Case cases[] = {{QPageSize::A4, false, 9},    {QPageSize::A4, true, 17}, {QPageSize::A4, false, 8},
                          {QPageSize::A5, false, 9},    {QPageSize::A5, true, 16}, {QPageSize::Letter, false, 17},
                          {QPageSize::Letter, true, 8}};
    qint32 code = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 kind %2").arg(QPageSize(c.size).name()).arg(c.kind).toStdString());
        printerPage = QPageSize(c.size);
        PrintLandscape = c.landscapeSet;
        ViewerWindow *f = openKind(c.kind, ++code, 0, opinion.join(QLatin1Char('\n')), fromSpec(spikedStrip(c.kind)));
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->pageVisible(ViewerPage::Rhythm));
        QFile::remove(printed());
        f->printButton->click();
        const QString info = runTool(QStringLiteral("pdfinfo"), {printed()}).out;
        const int pages = pdfPages(info);
        ASSERT_GE(pages, 1) << info.toStdString();
        const QSizeF paper = pageSizeOf(info);
        EXPECT_LT(paper.width(), paper.height());

        // Every line of the opinion once, in order; every word on the printable area.
        const std::vector<PageWord> all = pageWords(printed());
        QStringList seen;
        for (const PageWord &w : all)
            if (w.text.startsWith(QStringLiteral("sor")))
                seen << w.text;
        EXPECT_EQ(seen, expected);
        expectWordsOnTheAreaApart(all, paper, 5 / 25.4 * 72);
        const QString text = pdfText(printed());
        EXPECT_EQ(text.contains(QStringLiteral("(folytatás)")), pages > 1) << text.toStdString();
        const bool longStrip = c.kind == 9 || c.kind == 17;
        EXPECT_TRUE(text.contains(longStrip ? QStringLiteral("12.5mm/sec") : QStringLiteral("25mm/sec")));
        EXPECT_TRUE(text.contains(longStrip ? QStringLiteral("5mm/mV") : QStringLiteral("10mm/mV")));

        // The strip: 13081 kept samples of a 64-KB block, 1612 of an 8-KB one,
        // 37 fewer on paper; a spike every 100 of them from the 50th.
        const int shown = (longStrip ? 13081 : 1612) - 37;
        const int spikes = (shown - 50) / 100 + 1;
        // 100 samples at 50 a second: 25 mm at 12.5 mm/s, 50 mm at 25 mm/s;
        // 2 mV: 10 mm at 5 mm/mV, 20 mm at 10 mm/mV (1 mV down: half that).
        const double spacingMm = longStrip ? 25 : 50, heightMm = longStrip ? 10 : 20;
        const int dpi = 100;
        const double px = dpi / 25.4;
        int found = 0;
        for (int page = 1; page <= pages; ++page) {
            const QImage image = renderedPage(printed(), page, dpi, file(QStringLiteral("rhythm%1").arg(page)));
            ASSERT_FALSE(image.isNull());
            std::vector<Spike> onPage = spikesOn(image, QColor(0, 0, 0xFF), int(0.3 * heightMm * px));
            found += int(onPage.size());
            // A spike's row is the flat line at its foot: beside its bottom
            // end when it points up, beside its top end when it points down
            // (half way to the next row's line).
            const auto baseline = [&](const Spike &s) {
                for (int dy = -2; dy <= 2; ++dy)
                    for (double dx : {-3 * px, 3 * px}) {
                        const QPoint at(int(s.x + dx), int(s.bottom) + dy);
                        if (image.rect().contains(at) && distance(image.pixel(at), QColor(0, 0, 0xFF)) <= 60)
                            return s.bottom;
                    }
                return s.top;
            };
            // Rows from the top (lines within 2 mm are one), each from the left.
            std::sort(onPage.begin(), onPage.end(), [&](const Spike &a, const Spike &b) { return baseline(a) < baseline(b); });
            std::vector<int> rows;
            for (std::size_t i = 0; i < onPage.size(); ++i)
                rows.push_back(i == 0 ? 0 : rows.back() + (baseline(onPage[i]) - baseline(onPage[i - 1]) > 2 * px));
            std::vector<std::size_t> order(onPage.size());
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return std::pair(rows[a], onPage[a].x) < std::pair(rows[b], onPage[b].x);
            });
            for (std::size_t k = 0; k < order.size(); ++k) {
                const Spike &s = onPage[order[k]];
                EXPECT_GE(s.x, 5 * px) << "page " << page;
                EXPECT_LE(s.x, image.width() - 5 * px) << "page " << page;
                EXPECT_NEAR((s.bottom - s.top) / px, baseline(s) == s.bottom ? heightMm : heightMm / 2, 1.0);
                if (k > 0 && rows[order[k - 1]] == rows[order[k]]) {
                    EXPECT_NEAR((s.x - onPage[order[k - 1]].x) / px, spacingMm, 0.6) << "page " << page;
                }
            }
        }
        EXPECT_EQ(found, spikes);
        f->close();
    }
}

TEST(ReportFiles, PrintedParameterRowsAndDrawingHeight)
{
    EXPECT_EQ(printedParameterRows(false, 9), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(printedParameterRows(true, 13), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(printedParameterRows(false, 13), (QList<int>{0, 1, 2, 3, 4, 5, 6, 8, 11}));
    // 600 dpi: 236.2 px/cm x 17.2 + 3 = 4065.8.
    EXPECT_EQ(printDrawingHeight(600, 6000), 4066);
    EXPECT_EQ(printDrawingHeight(600, 3000), 3000);
}

} // namespace

