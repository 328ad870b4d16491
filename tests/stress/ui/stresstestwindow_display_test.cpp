// The stress window's pictures in the window: the lead menu and its settings,
// the track bars, the resize, and the start dialog's ST point on the averages.
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "recorder/pixelpaint.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/beatdetector.h"
#include "stress/ui/stresstestwindow.h"
#include "tests/support/programdir.h"
#include "tests/support/realrecording.h"
#include "tests/support/testenv.h"
#include "tools/recsim/stream.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

// A StressDevice that reports success for every query and does nothing on every command, so the
// window can be built and started with no recorder behind it.
struct IdleDevice : StressDevice
{
    // Zero-filled and held by the fixture for its whole life; recordingBuffer hands out a pointer
    // into it.
    std::array<std::uint8_t, 65536> buffer{};
    bool connectDevice() override { return true; }
    bool connected() const override { return true; }
    bool newProtocol() const override { return true; }
    void startExerciseStreaming() override {}
    void stopStreaming() override {}
    void startDeviceCollection() override {}
    void sendStatusQuery() override {}
    bool receiveRecording() override { return true; }
    const std::uint8_t *recordingBuffer() const override { return buffer.data(); }
    void powerOffDevice() override {}
    void resetRtpDecoder() override {}
};

// Each test gets its own program folder and automatic dialog answers; the globals it changes are
// put back in TearDown.
class StressPicturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh folder per test keeps settings written by one test, such as the lead choice
        // saved at close, from reaching the next.
        testenv::useProgramDir(testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/'));
        // Any dialog the window raises is answered at once with its first button's result, so no
        // test waits on a user.
        setDialogHandler([](const DialogRequest &r) { return firstButtonResult(r.buttons); });
        wasStarted = ProgramStarted;
    }
    void TearDown() override
    {
        // The window goes first, while the test's dialog handler and globals still stand, so
        // whatever its destruction does runs under the same conditions as the test.
        form.reset();
        setDialogHandler({});
        ProgramStarted = wasStarted;
        // ErgoDemo is not saved in SetUp; it is always put back to false.
        ErgoDemo = false;
    }
    // Builds a window wired to the fixture's link and idle device; assigning to form destroys any
    // earlier window only after the new one exists.
    StressTestWindow &make()
    {
        StressTestWindow::Deps d;
        d.link = &link;
        d.device = &device;
        // startDialog is read when the window calls this, not when make() runs, so a test may set
        // it after make(); with none set, the start dialog counts as accepted without being shown.
        d.runStartDialog = [this](StressStartDialog &s) { return startDialog ? startDialog(s) : int(QDialog::Accepted); };
        // Every demo analysis request gets the fixture's bytes, whatever path is asked for.
        d.demoAnalysis = [this](const QString &) { return analysis; };
        form = std::make_unique<StressTestWindow>(d);
        return *form;
    }
    // The sweep 705 x 436 and the side pictures as wide as the layout makes
    // their panels, as a window of that size lays them out.
    static void sizePictures(StressDisplay &d)
    {
        d.resizeSweep(QSize(705, 436));
        d.layoutSweep();
        // Both side pictures take the side panel's width and the sweep's height of 436.
        d.averagesControl = d.trendControl = QSize(d.sidePanelWidth(), 436);
    }

    RecorderLink link;
    IdleDevice device;
    std::unique_ptr<StressTestWindow> form;
    std::function<int(StressStartDialog &)> startDialog;
    // 12288 bytes of value 1; the ST test overwrites two of them before building the window.
    QByteArray analysis = QByteArray(12288, 1);
    bool wasStarted = false;
};

// The baseline rows of the shown leads only: the first visibleCount entries of
// displayLeadPositions.
std::vector<int> baselines(const StressDisplay &d)
{
    return std::vector<int>(d.displayLeadPositions.begin(), d.displayLeadPositions.begin() + d.visibleCount);
}

} // namespace

