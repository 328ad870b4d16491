// The stress review's printed report on a PDF printer, one file per job, read
// back with poppler-utils; the graphs' print look on real charts; the ST list
// saved from the window's path against a real database.
#include "core/spreadsheet/xlsinstances.h"
#include "core/datefmt.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/printerprovider.h"
#include "core/writescope.h"
#include "stress/stressreview.h"
#include "stress/ui/stlistsave.h"
#include "stress/ui/stressprint.h"
#include "tests/support/pdfonlyprinting.h"
#include "tests/support/pdftools.h"
#include "tests/support/testdb.h"

#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QLineSeries>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QValueAxis>
#include <cmath>
#include <set>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Only the tool's standard output is returned. A tool that fails yields whatever it printed, often
// empty, and the callers' matches then fail.
QString run(const QString &program, const QStringList &args)
{
    return testenv::runTool(program, args).out;
}

// Page 0 extracts every page. A positive page passes the same number as first (-f) and last (-l)
// page, so only that page's text comes back.
QString pdfText(const QString &pdf, int page = 0)
{
    QStringList pages;
    if (page > 0)
        pages << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return testenv::pdfText(pdf, pages);
}

// pages starts at -1 so a missing or unreadable file never looks like a PDF with zero pages. Width
// and height are in points, 72 to the inch.
struct PdfInfo
{
    int pages = -1;
    double width = 0, height = 0;
    QString title;
};

// Each field is parsed with its own regular expression from the pdfinfo listing. A line that is
// absent leaves the field at its default, so a failed run reports pages -1.
PdfInfo pdfInfo(const QString &pdf)
{
    const QString out = run(QStringLiteral("pdfinfo"), {pdf});
    PdfInfo i;
    QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
    if (m.hasMatch())
        i.pages = m.captured(1).toInt();
    // pdfinfo prints the size as "W x H pts". A portrait A4 page reads about 595 x 842, so width <
    // height means portrait.
    m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(out);
    if (m.hasMatch()) {
        i.width = m.captured(1).toDouble();
        i.height = m.captured(2).toDouble();
    }
    m = QRegularExpression(QStringLiteral("Title:\\s+([^\\n]*)\\n")).match(out);
    if (m.hasMatch())
        i.title = m.captured(1);
    return i;
}

// `pdfimages -list` rows: page, width, height, x-ppi, y-ppi.
struct PdfImage
{
    int page, width, height, xppi, yppi;
};

// The first two lines of the listing are the column titles and a ruler, so they are skipped.
// Fields are counted after collapsing runs of spaces: 0 is the page, 2 the type, 3 and 4 the size,
// 12 and 13 the x and y resolution. Only rows of type "image" are kept, which leaves out masks.
std::vector<PdfImage> pdfImages(const QString &pdf)
{
    std::vector<PdfImage> out;
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(QLatin1Char('\n'));
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() > 13 && f[2] == QLatin1String("image"))
            out.push_back({f[0].toInt(), f[3].toInt(), f[4].toInt(), f[12].toInt(), f[13].toInt()});
    }
    return out;
}

// Page `page` as a grey image at `dpi`, vector lines not smoothed.
QImage pdfPage(const QString &pdf, int page, int dpi, const QString &dir)
{
    // With -singlefile pdftoppm adds no page number to the output name, and -gray makes it a .pgm.
    // Every call therefore writes the same dir/page.pgm. -aaVector no keeps rules free of grey
    // edge pixels that would break the dark runs ruleRows counts.
    const QString stem = dir + QStringLiteral("/page");
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                     QStringLiteral("-aaVector"), QStringLiteral("no"), QStringLiteral("-singlefile"),
                                     QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                     QString::number(page), pdf, stem});
    return QImage(stem + QStringLiteral(".pgm"));
}

// The box of the first word `word` on `page`, in points.
QRectF wordBox(const QString &pdf, int page, const QString &word)
{
    // The -bbox output is HTML with one word element per word, coordinates in points from the
    // page's top left. The escaped word must be the element's whole text, so "1:00" does not match
    // "11:00".
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                                           QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">")
                           + QRegularExpression::escape(word) + QStringLiteral("</word>"))
            .match(html);
    // An absent word gives an empty rectangle, whose top and bottom are 0.
    if (!m.hasMatch())
        return {};
    return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                  QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
}

// Rows of the image holding a dark horizontal run of at least `length` pixels.
std::vector<int> ruleRows(const QImage &img, int length)
{
    // A row counts when its longest run of pixels darker than grey 128 reaches `length`. Only the
    // first row of a band of such rows is kept: rows 100 and 101 both qualifying yield just 100,
    // so a thick rule counts once.
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y) {
        int run = 0, best = 0;
        for (int x = 0; x < img.width(); ++x) {
            run = qGray(img.pixel(x, y)) < 128 ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best >= length && (rows.empty() || rows.back() != y - 1))
            rows.push_back(y);
    }
    return rows;
}

// Each channel must lie within the tolerance on its own. With the default 40, red (215,30,30) is
// near Qt::red but (200,0,0) is not.
bool near(QRgb a, const QColor &b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// The area's bounds are inclusive on all four sides, as QRect's right() and bottom() are.
int countNear(const QImage &img, const QColor &c, const QRect &area, int tolerance = 40)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(img.pixel(x, y), c, tolerance);
    return n;
}

