// The review window's print and ST-list buttons end to end: a stored test in
// a real database, the window offscreen, PDF printers for the jobs, the text
// and spreadsheet files read back.
#include "core/datefmt.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/inifile.h"
#include "core/languagerules.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/datagrid.h"
#include "core/ui/language.h"
#include "core/ui/printerprovider.h"
#include "core/writescope.h"
#include "recorder/inputring.h"
#include "stress/stressrecord.h"
#include "stress/ui/stressreviewwindow.h"
#include "tests/support/pdftools.h"
#include "tests/support/testdb.h"
#include "tests/support/xlscheck.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// Tests the stress-test review window's printing and ST-list export against a real database row
// that holds a generated stress recording. The fixture builds the recording blob, stores it with a
// patient and opinion, opens the window on the same blob, and swaps in a dialog recorder and a PDF
// printer factory that writes one numbered file per job. Each test then drives buttons or resizes
// the window and reads back the PDFs with external tools, the saved text or spreadsheet files, or
// the window's own charts and grid. The dialog recorder and printer counter are how each test
// knows which prompts and print jobs occurred.
constexpr qint32 EcgCode = 41;

// Host stub that feeds the window fixed patient and doctor data; the GDT members all report no GDT
// work, so no answer file is ever written.
struct ReviewHost : StressReviewHost
{
    explicit ReviewHost(Database &db) : db(db) {}
    Database &database() override { return db; }
    // Surname and first name carry stray spaces; the printed title and name line below expect them
    // trimmed and joined with one space.
    QString patientName() const override { return QStringLiteral("Árvíztűrő "); }
    QString patientFirstName() const override { return QStringLiteral(" Tükörfúró "); }
    double patientWeight() const override { return 80; }
    QDate patientBirthDate() const override { return QDate(1950, 3, 2); }
    QString doctorName() const override { return QStringLiteral("Dr. Kovács Éva"); }
    QString diagnosis() const override { return QStringLiteral("Mellkasi fájdalom terheléskor"); }
    QString doctorAddress() const override { return QStringLiteral("Budapest, Fő utca 1."); }
    // Must match the code of the ecg row inserted in SetUp, so the window finds that row's date
    // and opinion.
    qint32 viewedEcgCode() const override { return EcgCode; }
    bool gdtMode() const override { return false; }
    int gdtAnswerMode() const override { return 0; }
    bool gdtAnswerStarted() const override { return false; }
    QString gdtAnswerFile() const override { return {}; }
    bool appendGdtAnswerBlock(const QList<GdtLine> &) override { return false; }
    Database &db;
};

// Load program whose start, maximum and ST point reappear on the printed trends page;
// recoveryStart 185 matches the last load change in storedTest.
ErgoProgram program()
{
    ErgoProgram p;
    p.name = QStringLiteral("Bruce");
    p.loadStart = 25;
    p.loadMax = 150;
    p.loadInterval = 60;
    p.loadIncrement = 25;
    p.loadHandIncrement = 5;
    p.recoveryLoad = 25;
    p.recoveryInterval = 60;
    p.targetHr = 170;
    p.recoveryStart = 185;
    p.stPoint = 25;
    return p;
}

// Three snapshots of a 1-mV square wave, 20 ten-second entries, two readings.
QByteArray storedTest()
{
    InputRingBuffer ring;
    // 2000 frames; every lead but column 0 flips sign each 50 frames, giving 40 half-periods,
    // while column 0 stays zero.
    for (int f = 0; f < 2000; ++f) {
        std::int32_t frame[InputRingBuffer::frameValues] = {};
        for (int l = 1; l < InputRingBuffer::frameValues; ++l)
            frame[l] = (f / 50) % 2 ? 1000 : -1000;
        ring.appendFrame(frame);
    }
    std::vector<std::int16_t> hr;
    std::vector<StressEngine::StLevels> st;
    // Entry k has HR 90+k (90..109) and lead l an ST level of 25*l - 10*k, e.g. lead 0 of entry 19
    // is -190, shown as -1.90 in the ST list.
    for (int k = 0; k < 20; ++k) {
        hr.push_back(std::int16_t(90 + k));
        StressEngine::StLevels e{};
        for (int l = 0; l < 12; ++l)
            e[size_t(l)] = std::int16_t(25 * l - 10 * k);
        st.push_back(e);
    }
    // Load steps at 0, 60, 120 and 185 s; the last one drops back to the recovery load.
    const std::vector<StressEngine::LoadChange> loads{{0, 25}, {60, 50}, {120, 75}, {185, 25}};
    // Snapshots at 60000, 130000 and 250000 ms under 25, 50 and 75 W all reuse the same ring; BP
    // readings come at 60 s and 120 s.
    return assembleStressBlob({analysisRecord({}), snapshotRecord(1, 60000, 25, ring, nullptr),
                               snapshotRecord(1, 130000, 50, ring, nullptr), snapshotRecord(1, 250000, 75, ring, nullptr),
                               stTrendRecord(st), hrTrendRecord(hr),
                               bpRecord(std::vector<BpReading>{{60, 130, 85}, {120, 150, 90}}), loadRecord(loads),
                               programRecord(program())});
}

