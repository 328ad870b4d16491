// The stored stress test's review through the real main window: a test kept
// by the stress store and opened from the recording list, damaged rows that
// open nothing, the opinion saved to the row and answered through GDT, and
// the window's lists, pages and settings.
#include "recordinglistfixture.h"

#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/ui/printerprovider.h"
#include "core/ui/datagrid.h"
#include "recorder/inputring.h"
#include "stress/beatdetector.h"
#include "stress/stressrecordstore.h"
#include "stress/ui/pictureview.h"
#include "stress/ui/stressreviewwindow.h"
#include "stress/ui/stressfeature.h"
#include "tests/support/gdtstrict.h"
#include "tests/support/pdftools.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPageLayout>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QValueAxis>
#include <QtEndian>

using namespace reclisttest;
using namespace sirmon;

namespace {

// Stands in for the ergometer side of StressEngine: both calls ignore their arguments, so
// storeTest can drive loads and snapshots without hardware.
class QuietHost : public StressHost
{
public:
    void sendErgometerLoad(int) override {}
    void storeSnapshot(int, int) override {}
};

// A blood-pressure source whose readings() returns a copy of the public list; storeTest fills it
// from its `bp` argument before the store reads it.
class NoReadings : public BloodPressure
{
public:
    std::vector<BpReading> list;
    std::vector<BpReading> readings() const override { return list; }
};

// Gives the stress store the application database, a fixed clock and the fixture's patient, so
// every stored test carries the `stored` time and that patient's code.
class StoreHost : public StressStoreHost
{
public:
    StoreHost(Database &dm, qint32 patient, QDateTime when) : m_dm(dm), m_patient(patient), m_when(when) {}
    Database &database() override { return m_dm; }
    QDateTime now() const override { return m_when; }
    qint32 patientCode() const override { return m_patient; }

private:
    // Held by reference, so the Database must outlive the host; storeTest keeps both inside one
    // call.
    Database &m_dm;
    qint32 m_patient;
    QDateTime m_when;
};

// Four little-endian bytes of `v`, for building blobs by hand; for example i32(7) gives 07 00 00
// 00, the side-file number in the 12-byte cases.
QByteArray i32(std::int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    return b;
}

// Texts of all items in row order, so a whole list can be compared with one expected QStringList.
QStringList itemsOf(const QListWidget *lb)
{
    QStringList out;
    for (int i = 0; i < lb->count(); ++i)
        out << lb->item(i)->text();
    return out;
}

// The share of a picture's pixels that differ from its top-left corner (the
// background): 0 for a blank or single-colour box.
double drawnShare(const QImage &image)
{
    // A null image has no pixels, and the division below would be 0/0, so it counts as nothing
    // drawn.
    if (image.isNull())
        return 0;
    // The corner pixel is taken as background; a picture drawn over that corner is measured
    // against the drawn colour instead.
    const QRgb bg = image.pixel(0, 0);
    qint64 drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += image.pixel(x, y) != bg;
    return double(drawn) / (double(image.width()) * image.height());
}

// Width and height of every image `pdfimages -list` finds in a file.
std::vector<QSize> pdfImageSizes(const QString &pdf)
{
    // Runs pdfimages on the file and parses its standard list output column by column.
    std::vector<QSize> out;
    const QStringList lines =
        testenv::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).out.split(QLatin1Char('\n'));
    // Starts at 2 to skip the list's header row and its dashed separator row.
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Fields 3 and 4 are width and height; only rows typed "image" are kept, so soft masks and
        // stencils of the same picture are not counted again.
        if (f.size() > 4 && f[2] == QLatin1String("image"))
            out.push_back(QSize(f[3].toInt(), f[4].toInt()));
    }
    return out;
}

} // namespace

// Opens stored stress tests through the real recording-list form, with the modal loop replaced so
// each test's checks run inside the open window.
class StressReviewWindowTest : public RecordingListTest
{
protected:
    void SetUp() override
    {
        RecordingListTest::SetUp();
        form->realExercise = true;
        // Instead of a modal loop, each run is counted, handed to `during`, and then closed by the
        // exit button unless `during` already left it, so open() returns only after the window is
        // gone.
        form->stress().seams.runModal = [this](QDialog &d) {
            ++runs;
            auto &v = static_cast<StressReviewWindow &>(d);
            bool left = false;
            // `finished` marks that `during` ended the dialog itself (exit, Esc or close), so the
            // exit button is not clicked a second time.
            QObject::connect(&v, &QDialog::finished, [&left] { left = true; });
            if (during)
                during(v);
            if (!left)
                v.exitButton->click();
            return int(QDialog::Accepted);
        };
        // These names come back in the window title as "Teszt Egy".
        patient = addPatient(QStringLiteral("Teszt"), QStringLiteral("Egy"));
    }

