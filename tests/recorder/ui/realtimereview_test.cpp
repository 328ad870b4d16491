// Stored recordings reviewed in the real-time window: the filter choice they
// carry, the paper they draw, the scroll range and the replay.
#include "core/globals.h"
#include "core/settingsglobals.h"
#include "recorder/rawrecording.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/realtimewindow.h"
#include "tests/recorder/linkfixture.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>

using namespace sirmon;

namespace {

struct IdleDevice : RealtimeDevice
{
    bool connectDevice() override { return true; }
    int deviceType() const override { return 11; }
    bool newProtocol() const override { return true; }
    void startStreaming() override {}
    void stopStreaming() override {}
    void startDeviceCollection() override {}
    void sendStatusQuery() override {}
    bool storeRawRecording(int) override { return false; }
};

// Writes v as a little-endian 32-bit integer at byte offset at. The caller must keep at + 4 within
// the array.
void put(QByteArray &b, qsizetype at, int32_t v)
{
    qToLittleEndian<int32_t>(v, b.data() + at);
}

// Raw frames with lead j = 40 j + 30 (k mod 7), frame 0's status `flags`.
QByteArray reviewBlob(int storedFrames, int32_t flags)
{
    // 36 bytes per frame, i.e. nine 32-bit words: word 0 is status and words 1 to 8 are the leads.
    // For example, frame 8 has k mod 7 = 1, so lead 2 is 80 + 30 = 110.
    QByteArray b(qsizetype(storedFrames) * 36, '\0');
    for (int k = 0; k < storedFrames; ++k)
        for (int j = 1; j < 9; ++j)
            put(b, qsizetype(k) * 36 + 4 * j, 40 * j + 30 * (k % 7));
    // Written after the loop, so frame 0's word 0 holds the flags. The test below shows that frame
    // 0 serves as the header: 90001 stored frames load as 90000 raw frames.
    put(b, 0, flags);
    return b;
}

// Flat processed frames (every column 0) but word 0 of frame 0 `flags`.
QByteArray longBlob(int frames, int32_t flags)
{
    // 48 bytes per frame, the size the tests compare processed frames by. Only the first word is
    // set, and it is read back as the recording's filter flags.
    QByteArray b(qsizetype(frames) * 48, '\0');
    put(b, 0, flags);
    return b;
}

// Code 42 is what openStoredRecording is expected to leave in storedCode. ekgNull is cleared so
// that the blob counts as present.
StoredRecordingRow row(int kind, const QByteArray &blob)
{
    StoredRecordingRow r;
    r.code = 42;
    r.kind = kind;
    r.ekg = blob;
    r.ekgNull = false;
    r.date = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    return r;
}

// Each test gets a shown window built over a fresh link, signal path and idle device. The picture
// and window sizes are fixed so that the grid, baselines and scroll widths asserted below come out
// the same on every run.
class RealtimeReview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetSettingsGlobals();
        ProgramDir = testenv::freshDir() + QLatin1Char('/');
        // Set to a value no opening should change; the first test checks that it still reads 8200
        // afterwards.
        RecordLength = 8200;
        link = std::make_unique<RecorderLink>();
        link->setTransport(&transport);
        path = std::make_unique<SignalPath>();
        RealtimeWindow::Deps deps;
        deps.link = link.get();
        deps.path = path.get();
        deps.device = &device;
        form = std::make_unique<RealtimeWindow>(deps);
        // A 1000 by 1000 picture gives, with three leads, a grid unit of 70, a paper top of 10 and
        // a trace width of 840 (12 grid units).
        form->pictureBox->setFixedSize(1000, 1000);
        form->resize(1400, 1300);
        form->show();
        QCoreApplication::processEvents();
    }
    // Unchecks every lead first, so only the listed columns remain. prepareDisplay then recomputes
    // the layout and the scroll range for that lead count.
    void leads(std::initializer_list<int> columns)
    {
        for (QAction *a : form->leadItems)
            a->setChecked(false);
        for (int c : columns)
            form->leadItems[size_t(c)]->setChecked(true);
        form->prepareDisplay();
    }
    // Pixels of the draw colour (yellow, Win32 0x00FFFF) in column x around y.
    int inked(int x, int y) const
    {
        // Counts matching pixels at y - 1, y and y + 1, so the result is 0 to 3. A trace that is
        // off by one pixel still counts.
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            n += form->picture().pixel(x, y + dy) == qRgb(255, 255, 0) ? 1 : 0;
        return n;
    }

    rectest::FakeTransport transport;
    IdleDevice device;
    std::unique_ptr<RecorderLink> link;
    std::unique_ptr<SignalPath> path;
    std::unique_ptr<RealtimeWindow> form;
};

} // namespace