StListTable stTable(int rows)
{
    StListTable t;
    t.titles = QStringList{"min:sec", "HR", "I", "II", "III", "AVR", "AVF", "AVL", "V1", "V2", "V3", "V4", "V5", "V6"};
    for (int r = 1; r <= rows; ++r) {
        QStringList row{StressReview::minSecText(10 * (r - 1)), QString::number(70 + r % 50)};
        for (int c = 2; c < 14; ++c)
            row << QString::asprintf("%6.2f", 0.01 * c);
        t.rows.push_back(row);
    }
    return t;
}

// Reading r falls at minute r, with systole 120+r and diastole 80+r.
StListTable bpTable(int rows)
{
    StListTable t;
    t.titles = QStringList{"min:sec", "Systole", "Diastole"};
    for (int r = 1; r <= rows; ++r)
        t.rows.push_back({StressReview::minSecText(60 * r), QString::number(120 + r), QString::number(80 + r)});
    return t;
}

// A snapshot whose raw strip and averaged beat are square waves of 1 mV.
StressSnapshot snapshot(int load, int ms)
{
    // Samples are stored frame by frame with 8 values per frame, so frame f's lead l sits at
    // f*8+l. The raw strip flips sign every 50 frames, the 440-frame averaged beat every 40.
    StressSnapshot s;
    s.timeMs = ms;
    s.load = load;
    s.raw.resize(2000 * 8);
    for (int f = 0; f < 2000; ++f)
        for (int l = 0; l < 8; ++l)
            s.raw[std::size_t(f * 8 + l)] = (f / 50) % 2 ? 1000 : -1000;
    s.averages.resize(440 * 8);
    for (int f = 0; f < 440; ++f)
        for (int l = 0; l < 8; ++l)
            s.averages[std::size_t(f * 8 + l)] = (f / 40) % 2 ? 800 : -800;
    return s;
}

// The dialog handler records every message and answers Ok. The printer provider hands out 600 dpi
// PDF printers with 5 mm margins, each writing job<n>.pdf, where n is the count of printers asked
// for so far.
class StressPrint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        resetDateFormats();
        ASSERT_TRUE(dir.isValid());
        previous = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return int(DialogResult::Ok);
        });
        // opened is counted before the refusal check, so a refused request still uses up a job
        // number.
        PrinterProvider::testPrinter = [this](int) -> std::unique_ptr<QPrinter> {
            ++opened;
            if (refuseNext) {
                refuseNext = false;
                return nullptr;
            }
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setResolution(600);
            p->setPageLayout(QPageLayout(paper, orientation, QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter));
            // unwritableNext sends one job into a folder that does not exist, so that job's
            // printer cannot write its file. Both flags reset after one use.
            const QString folder = unwritableNext ? dir.filePath(QStringLiteral("gone")) : dir.path();
            unwritableNext = false;
            p->setOutputFileName(folder + QStringLiteral("/job%1.pdf").arg(opened));
            return p;
        };

        // Sixty trend entries whose lead l at entry k is 10*l - k, so every lead and entry gets a
        // distinct value.
        review.hrCount = 60;
        review.stCount = 60;
        for (int k = 0; k < 60; ++k)
            for (int l = 0; l < 12; ++l)
                review.stTrend[std::size_t(k)][std::size_t(l)] = std::int16_t(10 * l - k);
        // The snapshot times 60000, 130000 and 250000 ms are 1:00, 2:10 and 4:10. Snapshots 0 and
        // 2 are what the choices label "0:01:00 (25W)" and "0:04:10 (75W)".
        review.snapshots = {snapshot(25, 60000), snapshot(50, 130000), snapshot(75, 250000)};
        LeadFlags leads{};
        leads.fill(true);
        src.review = &review;
        src.layout = computeLayout(QSize(900, 380), leads, 2, 2);   // a 25-pixel grid unit
        src.stPictureSize = QSize(600, 380);
        // The graphs are plain red and blue fills, so a printed graph can be found and measured by
        // colour alone.
        src.timeGraph = [] { return graphImage(Qt::red); };
        src.loadGraph = [] { return graphImage(Qt::blue); };
        // Counted so the tests can check the window is put back exactly once per print call,
        // however many jobs it ran.
        src.restoreScreen = [this] { ++restored; };

        // The names carry stray spaces and accented letters. The report is expected to print them
        // single-spaced as one name, and a PDF file name built from them has no spaces or accents.
        data.familyName = QStringLiteral("Árvíztűrő ");
        data.givenName = QStringLiteral(" Tükörfúró ");
        data.birthDate = QDateTime(QDate(1950, 3, 2), QTime(0, 0));
        data.testDate = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
        data.doctor = QStringLiteral("Dr. Kovács Éva");
        data.doctorAddress = QStringLiteral("Budapest, Fő utca 1.");
        data.diagnosis = QStringLiteral("Mellkasi fájdalom terheléskor");
        data.opinion = QStringLiteral("Negatív terheléses vizsgálat.");
        StressReviewResults r;
        r.program = QStringLiteral("Bruce");
        r.startW = QStringLiteral("25");
        r.maxW = QStringLiteral("150");
        r.interval = QStringLiteral("60");
        r.incW = QStringLiteral("25");
        r.handIncW = QStringLiteral("5");
        r.recW = QStringLiteral("30");
        r.recInterval = QStringLiteral("90");
        r.stPosition = QStringLiteral("ST60");
        r.expectedHr = QStringLiteral("170");
        r.maxHr = QStringLiteral("150 (88%)");
        r.maxLoad = QStringLiteral("125");
        r.met = QStringLiteral("   7.69");
        r.recoveryStart = QStringLiteral("5:00");
        r.recoveryHr = QStringLiteral("110 (110%)");
        r.recoveryTime = QStringLiteral("0:30");
        // The results are copied into the report data here, so a test that changes `r` later must
        // call setReportResults again.
        setReportResults(data, r);
        data.st = stTable(20);
    }
    void TearDown() override
    {
        // The provider hooks are static and the printer lambda captures this fixture, so they are
        // cleared before it is destroyed.
        PrinterProvider::testPrinter = nullptr;
        PrinterProvider::printerList = nullptr;
        PrinterProvider::printDialog = nullptr;
        setDialogHandler(previous);
        resetSettingsGlobals();
    }
    static QImage graphImage(Qt::GlobalColor c)
    {
        QImage img(500, 300, QImage::Format_RGB32);
        img.fill(c);
        return img;
    }
    // Matches the provider's naming, so job(opened) is always the most recent job's file.
    QString job(int n) const { return dir.filePath(QStringLiteral("job%1.pdf").arg(n)); }
    // The printer name is the one error messages must mention. The tests compare the return value
    // with the number of jobs that completed.
    int print(const StressPrintChoice &choice) { return printStressReport(data, choice, src, -1, QStringLiteral("Nyomtató 1")); }
    // Snapshots are left out, so only the three fixed documents can be chosen.
    static StressPrintChoice only(bool trends, bool st, bool tables)
    {
        StressPrintChoice c;
        c.trends = trends;
        c.stPicture = st;
        c.tables = tables;
        return c;
    }

    QTemporaryDir dir;
    QPageSize paper{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    DialogHandler previous;
    std::vector<DialogRequest> dialogs;
    int opened = 0, restored = 0;
    bool refuseNext = false, unwritableNext = false;
    StressReview review;
    StressPrintSources src;
    StressReportData data;
};

