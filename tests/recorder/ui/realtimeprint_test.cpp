// Printing and reports of a recording in review in the real-time window: the
// 16-s page and the printed pages drawn on images and measured in pixels, the
// printouts on a PDF printer and the PDF report read back with poppler-utils,
// the JPEGs decoded with libjpeg. Rows come from an embedded database through
// the review loader.
#include "core/datefmt.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/jpegwriter.h"
#include "core/ui/printerprovider.h"
#include "core/writescope.h"
#include "recorder/realtimedevice.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/storedrecording.h"
#include "recorder/ui/realtimewindow.h"
#include "recorder/ui/realtimepages.h"
#include "tests/recorder/linkfixture.h"
#include "tests/support/pdfonlyprinting.h"
#include "tests/support/pdftools.h"
#include "tests/support/testdb.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace sirmon;

namespace {

// Serves the window the test database, a fixed clock of 2024-05-06 07:08 and the patient header
// SetUp fills, so printed dates and names compare exactly.
struct PrintStore : RawStoreHost
{
    // Null until SetUp sets it; database() dereferences it, so it must be set before the window
    // asks.
    Database *db = nullptr;
    QDateTime clock{QDate(2024, 5, 6), QTime(7, 8)};
    RealtimePatientHeader header;
    Database &database() override { return *db; }
    QDateTime now() const override { return clock; }
    RealtimePatientHeader patientHeader() const override { return header; }
};

using testenv::pdfText;
using testenv::runTool;

// The standard output of pdfinfo for the file, with one "Field: value" line per field.
QString pdfInfo(const QString &pdf)
{
    return runTool(QStringLiteral("pdfinfo"), {pdf}).out;
}

// The value of one `pdfinfo` line.
QString infoField(const QString &info, const QString &field)
{
    const QRegularExpression re(QStringLiteral("^") + field + QStringLiteral(":[ \\t]*(.*)$"),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(info);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("<none>");
}

// Width and height of the images `pdfimages -list` lists.
std::vector<QSize> pdfImages(const QString &pdf)
{
    std::vector<QSize> sizes;
    const QStringList lines =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(QLatin1Char('\n'));
    // The first two lines of pdfimages -list are its heading and rule; in each remaining row field
    // 2 is the type, and only "image" rows are kept, with fields 3 and 4 as width and height.
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() > 4 && f[2] == QLatin1String("image"))
            sizes.push_back(QSize(f[3].toInt(), f[4].toInt()));
    }
    return sizes;
}

int firstDqtValue(const QByteArray &jpeg)
{
    // After the FF DB marker come two length bytes and one precision-and-table byte, so offset 5
    // is the first entry of the first quantization table; a missing or truncated table gives -1.
    const int at = int(jpeg.indexOf(QByteArray("\xFF\xDB", 2)));
    return at < 0 || at + 5 >= jpeg.size() ? -1 : quint8(jpeg[at + 5]);
}

bool dark(const QImage &img, int x, int y)
{
    const QRgb c = img.pixel(x, y);
    return qGray(c) < 128;
}

// Dark pixels of column x between y0 and y1.
int darkInColumn(const QImage &img, int x, int y0, int y1)
{
    // Both ends are inclusive: y0 = 30 and y1 = 1940 examine 1911 pixels.
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        n += dark(img, x, y) ? 1 : 0;
    return n;
}

int darkInRow(const QImage &img, int y, int x0, int x1)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        n += dark(img, x, y) ? 1 : 0;
    return n;
}

// Processed frames of a 100 Hz long recording (one frame a step).
QByteArray processedBlob(int frames, const std::function<int32_t(int frame, int column)> &sample)
{
    // Each frame is 48 bytes, twelve little-endian int32 columns; frame 2, column 3 lands at byte
    // 2 × 48 + 4 × 3 = 108.
    QByteArray b(qsizetype(frames) * 48, '\0');
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 12; ++c)
            qToLittleEndian<int32_t>(sample(i, c), b.data() + qsizetype(i) * 48 + 4 * c);
    return b;
}

