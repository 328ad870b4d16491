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
#include "stress/ui/stresstestwindow.h"
#include "tests/support/programdir.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QMenu>
#include <QComboBox>
#include <QFile>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

using namespace sirmon;

namespace {

struct IdleDevice : StressDevice
{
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

class StressPicturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::useProgramDir(testenv::freshDir(QStringLiteral("prog")) + QLatin1Char('/'));
        setDialogHandler([](const DialogRequest &r) { return firstButtonResult(r.buttons); });
        wasStarted = ProgramStarted;
    }
    void TearDown() override
    {
        form.reset();
        setDialogHandler({});
        ProgramStarted = wasStarted;
        ErgoDemo = false;
    }
    StressTestWindow &make()
    {
        StressTestWindow::Deps d;
        d.link = &link;
        d.device = &device;
        d.runStartDialog = [this](StressStartDialog &s) { return startDialog ? startDialog(s) : int(QDialog::Accepted); };
        d.demoAnalysis = [this](const QString &) { return analysis; };
        form = std::make_unique<StressTestWindow>(d);
        return *form;
    }
    // The sweep 705 x 436 and side pictures 145 x 436, as a window of that
    // size lays them out.
    static void sizePictures(StressDisplay &d)
    {
        d.averagesControl = d.trendControl = QSize(145, 436);
        d.resizeSweep(QSize(705, 436));
        d.layoutSweep();
    }

    RecorderLink link;
    IdleDevice device;
    std::unique_ptr<StressTestWindow> form;
    std::function<int(StressStartDialog &)> startDialog;
    QByteArray analysis = QByteArray(12288, 1);
    bool wasStarted = false;
};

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
    ASSERT_EQ(d.visibleCount, 12);
    EXPECT_EQ(f.leadItems[0]->text(), QStringLiteral("C I"));
    // The menu's order has the limb leads aVF, aVL, aVR.
    QStringList menu;
    for (QAction *a : f.leadMenu->actions())
        if (a->isCheckable())
            menu << a->text();
    EXPECT_EQ(menu, (QStringList{"C I", "C II", "C III", "aVF", "aVL", "aVR", "V1", "V2", "V3", "V4", "V5", "V6"}));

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
        ChestLeadsShown = !c.chest;
        f.presetItems[size_t(c.preset)]->trigger();
        LeadFlags shown{};
        for (size_t i = 0; i < 12; ++i)
            shown[i] = f.leadItems[i]->isChecked();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(d.visible, c.shown);
        EXPECT_EQ(ChestLeadsShown, c.chest);
    }
    // Four leads from the preset, on rows 2, 5, 8 and 11.
    EXPECT_EQ(baselines(d), (std::vector<int>{93, 168, 243, 318}));

    f.leadItems[LeadV3]->trigger();   // a fifth: V3 is a chest lead
    EXPECT_TRUE(ChestLeadsShown);
    EXPECT_EQ(d.visibleCount, 5);
    f.leadItems[LeadV3]->trigger();
    f.leadItems[LeadV2]->trigger();   // down to three
    EXPECT_EQ(d.visibleCount, 3);
    f.leadItems[LeadI]->trigger();    // not below three
    EXPECT_TRUE(f.leadItems[LeadI]->isChecked());
    EXPECT_EQ(d.visibleCount, 3);
    EXPECT_EQ(baselines(d), (std::vector<int>{118, 218, 318}));

    // The choice is kept at the close under the real-time window's keys.
    f.reject();
    form.reset();
    const IniFile ini(settingsFilePath());
    const std::pair<const char *, const char *> want[] = {
        {"cI", "1"}, {"cII", "1"}, {"cIII", "0"}, {"Avr", "0"}, {"Avl", "0"}, {"Avf", "0"},
        {"V1", "0"}, {"V2", "0"}, {"V3", "0"}, {"V4", "0"}, {"V5", "1"}, {"V6", "0"}};
    for (auto [key, value] : want)
        EXPECT_EQ(ini.readString(u"Channel", QString::fromLatin1(key), QString()), QString::fromLatin1(value)) << key;
    StressTestWindow &again = make();
    EXPECT_EQ(again.display().visible, flags({LeadI, LeadII, LeadV5}));
}