// PdfOnlyPrinting stands for a machine with no printer, so each document is offered as a PDF file
// instead of a print job.
TEST_F(StressPrint, NoPrinterInstalledOffersAPdfFilePerDocument)
{
    testenv::PdfOnlyPrinting pdf(dir.filePath(QStringLiteral("pdf")));
    pdf.accept = true;
    // Trends and tables are two documents, so two offers are made and no message is shown.
    EXPECT_EQ(print(only(true, false, true)), 2);
    EXPECT_EQ(pdf.offered.size(), 2);
    EXPECT_TRUE(dialogs.empty());
    // Named after the job, the second beside the first.
    EXPECT_EQ(QDir(PDFDir).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("VistuERGOArvizturoTukorfuro (2).pdf"),
                           QStringLiteral("VistuERGOArvizturoTukorfuro.pdf")}));
    // Both files must be real PDFs, not empty placeholders.
    for (const QString &f : QDir(PDFDir).entryList(QDir::Files))
        EXPECT_GE(pdfInfo(QDir(PDFDir).filePath(f)).pages, 1) << f.toStdString();

    // Cancelled: nothing more is asked, printed or said.
    pdf.accept = false;
    pdf.offered.clear();
    // Refusing the first offer ends the call: no further offers, no count and no message, and the
    // two earlier files are left alone.
    EXPECT_EQ(print(only(true, true, true)), 0);
    EXPECT_EQ(pdf.offered.size(), 1);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(QDir(PDFDir).entryList(QDir::Files).size(), 2);
}

// The default choice prints trends, ST picture and tables as jobs 1 to 3 in portrait. Then comes
// one landscape job per chosen snapshot, in the order chosen: 3 + 2 = 5 jobs.
TEST_F(StressPrint, EachDocumentIsAJobOfItsOwn)
{
    StressPrintChoice choice;
    choice.snapshots = {{0, QStringLiteral("0:01:00   (25W)")}, {2, QStringLiteral("0:04:10   (75W)")}};
    EXPECT_EQ(print(choice), 5);
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const PdfInfo i = pdfInfo(job(n));
        EXPECT_GE(i.pages, 1);
        EXPECT_EQ(i.title, QStringLiteral("Vistu ERGO: Árvíztűrő Tükörfúró"));
        if (n <= 3)
            EXPECT_LT(i.width, i.height);
        else
            EXPECT_GT(i.width, i.height);
    }
    EXPECT_FALSE(QFile::exists(job(6)));
    EXPECT_TRUE(pdfText(job(5)).contains(QRegularExpression(QStringLiteral("0:04:10\\s+\\(75W\\)"))));
    EXPECT_TRUE(pdfText(job(4)).contains(QRegularExpression(QStringLiteral("0:01:00\\s+\\(25W\\)"))));
    EXPECT_TRUE(dialogs.empty());
    // Five jobs, yet the window is restored once, at the end of the call.
    EXPECT_EQ(restored, 1);

    // Nothing chosen: no job, no file.
    EXPECT_EQ(print(only(false, false, false)), 0);
    EXPECT_EQ(opened, 5);
    EXPECT_FALSE(QFile::exists(job(6)));
}

// The result block of the fixture's test, line by line.
const QString ResultsBlock = QStringLiteral(
    "Terhelés eredménye\\s*\\n\\s*Elvárt HR :\\s+170\\s*\\n\\s*Max HR :\\s+150 \\(88%\\)\\s*\\n"
    "\\s*Max terhelés\\(W\\) :\\s+125\\s*\\n\\s*MET :\\s+7\\.69\\s*\\n\\s*Recovery kezdete :\\s+5:00\\s*\\n"
    "\\s*Visszaállási HR :\\s+110 \\(110%\\)\\s*\\n\\s*Visszaállás ideje :\\s+0:30");