TEST_F(RealtimeReview, RawRecordingOpensWithItsOwnFiltersAndKeepsTheSettings)
{
    Filter50Hz = false;
    Filter35Hz = true;
    FilterHP = false;
    // Flags 5 set the notch and high-pass filters but not low-pass (value 2, as the flag cases in
    // the store tests show). The globals are set to the opposite, so a button that only followed
    // the settings would fail here.
    const QByteArray blob = reviewBlob(90001, 5);
    const StoredLoad l = form->openStoredRecording(row(30, blob), false);
    ASSERT_TRUE(l.ok);
    // 90001 stored frames: frame 0 is the header, 90000 frames remain.
    EXPECT_EQ(path->rawCount(), 90000);
    EXPECT_TRUE(form->notchFilterButton->isChecked());
    EXPECT_FALSE(form->lowPassFilterButton->isChecked());
    EXPECT_TRUE(form->highPassFilterButton->isChecked());
    EXPECT_FALSE(form->filterNoticeLabel->isHidden());
    // 90000 frames at 500 per second give 180 s.
    EXPECT_EQ(form->endTimeLabel->text(), QStringLiteral("180s"));
    EXPECT_FALSE(form->saveSectionButton->isHidden());
    EXPECT_TRUE(form->startButton->isHidden());
    EXPECT_EQ(form->storedCode, 42);
    // Positions start at 1. The single step is 5 and the page step is 25, whatever the length.
    EXPECT_EQ(form->reviewScrollBar->value(), 1);
    EXPECT_EQ(form->reviewScrollBar->pageStep(), 25);
    EXPECT_EQ(form->reviewScrollBar->singleStep(), 5);
    // Opening a recording shows its own filters without writing them back into the record length
    // or the filter globals.
    EXPECT_EQ(RecordLength, 8200);
    EXPECT_FALSE(Filter50Hz);
    EXPECT_TRUE(Filter35Hz);
    EXPECT_FALSE(FilterHP);

    // What the signal path makes of the same frames from cleared state.
    RawRecording rec;
    QString error;
    ASSERT_TRUE(parseRawRecording(blob, &rec, &error));
    // Builds a reference path from the parsed blob with notch and high-pass on. Its byte-for-byte
    // equality shows that the window processed the recording exactly as the recording's flags ask.
    auto reference = std::make_unique<SignalPath>();
    reference->useCnr = UseCNR;
    reference->deviceType = device.deviceType();
    reference->loadRaw(rec.frames.data(), 90000, rec.filler);
    reference->notchOn = reference->highPassOn = true;
    reference->reprocessRecording(ProgramDir);
    reference->normalizeRecording();
    ASSERT_EQ(path->processedCount(), 90000);
    // 90000 frames of 48 bytes, compared as raw memory.
    EXPECT_EQ(std::memcmp(&path->processed(0), &reference->processed(0), size_t(90000) * 48), 0);

    // The user's toggle in review refilters and is the user's: it is kept.
    form->highPassFilterButton->click();
    EXPECT_FALSE(path->highPassOn);
    EXPECT_FALSE(FilterHP);
    reference->highPassOn = false;
    reference->reprocessRecording(ProgramDir);
    reference->normalizeRecording();
    EXPECT_EQ(std::memcmp(&path->processed(0), &reference->processed(0), size_t(90000) * 48), 0);
}

// Kinds 24, 25 and 26 carry 48-byte processed frames that are loaded unchanged, header frame
// included, as the memcmp shows. The end times imply 100 frames per second for kinds 24 and 25
// (400 frames give 4 s) and 500 for kind 26.
TEST_F(RealtimeReview, LongKinds)
{
    struct Case { const char *name; int kind, frames, flags; bool notice, b50, b35, section; const char *end; int max; };
    const Case cases[] = {
        {"kind 24, flags 3", 24, 400, 3, true, true, true, false, "4s", 1},
        {"kind 26, 8001 frames", 26, 8001, 0, false, false, false, false, "16s", 1120},
        {"kind 26, 8002 frames", 26, 8002, 0, false, false, false, true, "16s", 1120},
        {"kind 25, 3000 frames", 25, 3000, 0, true, false, false, false, "30s", 2520},
    };
    leads({LeadI, LeadII, LeadIII});   // one paper width is 4.8 s
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray blob = longBlob(c.frames, c.flags);
        // The scroll maximum counts hundredths of a second by which the recording outruns the 4.8
        // s paper. For example, 3000 frames at 100 Hz give 30 s, and 30 - 4.8 = 25.2 s gives 2520;
        // 8001 frames at 500 Hz give 16.002 s and so 1120. The 4 s recording is shorter than the
        // paper and stays at 1.
        ASSERT_TRUE(form->openStoredRecording(row(c.kind, blob), false).ok);
        // Kind 25 shows the notice even with flags 0, while kind 26 with flags 0 does not.
        EXPECT_EQ(!form->filterNoticeLabel->isHidden(), c.notice);
        EXPECT_EQ(form->notchFilterButton->isChecked(), c.b50);
        EXPECT_EQ(form->lowPassFilterButton->isChecked(), c.b35);
        // For kind 26 the section button appears at 8002 frames but not at 8001.
        EXPECT_EQ(!form->saveSectionButton->isHidden(), c.section);
        EXPECT_EQ(form->endTimeLabel->text(), QString::fromLatin1(c.end));
        EXPECT_EQ(form->reviewScrollBar->maximum(), c.max);
        ASSERT_EQ(path->processedCount(), c.frames);
        EXPECT_EQ(std::memcmp(&path->processed(0), blob.constData(), size_t(c.frames) * 48), 0);
    }
}