// Raw frames: every lead a slow sine, frame 0's status the filter flags.
QByteArray rawBlob(int frames, int32_t flags)
{
    // Each raw frame is nine int32 slots in 36 bytes: slots 1 to 8 carry sines of amplitude 300
    // whose rate grows with j, and slot 0 stays zero except in frame 0, where it holds the flags.
    QByteArray b(qsizetype(frames) * 36, '\0');
    for (int k = 0; k < frames; ++k)
        for (int j = 1; j < 9; ++j)
            qToLittleEndian<int32_t>(int32_t(300 * std::sin(k * 0.0126 * j)), b.data() + qsizetype(k) * 36 + 4 * j);
    qToLittleEndian<int32_t>(flags, b.data());
    return b;
}

// Lead I a 1 Hz square wave of 0 and 102 units, every other lead at 20.
int32_t squareAndFlat(int frame, int column)
{
    if (column != LeadI)
        return 20;
    // Fifty frames at each level: frames 0 to 49 give 0 and 50 to 99 give 102, a 1 Hz square at
    // 100 frames a second.
    return (frame / 50) % 2 ? 102 : 0;
}

class RealtimePrint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings and text tables are reset so one test's globals never reach the next; the date
        // formats make printed dates read as 2024.05.06 07:08.
        resetSettingsGlobals();
        resetTextTables();
        ProgramDir = testenv::freshDir() + QLatin1Char('/');
        DateTimeFormatStr = QStringLiteral("yyyy.mm.dd hh:nn");
        ShortDateFormat = QStringLiteral("yyyy.mm.dd");
        RecordLength = 90000;
        ScaleDotted = false;
        Ln5mm = false;
        // out must exist, since every printed and saved file goes inside it.
        ASSERT_TRUE(out.isValid());
        DbSettings s;
        s.fbdb = testenv::freshDatabase();
        db = std::make_unique<Database>(s);
        db->open();
        {
            WriteScope w(*db);
            // Patient 7 exists so that the ecg rows that open inserts, all with patientcode 7,
            // belong to it.
            w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Tükörfúró')"));
            w.commit();
        }
        store.db = db.get();
        store.header.familyName = QStringLiteral("Árvíztűrő");
        store.header.firstName = QStringLiteral("Tükörfúró");
        store.header.birthDate = QDate(1950, 3, 4);
        store.header.mother = QStringLiteral("Teszt Anya");
        store.header.taj = QStringLiteral("123456788");
        store.header.motherCaption = QStringLiteral("Anyja neve");
        store.header.tajCaption = QStringLiteral("TAJ szám");
        store.header.doctor = QStringLiteral("Teszt Orvos");
        store.header.diagnosis = QStringLiteral("Mellkasi fájdalom terheléskor");
        link = std::make_unique<RecorderLink>();
        link->setTransport(&transport);
        path = std::make_unique<SignalPath>();
        // Every request is recorded and answered with answer, so a test can read the texts and
        // steer yes-or-no questions; the previous handler is put back in TearDown.
        previousHandler = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return answer;
        });
        // Page and margins are read from the fixture at each print, so a test that changes
        // printerPage or printerMargins before clicking gets that paper; at 300 dpi one centimetre
        // is about 118 pixels, the figure the pixel checks use.
        PrinterProvider::testPrinter = [this](int) {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setResolution(300);
            p->setPageLayout(QPageLayout(printerPage, QPageLayout::Portrait, printerMargins,
                                         QPageLayout::Millimeter));
            p->setOutputFileName(printed());
            return p;
        };
        RealtimeWindow::Deps deps;
        deps.link = link.get();
        deps.path = path.get();
        deps.device = &device;
        deps.store = &store;
        form = std::make_unique<RealtimeWindow>(deps);
        // A 1000 × 1000 picture gives the display the 70-pixel grid unit and paper top of 10 that
        // SixteenSecondPrintLeavesTheWindowAsItWas checks; processEvents lets show take effect.
        form->pictureBox->setFixedSize(1000, 1000);
        form->resize(1400, 1300);
        form->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, while the printer hooks, dialog handler and database it was built
        // with still exist.
        form.reset();
        PrinterProvider::testPrinter = nullptr;
        PrinterProvider::printerList = nullptr;
        PrinterProvider::printDialog = nullptr;
        setDialogHandler(previousHandler);
        db.reset();
        resetSettingsGlobals();
    }
    // Stores the row and opens it in the window through the review loader.
    void open(int kind, const QByteArray &blob, const QString &comment = {})
    {
        {
            WriteScope w(*db);
            // Each call stores a new code, from 101 upwards; the tests pair kind 5 with processed
            // frames and kind 30 with raw ones.
            w.execSql(QStringLiteral("insert into ecg (code, patientcode, ekgdate, ekgtype, ekg, comment) "
                                     "values (?, 7, ?, ?, ?, ?)"),
                      {++code, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), kind, blob, comment});
            w.commit();
        }
        StoredRecordingRow row;
        ASSERT_TRUE(readStoredRecordingRow(*db, code, &row));
        ASSERT_TRUE(form->openStoredRecording(row, false).ok);
    }
    void leads(int count)
    {
        // Leads 0 to count-1 are checked, and prepareDisplay then lays the picture out for them.
        for (int c = 0; c < 12; ++c)
            form->leadItems[size_t(c)]->setChecked(c < count);
        form->prepareDisplay();
    }
    QImage sixteenSecondPage(bool thickAndLogo, bool withHeader)
    {
        QImage img(ReportBitmapWidth, ReportBitmapHeight, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // Drawn at offset 25, 25 on a white page, so the paper box measured in the tests starts at
        // x and y 25.
        form->renderReportBitmap(p, 25, 25, thickAndLogo, withHeader);
        return img;
    }
    QString file(const QString &name) const { return out.filePath(name); }
    QString printed() const { return file(QStringLiteral("printed.pdf")); }

    QTemporaryDir out;
    std::unique_ptr<Database> db;
    PrintStore store;
    rectest::FakeTransport transport;
    NoRecorderDevice device;
    std::unique_ptr<RecorderLink> link;
    std::unique_ptr<SignalPath> path;
    std::unique_ptr<RealtimeWindow> form;
    std::vector<DialogRequest> dialogs;
    int answer = DialogResult::Yes;
    DialogHandler previousHandler;
    qint32 code = 100;
    QPageSize printerPage{QPageSize::A4};
    QMarginsF printerMargins{0, 0, 0, 0};
};

} // namespace