TEST_F(StressPrint, TrendsDocumentText)
{
    // Only the trends document is printed, so it is job 1.
    ASSERT_EQ(print(only(true, false, false)), 1);
    const QString t = pdfText(job(1));
    const auto has = [&](const QString &pattern) {
        EXPECT_TRUE(t.contains(QRegularExpression(pattern))) << pattern.toStdString() << "\n" << t.toStdString();
    };
    has(QStringLiteral("Név:\\s+Árvíztűrő Tükörfúró\\s+Orvos:\\s+Dr\\. Kovács Éva"));
    has(QStringLiteral("Sz\\.dátum:\\s+1950-03-02\\s+Címe :\\s+Budapest, Fő utca 1\\."));
    has(QStringLiteral("EKGdátum:\\s+2024-05-06 07:08:09"));
    has(QStringLiteral("Anamnézis :\\s*\\n\\s*Mellkasi fájdalom terheléskor"));
    has(QStringLiteral("Orvosi vélemény:\\s*\\n\\s*Negatív terheléses vizsgálat\\."));
    has(QStringLiteral("Terhelési program :\\s+Bruce"));
    has(QStringLiteral("Kezdeti \\(W\\) :\\s+25\\s+Maximum\\(W\\) :\\s+150"));
    has(QStringLiteral("Emelés\\(W\\) :\\s+25\\s+Kézi emelés\\(W\\) :\\s+5"));
    has(QStringLiteral("Intervallum\\(s\\) :\\s+60\\s*\\n"));
    has(QStringLiteral("'Recovery' \\(W\\) :\\s+30\\s+'Recovery' interval\\.\\(s\\) :\\s+90"));
    has(QStringLiteral("ST pozició :\\s+ST60"));
    has(ResultsBlock);
    // The continuous-ramp text appears only when the results say continuous.
    EXPECT_FALSE(t.contains(QStringLiteral("Folyamatos emelés")));
    // The two graphs as one picture below the text.
    const std::vector<PdfImage> images = pdfImages(job(1));
    ASSERT_EQ(images.size(), 1u);
    // Both graphs are joined into one image: two 500-pixel graphs with a 10-pixel gap.
    EXPECT_EQ(images[0].width, 500 + 10 + 500);

    // No birth date (none, or the empty date's day zero), an empty program
    // name and the continuous ramp.
    StressReviewResults r;
    // Default results have an empty program name, printed as "-". Continuous replaces the interval
    // value with the ramp text.
    r.continuous = true;
    setReportResults(data, r);
    // Both a null date and the zero day of the serial date count must leave the birth date blank,
    // so "Sz.dátum:" runs straight into the address label.
    for (const QDateTime &none : {QDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0))}) {
        data.birthDate = none;
        ASSERT_EQ(print(only(true, false, false)), 1);
        // Each print opens one printer, so job(opened) is the file just written.
        const QString u = pdfText(job(opened));
        EXPECT_TRUE(u.contains(QRegularExpression(QStringLiteral("Sz\\.dátum:\\s+Címe :")))) << u.toStdString();
        EXPECT_TRUE(u.contains(QRegularExpression(QStringLiteral("Terhelési program :\\s+-\\s*\\n"))));
        EXPECT_TRUE(u.contains(QRegularExpression(QStringLiteral("Intervallum\\(s\\) :\\s+Folyamatos emelés"))));
    }
}