// 90000 frames of kind 26 last 180 s. With the 4.8 s paper, the last position is (180 - 4.8) * 100
// = 17520.
TEST_F(RealtimeReview, StoredWindowDrawsOnePaperWidthFromThePosition)
{
    ASSERT_TRUE(form->openStoredRecording(row(26, longBlob(90000, 0)), false).ok);
    leads({LeadI, LeadII, LeadIII});
    ASSERT_EQ(form->display().gridUnit(), 70);
    ASSERT_EQ(form->display().paperTop(), 10);
    ASSERT_EQ(form->display().traceWidth(), 840);
    EXPECT_EQ(form->reviewScrollBar->maximum(), 17520);

    // The thumb shows the paper's 4.8 s of 180 s on a 630-pixel bar; the
    // large change stays 25.
    form->reviewScrollBar->setFixedWidth(630);
    QCoreApplication::processEvents();
    form->prepareDisplay();
    ASSERT_EQ(form->reviewScrollBar->width(), 630);
    // 4.8 / 180 of a 630-pixel bar is 16.8 pixels, truncated to 16. The style's own slider rect
    // must agree, so the custom thumb width reaches the style and is not only stored.
    EXPECT_EQ(form->reviewScrollBar->thumbWidth(), 16);
    EXPECT_EQ(form->reviewScrollBar->pageStep(), 25);
    QStyleOptionSlider opt;
    opt.initFrom(form->reviewScrollBar);
    opt.orientation = Qt::Horizontal;
    opt.minimum = form->reviewScrollBar->minimum();
    opt.maximum = form->reviewScrollBar->maximum();
    opt.sliderPosition = opt.sliderValue = form->reviewScrollBar->value();
    opt.pageStep = 25;
    opt.singleStep = 5;
    EXPECT_EQ(form->reviewScrollBar->style()
                  ->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, form->reviewScrollBar)
                  .width(),
              16);
    // An oversized thumb is clamped by the style to between 500 and 630 pixels.
    form->reviewScrollBar->setThumbWidth(5000);   // never wider than the groove
    EXPECT_LE(form->reviewScrollBar->style()
                  ->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, form->reviewScrollBar)
                  .width(),
              630);
    EXPECT_GT(form->reviewScrollBar->style()
                  ->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, form->reviewScrollBar)
                  .width(),
              500);

    // From the start, one paper width is 480 points, and the trace ink reaches x = 940 but not
    // past it.
    form->reviewScrollBar->setValue(1);
    EXPECT_EQ(form->drawStoredWindow(), 480);
    for (int k = 0; k < 3; ++k) {
        const int y = form->display().baseline(k);
        EXPECT_GT(inked(100, y), 0) << k;
        EXPECT_GT(inked(940, y), 0) << k;
        EXPECT_EQ(inked(941, y) + inked(945, y), 0) << k;
    }
    // At the last position only 479 points fit and the ink stops at x = 938, because the drawing
    // runs out of frames before the paper ends.
    form->reviewScrollBar->setValue(17520);
    EXPECT_EQ(form->reviewPosition, 17520);
    form->refreshStoredView();
    EXPECT_EQ(form->drawStoredWindow(), 479);
    const int y = form->display().baseline(0);
    EXPECT_GT(inked(938, y), 0);
    EXPECT_EQ(inked(939, y) + inked(940, y), 0);
}

// With one lead, the recording wraps over rows 140 pixels apart (two grid units). 10000 frames
// fill four 480-point rows and a fifth row of 78 points.
TEST_F(RealtimeReview, OneLeadWrapsOverRows)
{
    ASSERT_TRUE(form->openStoredRecording(row(26, longBlob(10000, 0)), false).ok);
    leads({LeadII});
    form->refreshStoredView();
    EXPECT_EQ(form->drawStoredSingleLead(), (std::vector<int>{480, 480, 480, 480, 78}));
    for (int y : {150, 290, 430, 570, 710})
        EXPECT_GT(inked(150, y), 0) << y;
    EXPECT_GT(inked(500, 570), 0);
    // The 78-point row ends well before x = 500, and no sixth row is drawn at y = 850.
    EXPECT_EQ(inked(500, 710), 0);
    EXPECT_EQ(inked(150, 850), 0);
}