// ---------------------------------------------------------------------------
// The 16-s page

TEST_F(RealtimePrint, SixteenSecondPageGeometry)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(12);
    // Speed slider 2 and gain slider 3 fix the scales that the pixel positions below rely on.
    form->speedSlider->setValue(2);
    form->gainSlider->setValue(3);
    const QImage img = sixteenSecondPage(false, false);
    ASSERT_EQ(img.size(), QSize(1500, 2000));

    // Grid lines every 48 pixels (no half-centimetre lines), the box 25..1273 x 25..1945.
    for (int k = 0; k <= 26; ++k)
        EXPECT_EQ(darkInColumn(img, 25 + 48 * k, 30, 1940), 1911) << k;
    // Halfway between two lines stays light: the grid has no 5 mm lines.
    EXPECT_FALSE(dark(img, 25 + 24, 1000));
    // Nothing lies right of the box's last line at 1273.
    EXPECT_EQ(darkInColumn(img, 1274, 30, 1940), 0);
    EXPECT_GT(darkInRow(img, 1945, 30, 1270), 1200);
    EXPECT_GT(darkInRow(img, 25, 30, 1270), 1200);
    // Nothing lies below the box's bottom edge at 1945.
    EXPECT_EQ(darkInRow(img, 1946, 300, 1000), 0);
    // Dotted lines: pairs of pixels on, pairs off.
    ScaleDotted = true;
    const QImage dotted = sixteenSecondPage(false, false);
    // 955 of the 1911 pixels, about half, as pairs on and pairs off give.
    EXPECT_EQ(darkInColumn(dotted, 25 + 48 * 3, 30, 1940), 955);
    ScaleDotted = false;

    // Leads II..V6 at 20 units lie 9 pixels left of baselines 217..1177, the
    // whole height of the paper.
    for (int k = 2; k <= 12; ++k)
        EXPECT_GT(darkInColumn(img, 25 + 96 * k - 9, 26, 1944), 1850) << k;
    // No lead lies at 1273 - 9; only the roughly 40 horizontal grid lines cross that column, hence
    // a bound of 200 rather than 0.
    EXPECT_LT(darkInColumn(img, 25 + 96 * 13 - 9, 26, 1944), 200);

    // Lead I: 0 for half a second from y 1945, then 102 units at x 74
    // (121 - 47); its last step reaches y 25 and nothing is drawn above.
    EXPECT_FALSE(dark(img, 74, 1900));
    EXPECT_TRUE(dark(img, 74, 1850));
    EXPECT_TRUE(dark(img, 74, 27));
    EXPECT_TRUE(dark(img, 74, 26));
    // Rows 0 to 24, above the paper, stay blank.
    for (int y = 0; y < 25; ++y)
        EXPECT_EQ(darkInRow(img, y, 0, 1499), 0) << y;
}