// A long anamnesis and opinion, and a name too long for its column, on every
// paper and orientation: every line of both once and in order, the program
// and the results whole, the graphs at no less than half their width, every
// word on the printable area and none printed over another.
TEST_F(StressPrint, TrendsKeepEveryLineAndTheResultsOnEveryPaper)
{
    // The long name and address do not fit their columns and must still print whole.
    data.familyName = QStringLiteral("Kovácsné Szabó-Nagy Erzsébet");
    data.givenName = QStringLiteral("Mária Krisztina Zsuzsa Éva Anna");
    data.doctorAddress = QStringLiteral("1234 Budapest, Hosszú utca 123. IV. emelet 12.");
    QStringList anamnesis, opinion, expected;
    for (int i = 1; i <= 12; ++i) {
        anamnesis << QStringLiteral("Anamnézis sor%1").arg(i);
        expected << QStringLiteral("sor%1").arg(i);
    }
    for (int i = 13; i <= 72; ++i) {
        opinion << QStringLiteral("Vélemény sor%1").arg(i);
        expected << QStringLiteral("sor%1").arg(i);
    }
    data.diagnosis = anamnesis.join(QLatin1Char('\n'));
    data.opinion = opinion.join(QLatin1Char('\n'));
    const QPageSize::PageSizeId sizes[] = {QPageSize::A4, QPageSize::A5, QPageSize::Letter};
    for (QPageSize::PageSizeId size : sizes)
        for (QPageLayout::Orientation o : {QPageLayout::Portrait, QPageLayout::Landscape}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QPageSize(size).name()).arg(o).toStdString());
            paper = QPageSize(size);
            orientation = o;
            ASSERT_EQ(print(only(true, false, false)), 1);
            const QString pdf = job(opened);
            const PdfInfo info = pdfInfo(pdf);
            EXPECT_EQ(info.width > info.height, o == QPageLayout::Landscape);
            // The 5 mm margin in points is 5/25.4*72, about 14.17. The printable rectangle is then
            // widened by 1 point on each side to allow for rounding in word boxes.
            const double margin = 5 / 25.4 * 72;
            const QRectF printable(margin - 1, margin - 1, info.width - 2 * margin + 2, info.height - 2 * margin + 2);
            const std::vector<testenv::PdfWord> words = testenv::pdfWords(pdf);
            const auto box = [](const testenv::PdfWord &w) { return QRectF(QPointF(w.xMin, w.yMin), QPointF(w.xMax, w.yMax)); };
            QStringList seen;
            std::set<int> textPages;
            // Lines are collected in reading order across pages, along with the pages that hold
            // any of them, so lost, repeated or reordered lines all show up.
            for (const testenv::PdfWord &w : words) {
                if (w.text.startsWith(QStringLiteral("sor"))) {
                    seen << w.text;
                    textPages.insert(w.page);
                }
                EXPECT_TRUE(printable.contains(box(w))) << w.text.toStdString() << " on page " << w.page;
            }
            // Any two words whose boxes overlap fail the test, one failure per pair.
            for (const auto &[a, b] : testenv::overprintedWords(words))
                ADD_FAILURE() << a.toStdString() << " and " << b.toStdString() << " overlap";
            EXPECT_EQ(seen, expected);
            const QString text = pdfText(pdf);
            const QString flat = text.simplified();
            // Splitting the long name and address into words lets each word be found even when the
            // text wraps across lines.
            for (const QString &word : (data.familyName + QLatin1Char(' ') + data.givenName + QLatin1Char(' ')
                                        + data.doctorAddress).split(QLatin1Char(' ')))
                EXPECT_TRUE(flat.contains(word)) << word.toStdString();
            // Text that goes on on a further page says so where it breaks off.
            EXPECT_EQ(text.contains(QStringLiteral("(folytatás)")), textPages.size() > 1);
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Terhelési program :\\s+Bruce"))));
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("ST pozició :\\s+ST60"))));
            EXPECT_TRUE(text.contains(QRegularExpression(ResultsBlock))) << text.toStdString();
            // The graphs, red beside blue, each half the printable width
            // wide and shrunk to no less than half that.
            const std::vector<PdfImage> images = pdfImages(pdf);
            ASSERT_EQ(images.size(), 1u);
            const QString stem = dir.filePath(QStringLiteral("graphs"));
            // The graphs' page is rendered at 50 dpi as PNG, so red pixels in one row measure the
            // red graph's width.
            run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                                             QStringLiteral("-singlefile"), QStringLiteral("-f"),
                                             QString::number(images[0].page), QStringLiteral("-l"),
                                             QString::number(images[0].page), pdf, stem});
            const QImage page(stem + QStringLiteral(".png"));
            ASSERT_FALSE(page.isNull());
            // The row with the most red pixels gives the red graph's printed width in 50-dpi
            // pixels.
            int widest = 0;
            for (int y = 0; y < page.height(); ++y) {
                int n = 0;
                for (int x = 0; x < page.width(); ++x)
                    n += near(page.pixel(x, y), Qt::red);
                widest = std::max(widest, n);
            }
            // Printable points times 50/72 give pixels; half of that is one graph, and half again
            // the least allowed. A4 portrait: (595.28 - 28.35) * 50/72 = 393.7, so at least 98.4
            // pixels.
            EXPECT_GE(widest, (info.width - 2 * margin) * 50 / 72 / 4);
        }
}