TEST_F(RealtimeReview, ReplayAndPaging)
{
    ASSERT_TRUE(form->openStoredRecording(row(26, longBlob(90000, 0)), false).ok);
    leads({LeadI, LeadII, LeadIII});
    QScrollBar *bar = form->reviewScrollBar;
    const int max = bar->maximum();
    ASSERT_EQ(max, 17520);
    // R from the maximum restarts the replay at position 1 with a 100 ms timer.
    bar->setValue(max);
    QTest::keyClick(form.get(), Qt::Key_R);
    EXPECT_EQ(bar->value(), 1);
    EXPECT_TRUE(form->replayTimer->isActive());
    EXPECT_EQ(form->replayTimer->interval(), 100);
    // Each tick moves the position by 10 hundredths, so ten ticks go from 1 to 101, matching the
    // timer's real time.
    for (int i = 0; i < 10; ++i)
        form->replayTick();
    EXPECT_EQ(bar->value(), 101);
    EXPECT_EQ(form->reviewPosition, 101);

    // A tick that would pass the end clamps to the maximum and stops the timer.
    bar->setValue(max - 5);
    form->replayTick();
    EXPECT_EQ(bar->value(), max);
    EXPECT_FALSE(form->replayTimer->isActive());

    // A click on the start label starts the replay; a double click stops it and returns to
    // position 1.
    QTest::mouseClick(form->startTimeLabel, Qt::LeftButton);   // from the maximum: back to the start
    EXPECT_TRUE(form->replayTimer->isActive());
    form->replayTick();
    QTest::mouseDClick(form->startTimeLabel, Qt::LeftButton);
    EXPECT_FALSE(form->replayTimer->isActive());
    EXPECT_EQ(bar->value(), 1);

    // From position 1, PageDown lands on 13, not 1 + 25. Two PageUp presses do not go below 1.
    QTest::keyClick(form.get(), Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), 13);
    QTest::keyClick(form.get(), Qt::Key_PageUp);
    QTest::keyClick(form.get(), Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 1);
}

// Ctrl+Alt+right-click on start replays a dump file as if it were streamed. The file dialog is
// replaced by dumpFileSeam, which records the start path it was given.
TEST_F(RealtimeReview, DumpFileReplaysAsARun)
{
    // Frame k: status 0x80, lead j = 100 k + j.
    QByteArray bytes(100 * 36, '\0');
    for (int k = 0; k < 100; ++k) {
        qToLittleEndian<int32_t>(0x80, bytes.data() + k * 36);
        for (int j = 1; j < 9; ++j)
            qToLittleEndian<int32_t>(100 * k + j, bytes.data() + k * 36 + 4 * j);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.ekg"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QString asked;
    form->dumpFileSeam = [&](const QString &start) {
        asked = start;
        return file;
    };
    QTest::mouseClick(form->startButton, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(asked, DMPFileName);
    ASSERT_TRUE(form->dumpReplayTimer->isActive());
    EXPECT_EQ(form->dumpReplayTimer->interval(), 40);
    // The timer is stopped so that each tick runs only when called, which makes the counts below
    // exact.
    form->dumpReplayTimer->stop();   // ticks are called here

    form->dumpReplayTick();
    QCoreApplication::processEvents();
    // processEvents is needed because a tick's frames reach the path through a posted event, not a
    // direct call.
    EXPECT_EQ(path->processedCount(), 25);   // the first tick's data went through AppEvent::EcgData
    for (int t = 0; t < 3; ++t)
        form->dumpReplayTick();
    QCoreApplication::processEvents();
    // Four ticks and a stop yield all 100 raw frames with their values, so no frame is dropped or
    // duplicated between ticks.
    form->stopButton->click();
    ASSERT_EQ(path->rawCount(), 100);
    for (int k = 0; k < 100; ++k)
        for (int j = 1; j < 9; ++j)
            ASSERT_EQ(path->raw(k).w[j], 100 * k + j) << k << ' ' << j;

    // A missing file starts nothing.
    const int before = path->rawCount();
    // The given file name does not exist in the temporary directory.
    form->startDumpReplay(dir.filePath(QStringLiteral("nincs.ekg")));
    EXPECT_FALSE(form->dumpReplayTimer->isActive());
    EXPECT_EQ(path->rawCount(), before);
}