    // A test kept by the stress store: loads (0,25), (60,50), (120,75),
    // (185,25), recovery at 185 s, twenty heart-rate entries 90..109 whose
    // ST levels are 100·lead + entry, snapshots at 0:00 (0 W) and 1:00 (25 W,
    // display filters 50 Hz and 30 Hz).
    qint32 storeTest(const std::vector<BpReading> &bp = {{0, 120, 80}})
    {
        // The ring and detector are handed to the store as raw pointers; declaring them before
        // `store` makes them outlive it.
        auto ring = std::make_unique<InputRingBuffer>();
        auto detector = std::make_unique<BeatDetector>();
        NoReadings readings;
        readings.list = bp;
        QuietHost quiet;
        StressEngine engine(quiet);
        StoreHost host(*appDatabase, patient, stored);
        StressRecordStore store(host);
        // The store calls the lambda at each snapshot, so the snapshot at 0 ms gets 1 and the one
        // at 60000 ms gets 97.
        int header = 1;
        store.attach({ring.get(), detector.get(), [&header] { return header; }, &readings});
        // The test is begun before any snapshot; times are in ms and loads in W, giving the list
        // entries "0:00:00   (0W)" and "0:01:00   (25W)".
        store.beginTest();
        store.storeSnapshot(0, 0);
        header = 97;
        store.storeSnapshot(60000, 25);
        // loadMax 150 is what the window shows as the maximum watts, and targetHr 170 is the base
        // of the heart-rate share: 109/170 ≈ 0.641, shown as 64%.
        engine.program.name = QStringLiteral("Bruce");
        engine.program.stageInterval = 100000;
        engine.program.loadStart = 25;
        engine.program.loadMax = 150;
        engine.program.targetHr = 170;
        // Each pair is seconds and watts, passed in ms; the highest load, 75 W, is the figure
        // shown as the maximum load, and the last step drops back to 25 W at 185 s.
        const int loads[4][2] = {{0, 25}, {60, 50}, {120, 75}, {185, 25}};
        for (const auto &l : loads) {
            engine.program.currentLoad = l[1];
            engine.setErgometerLoad(l[0] * 1000, l[1]);
        }
        // Twenty ticks 10 s apart; heart rate runs 90..109 and lead l's ST is 100·l + j − 1, so
        // lead 1 at the first entry is 100 and shows as "  1.00".
        for (int j = 1; j <= 20; ++j) {
            engine.liveHr = 89 + j;
            for (int l = 0; l < 12; ++l)
                engine.currentSt[size_t(l)] = std::int16_t(100 * l + j - 1);
            engine.tick(j * 10000);
        }
        // 185 s is shown as recovery start "3:05".
        engine.program.recoveryStart = 185;
        engine.program.stPoint = 25;
        // Final records are written before the test is stored; the opinion "eredeti" is what later
        // checks expect whenever nothing is saved.
        store.writeFinalRecords(engine);
        EXPECT_TRUE(store.storeTest(engine, QStringLiteral("eredeti")));
        return store.storedCode();
    }

    // Writes an ecg row with the given code and a hand-made blob, with the opinion "vélemény", so
    // damaged data can be opened through the list.
    qint32 addBlob(qint32 code, const QByteArray &blob)
    {
        addEcg(code, patient, stored, 22, blob, false, false, QStringLiteral("vélemény"));
        return code;
    }

    // Opens `code` as a double click in the list does.
    void open(qint32 code)
    {
        // Showing the patient and selecting the row before opening follows a user's double click;
        // the runModal seam makes this call return only after `during` ran.
        showPatient(patient);
        select({code});
        form->openSelectedRecordings();
    }

    QString comment(qint32 code)
    {
        // Reads back the row's opinion; an empty string stands for no valid row.
        QSqlQuery q = appDatabase->openSql(QStringLiteral("select comment from ecg where code=?"), {code});
        return q.isValid() ? memoText(q.value(0)) : QString();
    }