class ReviewReports : public ::testing::Test
{
protected:
    // Globals are reset before anything reads them, so settings from an earlier test cannot change
    // captions, tables or date formats.
    void SetUp() override
    {
        resetSettingsGlobals();
        resetTextTables();
        resetDateFormats();
        ASSERT_TRUE(dir.isValid());
        DbSettings s;
        s.fbdb = testenv::freshDatabase();
        db = std::make_unique<Database>(s);
        db->open();
        const QByteArray blob = storedTest();
        {
            WriteScope w(*db);
            w.execSql(QStringLiteral("insert into patient (code, name) values (7, 'Árvíztűrő')"));
            w.execSql(QStringLiteral("insert into ecg (code, patientcode, ekgdate, ekgtype, ekg, comment) "
                                     "values (?, 7, ?, 22, ?, ?)"),
                      {EcgCode, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), blob,
                       QStringLiteral("Negatív terheléses vizsgálat.")});
            w.commit();
        }
        // Every dialog is recorded and answered Ok, so no test blocks on a modal box; the old
        // handler is kept for TearDown.
        previous = setDialogHandler([this](const DialogRequest &r) {
            dialogs.push_back(r);
            return int(DialogResult::Ok);
        });
        // Each printer request bumps opened before the refuse check, so a refused job still
        // counts; the file is named after that count, so the first job is job1.pdf.
        PrinterProvider::testPrinter = [this](int) -> std::unique_ptr<QPrinter> {
            ++opened;
            if (refuse)
                return nullptr;
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setResolution(600);
            p->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                         QPageLayout::Millimeter));
            p->setOutputFileName(job(opened));
            return p;
        };
        host = std::make_unique<ReviewHost>(*db);
        form = std::make_unique<StressReviewWindow>(*host);
        // The window decodes the same blob that was stored, so what it shows and what it prints
        // from the row agree.
        ASSERT_TRUE(form->review.open(blob, QString()).ok);
        form->decodeRecords();
        form->resize(1000, 700);
        form->show();
        // Lets layout and chart sizing settle before any test grabs images or reads sizes.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, while the printer hook and dialog handler it may call are still
        // installed.
        form.reset();
        PrinterProvider::testPrinter = nullptr;
        setDialogHandler(previous);
        resetSettingsGlobals();
    }
    QString job(int n) const { return dir.filePath(QStringLiteral("job%1.pdf").arg(n)); }
    QString pdfText(int n) const { return testenv::pdfText(job(n)); }
    // Renders the chart view as it currently looks on screen, used to prove printing restores the
    // on-screen look.
    QImage graph(QChartView *v) const { return v->grab().toImage(); }

    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<ReviewHost> host;
    std::unique_ptr<StressReviewWindow> form;
    DialogHandler previous;
    std::vector<DialogRequest> dialogs;
    int opened = 0;
    bool refuse = false;
};

// The first graph's Y title is long; whatever the window's height, down to
// its least, the title is drawn whole, not cut short with an ellipsis.
TEST_F(ReviewReports, GraphsShowTheirWholeAxisTitles)
{
    // Collects the plain text of every visible text item in the chart's scene, which is where axis
    // titles are drawn.
    const auto drawnTexts = [](QChartView *v) {
        QStringList out;
        for (QGraphicsItem *item : v->scene()->items())
            if (auto *t = dynamic_cast<QGraphicsTextItem *>(item); t && t->isVisible())
                out << t->toPlainText();
        return out;
    };
    // Height 1 forces the window down to its minimum height, the worst case for fitting the
    // titles.
    for (const int height : {700, 1}) {
        SCOPED_TRACE(height);
        form->resize(1000, height);
        QApplication::processEvents();
        for (QChartView *v : {form->loadGraph, form->hrLoadGraph}) {
            const QStringList drawn = drawnTexts(v);
            for (QAbstractAxis *axis : v->chart()->axes())
                EXPECT_TRUE(drawn.contains(axis->titleText()))
                    << axis->titleText().toStdString() << " among " << drawn.join('|').toStdString();
        }
    }
    // Still a window for a laptop's screen.
    EXPECT_LE(form->height(), 700);
}