TEST_F(StressPicturesTest, TrackBarsSetSpeedAndGain)
{
    StressTestWindow &f = make();
    StressDisplay &d = f.display();
    f.gainSlider->setValue(3);
    sizePictures(d);
    std::vector<QString> texts;
    d.onText = [&](const StressDisplay::DrawnText &t) { texts.push_back(t.text); };
    const QImage paper = d.sweepImage.copy(60, 43, 626, 351);
    f.speedSlider->setValue(4);
    EXPECT_EQ(d.speedFactor, 8);
    EXPECT_EQ(d.sweepImage.copy(60, 43, 626, 351), paper);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("100.0 mm/s"));
    f.gainSlider->setValue(1);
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
    d.onText = [&](const StressDisplay::DrawnText &t) { trendTexts += t.picture == StressDisplay::TrendPicture; };
    // Created with the side pictures in the background colour.
    ASSERT_FALSE(d.averagesImage.isNull());
    EXPECT_EQ(d.averagesImage.pixel(0, 0), rgbOf(BgColor));
    EXPECT_EQ(d.stTrendImage.pixel(d.stTrendImage.width() - 1, d.stTrendImage.height() - 1), rgbOf(BgColor));
    const QSize before = d.sweepImage.size();
    f.resize(1300, 900);
    f.show();
    pumpFor(50);
    ASSERT_NE(f.sweepView->size(), before);
    EXPECT_EQ(d.sweepImage.size(), before);

    ProgramStarted = true;
    f.resize(1400, 950);
    pumpFor(50);
    EXPECT_EQ(d.sweepImage.size(), f.sweepView->size());
    EXPECT_EQ(d.averagesImage.size(), f.averagesView->size());
    EXPECT_EQ(d.stTrendImage.size(), f.stTrendView->size());
    EXPECT_GT(d.gridUnit, 0);
    EXPECT_EQ(f.averagesView->width(), d.sidePanelWidth());
    EXPECT_EQ(f.stTrendView->width(), d.sidePanelWidth());
    for (const QImage *img : {&d.averagesImage, &d.stTrendImage}) {
        QImage plain(img->size(), QImage::Format_RGB32);
        plain.fill(rgbOf(BgColor));
        EXPECT_EQ(*img, plain);
    }
    EXPECT_EQ(trendTexts, 0);   // no test runs: no trend

    f.testInProgress = true;
    f.resize(1300, 900);
    pumpFor(50);
    EXPECT_GT(trendTexts, 0);
    EXPECT_EQ(d.sweepImage.size(), f.sweepView->size());
    f.testInProgress = false;
}

TEST_F(StressPicturesTest, StartDialogsStPointMovesTheWedge)
{
    ErgoDemo = true;
    const QString replay = testenv::freshDir(QStringLiteral("demo")) + QStringLiteral("/replay.dmp");
    {
        QFile out(replay);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(36 * 100, 0));
    }
    DMPFileName = replay;
    analysis[7150] = char(232);   // the J point, row 232
    analysis[7151] = 0;
    StressTestWindow &f = make();
    f.demoReplayTimer->setInterval(100000);
    StressDisplay &d = f.display();
    sizePictures(d);
    f.program().stPoint = 25;
    const int tip = 43 + 25 / 3;
    int before = -1;
    startDialog = [&](StressStartDialog &s) {
        before = d.stMarkX();
        s.stPointBox->setCurrentIndex(4);   // "ST80"
        return int(QDialog::Accepted);
    };
    f.startDemo(false);
    EXPECT_EQ(before, 80);
    EXPECT_EQ(f.program().stPoint, 35);
    EXPECT_EQ(d.stMarkX(), 83);
    EXPECT_EQ(d.averagesImage.pixel(83, tip), rgbOf(DrawColor));
    EXPECT_NE(d.averagesImage.pixel(80, tip), rgbOf(DrawColor));
}