    qint32 patient = 0;
    // The store's clock; its date and time come back in the window title and in the GDT answer's
    // date and time lines.
    QDateTime stored{QDate(2024, 5, 6), QTime(7, 8, 9)};
    // `runs` counts windows actually shown; `during` holds the checks run inside each one.
    int runs = 0;
    std::function<void(StressReviewWindow &)> during;
};

TEST_F(StressReviewWindowTest, StoredTestOpensFromTheListWithItsFiguresGridsAndGraphs)
{
    // Stores one test with the single reading at 0 s: 120/80.
    const qint32 code = storeTest();
    ASSERT_GT(code, 0);
    bool seen = false;
    during = [&](StressReviewWindow &v) {
        seen = true;
        // Title is the results caption, the patient's name and the stored time in parentheses.
        EXPECT_EQ(v.windowTitle(), MessageTable[MessageId::ErgometryResults] + QStringLiteral("Teszt Egy (") + formatDateTimeStr(stored)
                                       + QStringLiteral(")"));
        EXPECT_EQ(v.opinionEdit->toPlainText(), QStringLiteral("eredeti"));
        const QStringList items{QStringLiteral("0:00:00   (0W)"), QStringLiteral("0:01:00   (25W)")};
        EXPECT_EQ(itemsOf(v.rawSnapshotList), items);
        EXPECT_EQ(itemsOf(v.averagesSnapshotList), items);
        EXPECT_EQ(v.rawSnapshotList->currentRow(), 0);
        EXPECT_EQ(v.stPositionLabel->text(), QStringLiteral("ST60"));
        EXPECT_EQ(v.maxLoadLabel->text(), QStringLiteral("75"));
        EXPECT_EQ(v.maxWLabel->text(), QStringLiteral("150"));
        EXPECT_EQ(v.maxHrLabel->text(), QStringLiteral("109 (64%)"));
        EXPECT_EQ(v.recoveryStartLabel->text(), QStringLiteral("3:05"));
        EXPECT_EQ(v.metLabel->text(), QStringLiteral("-"));   // no weight on the patient

        // The ST list: 21 rows, centred titles, at least the form's widths
        // (wider where a value would not fit).
        ASSERT_EQ(v.stGrid->rowCount(), 21);
        // Fourteen columns: time, heart rate and twelve ST leads.
        ASSERT_EQ(v.stGrid->colCount(), 14);
        // Minimum widths only, since columns may grow to fit a value.
        const int widths[14] = {64, 53, 40, 41, 44, 40, 41, 40, 40, 39, 39, 37, 37, 41};
        for (int c = 0; c < 14; ++c) {
            EXPECT_GE(v.stGrid->columnWidth(c), widths[c]) << c;
            EXPECT_EQ(v.stGrid->columnItem(c).title().alignment(), GridAlignment::Center) << c;
        }
        // Row 1 holds the first entry, ST shown divided by 100; column c shows stored lead c − 2,
        // except columns 6 and 7, which hold leads 5 and 4 (values 500 and 400).
        const QStringList row1{"0:00", "90", "  0.00", "  1.00", "  2.00", "  3.00", "  5.00", "  4.00",
                               "  6.00", "  7.00", "  8.00", "  9.00", " 10.00", " 11.00"};
        for (int c = 0; c < 14; ++c)
            EXPECT_EQ(v.stGrid->cells(c, 1), row1[c]) << c;
        EXPECT_EQ(v.stGrid->columnItem(6).title().caption(), QStringLiteral("AVF"));
        // 20 entries give rows 1..20 under the title row; the last is at "3:10".
        EXPECT_EQ(v.stGrid->cells(0, 20), QStringLiteral("3:10"));
        // The one initial reading at 0 s is listed.
        ASSERT_EQ(v.bpGrid->rowCount(), 2);
        // Row 1, column 1 is the systolic value of the reading {0, 120, 80}.
        EXPECT_EQ(v.bpGrid->cells(1, 1), QStringLiteral("120"));

        // Time graph: load, recovery, heart rate and one green series per reading.
        const auto series = v.loadGraph->chart()->series();
        // One reading gives one green series, so four in all.
        ASSERT_EQ(series.size(), 4);
        const auto *load = static_cast<QLineSeries *>(series[0]);
        ASSERT_EQ(load->count(), 7);
        // x is in minutes: the first step sits just before 1 min, and the 185 s recovery gives
        // 185/60 ≈ 3.0833.
        EXPECT_EQ(load->at(1), QPointF(0.995, 25));
        EXPECT_NEAR(load->at(6).x(), 3.0833, 1e-4);
        EXPECT_EQ(static_cast<QLineSeries *>(series[3])->color(), QColor(Qt::green));
        const auto *x = qobject_cast<QValueAxis *>(v.loadGraph->chart()->axes(Qt::Horizontal).first());
        const auto *y = qobject_cast<QValueAxis *>(v.loadGraph->chart()->axes(Qt::Vertical).first());
        // Axis ends fixed at 5 min and 200.
        EXPECT_EQ(x->max(), 5);
        EXPECT_EQ(y->max(), 200);
        const auto hrSeries = v.hrLoadGraph->chart()->series();
        ASSERT_EQ(hrSeries.size(), 1);
        const auto *hr = static_cast<QLineSeries *>(hrSeries[0]);
        ASSERT_EQ(hr->count(), 13);
        // The heart-rate/load graph ends at 75 W and 101 bpm, with its x axis running to 95.
        EXPECT_EQ(hr->at(12), QPointF(75, 101));
        EXPECT_EQ(qobject_cast<QValueAxis *>(v.hrLoadGraph->chart()->axes(Qt::Horizontal).first())->max(), 95);
        EXPECT_EQ(v.hrLoadGraph->chart()->backgroundBrush().color(), QColor(Qt::black));
    };
    open(code);
    // The window was shown once and raised no dialog.
    EXPECT_TRUE(seen);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join(QLatin1Char('|')).toStdString();
    // The window is gone; the list is applied again.
    EXPECT_TRUE(form->findChildren<StressReviewWindow *>().isEmpty());
    EXPECT_EQ(form->m_viewedEcgCode, code);
}