TEST_F(RealtimePrint, SixteenSecondPageContinuesOneLeadInColumns)
{
    // 40 s at 100 frames a second: 16 + 16 + 8 seconds.
    open(5, processedBlob(4002, squareAndFlat));
    for (int c = 0; c < 12; ++c)
        form->leadItems[size_t(c)]->setChecked(c == LeadII);
    form->prepareDisplay();
    const QImage img = sixteenSecondPage(false, false);
    // Baselines 121, 217, 313 and 409 are the first four columns; the first two each hold a full
    // 16 s.
    EXPECT_GT(darkInColumn(img, 121 - 9, 26, 1944), 1850);
    EXPECT_GT(darkInColumn(img, 217 - 9, 26, 1944), 1850);
    // 8 s at 1920 pixels per 16 s is 960 pixels, so the third column's count lies between 940 and
    // 1100, with grid crossings beyond its end adding a few.
    const int third = darkInColumn(img, 313 - 9, 26, 1944);
    EXPECT_GT(third, 940);
    EXPECT_LT(third, 1100);
    // The fourth column is empty apart from grid lines.
    EXPECT_LT(darkInColumn(img, 409 - 9, 26, 1944), 200);
    // The third column ends 8 s up from the bottom.
    EXPECT_TRUE(dark(img, 313 - 9, 1945 - 950));
    EXPECT_FALSE(dark(img, 313 - 9, 1945 - 1000));
}

// ---------------------------------------------------------------------------
// PDF report and JPEGs

