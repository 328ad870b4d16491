// The stress-test window "Vistu Zedu": live ECG from the recorder, the
// recorder's resting analysis, then the protocol (StressEngine) with manual
// corrections, recovery and the stop that stores the test. Beat detection,
// the ergometer, the records, blood pressure and the pictures are reached
// through their interfaces (stress/stressinterfaces.h).
#pragma once
#include "stress/stressdevice.h"
#include "stress/stressengine.h"
#include "core/appevents.h"
#include "core/messageid.h"
#include "recorder/linkopen.h"
#include "recorder/soundoutput.h"
#include "stress/stressinterfaces.h"
#include "stress/stressstop.h"

#include <QDialog>
#include <QFile>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QChartView;
class QLineSeries;
class QValueAxis;

namespace sirmon {

class ExitTask;
class RecorderLink;
class StressStartDialog;
class BloodPressureProgressDialog;


enum class StressState { Idle, Monitoring, Starting, Running, Recovery, Stopped };

class StressTestWindow : public QDialog, private StressHost, private BloodPressureView
{
    Q_OBJECT
public:
    struct Deps
    {
        RecorderLink *link = nullptr;          // default: the program's link
        StressDevice *device = nullptr;        // required
        ErgometerDriver *ergometer = nullptr;  // default: none
        BeatAnalyser *beats = nullptr;         // default: the program's beat detector
        SoundOutput *sound = nullptr;          // the beat tone; default: silent
        StressRecords *records = nullptr;      // default: nothing kept
        BloodPressure *bp = nullptr;           // default: no readings
        StressDisplay *display = nullptr;      // default: the window's own pictures
        QWidget *mainWindow = nullptr;         // the notices centre on it
        // Milliseconds of a steady clock (default steadyTickMs).
        std::function<std::int64_t()> clock;
        // Runs the start dialog modally; its modal result (default: exec).
        std::function<int(StressStartDialog &)> runStartDialog;
        // The demo's replay file chosen by the user ("" when cancelled).
        std::function<QString(const QString &initial)> chooseReplayFile;
        // The demo's stored resting analysis (empty when there is none).
        std::function<QByteArray(const QString &replayFile)> demoAnalysis;
    };
    static constexpr int gaugeBlack = 0, gaugeBlue = 0xFF0000, gaugeRed = 0x0000FF;
    static constexpr int qrsPolarityByte = 7143;

    explicit StressTestWindow(const Deps &deps, QWidget *parent = nullptr);
    ~StressTestWindow() override;

    StressEngine &engine() { return m_engine; }
    ErgoProgram &program() { return m_engine.program; }
    StressState state() const { return m_state; }

    // The detector's view of the window before each drain of the ring.
    void beatInputs();
    // Heart-rate labels and the averages' picture after each beat.
    void liveAverages();
    // Buttons and their handlers.
    void startEcg();
    void stopEcg();
    void endMonitoring(bool clearRates);
    void startTest();
    void startProgressTick();
    void resetProtocol();
    void protocolSecond();
    void startRecovery();
    // False when the stop was refused (a reading runs) or ignored.
    bool stopTest();
    void storeTest();
    void storeSnapshotNow();
    void raiseLoad();
    void lowerLoad();
    void exitWindow();
    // `shift`: choose the replay file first.
    void startDemo(bool shift);
    void replayDemoFrames();
    // The live pictures: lead menu, track bars, resize.
    void toggleLead(QAction *item);
    void showLeadPreset(int tag);
    void speedChanged();
    void gainChanged();
    void picturesResized();
    StressDisplay &display() { return m_display; }

    // From the recorder link and the main window.
    void postRecorderEvent(QEvent::Type message);
    // The recorder echoed AT.MON2: the start's progress timer runs.
    void deviceCollectionStarted();
    // The recorder stopped collecting: first gauge blue, text hidden.
    void analysisStarted();
    void advanceLinkGauge();
    // The link fell: second gauge red.
    void linkLost();
    bool rawDumpOpen() const;
    void appendRawDump(const std::int32_t *frame9);

    // Timer periods of the start's progress and the demo (tests shorten them).
    void setTimerIntervals(int gaugeMs, int demoMs);
    std::int64_t elapsedMs() const;
    bool busy() const;
    // Protocol seconds run since the test's start.
    std::int64_t protocolTicks() const { return m_ticks; }
    int startSteps() const { return m_gaugeSteps; }
    int startGaugeColor() const { return m_startGaugeColor; }
    int linkGaugeColor() const { return m_linkGaugeColor; }
    QString rawDumpPath() const { return m_rawDump.fileName(); }

    // Controls, named as the form names them.
    QWidget *sweepView, *averagesView, *stTrendView;
    QChartView *loadGraph, *hrGraph;
    QLineSeries *loadSeries, *loadRecoveryMark, *hrSeries, *hrRecoveryMark;
    QValueAxis *loadX, *loadY, *hrX, *hrY, *bpY;
    QLabel *elapsedLabel, *stageTimeLabel, *loadLabel, *pendingLoadLabel, *manualModeLabel, *rpmLabel, *heartRateLabel,
        *targetPercentLabel, *targetCaptionLabel, *thresholdLabel, *beatMarkLabel, *filteredSignalLabel;
    // Why Escape and "Kilépés" do nothing while a test, or the ECG for one,
    // runs; shown until the state changes.
    QLabel *exitWaitsForTestLabel, *exitWaitsForEcgLabel;
    // The title bar's question during a test; never shown, here for the
    // language file.
    QLabel *closeTestQuestionLabel;
    QPushButton *startEcgButton, *stopEcgButton, *startTestButton, *stopTestButton, *recoveryButton, *storeTestButton,
        *storeSnapshotButton, *loadUpButton, *loadDownButton, *measureBpButton, *exitButton, *soundButton, *notchFilterButton, *lowPassButton,
        *highPassButton, *demoButton, *storeBpButton;
    QLineEdit *bpEdit;
    QCheckBox *autoBpCheck, *rawDumpCheck;
    QComboBox *commentBox;
    QPlainTextEdit *commentLog;
    QProgressBar *startGauge, *linkGauge;
    QSlider *speedSlider, *gainSlider;
    QMenu *leadMenu;
    std::array<QAction *, 12> leadItems{};
    std::array<QAction *, StressLeadPresets> presetItems{};
    QTimer *protocolTimer, *bpPollTimer, *startProgressTimer, *demoReplayTimer;