TEST_F(StressReviewWindowTest, DamagedRowsOpenNothingAndSideFilesAreReadFromTheProgramFolder)
{
    // A blob with no records, and a heart-rate trend record of three values used both inline and
    // as the side file's content.
    const QByteArray head = assembleStressBlob({});
    const QByteArray hr = hrTrendRecord(std::vector<std::int16_t>{80, 90, 100});
    QByteArray kind9 = hr;
    // A copy of the trend record with its first byte set to 9, a kind the reader rejects with code
    // 501.
    kind9[0] = 9;
    struct Case
    {
        const char *what;
        QByteArray blob;
        bool sideFile;
        int runs;
        QStringList dialogsHave;   // parts of the dialogs' texts
        int dialogCount;
    };
    // The 12-byte forms end in i32(7), which names this file in the program folder.
    const QString side = ProgramDir + QStringLiteral("7.cde");
    // Each case gives the blob, whether the side file exists, how many windows open, text parts
    // the dialogs must contain, and the dialog count.
    const std::vector<Case> cases{
        {"kind 9", head + hr + kind9, false, 0, {"(501)", "offset 22"}, 1},
        {"length past the end", head + i32(2) + i32(1000000000), false, 0, {"(502)", "offset 8"}, 1},
        {"five bytes", QByteArray("\x08" "ERGO", 5), false, 0, {"(503)", "offset 5"}, 1},
        {"12-byte side-file form with its file", QByteArray("\x0C" "ERGOV1F", 8) + i32(7), true, 1, {}, 0},
        {"12-byte side-file form without it", QByteArray("\x0C" "ERGOV1F", 8) + i32(7), false, 0, {"(505)", "7.cde"},
         1},
        {"foreign header with the side file", QByteArray("XXXXXXXX") + i32(7), true, 1, {"ERGOV1F!!!"}, 1},
        {"foreign header without it", QByteArray("XXXXXXXX") + i32(7), false, 0, {"ERGOV1F!!!", "(507)", "7.cde"}, 2},
    };
    // Each case gets its own row code, so rows from earlier cases are not reopened.
    qint32 code = 501;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first so a file from the previous case cannot satisfy this one.
        QFile::remove(side);
        if (c.sideFile) {
            QFile f(side);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The side file holds the three-value trend, so a window opened from it shows a title
            // row plus three rows.
            f.write(hr);
        }
        addBlob(code, c.blob);
        runs = 0;
        dialogs.clear();
        int rows = -1;
        during = [&](StressReviewWindow &v) { rows = v.stGrid->rowCount(); };
        open(code);
        EXPECT_EQ(runs, c.runs);
        if (c.runs) {
            EXPECT_EQ(rows, 4);
        }
        const QStringList texts = dialogTexts();
        ASSERT_EQ(texts.size(), c.dialogCount) << texts.join(QLatin1Char('|')).toStdString();
        // For the foreign header, the first dialog must be exactly this text, not only contain it.
        if (!c.dialogsHave.isEmpty() && c.dialogsHave[0] == QStringLiteral("ERGOV1F!!!"))
            EXPECT_EQ(texts[0], QStringLiteral("ERGOV1F!!!"));
        for (const QString &part : c.dialogsHave)
            EXPECT_TRUE(texts.join(QLatin1Char('|')).contains(part)) << part.toStdString();
        // Every dialog a damaged row raises is an error.
        for (const DialogRequest &d : dialogs)
            EXPECT_EQ(d.type, DialogType::Error);
        EXPECT_TRUE(form->findChildren<StressReviewWindow *>().isEmpty());
        ++code;
    }
    QFile::remove(side);
    // A code without a row opens nothing and says nothing.
    runs = 0;
    dialogs.clear();
    // Opened directly by code, since no list row exists for 9999.
    form->openExerciseRecording(9999);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(StressReviewWindowTest, OpinionIsSavedOnlyByOkAndAnsweredThroughGdtOnLeaving)
{
    // A fresh exchange folder per run, so no answer from an earlier run can be found.
    const QString exchange = testenv::freshDir(QStringLiteral("gdt"));
    const QString answerFile = exchange + QStringLiteral("/edvvst.gdt");
    struct Case
    {
        const char *what;
        bool gdt;
        int mode;
        bool save;
        std::deque<int> answers;   // message GdtWriteAnswer's answer in mode 1
        bool lines;
        // How the window is left: its exit button, Esc, the title bar's close.
        enum Leave { Exit, Escape, TitleBar } leave = Exit;
    };
    // `lines` says whether the answer file must hold the opinion lines after leaving.
    const std::vector<Case> cases{
        {"mode 0 after saving", true, 0, true, {}, true},
        {"mode 2 after saving", true, 2, true, {}, true},
        {"mode 1 answered Yes", true, 1, true, {DialogResult::Yes}, true},
        {"mode 1 answered No", true, 1, true, {DialogResult::No}, false},
        {"mode 3", true, 3, true, {}, false},
        {"not saved", true, 0, false, {}, false},
        {"outside GDT", false, 0, true, {}, false},
        {"left with Esc", true, 0, true, {}, true, Case::Escape},
        {"left by the title bar", true, 0, true, {}, true, Case::TitleBar},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new test per case, so each starts with the opinion "eredeti".
        const qint32 code = storeTest();
        // Removed so each case sees only the answer it wrote itself.
        QFile::remove(answerFile);
        form->m_gdtMode = c.gdt;
        form->m_gdtAnswerMode = c.mode;
        form->m_gdtAnswerStarted = false;
        form->m_gdtAnswerFile = answerFile;
        form->m_gdtPatientId = QStringLiteral("4711");
        dialogs.clear();
        during = [&](StressReviewWindow &v) {
            v.pages->setCurrentIndex(StressReviewWindow::PageOpinion);
            EXPECT_TRUE(v.opinionEditing);
            v.opinionEdit->setPlainText(QStringLiteral("ST depresszió\nnincs panasz"));
            // The tabs are locked while the opinion is open.
            v.pages->setCurrentIndex(StressReviewWindow::PageStList);
            EXPECT_EQ(v.pages->currentIndex(), int(StressReviewWindow::PageOpinion));
            if (c.save) {
                v.saveOpinionButton->click();
                EXPECT_TRUE(v.opinionSaved);
            } else {
                v.cancelOpinionButton->click();
                EXPECT_EQ(v.opinionEdit->toPlainText(), QStringLiteral("eredeti"));
                EXPECT_FALSE(v.opinionSaved);
            }
            EXPECT_FALSE(v.opinionEditing);
            // Both saving and cancelling close the opinion and return to the graphs page.
            EXPECT_EQ(v.pages->currentIndex(), int(StressReviewWindow::PageGraphs));
            // The answers are queued just before leaving, because the mode-1 question is asked on
            // leaving.
            answers = c.answers;
            switch (c.leave) {
            case Case::Exit: v.exitButton->click(); break;
            case Case::Escape: QTest::keyClick(&v, Qt::Key_Escape); break;
            case Case::TitleBar:
                // Shown first so close() acts on a visible window, as a title-bar close would.
                v.show();
                v.close();
                break;
            }
            EXPECT_FALSE(v.isVisible());
        };
        open(code);
        // The row's comment changes only when the opinion was saved with OK.
        EXPECT_EQ(comment(code), c.save ? QStringLiteral("ST depresszió\nnincs panasz") : QStringLiteral("eredeti"));
        QFile f(answerFile);
        // A missing file reads as no bytes, which the no-answer cases accept.
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        if (c.lines) {
            EXPECT_TRUE(testenv::strictGdt(bytes));
            // Each GDT line is a 3-digit length, a 4-digit field and the content plus CR LF:
            // "0148402EKG00" is 3 + 4 + 5 + 2 = 14 bytes; fields 6200 and 6201 carry the stored
            // test's date and time.
            EXPECT_TRUE(bytes.contains("0148402EKG00\r\n0176200" "06052024\r\n0156201070809\r\n"))
                << bytes.constData();
            // One 6227 line per opinion line: two lines give two.
            EXPECT_EQ(bytes.count("6227"), 2);
            // The first line is matched only up to its accented letter.
            EXPECT_TRUE(bytes.contains("6227ST depresszi"));
            EXPECT_TRUE(bytes.contains("6227nincs panasz\r\n"));
        } else {
            EXPECT_FALSE(bytes.contains("8402EKG00")) << bytes.constData();
        }
    }
    // Turned off so later tests do not run in GDT mode.
    form->m_gdtMode = false;
}