TEST_F(StressPrint, TablesRunOntoNewPagesWithTitlesAndRules)
{
    // 131 rows do not fit one page, so the list continues on a second page.
    data.st = stTable(131);
    ASSERT_EQ(print(only(false, false, true)), 1);
    EXPECT_EQ(pdfInfo(job(1)).pages, 2);
    const QString titles = QStringLiteral("min:sec\\s*HR\\s+I\\s+II\\s+III\\s+AVR\\s+AVF\\s+AVL\\s+V1\\s+V2\\s+V3\\s+V4\\s+V5\\s+V6");
    const QString page2 = pdfText(job(1), 2);
    // The second page must open with the column titles again, before any row.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\s*") + titles).match(page2).hasMatch()) << page2.toStdString();
    // Row 131 is at 10*130 = 1300 seconds, which prints as 21:40.
    EXPECT_TRUE(page2.contains(QStringLiteral("21:40")));   // row 131
    EXPECT_FALSE(pdfText(job(1)).contains(QStringLiteral("BP")));

    // A rule under every sixth row: as many as whole sixes on each page, and
    // spaced six text lines apart.
    const QString page1 = pdfText(job(1), 1);
    // A row is a new line holding a time, a heart rate and lead I's 0.02. Titles and headers do
    // not match this pattern.
    const int rowsOnPage1 = int(page1.count(QRegularExpression(QStringLiteral("\\n\\s*\\d+:\\d\\d\\s+\\d+\\s+0\\.02"))));
    ASSERT_GT(rowsOnPage1, 60);
    ASSERT_LT(rowsOnPage1, 131);
    // Both calls write the same page.pgm, but each QImage has read it before the next call
    // overwrites it.
    const QImage p1 = pdfPage(job(1), 1, 100, dir.path()), p2 = pdfPage(job(1), 2, 100, dir.path());
    ASSERT_FALSE(p1.isNull());
    // 56 W at 8 points is more than ten centimetres: 400 pixels at 100 dpi.
    const std::vector<int> rules1 = ruleRows(p1, 400), rules2 = ruleRows(p2, 400);
    // There is one rule per six rows counted from the first, so page 2 holds the total minus page
    // 1's. If page 1 held 70 rows: 11 rules there, and 131/6 - 11 = 10 on page 2.
    EXPECT_EQ(int(rules1.size()), rowsOnPage1 / 6);
    EXPECT_EQ(int(rules2.size()), 131 / 6 - rowsOnPage1 / 6);
    ASSERT_GE(rules1.size(), 3u);
    // Rules six rows apart lie an even distance apart, to within a pixel.
    EXPECT_NEAR(rules1[2] - rules1[1], rules1[1] - rules1[0], 1);
    // The first rule lies between rows 6 ("0:50") and 7 ("1:00"), the second
    // between rows 12 and 13.
    const auto between = [&](int rule, const QString &above, const QString &below) {
        // Word boxes in points become 100-dpi pixels via *100/72. The rule must lie between the
        // upper time's bottom and the lower time's top, with 1 pixel of slack.
        const double a = wordBox(job(1), 1, above).bottom() * 100 / 72, b = wordBox(job(1), 1, below).top() * 100 / 72;
        EXPECT_GT(rule, a - 1) << above.toStdString();
        EXPECT_LT(rule, b + 1) << below.toStdString();
    };
    between(rules1[0], QStringLiteral("0:50"), QStringLiteral("1:00"));
    between(rules1[1], QStringLiteral("1:50"), QStringLiteral("2:00"));

    // Readings that fit below the list follow on its page; too many begin a
    // page of their own with the header.
    data.bp = bpTable(3);
    // Three readings fit under the list on page 2, so the page count stays 2 and page 2 holds the
    // BP heading and titles.
    ASSERT_EQ(print(only(false, false, true)), 1);
    EXPECT_EQ(pdfInfo(job(2)).pages, 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\n\\s*BP\\s*\\n\\s*min:sec\\s*Systole\\s+Diastole"))
                    .match(pdfText(job(2), 2)).hasMatch());
    // Sixty readings do not fit, so they begin a third page headed with the patient's name, and
    // page 2 holds no BP titles.
    data.bp = bpTable(60);
    ASSERT_EQ(print(only(false, false, true)), 1);
    EXPECT_EQ(pdfInfo(job(3)).pages, 3);
    const QString page3 = pdfText(job(3), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\s*Név:\\s+Árvíztűrő Tükörfúró")).match(page3).hasMatch())
        << page3.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\n\\s*BP\\s*\\n\\s*min:sec\\s*Systole\\s+Diastole")).match(page3).hasMatch());
    EXPECT_FALSE(pdfText(job(3), 2).contains(QStringLiteral("Systole")));
}

TEST_F(StressPrint, SnapshotPictureAndItsPage)
{
    // One snapshot, index 2, so the job prints one bitmap and its label.
    StressPrintChoice choice = only(false, false, false);
    choice.snapshots = {{2, QStringLiteral("0:04:10   (75W)")}};
    ASSERT_EQ(print(choice), 1);
    const std::vector<PdfImage> images = pdfImages(job(1));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 778);
    EXPECT_EQ(images[0].height, 496);
    // 26 cm by 16 cm, a centimetre being round(600 / 2.54) dots.
    const double cm = std::nearbyint(600 / 2.54) / 600;   // inches
    EXPECT_NEAR(images[0].xppi, 778 / (26 * cm), 1);
    EXPECT_NEAR(images[0].yppi, 496 / (16 * cm), 1);
    const QString text = pdfText(job(1));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("0:04:10\\s+\\(75W\\)")))) << text.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Név:\\s+Árvíztűrő Tükörfúró")).match(text).hasMatch());
}

TEST_F(StressPrint, SnapshotBitmapInPrintColours)
{
    // These print colours keep blue in the high byte, as the expected QColors show: 0xFF0000
    // checks as (0,0,255).
    POBgColor = 0xFFFFFF;
    PODrawColor = 0xFF0000;   // blue
    POScaleColor = 0x00C000;  // green
    src.layout = computeLayout(QSize(900, 380), src.layout.leadVisible, 4, 2);   // 100 mm/s
    const QImage bmp = renderRawSnapshot(src, 0, 60);
    ASSERT_EQ(bmp.size(), QSize(778, 496));
    const QColor blue(0, 0, 255), green(0, 192, 0);
    // B is the step every probe rectangle is measured in. The plot starts at x 60 and one step
    // down, and is 23 steps wide and 14 high, so it ends at x 773 in a 778-pixel-wide bitmap.
    const int B = 31;
    EXPECT_TRUE(near(bmp.pixel(777, 495), Qt::white));
    EXPECT_GT(countNear(bmp, green, QRect(60, B, 23 * B, 14 * B)), 1000);
    // The averaged beat in the first five centimetres, the strip after them
    // up to the plot's end and not beyond.
    EXPECT_GT(countNear(bmp, blue, QRect(61, B, 5 * B - 2, 14 * B)), 200);
    EXPECT_GT(countNear(bmp, blue, QRect(60 + 5 * B + 1, B, 18 * B - 2, 14 * B)), 1000);
    // The last step before the plot's end still holds trace, so the strip runs to the end, while
    // columns 775 to 777 hold none.
    EXPECT_GT(countNear(bmp, blue, QRect(60 + 22 * B, B, B, 14 * B)), 10);
    EXPECT_EQ(countNear(bmp, blue, QRect(60 + 23 * B + 2, 0, 3, 16 * B)), 0);
    // No trace reaches the margin.
    EXPECT_EQ(countNear(bmp, blue, QRect(0, B, 59, 14 * B)), 0);
    // There are three snapshots, so index 3 has none and yields a null image.
    EXPECT_TRUE(renderRawSnapshot(src, 3, 60).isNull());
}