TEST_F(ReviewReports, PrintButtonPrintsWhatTheWindowShows)
{
    // Images and chart sizes are taken before printing, because printing restyles the charts and
    // must put them back.
    const QImage timeBefore = graph(form->loadGraph), loadBefore = graph(form->hrLoadGraph);
    const QSizeF timeSize = form->loadGraph->chart()->size(), loadSize = form->hrLoadGraph->chart()->size();
    ASSERT_EQ(form->rawSnapshotList->count(), 3);
    form->rawSnapshotList->item(0)->setCheckState(Qt::Checked);
    form->rawSnapshotList->item(2)->setCheckState(Qt::Checked);
    ASSERT_TRUE(form->printButton->isEnabled());
    form->printButton->click();

    EXPECT_TRUE(dialogs.empty());
    // Five jobs: the three ticked report pages, then the two ticked snapshots (items 0 and 2).
    ASSERT_EQ(opened, 5);
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const QString info = testenv::runTool(QStringLiteral("pdfinfo"), {job(n)}).out;
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+Vistu ERGO: Árvíztűrő Tükörfúró\\n"))));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)")).match(info);
        ASSERT_TRUE(m.hasMatch());
        // Only the snapshot jobs (4 and 5) are landscape: width exceeds height exactly when n > 3.
        EXPECT_EQ(m.captured(1).toDouble() > m.captured(2).toDouble(), n > 3);
    }
    // Snapshot 1 was stored at 60000 ms = 1:00 under 25 W; snapshot 3 at 250000 ms = 4:10 under 75
    // W.
    EXPECT_TRUE(pdfText(4).contains(QRegularExpression(QStringLiteral("0:01:00\\s+\\(25W\\)"))));
    EXPECT_TRUE(pdfText(5).contains(QRegularExpression(QStringLiteral("0:04:10\\s+\\(75W\\)"))));

    // The trends page: the patient from the host, the opinion from the row,
    // the results panel as it reads.
    const QString t = pdfText(1);
    // Each failed pattern prints the whole page text to make the mismatch readable.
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
    has(QStringLiteral("ST pozició :\\s+ST60"));
    // Highest load reached is 75 W, the last working step before recovery, not the program maximum
    // of 150.
    has(QStringLiteral("Max terhelés\\(W\\) :\\s+75\\s*\\n"));
    // The printed values must equal whatever the on-screen results labels show, so the test does
    // not recompute them.
    has(QStringLiteral("Max HR :\\s+") + QRegularExpression::escape(form->maxHrLabel->text().trimmed()));
    has(QStringLiteral("MET :\\s+") + QRegularExpression::escape(form->metLabel->text().trimmed()));
    has(QStringLiteral("Visszaállási HR :\\s+") + QRegularExpression::escape(form->recoveryHrLabel->text().trimmed()));
    // MET is traced as 75 W x 3.57 / 80 kg + 1 = 4.346875, shown rounded to two places.
    EXPECT_EQ(form->metLabel->text().trimmed(), QStringLiteral("4.35"));   // 75 x 3.57 / 80 + 1

    // The graphs in print look at 1.25 times their size, joined 10 dots apart:
    // white paper, no black of the screen's.
    const QStringList list = testenv::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), job(1)}).out.split(QLatin1Char('\n'));
    // pdfimages -list prints two header lines, so list[2] describes the first image; fields 3 and
    // 4 are its width and height.
    ASSERT_GE(list.size(), 3);
    const QStringList f = list[2].simplified().split(QLatin1Char(' '));
    ASSERT_GT(f.size(), 4);
    // Both charts scaled by 1.25 and placed side by side with a 10-dot gap, within 2 dots.
    EXPECT_NEAR(f[3].toInt(), 1.25 * timeSize.width() + 10 + 1.25 * loadSize.width(), 2);
    EXPECT_NEAR(f[4].toInt(), 1.25 * std::max(timeSize.height(), loadSize.height()), 2);
    testenv::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), job(1), dir.filePath(QStringLiteral("img"))});
    const QImage printed(dir.filePath(QStringLiteral("img-000.png")));
    ASSERT_FALSE(printed.isNull());
    // Top-left corner of the printed graph image must be white paper.
    EXPECT_EQ(printed.pixelColor(3, 3), QColor(Qt::white));
    int black = 0;
    for (int y = 0; y < printed.height(); ++y)
        for (int x = 0; x < printed.width(); ++x)
            black += qGray(printed.pixel(x, y)) < 20;
    // Fewer than 2% of pixels may be near black (gray below 20), so the screen's dark background
    // was not printed.
    EXPECT_LT(black, printed.width() * printed.height() / 50);
    // The screen's look is back.
    QApplication::processEvents();
    const QImage timeAfter = graph(form->loadGraph);
    EXPECT_EQ(timeAfter, timeBefore);
    EXPECT_EQ(graph(form->hrLoadGraph), loadBefore);
    // On screen the chart centre is dark again (gray below 60), confirming the screen style came
    // back.
    EXPECT_EQ(qGray(timeAfter.pixel(timeAfter.width() / 2, timeAfter.height() / 2)) < 60, true);

    // The tables page with the readings; nothing ticked and no box: nothing.
    EXPECT_TRUE(pdfText(3).contains(QRegularExpression(QStringLiteral("\\n\\s*BP\\s*\\n"))));
    for (QCheckBox *b : {form->printTrendsCheck, form->printStCheck, form->printTablesCheck})
        b->setChecked(false);
    form->rawSnapshotList->item(0)->setCheckState(Qt::Unchecked);
    form->rawSnapshotList->item(2)->setCheckState(Qt::Unchecked);
    form->printButton->click();
    // With no page or snapshot selected the printer factory is never asked, so the count stays at
    // 5 and no sixth file exists.
    EXPECT_EQ(opened, 5);
    EXPECT_FALSE(QFile::exists(job(6)));
}