TEST_F(StressReviewWindowTest, RefusedOpinionUpdateKeepsTheOpinionUnsaved)
{
    const qint32 code = storeTest();
    {
        // The exception is created and committed in its own scope before the trigger that raises
        // it.
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("create exception test_refused 'opinion refused by the test'"));
        w.commit();
    }
    {
        // The trigger raises the exception on any update of ecg, so saving the opinion fails in
        // the database.
        WriteScope w(*appDatabase);
        w.execSql(QStringLiteral("create trigger test_refuse_comment for ecg before update as begin "
                                 "exception test_refused; end"));
        w.commit();
    }
    during = [&](StressReviewWindow &v) {
        v.pages->setCurrentIndex(StressReviewWindow::PageOpinion);
        v.opinionEdit->setPlainText(QStringLiteral("új"));
        v.saveOpinionButton->click();
        // A refused update leaves the opinion open and unsaved, on the same page, with the typed
        // text kept.
        EXPECT_FALSE(v.opinionSaved);
        EXPECT_TRUE(v.opinionEditing);
        EXPECT_EQ(v.pages->currentIndex(), int(StressReviewWindow::PageOpinion));
        EXPECT_EQ(v.opinionEdit->toPlainText(), QStringLiteral("új"));
        // Exactly one error dialog, carrying the database's message text.
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].type, DialogType::Error);
        EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("opinion refused by the test")))
            << dialogs[0].text.toStdString();
        // Cancelled so the window can be left; the stored comment stays "eredeti".
        v.cancelOpinionButton->click();
    };
    open(code);
    EXPECT_EQ(comment(code), QStringLiteral("eredeti"));
}