    bool testInProgress = false;
    int restHr = 0;
    bool notchOn = false;
    bool beepOn = true;
    QString replayFileName;
    std::array<std::uint8_t, 65536> analysisBlock{};

public slots:
    void done(int r) override;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *o, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // The language file's texts, as every window of the program takes them.
    void showEvent(QShowEvent *e) override;

private:
    // StressHost
    void sendErgometerLoad(int watts) override;
    void pollErgometer() override;
    // The pedal rate as the ergometer last told it, into the engine.
    void takeErgometerStatus();
    void pumpWait(int ms) override;
    void storeSnapshot(int timeMs, int load) override;
    void plotLoad(double minutes, int watts) override;
    void plotHr(double minutes, int hr) override;
    void markRecovery(double minutes) override;
    void setTimeAxisMax(double minutes) override;
    void drawLiveStTrend() override;
    void showElapsed(const QString &text) override;
    void showStageTime(const QString &text) override;
    void showLoad(const QString &text) override;
    void showPendingManual(const QString &text) override;
    void showManualMode() override;
    void showRpm(const QString &text) override;
    void postRecoveryElapsed() override;
    void recoveryStarted(int elapsedMs) override;
    void bloodPressureTick(int elapsedMs) override;
    void stopForFullMemory(int elapsedMs) override;
    void log(const QString &text) override;

    // BloodPressureView
    std::int64_t now() const override;
    bool testRunning() const override { return testInProgress; }
    std::int64_t testElapsedMs() const override { return elapsedMs(); }
    void holdTestClock() override;
    bool automaticWanted() const override;
    void setAutomaticWanted(bool on) override;
    void setStartButtonEnabled(bool on) override;
    void startPollTimer() override;
    void stopPollTimer() override;
    void showReading(int seconds, int systolic, int diastolic) override;
    void showNotice() override;
    void closeNotice() override;
    bool pumpUntil(const std::function<bool()> &done, int ms) override;
    bool windowClosing() const override { return m_closing; }
    // The blood-pressure entry box's keys; true when the key was handled.
    bool bpEntryKeyEvent(QKeyEvent *k);
    void connectBloodPressure();

    void buildUi();
    // The screen's free area less the window's frame.
    void readSettings();
    void writeSettings();
    void closeDown();
    void ecgData();
    void recoveryElapsed();
    void reconnectRecorder();
    void watchLink();
    void gaugeStep();
    void startFailed(MessageId message, bool timed);
    void startRunning();
    // A start that ends before the test runs: the load it commanded back to 0 W.
    void abandonStart();
    void armProtocolTimer();
    void filterClicked(QPushButton *b);
    void commentEntered();
    void setGauge(QProgressBar *g, int color, int *store);
    void clearGraphs();
    void setState(StressState s);
    // Escape or "Kilépés" was refused: the status line says why.
    void sayWhyExitWaits();
    void setUpDisplay();
    LeadFlags shownLeads() const;
    void leadsChanged();

    RecorderLink &m_link;
    StressDevice &m_device;
    ErgometerDriver m_noErgometer;
    BeatAnalyser m_ringOnly;
    SilentSoundOutput m_silent;
    StressRecords m_noRecords;
    BloodPressure m_noBp;
    StressDisplay m_ownDisplay;
    ErgometerDriver &m_ergometer;
    BeatAnalyser &m_beats;
    StressRecords &m_records;
    BloodPressure &m_bp;
    StressDisplay &m_display;
    Deps m_deps;
    StressEngine m_engine{*this};
    StressState m_state = StressState::Idle;

    std::int64_t m_startTick = 0;
    std::int64_t m_ticks = 0;           // protocol ticks since m_startTick
    bool m_inTick = false;
    bool m_inGauge = false, m_gaugePending = false;
    int m_gaugeSteps = 0;               // the start's progress, 0..120
    bool m_ecgPosted = false;
    bool m_busy = false;                // the window's own hourglass
    bool m_closing = false;
    bool m_demoRunning = false;
    bool m_resizing = false;
    int m_startGaugeColor = gaugeBlack, m_linkGaugeColor = gaugeBlack;
    QTimer *m_linkWatch = nullptr;
    // The heart-rate line the next measured row joins; a row without a beat
    // ends it.
    QLineSeries *m_hrLine = nullptr;
    bool m_hrGap = false;
    // What a test adds to the heart-rate graph beside its fixed lines (the
    // blood-pressure bars, the heart-rate lines after a gap): the next test
    // starts without them.
    QList<QLineSeries *> m_addedHrSeries;
    QPointer<BloodPressureProgressDialog> m_bpNotice;
    QFile m_rawDump;
    QFile m_replay;
    qint64 m_replayFrames = 0, m_replayFrame = 0;
    StressStop m_stop{m_ergometer, m_engine, m_records};
    // Gone first: the exit's stop reaches everything above.
    std::unique_ptr<ExitTask> m_exitTask;
};

} // namespace sirmon