// The results panel's captions as a language file has them are the printed ones.
TEST_F(ReviewReports, PrintedCaptionsFollowTheLanguageFile)
{
    // Finds a results-panel label by its current caption, so the test can learn its object name
    // for the language file.
    const auto captionLabel = [this](const QString &text) -> QLabel * {
        for (QLabel *l : form->findChildren<QLabel *>())
            if (l->text() == text)
                return l;
        return nullptr;
    };
    QLabel *start = captionLabel(QStringLiteral("Kezdeti (W)"));
    QLabel *maxHr = captionLabel(QStringLiteral("Max HR"));
    ASSERT_TRUE(start && maxHr);
    ASSERT_FALSE(start->objectName().isEmpty());
    const QString file = dir.filePath(QStringLiteral("english.ini"));
    {
        IniFile ini(file);
        // Language sections are keyed by the form's object name followed by the label's, passed
        // through encodeSection, with the caption under Text.
        ini.writeString(encodeSection(form->objectName() + start->objectName()), u"Text", QStringLiteral("Initial load (W)"));
        ini.writeString(encodeSection(form->objectName() + maxHr->objectName()), u"Text", QStringLiteral("Peak HR"));
        // The result block's title has no place in the window, only in the file.
        ini.writeString(encodeSection(form->objectName() + QStringLiteral("EredmenyLabel")), u"Text",
                        QStringLiteral("Test result"));
    }
    // The hook loads the file on the window; hiding and showing again runs it, and the old hook is
    // put back right after.
    const LanguageHook before = setLanguageHook([&file](QWidget *w) { LanguageTexts::loadTexts(w, file); });
    form->hide();
    form->show();
    setLanguageHook(before);
    ASSERT_EQ(start->text(), QStringLiteral("Initial load (W)"));

    form->printStCheck->setChecked(false);
    form->printTablesCheck->setChecked(false);
    form->printButton->click();
    // Only the trends page is ticked, so exactly one job.
    ASSERT_EQ(opened, 1);
    const QString t = pdfText(1);
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral("Initial load \\(W\\) :\\s+25")))) << t.toStdString();
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral("Peak HR :\\s+\\d")))) << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("Kezdeti (W)")));
    // The result block's heading comes only from the file section with no widget, and it must
    // replace the default heading.
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral("Test result\\s*\\n\\s*Elvárt HR :"))))
        << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("Terhelés eredménye")));
}