TEST_F(StressReviewWindowTest, ListsButtonsPagesAndSettings)
{
    const qint32 code = storeTest();
    int prints = 0, saves = 0;
    QRect left;
    // The print and ST-list export actions are replaced with counters before the window is used,
    // so the buttons neither print nor write a file.
    form->stress().reviewSeams.prepare = [&](StressReviewWindow &v) {
        v.printAction = [&](StressReviewWindow &) { ++prints; };
        v.saveStListAction = [&](StressReviewWindow &) { ++saves; };
    };
    during = [&](StressReviewWindow &v) {
        // Shown and exposed so visibility checks and control sizes are real.
        v.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
        // Pages: what each one enables.
        struct PageCase
        {
            int page;
            bool excel, print, filters, speed, gain;
        };
        // For each page: whether export, print, the filter buttons, speed and gain are available.
        for (const PageCase p : {PageCase{StressReviewWindow::PageGraphs, false, true, false, false, false},
                                 PageCase{StressReviewWindow::PageRaw, false, true, true, true, true},
                                 PageCase{StressReviewWindow::PageAverages, false, true, false, false, true},
                                 PageCase{StressReviewWindow::PageStList, true, true, false, false, false},
                                 PageCase{StressReviewWindow::PageBpList, false, true, false, false, false}}) {
            SCOPED_TRACE(p.page);
            v.pages->setCurrentIndex(p.page);
            EXPECT_EQ(v.exportStListButton->isEnabled(), p.excel);
            EXPECT_EQ(v.printButton->isEnabled(), p.print);
            EXPECT_EQ(v.notchFilterButton->isVisible(), p.filters);
            EXPECT_EQ(v.highPassButton->isVisible(), p.filters);
            EXPECT_EQ(v.speedSlider->isEnabled(), p.speed);
            EXPECT_EQ(v.gainSlider->isEnabled(), p.gain);
        }
        v.pages->setCurrentIndex(StressReviewWindow::PageStList);
        // Export and print run the replaced actions once each.
        v.exportStListButton->click();
        v.printButton->click();
        EXPECT_EQ(saves, 1);
        EXPECT_EQ(prints, 1);
        v.pages->setCurrentIndex(StressReviewWindow::PageOpinion);
        EXPECT_FALSE(v.printButton->isEnabled());
        v.cancelOpinionButton->click();
        // The PDF page's tab is hidden for this stored test.
        EXPECT_FALSE(v.pages->isTabVisible(StressReviewWindow::PagePdf));

        // The snapshot at 1:00 was taken with 50 Hz and 30 Hz on.
        v.pages->setCurrentIndex(StressReviewWindow::PageRaw);
        // High-pass is switched on first, so the snapshot's stored filters can be seen replacing
        // it.
        v.highPassButton->setChecked(true);
        v.rawSnapshotList->setCurrentRow(1);
        // Selecting a snapshot in one list selects it in the other, in both directions.
        EXPECT_EQ(v.averagesSnapshotList->currentRow(), 1);
        EXPECT_TRUE(v.notchFilterButton->isChecked());
        EXPECT_TRUE(v.lowPassButton->isChecked());
        EXPECT_FALSE(v.highPassButton->isChecked());
        v.averagesSnapshotList->setCurrentRow(0);
        EXPECT_EQ(v.rawSnapshotList->currentRow(), 0);
        // The 0:00 snapshot had the notch filter off, and selecting it restores that.
        EXPECT_FALSE(v.notchFilterButton->isChecked());
        // Coupling: 30 Hz pressed takes 50 Hz along; 50 Hz released takes 30 Hz along.
        v.lowPassButton->click();
        EXPECT_TRUE(v.notchFilterButton->isChecked());
        v.notchFilterButton->click();
        EXPECT_FALSE(v.lowPassButton->isChecked());
        // Ticks mirrored both ways.
        v.rawSnapshotList->item(1)->setCheckState(Qt::Checked);
        EXPECT_EQ(v.averagesSnapshotList->item(1)->checkState(), Qt::Checked);
        v.averagesSnapshotList->item(0)->setCheckState(Qt::Checked);
        EXPECT_EQ(v.rawSnapshotList->item(0)->checkState(), Qt::Checked);

        // The pictures were drawn at their controls' sizes.
        EXPECT_EQ(v.rawImage.size(), v.rawView->size());
        EXPECT_GT(v.layout.gridUnit, 0);
        EXPECT_EQ(v.stTrendCopyImage, v.stTrendImage);

        // Leads: unticking stops at three; a preset sets all twelve.
        for (int c = 0; c < 12; ++c)
            v.leadItems[size_t(c)]->trigger();
        int shown = 0;
        for (QAction *a : v.leadItems)
            shown += a->isChecked();
        EXPECT_EQ(shown, 3);
        EXPECT_EQ(v.layout.visibleCount, 3);
        v.presetItems[2]->trigger();   // I, II, V2, V5
        EXPECT_TRUE(v.leadItems[0]->isChecked() && v.leadItems[1]->isChecked() && v.leadItems[7]->isChecked()
                    && v.leadItems[10]->isChecked());
        EXPECT_FALSE(v.leadItems[2]->isChecked());
        EXPECT_EQ(v.layout.visibleCount, 4);

        // Height stays at 300 at least.
        v.resize(900, 120);
        EXPECT_GE(v.height(), 300);
        // The final geometry is kept so it can be compared with the settings written on leaving.
        v.setGeometry(40, 50, 1300, 610);
        left = v.geometry();
        v.exitButton->click();
    };
    open(code);
    // Settings are read after the window closed: lead III off and V5 on from the preset, and
    // 1300×610 under ViewTerh.
    const IniFile ini(settingsFilePath());
    EXPECT_FALSE(ini.readBool(u"Channel", u"cIII", true));
    EXPECT_TRUE(ini.readBool(u"Channel", u"V5", false));
    EXPECT_EQ(left.size(), QSize(1300, 610));
    EXPECT_EQ(ini.readInteger(u"ViewTerh", u"Width", 0), 1300);
    EXPECT_EQ(ini.readInteger(u"ViewTerh", u"Height", 0), 610);
    EXPECT_TRUE(ini.valueExists(u"ViewTerh", u"SP"));
    EXPECT_TRUE(ini.valueExists(u"ViewTerh", u"Top"));

    // The next review starts with those leads.
    during = [&](StressReviewWindow &v) {
        EXPECT_FALSE(v.leadItems[2]->isChecked());
        EXPECT_TRUE(v.leadItems[10]->isChecked());
        EXPECT_EQ(v.height(), 610);
    };
    open(code);
}