TEST_F(StressPrint, FailedPrinterIsNamedAndTheNextPrintWorks)
{
    // The second job's printer cannot start: the first document is whole,
    // the rest is not printed, the window is put back.
    unwritableNext = false;
    // Wraps the fixture's provider. When the second printer is asked for, opened is still 1, so
    // that job gets an output folder that does not exist.
    PrinterProvider::testPrinter = [this, inner = PrinterProvider::testPrinter](int i) {
        if (opened == 1)
            unwritableNext = true;
        return inner(i);
    };
    // Only job 1 completes. One error message names the printer, and opened shows the third
    // document was never started.
    EXPECT_EQ(print(only(true, true, true)), 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("Nyomtató 1"))) << dialogs[0].text.toStdString();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(pdfInfo(job(1)).pages, 1);
    EXPECT_EQ(restored, 1);

    // No printer at all: the same.
    refuseNext = true;
    // A refused printer counts as a failure too: one more message naming the printer, and the
    // window restored.
    EXPECT_EQ(print(only(true, false, false)), 0);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[1].text.contains(QStringLiteral("Nyomtató 1")));
    EXPECT_EQ(restored, 2);

    // A drawing that fails in the middle of a document: that job is ended
    // (its file is whole), the user is told, the window put back.
    src.timeGraph = []() -> QImage { throw std::runtime_error("no memory for the graph"); };
    // A throwing graph ends the trends job with its one page written, and the ST picture is never
    // started. The message carries both the printer name and the exception text.
    EXPECT_EQ(print(only(true, true, false)), 0);
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_TRUE(dialogs[2].text.contains(QStringLiteral("Nyomtató 1")));
    EXPECT_TRUE(dialogs[2].text.contains(QStringLiteral("no memory for the graph")));
    // Printing stopped at the failed job, so job(opened) is that trends file.
    EXPECT_EQ(pdfInfo(job(opened)).pages, 1);
    EXPECT_EQ(restored, 3);

    // And the next print goes through.
    EXPECT_EQ(print(only(false, true, false)), 1);
    // After three failures a fresh call prints normally: one page, one image, no new message.
    EXPECT_EQ(pdfInfo(job(opened)).pages, 1);
    EXPECT_EQ(pdfImages(job(opened)).size(), 1u);
    EXPECT_EQ(dialogs.size(), 3u);
}

// ---------------------------------------------------------------------------

TEST(StressGraphPrint, PrintLookThenTheScreenLookAgain)
{
    // The chart is built in screen colours: black paper, yellow pens, grey axes and white labels.
    // The print render must replace them all and then restore them exactly.
    resetSettingsGlobals();
    PODrawColor = 0xFF0000;   // blue
    PORefColor = 0x0000FF;    // red
    // QChartView takes ownership of the chart it is given, and the chart owns the series and axes
    // added to it, so none of them is deleted by hand.
    auto *chart = new QChart;
    chart->setTitle(QStringLiteral("Terhelés"));
    chart->setBackgroundBrush(Qt::black);
    chart->setPlotAreaBackgroundBrush(Qt::black);
    chart->setPlotAreaBackgroundVisible(true);
    chart->legend()->hide();
    auto *load = new QLineSeries, *mark = new QLineSeries, *hr = new QLineSeries;
    load->append({{0, 50}, {5, 50}});
    mark->append({{2.5, 0}, {2.5, 200}});
    hr->append({{0, 150}, {5, 150}});
    for (QLineSeries *s : {load, mark, hr}) {
        s->setPen(QPen(Qt::yellow, 4));
        chart->addSeries(s);
    }
    auto *x = new QValueAxis, *y = new QValueAxis;
    x->setRange(0, 5);
    y->setRange(0, 200);
    for (QValueAxis *a : {x, y}) {
        a->setLinePen(QPen(Qt::gray));
        a->setGridLinePen(QPen(Qt::darkGray));
        a->setLabelsBrush(Qt::white);
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QLineSeries *s : {load, mark, hr}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    QChartView view(chart);
    view.resize(400, 300);
    view.show();
    // Grabbed before printing, so the restored screen can be compared pixel for pixel.
    const QImage before = view.grab().toImage();

    // A 1.25 scale turns the 400 x 300 view into 500 x 375. The callback maps series index 0 to
    // the load, 1 to the recovery mark and 2 to the heart rate, and each role gets its own print
    // pen.
    const QImage printed = renderChartForPrint(*chart, 1.25, [](int i) {
        return i == 0 ? GraphSeriesRole::Load : i == 1 ? GraphSeriesRole::RecoveryMark : GraphSeriesRole::HeartRate;
    });
    EXPECT_EQ(printed.size(), QSize(500, 375));
    EXPECT_TRUE(near(printed.pixel(2, 2), Qt::white));
    EXPECT_GT(countNear(printed, QColor(0, 0, 255), printed.rect(), 30), 200);    // load
    EXPECT_GT(countNear(printed, QColor(255, 0, 0), printed.rect(), 30), 200);    // heart rate
    EXPECT_GT(countNear(printed, QColor(128, 128, 128), printed.rect(), 20), 50); // recovery mark
    EXPECT_GT(countNear(printed, QColor(0xC0, 0xC0, 0xC0), printed.rect(), 12), 100);  // silver axes and grid
    // None of the screen's yellow pens survives into the print.
    EXPECT_EQ(countNear(printed, QColor(255, 255, 0), printed.rect(), 30), 0);
    // Black covers less than one twentieth of the print, so its background is no longer black.
    EXPECT_EQ(countNear(printed, QColor(0, 0, 0), printed.rect(), 10) < printed.width() * printed.height() / 20, true);

    // The window's look is back: black paper, its own series pens and title.
    EXPECT_EQ(chart->title(), QStringLiteral("Terhelés"));
    EXPECT_EQ(chart->backgroundBrush().color(), QColor(Qt::black));
    EXPECT_EQ(load->pen().color(), QColor(Qt::yellow));
    EXPECT_EQ(x->gridLinePen().color(), QColor(Qt::darkGray));
    EXPECT_EQ(x->gridLinePen().style(), Qt::SolidLine);
    const QImage after = view.grab().toImage();
    // Pixel (15,150) lies in the chart's margin, which is black again.
    EXPECT_TRUE(near(after.pixel(15, 150), Qt::black)) << std::hex << after.pixel(15, 150);
    EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------------------

class StListSave : public ::testing::Test
{
protected:
    // Each test opens a fresh database with one patient and ECG record 41, whose date the saved
    // text file must show. Every message is recorded and answered Ok.
    void SetUp() override
    {
        resetTextTables();
        resetDateFormats();
        ASSERT_TRUE(dir.isValid());
        DbSettings s;
        s.fbdb = testenv::freshDatabase();
        dm = std::make_unique<Database>(s);
        dm->open();
        WriteScope w(*dm);
        w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Árvíztűrő')"));
        w.execSql(QStringLiteral("insert into ecg (code, patientcode, ekgdate, ekgtype, comment) values (?, 7, ?, 22, ?)"),
                  {41, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QStringLiteral("Negatív.")});
        w.commit();
        previous = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return int(DialogResult::Ok);
        });
    }
    void TearDown() override { setDialogHandler(previous); }
    // The file dialog is replaced by a seam returning `name`, and an empty name counts as a
    // cancelled dialog. The names carry stray spaces as the report's do.
    bool save(const QString &name, const StListTable &t)
    {
        StListSaveSeams seams;
        seams.saveFileName = [name] { return name; };
        return saveStListInteractive(nullptr, *dm, 41, QStringLiteral("Árvíztűrő "), QStringLiteral(" Tükörfúró "), t,
                                     seams);
    }
    QTemporaryDir dir;
    std::unique_ptr<Database> dm;
    DialogHandler previous;
    std::vector<DialogRequest> dialogs;
};