TEST_F(RealtimePrint, PdfReport)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(12);
    const QString pdf = file(QStringLiteral("lelet.pdf"));
    ASSERT_TRUE(form->createPdfReport(pdf));
    // A successful report raises no dialog.
    EXPECT_TRUE(dialogs.empty());
    const QString info = pdfInfo(pdf);
    EXPECT_EQ(infoField(info, QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_EQ(infoField(info, QStringLiteral("Creator")), QStringLiteral("Vistu RUV"));
    EXPECT_EQ(infoField(info, QStringLiteral("Author")), QStringLiteral("<none>"));
    EXPECT_TRUE(infoField(info, QStringLiteral("Page size")).startsWith(QStringLiteral("793 x 1133 pts")))
        << info.toStdString();
    const QString text = pdfText(pdf);
    for (const QString &s : {QStringLiteral("Név:"), QStringLiteral("Árvíztűrő Tükörfúró"), QStringLiteral("Anyja neve"),
                             QStringLiteral("Teszt Anya"), QStringLiteral("TAJ szám"), QStringLiteral("123456788")})
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    // \s+ allows whatever spacing pdftotext puts between caption and value.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Sz\\.dátum:\\s+1950\\.03\\.04"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("EKGdátum:\\s+2024\\.05\\.06 07:08")))) << text.toStdString();
    const std::vector<QSize> images = pdfImages(pdf);
    // The report embeds exactly one picture, the 1500 × 2000 page bitmap.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0], QSize(1500, 2000));

    // A birth date whose day number is not above 10 is left out.
    store.header.birthDate = QDate(1900, 1, 5);
    const QString early = file(QStringLiteral("early.pdf"));
    ASSERT_TRUE(form->createPdfReport(early));
    const QString earlyText = pdfText(early);
    EXPECT_TRUE(earlyText.contains(QStringLiteral("Sz.dátum:")));
    EXPECT_FALSE(earlyText.contains(QStringLiteral("1900"))) << earlyText.toStdString();
}

TEST_F(RealtimePrint, PdfReportFailureLeavesNoFileAndShowsWhy)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(12);
    // The folder nincs is never created, so writing into it fails.
    const QString missing = file(QStringLiteral("nincs/lelet.pdf"));
    EXPECT_FALSE(form->createPdfReport(missing));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_TRUE(dialogs[0].text.contains(missing)) << dialogs[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
    // The failure path still restores the override cursor and re-enables the window.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(RealtimePrint, JpegsAtTheirQualities)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(12);
    JpegImage viewer;
    viewer.quality = 50;
    ASSERT_TRUE(form->renderJpeg(viewer));
    int components = 0;
    // Decoding must give the full page with three components, colour rather than greyscale.
    const QImage decoded = decodeJpeg(viewer.data, &components);
    EXPECT_EQ(decoded.size(), QSize(1500, 2000));
    EXPECT_EQ(components, 3);
    // Quality 50 gives 16 as the first table entry; the report picture's 10 is a smaller divisor,
    // so its quantization is finer than the viewer's.
    EXPECT_EQ(firstDqtValue(viewer.data), 16);
    // The header's rotated name lies left of lead I's baseline.
    EXPECT_GT(darkInColumn(decoded, 25 + 10, 25 + 26 * 48, 25 + 33 * 48 - 5), 20);

    JpegImage report;
    ASSERT_TRUE(form->renderPdfPicture(report));
    EXPECT_EQ(firstDqtValue(report.data), 10);
    EXPECT_EQ(decodeJpeg(report.data, &components).size(), QSize(1500, 2000));
    EXPECT_EQ(components, 3);
}

// ---------------------------------------------------------------------------
// Printed pages

TEST_F(RealtimePrint, PortraitPageOnThePdfPrinter)
{
    // Low-pass stored with the recording: the filter notice is shown.
    open(30, rawBlob(6000, 2));
    leads(6);
    // Key P prints through the window, and the test printer writes the result to printed().
    QTest::keyClick(form.get(), Qt::Key_P);
    // The message is streamed only when the assertion fails, so dialogs[0] is read only when it
    // exists.
    ASSERT_TRUE(dialogs.empty()) << dialogs[0].text.toStdString();
    EXPECT_EQ(infoField(pdfInfo(printed()), QStringLiteral("Pages")), QStringLiteral("1"));
    const QString text = pdfText(printed());
    for (const QString &s : {QStringLiteral("Név:"), QStringLiteral("Sz.dátum:"), QStringLiteral("EKGdátum:"),
                             QStringLiteral("Orvos:"), QStringLiteral("EKG Start:"), QStringLiteral("0.00s"),
                             QStringLiteral("Anamnézis :"), QStringLiteral("25.0 mm/s"), QStringLiteral("10 mm/mV"),
                             QStringLiteral("Szűrő: 35Hz"), QStringLiteral("Árvíztűrő Tükörfúró"),
                             QStringLiteral("Teszt Orvos"), QStringLiteral("1950.03.04"),
                             QStringLiteral("2024.05.06 07:08")})
        EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("30Hz")));
}