TEST_F(StressPicturesTest, LeadMenuPresetsAndTheMinimumOfThree)
{
    StressTestWindow &f = make();
    StressDisplay &d = f.display();
    sizePictures(d);
    // A fresh window shows all twelve leads.
    ASSERT_EQ(d.visibleCount, 12);
    EXPECT_EQ(f.leadItems[0]->text(), QStringLiteral("C I"));
    // The menu's order has the limb leads aVF, aVL, aVR.
    QStringList menu;
    // Only the checkable entries are leads; the rest of the menu is skipped.
    for (QAction *a : f.leadMenu->actions())
        if (a->isCheckable())
            menu << a->text();
    EXPECT_EQ(menu, (QStringList{"C I", "C II", "C III", "aVF", "aVL", "aVR", "V1", "V2", "V3", "V4", "V5", "V6"}));

    // One preset: its index in presetItems, the value its action carries, the leads it should
    // leave checked, and ChestLeadsShown afterwards.
    struct Case
    {
        int preset;
        int tag;
        LeadFlags shown;
        bool chest;
    };
    auto flags = [](std::initializer_list<int> columns) {
        LeadFlags v{};
        for (int c : columns)
            v[size_t(c)] = true;
        return v;
    };
    const Case cases[] = {
        {0, 268369920, flags({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), true},
        // Bit 28 of this tag means nothing.
        {1, 513212416, flags({LeadI, LeadII, LeadIII, LeadAVR, LeadAVL, LeadAVF, LeadV2, LeadV5}), false},
        {2, 9633792, flags({LeadI, LeadII, LeadV2, LeadV5}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_EQ(f.presetItems[size_t(c.preset)]->data().toInt(), c.tag);
        // Set to the opposite of the expected value, so the check after the trigger proves the
        // preset changed it.
        ChestLeadsShown = !c.chest;
        f.presetItems[size_t(c.preset)]->trigger();
        LeadFlags shown{};
        for (size_t i = 0; i < 12; ++i)
            shown[i] = f.leadItems[i]->isChecked();
        // The menu's check marks and the display's own flags must agree.
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(d.visible, c.shown);
        EXPECT_EQ(ChestLeadsShown, c.chest);
    }
    // Four leads from the preset, on rows 2, 5, 8 and 11.
    EXPECT_EQ(baselines(d), (std::vector<int>{93, 168, 243, 318}));

    // After preset 2 the leads are I, II, V2 and V5; adding V3 makes five.
    f.leadItems[LeadV3]->trigger();   // a fifth: V3 is a chest lead
    EXPECT_TRUE(ChestLeadsShown);
    EXPECT_EQ(d.visibleCount, 5);
    f.leadItems[LeadV3]->trigger();
    // Removing V3 and then V2 leaves I, II and V5.
    f.leadItems[LeadV2]->trigger();   // down to three
    EXPECT_EQ(d.visibleCount, 3);
    // Unchecking a lead when only three are shown is refused; the item springs back to checked.
    f.leadItems[LeadI]->trigger();    // not below three
    EXPECT_TRUE(f.leadItems[LeadI]->isChecked());
    EXPECT_EQ(d.visibleCount, 3);
    // With three leads the spacing is 100 (118, 218, 318) against 75 with four (93, 168, 243,
    // 318); the last baseline stays at 318.
    EXPECT_EQ(baselines(d), (std::vector<int>{118, 218, 318}));

    // The choice is kept at the close under the real-time window's keys.
    f.reject();
    // Destroying the window after reject() is what lets the choice reach the settings file read
    // next.
    form.reset();
    const IniFile ini(settingsFilePath());
    // The keys list the limb leads as Avr, Avl, Avf, the reverse of the menu's order; only I, II
    // and V5 are 1.
    const std::pair<const char *, const char *> want[] = {
        {"cI", "1"}, {"cII", "1"}, {"cIII", "0"}, {"Avr", "0"}, {"Avl", "0"}, {"Avf", "0"},
        {"V1", "0"}, {"V2", "0"}, {"V3", "0"}, {"V4", "0"}, {"V5", "1"}, {"V6", "0"}};
    for (auto [key, value] : want)
        EXPECT_EQ(ini.readString(u"Channel", QString::fromLatin1(key), QString()), QString::fromLatin1(value)) << key;
    // A new window reads the saved choice back and shows the same three leads.
    StressTestWindow &again = make();
    EXPECT_EQ(again.display().visible, flags({LeadI, LeadII, LeadV5}));
}

TEST_F(StressPicturesTest, TrackBarsSetSpeedAndGain)
{
    StressTestWindow &f = make();
    StressDisplay &d = f.display();
    // Setting 3 first makes the later setValue(1) a change, since QSlider signals only when its
    // value changes.
    f.gainSlider->setValue(3);
    sizePictures(d);
    std::vector<QString> texts;
    d.onText = [&](const StressDisplay::DrawnText &t) { texts.push_back(t.text); };
    // A region of the paper copied before the speed change; the change must leave it untouched.
    const QImage paper = d.sweepImage.copy(60, 43, 626, 351);
    f.speedSlider->setValue(4);
    EXPECT_EQ(d.speedFactor, 8);
    EXPECT_EQ(d.sweepImage.copy(60, 43, 626, 351), paper);
    ASSERT_FALSE(texts.empty());
    // After the speed change, the speed label is the next-to-last text drawn.
    EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("100.0 mm/s"));
    f.gainSlider->setValue(1);
    // gainFactor 8 gives 8 × 5 = 40 mm/mV, the text expected below.
    EXPECT_EQ(d.gainFactor, 8);
    EXPECT_EQ(d.pixelGain, 2000);
    EXPECT_EQ(texts.back(), QStringLiteral("40 mm/mV"));
}

TEST_F(StressPicturesTest, ResizeOnlyOnceTheProgramHasStarted)
{
    ProgramStarted = false;
    StressTestWindow &f = make();
    StressDisplay &d = f.display();
    int trendTexts = 0;
    // Counts only the texts drawn into the trend picture; each true adds one.
    d.onText = [&](const StressDisplay::DrawnText &t) { trendTexts += t.picture == StressDisplay::TrendPicture; };
    // Created with the side pictures in the background colour.
    ASSERT_FALSE(d.averagesImage.isNull());
    EXPECT_EQ(d.averagesImage.pixel(0, 0), rgbOf(BgColor));
    EXPECT_EQ(d.stTrendImage.pixel(d.stTrendImage.width() - 1, d.stTrendImage.height() - 1), rgbOf(BgColor));
    const QSize before = d.sweepImage.size();
    f.resize(1300, 900);
    f.show();
    pumpFor(50);
    // The view follows the window, but before ProgramStarted the sweep image keeps its old size.
    ASSERT_NE(f.sweepView->size(), before);
    EXPECT_EQ(d.sweepImage.size(), before);

    ProgramStarted = true;
    f.resize(1400, 950);
    pumpFor(50);
    // Once started, every picture takes its view's size, and both side views are exactly as wide
    // as sidePanelWidth.
    EXPECT_EQ(d.sweepImage.size(), f.sweepView->size());
    EXPECT_EQ(d.averagesImage.size(), f.averagesView->size());
    EXPECT_EQ(d.stTrendImage.size(), f.stTrendView->size());
    EXPECT_GT(d.gridUnit, 0);
    EXPECT_EQ(f.averagesView->width(), d.sidePanelWidth());
    EXPECT_EQ(f.stTrendView->width(), d.sidePanelWidth());
    // Each side picture must equal, pixel for pixel, an image filled with the background colour.
    for (const QImage *img : {&d.averagesImage, &d.stTrendImage}) {
        QImage plain(img->size(), QImage::Format_RGB32);
        plain.fill(rgbOf(BgColor));
        EXPECT_EQ(*img, plain);
    }
    EXPECT_EQ(trendTexts, 0);   // no test runs: no trend

    // With a test in progress, a resize also draws trend text.
    f.testInProgress = true;
    f.resize(1300, 900);
    pumpFor(50);
    EXPECT_GT(trendTexts, 0);
    EXPECT_EQ(d.sweepImage.size(), f.sweepView->size());
    // Put back so the window's teardown does not see a running test.
    f.testInProgress = false;
}

TEST_F(StressPicturesTest, StartDialogsStPointMovesTheWedge)
{
    ErgoDemo = true;
    const QString replay = testenv::freshDir(QStringLiteral("demo")) + QStringLiteral("/replay.dmp");
    {
        QFile out(replay);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Gives the demo a replay file to open; its contents are all zero.
        out.write(QByteArray(36 * 100, 0));
    }
    DMPFileName = replay;
    analysis[7150] = char(232);   // the J point, row 232
    analysis[7151] = 0;
    StressTestWindow &f = make();
    // An interval of 100 s keeps the replay timer from firing while the test runs.
    f.demoReplayTimer->setInterval(100000);
    StressDisplay &d = f.display();
    sizePictures(d);
    f.program().stPoint = 25;
    // The row probed for the mark: 43 + 25 / 3 = 43 + 8 = 51 with integer division.
    const int tip = 43 + 25 / 3;
    int before = -1;
    // Runs as the window's start dialog: records the mark's x before the dialog changes anything,
    // then picks the fifth ST point entry.
    startDialog = [&](StressStartDialog &s) {
        before = d.stMarkX();
        s.stPointBox->setCurrentIndex(4);   // "ST80"
        return int(QDialog::Accepted);
    };
    f.startDemo(false);
    // The paper's left plus 65.5 (25 + 232 + 5 rows), halves to even; then 68.
    const int L = d.sideLeft;
    // Rounding half to even: with L = 60, 125.5 becomes 126 = L + 66; with L = 61, 126.5 becomes
    // 126 = L + 65.
    const int mark = L % 2 ? L + 65 : L + 66;
    EXPECT_EQ(before, mark);
    // Accepting the dialog moves the program's ST point from 25 to 35 and the mark to L + 68.
    EXPECT_EQ(f.program().stPoint, 35);
    EXPECT_EQ(d.stMarkX(), L + 68);
    EXPECT_EQ(d.averagesImage.pixel(L + 68, tip), rgbOf(DrawColor));
    // The old mark position is no longer drawn in the draw colour on that row.
    EXPECT_NE(d.averagesImage.pixel(mark, tip), rgbOf(DrawColor));
}

// The window on the screen the parent test (WindowFitsLaptopAndDesktopScreens)
// gave this process: it opens on the screen and every control lies on it,
// whole; a place kept from a wider screen is brought onto this one. The
// default gain keeps neighbouring leads of the real recording apart.
TEST_F(StressPicturesTest, EveryControlOnTheScreenItOpensOn)
{
    const QStringList wanted = qEnvironmentVariable("SIRMON_SCREEN_UNDER_TEST").split(QLatin1Char('x'));
    // Outside the child process started by WindowFitsLaptopAndDesktopScreens the variable is
    // absent, so the test skips.
    if (wanted.size() != 2)
        GTEST_SKIP() << "run by StressWindowScreens with a screen of its own";
    const QSize screenSize(wanted[0].toInt(), wanted[1].toInt());
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The offscreen screen must have exactly the size the parent asked for.
    ASSERT_EQ(screen->geometry().size(), screenSize);
    ProgramStarted = true;
    ErgoDemo = true;   // the demo's button as well
    // Two passes: a window with no saved place, then one whose saved place is too large for the
    // screen.
    for (const bool keptWider : {false, true}) {
        SCOPED_TRACE(keptWider ? "a place kept from a wider screen" : "no place kept");
        if (keptWider) {
            IniFile ini(settingsFilePath());
            // Left 200 plus width 1700 reaches 1900, past a 1366 screen's right edge; top 100 plus
            // height 1100 reaches 1200, past the bottom of both screens.
            ini.writeInteger(u"Terh", u"Left", 200);
            ini.writeInteger(u"Terh", u"Top", 100);
            ini.writeInteger(u"Terh", u"Width", 1700);
            ini.writeInteger(u"Terh", u"Height", 1100);
        }
        StressTestWindow &f = make();
        // The widest values the labels show.
        f.heartRateLabel->setText(QStringLiteral("188"));
        f.targetPercentLabel->setText(QStringLiteral("110 %"));
        f.loadLabel->setText(QStringLiteral("400 W"));
        f.pendingLoadLabel->setText(QStringLiteral("-100 W"));
        f.elapsedLabel->setText(QStringLiteral("1:23:20"));
        f.manualModeLabel->show();
        f.filteredSignalLabel->show();
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f, 5000)) << "the window was not shown within 5 s";
        pumpFor(100);
        const QRect room = screen->availableGeometry();
        // The whole frame, title bar included, must lie in the screen's available area.
        EXPECT_TRUE(room.contains(f.frameGeometry())) << "frame " << f.frameGeometry().x() << ","
                                                      << f.frameGeometry().y() << " " << f.frameGeometry().width()
                                                      << "x" << f.frameGeometry().height();
        int checked = 0;
        for (QWidget *w : f.findChildren<QWidget *>()) {
            // Buttons, sliders, combo boxes, line edits, and labels that have an object name count
            // as controls.
            const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QSlider *>(w)
                                 || qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w)
                                 || (qobject_cast<QLabel *>(w) && !w->objectName().isEmpty());
            // Hidden widgets and the comment box's children are not checked.
            if (!control || !w->isVisible() || w->parent() == f.commentBox)
                continue;
            ++checked;
            const QString what = w->objectName() + QLatin1Char(' ') + w->property("text").toString();
            // The widget's rectangle in window coordinates, for the check against the window.
            const QRect inWindow(w->mapTo(&f, QPoint(0, 0)), w->size());
            EXPECT_TRUE(f.rect().contains(inWindow)) << what.toStdString() << " lies outside the window";
            EXPECT_TRUE(room.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())))
                << what.toStdString() << " lies off the screen";
            // A button or label narrower or shorter than its size hint would clip its text.
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w)) {
                EXPECT_GE(w->width(), w->sizeHint().width()) << what.toStdString() << " is cut";
                EXPECT_GE(w->height(), w->sizeHint().height()) << what.toStdString() << " is cut";
            }
        }
        // A floor on the count, so the loop cannot pass by finding no controls at all.
        EXPECT_GE(checked, 30);
        for (QWidget *w : std::initializer_list<QWidget *>{f.exitButton, f.loadUpButton, f.loadDownButton,
                                                          f.storeBpButton, f.heartRateLabel, f.targetPercentLabel})
            EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        pumpFor(50);
        StressDisplay &d = f.display();
        ASSERT_GT(d.gridUnit, 0);
        // SIRMON_STRESS_SCREENSHOT_DIR names a folder for the window as it looks.
        if (const QString shots = qEnvironmentVariable("SIRMON_STRESS_SCREENSHOT_DIR"); !shots.isEmpty())
            EXPECT_TRUE(f.grab().save(QStringLiteral("%1/stress-%2%3.png")
                                          .arg(shots, wanted.join(QLatin1Char('x')),
                                               keptWider ? QStringLiteral("-kept") : QString())));
        // The first pass's window is destroyed; the second stays in form for the gain check below.
        if (!keptWider)
            form.reset();
    }

    // The default gain with all twelve leads: the real recording streamed as
    // the recorder sends it, through the detector's display path, never
    // brings a lead's trace onto its neighbour's.
    std::vector<std::array<std::int32_t, 8>> frames;
    REQUIRE_REAL_RECORDING(recsim::loadEcg(RECSIM_ECG_FILE, frames), RECSIM_ECG_FILE);
    // The window from the second pass, still open with all twelve leads.
    StressTestWindow &f = *form;
    const StressDisplay &d = f.display();
    ASSERT_EQ(d.visibleCount, 12);
    auto ring = std::make_unique<InputRingBuffer>();
    auto det = std::make_unique<BeatDetector>();
    int steps = 0, touching = 0;
    // Called for each block the detector makes ready: for each of the 11 adjacent pairs, counts a
    // touch when the upper lead's offset trace reaches the lower one's.
    auto drawn = [&] {
        ++steps;
        for (int k = 0; k + 1 < 12; ++k) {
            const int above = d.displayLeadPositions[size_t(k)] + d.sweepOffset(det->liveLeadValues[k]);
            const int below = d.displayLeadPositions[size_t(k + 1)] + d.sweepOffset(det->liveLeadValues[k + 1]);
            touching += above >= below;
        }
    };
    for (const auto &frame : frames) {
        std::int32_t values[InputRingBuffer::frameValues] = {0};
        // The frame's eight values go into slots 1 to 8; slot 0 stays zero.
        std::copy(frame.begin(), frame.end(), values + 1);
        ring->appendFrame(values);
        // Analysis begins only once the ring holds more than 4724 frames; then analyseBlock is
        // called until it returns false, drawing each block that becomes ready.
        if (ring->count > 4724) {
            for (bool more = true; more;) {
                more = det->analyseBlock(*ring);
                if (det->blockReady())
                    drawn();
            }
        }
    }
    EXPECT_GT(steps, 3000);   // most of the 38 s, at 100 steps a second
    // gainFactor × 5 gives the gain in mm/mV for the failure message.
    EXPECT_EQ(touching, 0) << "gain position " << d.gainPosition << ", " << d.gainFactor * 5 << " mm/mV";
}