TEST_F(StListSave, MessagesAndTheRowsDate)
{
    StListTable edited = stTable(3);
    // One edited cell holds text instead of a number. Saving it under st.xls fails, while saving
    // it as abc.txt succeeds.
    edited.rows[1][4] = QStringLiteral("abc");
    // A file already at st.xls must keep its content when a save over it fails.
    QFile old(dir.filePath(QStringLiteral("st.xls")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older list");
    old.close();
    const struct
    {
        QString name;
        StListTable table;
        bool ok;
        QString written;   // the file that holds the list afterwards
    } cases[] = {
        {dir.filePath(QStringLiteral("st")), stTable(3), true, dir.filePath(QStringLiteral("st.txt"))},
        {dir.filePath(QStringLiteral("st.Xls")), stTable(3), true, dir.filePath(QStringLiteral("st.Xls"))},
        {dir.filePath(QStringLiteral("nowhere/st.txt")), stTable(3), false, {}},
        {dir.filePath(QStringLiteral("st.xls")), edited, false, {}},
        {dir.filePath(QStringLiteral("abc.txt")), edited, true, dir.filePath(QStringLiteral("abc.txt"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        dialogs.clear();
        EXPECT_EQ(save(c.name, c.table), c.ok);
        ASSERT_EQ(dialogs.size(), 1u);
        // What was saved and where; not a recording's success or failure.
        EXPECT_EQ(dialogs[0].text, (c.ok ? QStringLiteral("Az ST lista mentve:\n") : QStringLiteral("Az ST lista mentése sikertelen:\n"))
                                       + QDir::toNativeSeparators(c.ok ? c.written : c.name));
        EXPECT_EQ(dialogs[0].type, c.ok ? DialogType::Information : DialogType::Error);
        EXPECT_EQ(dialogs[0].buttons, unsigned(DialogButton::Ok));
        if (!c.written.isEmpty()) {
            QFile f(c.written);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // A text file must carry the ECG record's date line ending in CR LF. Any other file is
            // checked only by its first four bytes.
            if (c.written.endsWith(QLatin1String("txt")))
                EXPECT_TRUE(bytes.contains("EKG d\xE1tum :  2024-05-06 07:08:09\r\n"));
            else
                EXPECT_TRUE(bytes.startsWith("\xD0\xCF\x11\xE0"));
        }
    }
    // The failed save into a missing folder must not have created it.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nowhere"))));
    QFile kept(dir.filePath(QStringLiteral("st.xls")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an older list"));
    // A cancelled dialog writes nothing and says nothing.
    dialogs.clear();
    // A cancelled dialog returns false and shows no message.
    EXPECT_FALSE(save(QString(), stTable(1)));
    EXPECT_TRUE(dialogs.empty());
}

} // namespace