TEST_F(RealtimePrint, PortraitPageOnAnImage)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(6);
    RealtimePageData d = form->pageData();
    QImage img(2480, 3508, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        // The 118 matches the pixels per centimetre that the checks below measure with, on a 2480
        // × 3508 page.
        drawPortraitPage(p, {118, 0, 0, 2480, 3508}, d);
    }
    // Leads II..aVF at 20 units: 23 pixels above baselines 236 k, over the
    // paper's 1298 pixels; the paper ends at 14 cm.
    for (int k = 2; k <= 6; ++k)
        EXPECT_GT(darkInRow(img, 236 * k - 23, 120, 1290), 1100) << k;
    // Baselines 236 k lie 2 cm apart, and the paper's right edge at 1298 is 11 × 118, 11 cm in.
    EXPECT_TRUE(dark(img, 1298, 50));
    EXPECT_EQ(darkInColumn(img, 1299, 1, 14 * 118 - 1), 0);
    // Two pixels past 14 cm, nothing is drawn across the paper.
    EXPECT_EQ(darkInRow(img, 14 * 118 + 2, 0, 1298), 0);
}

TEST_F(RealtimePrint, PortraitPageAsksWhenThePaperIsShort)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(12);
    // A5 holds fewer rows than twelve leads need, so printing asks first.
    printerPage = QPageSize(QPageSize::A5);
    // No stops the print before any file is written.
    answer = DialogResult::No;
    form->printButton->click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, MessageTable[MessageId::CurvesDoNotFitContinue]);
    EXPECT_EQ(dialogs[0].buttons, unsigned(DialogButton::Yes | DialogButton::No));
    EXPECT_FALSE(QFileInfo::exists(printed()));

    // Yes prints anyway; the question is asked again, which makes two dialogs.
    answer = DialogResult::Yes;
    form->printButton->click();
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(infoField(pdfInfo(printed()), QStringLiteral("Pages")), QStringLiteral("1"));
}

TEST_F(RealtimePrint, PrintableAreaOffsetAppliedOnce)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(6);
    // 5 mm margins are 59 pixels at 300 dpi, and pdftoppm renders at the same 300 dpi, so page
    // pixels match the fixture's.
    printerMargins = QMarginsF(5, 5, 5, 5);
    form->printButton->click();
    ASSERT_TRUE(QFileInfo::exists(printed()));
    const QString prefix = file(QStringLiteral("page"));
    ASSERT_EQ(runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"),
                                               QStringLiteral("-singlefile"), printed(), prefix})
                  .exitCode,
              0);
    const QImage page(prefix + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // A row between the scale texts and the first lead's name.
    const int y = 59 + 118 + 30;
    int first = -1;
    for (int x = 0; x < 400 && first < 0; ++x)
        if (dark(page, x, y))
            first = x;
    // The first dark pixel sits at 59, one margin in; an offset added twice would put it near 118.
    EXPECT_NEAR(first, 59, 1);
}