TEST_F(ReviewReports, FailedPrinterThenThePrintGoesThrough)
{
    const QImage before = graph(form->loadGraph);
    // The factory returns no printer; the window must report one error and still restore the
    // chart's screen look.
    refuse = true;
    form->printButton->click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].type, DialogType::Error);
    EXPECT_EQ(opened, 1);
    QApplication::processEvents();
    EXPECT_EQ(graph(form->loadGraph), before);

    refuse = false;
    form->printStCheck->setChecked(false);
    form->printTablesCheck->setChecked(false);
    form->printButton->click();
    // The second print adds no dialog, so success is silent here and the earlier error was the
    // only one.
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(pdfText(2).contains(QStringLiteral("Terhelés eredménye")));
    QApplication::processEvents();
    EXPECT_EQ(graph(form->loadGraph), before);
}

TEST_F(ReviewReports, StListButtonSavesTheGrid)
{
    form->pages->setCurrentIndex(StressReviewWindow::PageStList);
    QApplication::processEvents();
    ASSERT_TRUE(form->exportStListButton->isEnabled());
    QString name;
    // Replaces the save-file prompt; the chosen name's extension decides text or spreadsheet
    // output, as the two runs below show.
    form->stListSeams.saveFileName = [&name] { return name; };

    name = dir.filePath(QStringLiteral("st.txt"));
    form->exportStListButton->click();
    QFile text(name);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = text.readAll().split('\n');
    // Three header lines plus 20 entry rows; the final newline leaves one empty piece after the
    // split.
    ASSERT_EQ(lines.size(), 3 + 20 + 1);
    // Lines end with CR before each LF, and the text is compared byte for byte, so its encoding is
    // fixed too.
    EXPECT_EQ(lines[0], QByteArray("N\xE9v:  \xC1rv\xEDzt\xFBr\xF5  T\xFCk\xF6rf\xFAr\xF3\r"));
    EXPECT_EQ(lines[1], QByteArray("EKG d\xE1tum :  2024-05-06 07:08:09\r"));
    EXPECT_TRUE(lines[2].startsWith("  min:sec\t  HR\t  I\t"));
    // Row 1 is entry 0: lead I 0, II 0.25, aVF (stored 5) before aVL (stored 4).
    EXPECT_EQ(lines[3], QByteArray("0:00\t90\t  0.00\t  0.25\t  0.50\t  0.75\t  1.25\t  1.00\t  1.50\t  1.75\t  2.00\t"
                                   "  2.25\t  2.50\t  2.75\t\r"));
    // A successful save reports the saved path in an info dialog.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("Az ST lista mentve:\n") + name);

    name = dir.filePath(QStringLiteral("ST.XLS"));
    form->exportStListButton->click();
    const QJsonObject book = testenv::xlrdCheck(name);
    ASSERT_FALSE(book.contains("error")) << book["error"].toString().toStdString();
    const QJsonArray cells = book["sheets"].toArray().at(0).toObject()["cells"].toArray();
    EXPECT_EQ(cells.at(0).toArray().at(1).toObject()["v"].toString(), "Árvíztűrő Tükörfúró");
    // Spreadsheet rows are shifted from the text file: row 4 holds entry 0 with HR 90 in column 1.
    EXPECT_EQ(cells.at(4).toArray().at(1).toObject()["v"].toDouble(), 90.0);
    // Row 5 is entry 1; column 3 is the second lead: 25*1 - 10*1 = 15, read as 0.15.
    EXPECT_EQ(cells.at(5).toArray().at(3).toObject()["v"].toDouble(), 0.15);
    // Row 23 is entry 19 at 19 x 10 s = 190 s, stored as a time of 3 min 10 s.
    EXPECT_EQ(cells.at(23).toArray().at(0).toObject()["date"].toArray(), (QJsonArray{0, 0, 0, 0, 3, 10}));

    // A cell edited into a word: the spreadsheet fails and keeps the old file.
    QFile old(name);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    // Puts a non-number in column 3, row 2, which the spreadsheet writer cannot store as a value.
    StressReviewWindow::setGridCell(form->stGrid, 3, 2, QStringLiteral("abc"));
    form->exportStListButton->click();
    // Third dialog: the text save and the first spreadsheet save each added one before this
    // failure.
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[2].text, QStringLiteral("Az ST lista mentése sikertelen:\n") + name);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
}

} // namespace