// As a user takes it: the window opens on its first page and its ST trend is
// read there; "Atlagok" is opened straight away (never "Nyers EKG"), a
// snapshot ticked there, and the report printed from the first page.
TEST_F(StressReviewWindowTest, FirstPageDrawsAndPrintsItsPictures)
{
    const qint32 code = storeTest();
    QTemporaryDir pdfs;
    ASSERT_TRUE(pdfs.isValid());
    int jobs = 0;
    // Each print job gets its own PDF printer on A4 at 300 dpi, writing job1.pdf, job2.pdf and so
    // on.
    PrinterProvider::testPrinter = [&](int) {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setResolution(300);
        p->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5),
                                     QPageLayout::Millimeter));
        p->setOutputFileName(pdfs.filePath(QStringLiteral("job%1.pdf").arg(++jobs)));
        return p;
    };
    during = [&](StressReviewWindow &v) {
        v.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
        ASSERT_EQ(v.pages->currentIndex(), int(StressReviewWindow::PageGraphs));
        EXPECT_GT(v.layout.gridUnit, 0) << "the layout was measured on a page never laid out";
        EXPECT_EQ(v.stTrendImage.size(), v.stTrendView->size());
        // More than 1% of the ST trend's pixels must differ from its background.
        EXPECT_GT(drawnShare(v.stTrendImage), 0.01) << "the ST trend is a blank box";

        v.pages->setCurrentIndex(StressReviewWindow::PageAverages);
        // Lets queued events run before the averages picture is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(v.averagesImage.size(), v.averagesView->size());
        EXPECT_GT(drawnShare(v.averagesImage), 0.01) << "the averaged beats are blank";
        v.averagesSnapshotList->item(1)->setCheckState(Qt::Checked);

        // The ST picture and the ticked snapshot, from the first page.
        v.pages->setCurrentIndex(StressReviewWindow::PageGraphs);
        // With trends and tables unticked, the print holds only the ST picture and the ticked
        // snapshot.
        v.printTrendsCheck->setChecked(false);
        v.printTablesCheck->setChecked(false);
        v.printButton->click();
    };
    open(code);
    PrinterProvider::testPrinter = nullptr;
    EXPECT_TRUE(dialogs.empty()) << dialogTexts().join(QLatin1Char('|')).toStdString();
    // Two print jobs, each a PDF with one picture larger than 200×100.
    ASSERT_EQ(jobs, 2);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const std::vector<QSize> images = pdfImageSizes(pdfs.filePath(QStringLiteral("job%1.pdf").arg(n)));
        ASSERT_EQ(images.size(), 1u) << "the document has no picture";
        EXPECT_GT(images[0].width(), 200);
        EXPECT_GT(images[0].height(), 100);
    }
    // The second job is the ticked snapshot, so its text names its time "0:01:00".
    const QString snapshot = testenv::pdfText(pdfs.filePath(QStringLiteral("job2.pdf")));
    EXPECT_TRUE(snapshot.contains(QStringLiteral("0:01:00"))) << snapshot.toStdString();
}