TEST_F(RealtimePrint, LandscapeFields)
{
    open(5, processedBlob(2000, squareAndFlat));
    POScaleColor = 0x0000FF;   // red
    PODrawColor = 0xFF0000;    // blue
    // Landscape A4, 3508 pixels wide at 118 pixels per centimetre.
    const PageGeometry a4{118, 0, 0, 3508, 2480};
    const auto render = [&](int n) {
        leads(n);
        QImage img(3508, 2480, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        drawLandscapePage(p, a4, form->pageData());
        return img;
    };
    const auto isRed = [](const QImage &img, int x, int y) { return img.pixel(x, y) == qRgb(255, 0, 0); };
    const auto isBlue = [](const QImage &img, int x, int y) { return img.pixel(x, y) == qRgb(0, 0, 255); };
    const int row = 118 + 59 + 3;   // inside the first centimetre, off the grid lines

    const QImage six = render(6);
    // Six leads fit one 28 cm field: its grid runs from 118 to 118 + 28 × 118 and stops there,
    // with half a centimetre further on still white.
    EXPECT_EQ(landscapeFieldsOf(a4, 6).centimetres, 28);
    EXPECT_TRUE(isRed(six, 118, row));
    EXPECT_TRUE(isRed(six, 118 + 28 * 118, row));
    EXPECT_FALSE(isRed(six, 118 + 28 * 118 + 59, row));
    // Traces: 3 pixels of PODrawColor, lead II of row 2 at 20 units.
    int run3 = 0;
    for (int y = 118 + 4 * 118 - 40; y < 118 + 4 * 118; ++y)
        run3 += isBlue(six, 1000, y) ? 1 : 0;
    EXPECT_EQ(run3, 3);

    // Seven leads split into two 13 cm fields: the first spans 1 to 14 cm, and the second starts
    // at 1770, 15 cm, after a 1 cm gap.
    const QImage seven = render(7);
    EXPECT_EQ(landscapeFieldsOf(a4, 7).count, 2);
    EXPECT_EQ(landscapeFieldsOf(a4, 7).centimetres, 13);
    EXPECT_TRUE(isRed(seven, 118 + 13 * 118, row));
    EXPECT_FALSE(isRed(seven, 118 + 13 * 118 + 59, row));
    EXPECT_TRUE(isRed(seven, 1770, row));
    EXPECT_TRUE(isRed(seven, 1770 + 13 * 118, row));
    EXPECT_FALSE(isRed(seven, 1770 + 13 * 118 + 59, row));
    // V1, the seventh lead, opens the second field's first row.
    int blueInSecond = 0;
    // x runs to 1770 + 13 × 118 = 3304, 23 pixels above the second field's first baseline.
    for (int x = 1780; x < 1770 + 13 * 118; ++x)
        blueInSecond += isBlue(seven, x, 118 + 2 * 118 - 23) ? 1 : 0;
    EXPECT_GT(blueInSecond, 1400);
}

TEST_F(RealtimePrint, LandscapePrintIsNamedAndLandscape)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(6);
    // With PrintLandscape set, the print button gives a landscape page; its title keeps the
    // trailing space, and 842 × 595 pt is A4 lying down.
    PrintLandscape = true;
    form->printButton->click();
    const QString info = pdfInfo(printed());
    EXPECT_EQ(infoField(info, QStringLiteral("Title")), QStringLiteral("Vistu "));
    EXPECT_TRUE(infoField(info, QStringLiteral("Page size")).startsWith(QStringLiteral("842 x 595 pts")))
        << info.toStdString();
}