// The window at 1366 x 768 and 1920 x 1080, each in a process of its own
// whose offscreen screen has that size.
TEST(StressWindowScreens, WindowFitsLaptopAndDesktopScreens)
{
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(name.toStdString());
        // A Qt offscreen platform configuration that describes one screen of the wanted size.
        const QString config = testenv::freshDir(QStringLiteral("screen")) + QStringLiteral("/screen.json");
        QFile json(config);
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        // One screen at 0,0 with 96 dpi and a device pixel ratio of 1.
        json.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                  "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(size.width())
                       .arg(size.height())
                       .toUtf8());
        json.close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child uses the offscreen platform with that configuration file.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        // Tells the child's test which size to expect; without it the test skips.
        env.insert(QStringLiteral("SIRMON_SCREEN_UNDER_TEST"), name);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same test program again, restricted to the single screen test.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=StressPicturesTest.EveryControlOnTheScreenItOpensOn")});
        ASSERT_TRUE(child.waitForStarted(10000)) << "the test program did not start";
        // The output is read before any kill, so a hung child's output still appears in the
        // failure message.
        const bool ended = child.waitForFinished(180000);
        const QString out = QString::fromLocal8Bit(child.readAll());
        if (!ended)
            child.kill();
        ASSERT_TRUE(ended) << "the window test on the screen did not end within 180 s\n" << out.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // A skipped test also exits with 0, so the output must show one test passed and none
        // skipped.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("SKIPPED"))) << out.toStdString();
    }
}