// Every value of the ST list is shown whole in its cell as the grid draws it
// under the fonts the program is installed with, in a desktop's larger size
// ("-0.10" never cut to "-0.1"); no column is narrower than the form's.
TEST_F(ReviewReports, StListShowsEveryValueWhole)
{
    DataGrid *g = form->stGrid;
    // A desktop's larger font, as the real program may be given.
    QFont font = g->font();
    font.setPointSize(12);
    g->setFont(font);
    // Decoding again refills the grid and resizes columns under the larger font.
    form->decodeRecords();
    // Column 2 is the first lead; row 2 is entry 1 (0 - 10 = -10), and row 20 is entry 19 (-190).
    ASSERT_EQ(g->cells(2, 2), QStringLiteral(" -0.10"));   // lead I, the second row
    ASSERT_EQ(g->cells(2, 20), QStringLiteral(" -1.90"));
    // Minimum widths for the time, HR and twelve lead columns, in grid order.
    const int widths[14] = {64, 53, 40, 41, 44, 40, 41, 40, 40, 39, 39, 37, 37, 41};
    for (int c = 0; c < g->colCount(); ++c) {
        EXPECT_GE(g->columnWidth(c), widths[c]) << c;
        // The cell as the table paints it (its width less the grid line),
        // drawn with 200 px to spare: no ink may lie beyond that width.
        const int w = g->columnWidth(c) - (g->showGrid() ? 1 : 0);
        for (int r = 1; r < g->rowCount(); ++r) {
            const int h = g->rowHeight(r) - 1;
            // Drawing into an image 200 px wider than the cell shows any text that would spill
            // past the cell's edge.
            QImage wide(w + 200, h, QImage::Format_RGB32);
            {
                QPainter p(&wide);
                g->drawCell(&p, wide.rect(), c, r, false, false);
            }
            // The far right top pixel lies beyond any text, so it gives the background colour.
            const QRgb paper = wide.pixel(wide.width() - 1, 0);
            int ink = 0, beyond = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < wide.width(); ++x)
                    if (wide.pixel(x, y) != paper) {
                        ++ink;
                        beyond += x >= w;
                    }
            // A cell with no ink at all would pass the overflow check trivially, so it is rejected
            // here.
            ASSERT_GT(ink, 0) << c << "," << r;
            ASSERT_EQ(beyond, 0) << "\"" << g->cells(c, r).toStdString() << "\" is cut in column " << c;
        }
    }
}

// Rows without a beat break both heart-rate graphs' lines as on the live
// graph: each run of measured rows is a line of its own, a lone row a point.
TEST_F(ReviewReports, HeartRateLinesBreakAtRowsWithoutABeat)
{
    // A fresh window on a blob with only loads, HR trend and program, so no other records affect
    // the charts.
    StressReviewWindow w(*host);
    const std::vector<StressEngine::LoadChange> loads{{0, 25}, {60, 50}, {120, 75}};
    ASSERT_TRUE(w.review.open(assembleStressBlob({loadRecord(loads),
                                                  hrTrendRecord(std::vector<std::int16_t>{90, 0, 100, 110, 0, 0, 120}),
                                                  programRecord(program())}),
                              QString())
                    .ok);
    w.decodeRecords();
    // Both the time graph and the HR-over-load graph are checked; their HR series are found by
    // object name.
    for (const auto &[view, name] : {std::pair{w.loadGraph, "hr"}, std::pair{w.hrLoadGraph, "hrload"}}) {
        SCOPED_TRACE(name);
        std::vector<int> sizes;
        std::vector<bool> points;
        for (QAbstractSeries *a : view->chart()->series())
            if (a->objectName() == QLatin1String(name)) {
                const auto *s = static_cast<QLineSeries *>(a);
                sizes.push_back(int(s->count()));
                points.push_back(s->pointsVisible());
            }
        // HR rows 90, 0, 100, 110, 0, 0, 120 split at the zeros into runs of 1, 2 and 1 rows.
        EXPECT_EQ(sizes, (std::vector<int>{1, 2, 1}));
        // Only the single-row runs show their point, since a one-point series draws no visible
        // line.
        EXPECT_EQ(points, (std::vector<bool>{true, false, true}));
    }
}