TEST_F(RealtimePrint, SingleLeadStrips)
{
    // 80 s: more than twelve strips hold at 25 mm/s.
    open(5, processedBlob(8002, squareAndFlat), QStringLiteral("Sinus ritmus, ép vélemény"));
    // Only lead II is shown, which is the case the strips are drawn for.
    for (int c = 0; c < 12; ++c)
        form->leadItems[size_t(c)]->setChecked(c == LeadII);
    form->prepareDisplay();
    const PageGeometry a4{118, 0, 0, 2480, 3508};
    // Twelve strips fit an A4 portrait page at this scale.
    EXPECT_EQ(singleLeadStripCount(a4), 12);
    QImage img(2480, 3508, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        drawSingleLeadStrips(p, a4, form->pageData());
    }
    // Strip k's baseline 236 k lies 2 cm below the last, and each strip holds a trace across the
    // paper.
    for (int k = 1; k <= 12; ++k)
        EXPECT_GT(darkInRow(img, 236 * k - 23, 120, 1290), 1100) << k;
    // The thirteenth row holds the paper's dots only.
    EXPECT_LT(darkInRow(img, 236 * 13 - 23, 120, 1290), 200);

    // Both buttons print the strips with the stored comment.
    for (QToolButton *button : {form->printButton, form->printSixteenSecondButton}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // Removed first, so the text read back is this button's output and not the previous one's.
        QFile::remove(printed());
        if (button == form->printButton)
            button->click();
        else
            form->printSixteenSecondPage();
        const QString text = pdfText(printed());
        EXPECT_TRUE(text.contains(QStringLiteral("Orvosi vélemény:"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Sinus ritmus, ép vélemény"))) << text.toStdString();
    }
}

// ---------------------------------------------------------------------------
// The save button, failures and the window afterwards

TEST_F(RealtimePrint, SaveButtonProposesASafeNameInThePdfFolder)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(12);
    PDFDir = file(QStringLiteral("pdf"));
    ASSERT_TRUE(QDir().mkpath(PDFDir));
    // A family name with path separators checks that the proposed name stays in PDFDir.
    store.header.familyName = QStringLiteral("../../etc");
    store.header.firstName = QStringLiteral("x");
    QString folder, proposed;
    // The seam replaces the save dialog: it records the folder and name offered and answers with a
    // path lacking .pdf.
    form->saveDialogSeam = [&](const QString &f, const QString &p) {
        folder = f;
        proposed = p;
        return QDir(f).filePath(QStringLiteral("valasztott"));
    };
    form->pdfReportButton->click();
    EXPECT_EQ(folder, PDFDir);
    // The name carries the fixed clock's 202405060708 and no path separator.
    EXPECT_EQ(proposed, PDFDir + QStringLiteral("/_.._etc_x202405060708.pdf"));
    // The proposed file lies directly in PDFDir, not above it.
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QFileInfo(PDFDir).absoluteFilePath());
    // The answer lacked an extension, so the report is written as valasztott.pdf.
    EXPECT_EQ(infoField(pdfInfo(QDir(PDFDir).filePath(QStringLiteral("valasztott.pdf"))), QStringLiteral("Pages")),
              QStringLiteral("1"));
}

TEST_F(RealtimePrint, NoPrinterInstalledOffersThePdfOutput)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(12);
    // With only the PDF output available, each print asks for a file name through pdf, which
    // cancels until accept is set.
    testenv::PdfOnlyPrinting pdf(file(QStringLiteral("pdf")));
    // Cancelled: no message, no output, the window as it was.
    for (QToolButton *button : {form->printButton, form->printSixteenSecondButton}) {
        dialogs.clear();
        button->click();
        EXPECT_TRUE(dialogs.empty());
    }
    // Both prints offered the same name, Vistu.pdf in PDFDir, and wrote nothing.
    EXPECT_EQ(pdf.offered, QStringList(2, QDir(PDFDir).filePath(QStringLiteral("Vistu.pdf"))));
    EXPECT_TRUE(QDir(PDFDir).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form->isEnabled());
    // Cancelling leaves the cursor, the window and its print button as they were.
    EXPECT_TRUE(form->printButton->isEnabled());

    // Accepted: each print is a new file beside the earlier ones.
    pdf.accept = true;
    for (QToolButton *button : {form->printButton, form->printSixteenSecondButton})
        button->click();
    EXPECT_TRUE(dialogs.empty());
    // The second accepted print does not overwrite the first but takes " (2)".
    for (const char *name : {"Vistu.pdf", "Vistu (2).pdf"})
        EXPECT_EQ(infoField(pdfInfo(QDir(PDFDir).filePath(QString::fromLatin1(name))), QStringLiteral("Pages")),
                  QStringLiteral("1")) << name;
}

TEST_F(RealtimePrint, SixteenSecondPrintLeavesTheWindowAsItWas)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(12);
    ASSERT_EQ(form->display().gridUnit(), 70);
    ASSERT_EQ(form->display().paperTop(), 10);
    // The picture is copied before printing, since the 16-s page is drawn with the same display
    // whose geometry must come back unchanged.
    const QImage before = form->picture().copy();
    form->printSixteenSecondButton->click();
    EXPECT_TRUE(dialogs.empty());
    const QString info = pdfInfo(printed());
    EXPECT_EQ(infoField(info, QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_EQ(infoField(info, QStringLiteral("Title")), QStringLiteral("Vistu"));
    EXPECT_EQ(pdfImages(printed()).size(), 1u);
    EXPECT_EQ(form->display().gridUnit(), 70);
    EXPECT_EQ(form->display().paperTop(), 10);
    // Pixel for pixel the same afterwards.
    EXPECT_EQ(form->picture(), before);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(RealtimePrint, UnsetRecordingDatePrintsNowAndKeepsIt)
{
    open(5, processedBlob(2000, squareAndFlat));
    leads(12);
    // With the date cleared, pageData prints the store's now, the fixed clock, and keeps it in
    // recordingDate, so later pages print the same moment.
    form->recordingDate = QDateTime();
    const RealtimePageData d = form->pageData();
    EXPECT_EQ(d.recordingDate, QStringLiteral("2024.05.06 07:08"));
    EXPECT_EQ(form->recordingDate, store.clock);
}
