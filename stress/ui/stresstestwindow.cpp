/*
 * Runs the exercise-test dialog as a state machine that moves from Idle through Monitoring,
 * Starting, Running and Recovery to Stopped. Starting the ECG connects the recorder. Starting the
 * test asks the recorder to collect and analyse, and a half-second progress timer polls its status
 * until the analysis block arrives and the start dialog is accepted. After that, a one-second
 * protocol timer updates the live rate, reads the ergometer and ticks the engine, which calls back
 * through the StressHost methods to plot, label and store. ECG frames go into an input ring and a
 * coalesced posted event has the beat analyser consume them, while a demo mode replays a dump file
 * into the same ring.
 */
#include "stress/ui/stresstestwindow.h"

#include "core/ui/buttonglyphs.h"
#include "core/ui/flowlayout.h"
#include "core/ui/language.h"
#include "stress/ui/stresslanguage.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/exittasks.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/wincolor_qt.h"
#include "core/appevents.h"
#include "core/windowpos.h"
#include "core/ui/named.h"
#include "core/ui/screenfit.h"
#include "recorder/leadmenu.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "stress/ui/pictureview.h"
#include "stress/ui/protocoleditordialog.h"
#include "stress/stressrecord.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <utility>

namespace sirmon {

namespace {

// Total number of start-progress steps allowed for collection and analysis together. When
// gaugeStep's count reaches it, the start fails as a bad analysis. At the default 500 ms tick this
// bounds the start to about 60 seconds, unless setTimerIntervals changes the interval.
constexpr int GaugeSteps = 120;
// Size of one frame in the raw dump and in the replay file: frameValues values, each stored as a
// 32-bit little-endian integer. appendRawDump writes this layout and replayDemoFrames reads it
// back.
constexpr int ReplayFrameBytes = InputRingBuffer::frameValues * 4;

// Turns a color value with red in the lowest byte, green in the next and blue in the third into a
// style sheet for the bar's chunk. For example, 0x00FF0000 gives rgb(0,0,255).
QString gaugeStyle(int winColor)
{
    const int r = winColor & 0xFF, g = (winColor >> 8) & 0xFF, b = (winColor >> 16) & 0xFF;
    return QStringLiteral("QProgressBar::chunk { background-color: rgb(%1,%2,%3); }").arg(r).arg(g).arg(b);
}

// Creates a named push button that never takes keyboard focus. Key presses therefore stay with the
// window's own key handling and cannot press a focused button.
QPushButton *button(QWidget *parent, const char *name, const QString &caption, bool enabled = true)
{
    auto *b = named(new QPushButton(caption, parent), name);
    b->setFocusPolicy(Qt::NoFocus);
    b->setEnabled(enabled);
    return b;
}

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    return named(new QLabel(text, parent), name);
}

} // namespace

// Each dependency that the caller leaves null falls back to a member of the window: the default
// recorder link, m_noErgometer, m_ringOnly, m_noRecords, m_noBp or m_ownDisplay. deps.device is
// dereferenced without a check, so it must be given.
StressTestWindow::StressTestWindow(const Deps &deps, QWidget *parent)
    : QDialog(parent), m_link(deps.link ? *deps.link : recorderLink()), m_device(*deps.device),
      m_ergometer(deps.ergometer ? *deps.ergometer : m_noErgometer),
      m_beats(deps.beats ? *deps.beats : m_ringOnly), m_records(deps.records ? *deps.records : m_noRecords),
      m_bp(deps.bp ? *deps.bp : m_noBp), m_display(deps.display ? *deps.display : m_ownDisplay), m_deps(deps)
{
    setObjectName(QStringLiteral("TerhelesForm"));
    setModal(true);
    setWindowTitle(QStringLiteral("Vistu Zedu"));
    // Every widget pointer used below is set here, so this call has to come before any other
    // setup.
    buildUi();
    // The value displays and the symbol buttons keep their texts.
    tagStressWindow(this, {QStringLiteral("idolabel"), QStringLiteral("reszidolabel"), QStringLiteral("terheleslabel"),
                           QStringLiteral("tmpterheleslabel"), QStringLiteral("RPMLabel"), QStringLiteral("pulzuslabel"),
                           QStringLiteral("celpulzuslabel"), QStringLiteral("Label9"), QStringLiteral("Panel1"),
                           QStringLiteral("sziv"), QStringLiteral("SpeedButton1"), QStringLiteral("SpeedButton2"),
                           QStringLiteral("SoundBtn")});

    connectBloodPressure();
    // The header-word callback reads the filter flags each time it is called, so a later filter
    // click shows in the snapshots stored after it.
    m_records.attach({&m_link.inputRing, &m_beats.detector(),
                      [this] { return snapshotHeaderWord(notchOn, TFilter35Hz, TFilterHP); }, &m_bp});

    // The filters, the beat tone and the detector start from the settings.
    m_bp.clear();
    beepOn = true;
    // The band-stop flag follows the TFilter50Hz setting; filterClicked keeps the two equal from
    // then on.
    notchOn = TFilter50Hz;
    notchFilterButton->setChecked(TFilter50Hz);
    lowPassButton->setChecked(TFilter35Hz);
    highPassButton->setChecked(TFilterHP);
    filteredSignalLabel->setVisible(TFilter50Hz || TFilter35Hz || TFilterHP);
    m_beats.setFilters(notchOn, TFilter35Hz, TFilterHP);
    // The filter state is cleared only after the new flags are set, so the filters start empty
    // under the flags they will run with.
    m_beats.clearFilterState();
    {
        // The band-stop state is this window's; the detector's hooks reach its labels.
        BeatDetector &det = m_beats.detector();
        det.clearNotchState();
        det.filter50 = &Filter50Coeffs;
        det.filter35 = &Filter35Coeffs;
        det.filterHP = &FilterHPCoeffs;
        det.sound = deps.sound ? deps.sound : &m_silent;
        // The detector calls this for each beat to show or hide the heart mark. In debug mode it
        // also shows the current threshold rounded to the nearest integer.
        det.beatMark = [this](bool shown) {
            beatMarkLabel->setVisible(shown);
            if (shown && DebugMode)
                thresholdLabel->setText(QString::number(std::lrint(m_beats.detector().threshold)));
        };
        // The detector's averages hook refreshes the rate labels and the averages picture through
        // liveAverages.
        det.onAverages = [this] { liveAverages(); };
    }
    // Both counters start at zero. abandonStart checks loadCount before resetting the ergometer,
    // and stopTest checks trendCount before storing.
    m_engine.trendCount = m_engine.loadCount = 0;
    autoBpCheck->setChecked(true);
    // The user cannot change the automatic reading here. Only stopTest unchecks it, when a running
    // reading blocks the stop.
    autoBpCheck->setEnabled(false);
    // The demo replays this file unless a shift-click chooses another one.
    replayFileName = DMPFileName;
    readSettings();
    // Set after readSettings, so the ergometer port always comes from ErgoPort and not from the
    // window's own settings.
    m_engine.program.comPort = ErgoPort;
    // Stop-reason texts 1 to 12 fill the comment box. Entry 0 of the table is left out, so box
    // index n holds text n+1.
    for (int i = 1; i <= 12; ++i)
        commentBox->addItem(StopReasonTexts[size_t(i)]);
    // No reason is preselected, so the box's text starts empty and startRecovery fills in a reason
    // if the user gives none.
    commentBox->setCurrentIndex(-1);
    m_ergometer.clearQueue();
    // Clears the flag so that one left set elsewhere does not block reconnectRecorder for this
    // window.
    m_link.recorderStatus.reconnectBusy = 0;
    demoButton->setVisible(ErgoDemo);
    setUpDisplay();
    // The link watch runs for the window's whole life, until closeDown stops it.
    m_linkWatch->start();
    setState(StressState::Idle);
    applyButtonGlyphs(this);
    // The display gone while a test runs (the process ends without any
    // window's close): the patient is not left under load and the test is
    // not lost.
    m_exitTask = std::make_unique<ExitTask>([this] {
        // Uses the elapsed time and the comment log as they stand when the exit task runs.
        m_stop.finishWithoutWindow(elapsedMs(), commentLog->toPlainText());
        m_ergometer.finishCommands();
    });
}

StressTestWindow::~StressTestWindow() = default;

// The language is applied on every show, before the base class shows the window. keepOnScreen runs
// after it, once the window has been shown.
void StressTestWindow::showEvent(QShowEvent *e)
{
    applyLanguage(this);
    QDialog::showEvent(e);
    keepOnScreen(*this);
}

// Builds every widget, timer, chart and connection in one pass. The constructor relies on all of
// these pointers being set when this returns.
void StressTestWindow::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    outer->addLayout(top);
    // The buttons wrap onto further lines rather than widen the window past
    // a laptop's screen; the exit stays at the top right.
    auto *buttonBar = new QWidget(this);
    auto *buttonFlow = new FlowLayout(buttonBar);
    buttonFlow->setContentsMargins(0, 0, 0, 0);

    startEcgButton = button(this, "StartMonitorBtn", QStringLiteral("Start EKG"));
    stopEcgButton = button(this, "StopMonBtn", QStringLiteral("Stop EKG"), false);
    startTestButton = button(this, "StartTerhBtn", QStringLiteral("Mérés kezdete"), false);
    stopTestButton = button(this, "StopTerhBtn", QStringLiteral("Mérés vége"), false);
    recoveryButton = button(this, "RecreateBtn", QStringLiteral("Visszaállás (Recovery) kezdete"), false);
    storeTestButton = button(this, "Store2dbBtn", QStringLiteral("Adatok tárolása"), false);
    storeSnapshotButton = button(this, "StoreNowBtn", QStringLiteral("4sec nyers EKG és átlagok azonnal mentése"), false);
    loadUpButton = button(this, "SpeedButton1", QStringLiteral("▲"));
    loadDownButton = button(this, "SpeedButton2", QStringLiteral("▼"));
    measureBpButton = button(this, "StartVernyomasBtn", QStringLiteral("Azonnali vérnyomás mérés"));
    exitButton = button(this, "ExitBtn", QStringLiteral("Kilépés"));
    soundButton = button(this, "SoundBtn", QStringLiteral("♪"));
    notchFilterButton = button(this, "btn_50Hz", QStringLiteral("50Hz"));
    lowPassButton = button(this, "btn_35Hz", QStringLiteral("30Hz"));
    highPassButton = button(this, "btn_HighPass", QStringLiteral("HP"));
    demoButton = button(this, "demobtn", QStringLiteral("Demo"));
    demoButton->hide();
    // These four toggle. The filter buttons react through clicked and the sound button through
    // toggled, so setChecked from code updates beepOn but never re-enters filterClicked.
    for (QPushButton *b : {soundButton, notchFilterButton, lowPassButton, highPassButton})
        b->setCheckable(true);
    // The load arrows and the exit button are left out of the flow: the arrows go into the info
    // grid and the exit sits at the top right.
    for (QPushButton *b : {startEcgButton, stopEcgButton, startTestButton, stopTestButton, recoveryButton, storeTestButton,
                           storeSnapshotButton, measureBpButton, notchFilterButton, lowPassButton, highPassButton, soundButton, demoButton})
        buttonFlow->addWidget(b);
    top->addWidget(buttonBar, 1);
    top->addWidget(exitButton, 0, Qt::AlignTop);

    auto *mid = new QHBoxLayout;
    outer->addLayout(mid, 3);
    // The sweep and both side pictures share the row's height.
    sweepView = named(new PictureView(m_display.sweepImage, this), "pb");
    sweepView->setMinimumSize(480, 300);
    averagesView = named(new PictureView(m_display.averagesImage, this), "atlagok_Img");
    stTrendView = named(new PictureView(m_display.stTrendImage, this), "st_img");
    for (QWidget *w : {sweepView, averagesView, stTrendView}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, qColorFromWin(BgColor));
        w->setPalette(p);
        // Only the sweep gets a stretch factor, so extra width goes to it while the two side
        // pictures stay at their fixed 145 pixels.
        mid->addWidget(w, w == sweepView ? 1 : 0);
    }
    for (QWidget *w : {averagesView, stTrendView})
        w->setFixedWidth(145);
    auto *side = new QVBoxLayout;
    mid->addLayout(side, 0);

    auto *info = new QGridLayout;
    side->addLayout(info);
    elapsedLabel = label(this, "idolabel", QStringLiteral("0:00"));
    stageTimeLabel = label(this, "reszidolabel", QStringLiteral("0:00"));
    loadLabel = label(this, "terheleslabel", QStringLiteral("0 W"));
    pendingLoadLabel = label(this, "tmpterheleslabel", QStringLiteral("+0 W"));
    // Hidden until the engine reports manual load control through showManualMode; startEcg hides
    // it again.
    manualModeLabel = label(this, "L_RedMan", QStringLiteral("MAN"));
    manualModeLabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    manualModeLabel->hide();
    rpmLabel = label(this, "RPMLabel", QString());
    heartRateLabel = label(this, "pulzuslabel", QStringLiteral("-"));
    targetPercentLabel = label(this, "celpulzuslabel", QStringLiteral("-"));
    // The caption switches to the resting-percent text in recoveryStarted and back in startEcg.
    targetCaptionLabel = label(this, "Label9", MessageTable[MessageId::HeartRatePercentTarget]);
    thresholdLabel = label(this, "Panel1", QString());
    beatMarkLabel = label(this, "sziv", QStringLiteral("♥"));
    beatMarkLabel->hide();
    filteredSignalLabel = label(this, "filterlabel", QStringLiteral("SZŰRT JEL! (Torzitott EKG)"));
    filteredSignalLabel->setStyleSheet(QStringLiteral("color: red"));
    filteredSignalLabel->hide();
    // Both exit notices start hidden. sayWhyExitWaits shows one of them and every setState hides
    // both.
    exitWaitsForTestLabel = label(this, "ExitWaitsForTestLabel",
                                  QStringLiteral("A mérés fut: kilépés előtt állítsa le a „Mérés vége” gombbal."));
    exitWaitsForEcgLabel = label(this, "ExitWaitsForEcgLabel",
                                 QStringLiteral("Az EKG fut: kilépés előtt állítsa le a „Stop EKG” gombbal."));
    for (QLabel *l : {exitWaitsForTestLabel, exitWaitsForEcgLabel}) {
        l->setStyleSheet(QStringLiteral("color: red"));
        l->setWordWrap(true);
        l->hide();
    }
    // The question is kept in a hidden label so that done() asks with this label's text.
    closeTestQuestionLabel = label(this, "CloseTestQuestionLabel",
                                   QStringLiteral("A terheléses mérés fut. „Igen”: a mérés leáll, a terhelés 0 W lesz, "
                                                  "a mérés tárolódik és az ablak bezárul. „Nem”: a mérés folytatódik."));
    closeTestQuestionLabel->hide();
    int row = 0;
    // The caption/value pairs fill rows 0 to 5. The rows after them are placed one by one, with
    // the notices spanning both columns.
    for (auto [caption, w] : std::initializer_list<std::pair<const char *, QWidget *>>{
             {"Idő", elapsedLabel}, {"Szakasz", stageTimeLabel}, {"Terhelés", loadLabel}, {"Kézi", pendingLoadLabel},
             {"RPM", rpmLabel}, {"HR", heartRateLabel}}) {
        info->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        info->addWidget(w, row++, 1);
    }
    info->addWidget(targetCaptionLabel, row, 0);
    info->addWidget(targetPercentLabel, row++, 1);
    info->addWidget(manualModeLabel, row, 0);
    info->addWidget(beatMarkLabel, row++, 1);
    info->addWidget(loadUpButton, row, 0);
    info->addWidget(loadDownButton, row++, 1);
    info->addWidget(thresholdLabel, row++, 0, 1, 2);
    info->addWidget(filteredSignalLabel, row++, 0, 1, 2);
    info->addWidget(exitWaitsForTestLabel, row++, 0, 1, 2);
    info->addWidget(exitWaitsForEcgLabel, row++, 0, 1, 2);

    auto *bpGroup = new QHBoxLayout;
    side->addLayout(bpGroup);
    bpGroup->addWidget(new QLabel(QStringLiteral("Vérnyomás"), this));
    bpEdit = named(new QLineEdit(this), "vernyomasE");
    storeBpButton = button(this, "vernyomasbtn", QStringLiteral("Tárol"));
    autoBpCheck = named(new QCheckBox(QStringLiteral("Mérés"), this), "cb_kell_vernyomas");
    bpGroup->addWidget(bpEdit);
    bpGroup->addWidget(storeBpButton);
    bpGroup->addWidget(autoBpCheck);

    auto *controls = new QHBoxLayout;
    outer->addLayout(controls);
    commentBox = named(new QComboBox(this), "e_comment");
    commentBox->setEditable(true);
    commentBox->setMinimumWidth(320);
    commentLog = named(new QPlainTextEdit(this), "CommentMemo");
    commentLog->hide();
    rawDumpCheck = named(new QCheckBox(QStringLiteral("Tárol"), this), "CheckBox1");
    rawDumpCheck->hide();
    startGauge = named(new QProgressBar(this), "Gauge1");
    startGauge->setRange(0, GaugeSteps);
    startGauge->hide();
    linkGauge = named(new QProgressBar(this), "Gauge2");
    // The gauge counts 0 to 31 with no text, and advanceLinkGauge wraps it back to 0 after 31 so
    // it keeps moving while data comes in.
    linkGauge->setRange(0, 31);
    linkGauge->setTextVisible(false);
    linkGauge->setMaximumWidth(80);
    speedSlider = named(new QSlider(Qt::Horizontal, this), "SpeedSet");
    gainSlider = named(new QSlider(Qt::Horizontal, this), "MultiSet");
    for (QSlider *s : {speedSlider, gainSlider}) {
        // Both sliders run from 1 to 4 and start at 2. The arrow keys in keyPressEvent step them
        // inside the same range.
        s->setRange(1, 4);
        s->setValue(2);
        s->setMaximumWidth(90);
        s->setFocusPolicy(Qt::NoFocus);
    }
    controls->addWidget(commentBox);
    controls->addWidget(rawDumpCheck);
    controls->addWidget(startGauge);
    controls->addStretch();
    controls->addWidget(new QLabel(QStringLiteral("Sebesség"), this));
    controls->addWidget(speedSlider);
    controls->addWidget(new QLabel(QStringLiteral("Erősítés"), this));
    controls->addWidget(gainSlider);
    controls->addWidget(linkGauge);

    // The two graphs: load and heart rate over minutes.
    auto makeChart = [this](const char *name, QLineSeries *&s1, QLineSeries *&s2, QValueAxis *&x, QValueAxis *&y,
                            const QString &yTitle, double yMax) {
        auto *chart = new QChart;
        chart->legend()->hide();
        chart->setMargins(QMargins(2, 2, 2, 2));
        s1 = new QLineSeries(chart);
        s2 = new QLineSeries(chart);
        s2->setColor(Qt::red);
        chart->addSeries(s1);
        chart->addSeries(s2);
        x = new QValueAxis(chart);
        x->setTitleText(QStringLiteral("min"));
        x->setRange(0, 5);
        x->setLabelFormat(QStringLiteral("%g"));
        y = new QValueAxis(chart);
        y->setTitleText(yTitle);
        y->setRange(0, yMax);
        y->setLabelFormat(QStringLiteral("%g"));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (QLineSeries *s : {s1, s2}) {
            s->attachAxis(x);
            s->attachAxis(y);
        }
        auto *view = named(new QChartView(chart, this), name);
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumHeight(160);
        return view;
    };
    auto *graphs = new QHBoxLayout;
    outer->addLayout(graphs, 2);
    loadGraph = makeChart("xyGraph1", loadSeries, loadRecoveryMark, loadX, loadY, QStringLiteral("Terhelés"), 200);
    hrGraph = makeChart("HR_graph", hrSeries, hrRecoveryMark, hrX, hrY, QStringLiteral("HR"), 200);
    // plotHr appends to m_hrLine. It starts as the chart's own series and is replaced by a new
    // segment after each gap.
    m_hrLine = hrSeries;
    // A right-hand axis from 50 to 250 for blood pressure on the heart-rate chart. No series is
    // attached to it here.
    bpY = new QValueAxis(hrGraph->chart());
    bpY->setTitleText(QStringLiteral("BP"));
    bpY->setRange(50, 250);
    bpY->setLabelFormat(QStringLiteral("%g"));
    hrGraph->chart()->addAxis(bpY, Qt::AlignRight);
    graphs->addWidget(loadGraph);
    graphs->addWidget(hrGraph);

    leadMenu = new QMenu(this);
    leadMenu->setObjectName(QStringLiteral("Ch_popup"));
    // One checkable action per column listed in MenuLeadColumns, stored at that column's index.
    // readSettings and writeSettings use entries 0 to 11, so each of those columns needs an action
    // here.
    for (const int column : MenuLeadColumns) {
        const auto c = size_t(column);
        leadItems[c] = leadMenu->addAction(QString::fromLatin1(LeadCaptions[c]));
        leadItems[c]->setCheckable(true);
    }
    sweepView->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click on the sweep opens the lead menu at the cursor.
    connect(sweepView, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) { leadMenu->popup(sweepView->mapToGlobal(p)); });

    protocolTimer = named(new QTimer(this), "SecTimer");
    // Single shot on purpose: armProtocolTimer sets each next wait from the start time rather than
    // using a fixed period.
    protocolTimer->setSingleShot(true);
    protocolTimer->setTimerType(Qt::PreciseTimer);
    bpPollTimer = named(new QTimer(this), "vernyomastimer");
    bpPollTimer->setInterval(3000);
    // Drives startProgressTick every half second while the test starts; with GaugeSteps this gives
    // the start's time limit.
    startProgressTimer = named(new QTimer(this), "gaugetimer2");
    startProgressTimer->setInterval(500);
    demoReplayTimer = named(new QTimer(this), "debugtimer");
    // Every 40 ms replayDemoFrames feeds 25 frames, so the demo runs at 625 frames per second by
    // default.
    demoReplayTimer->setInterval(40);
    m_linkWatch = new QTimer(this);
    m_linkWatch->setInterval(100);

    connect(startEcgButton, &QPushButton::clicked, this, &StressTestWindow::startEcg);
    connect(stopEcgButton, &QPushButton::clicked, this, &StressTestWindow::stopEcg);
    connect(startTestButton, &QPushButton::clicked, this, &StressTestWindow::startTest);
    // Wrapped in a lambda because stopTest returns whether the stop went through, which the button
    // ignores.
    connect(stopTestButton, &QPushButton::clicked, this, [this] { stopTest(); });
    connect(recoveryButton, &QPushButton::clicked, this, &StressTestWindow::startRecovery);
    connect(storeTestButton, &QPushButton::clicked, this, &StressTestWindow::storeTest);
    connect(storeSnapshotButton, &QPushButton::clicked, this, &StressTestWindow::storeSnapshotNow);
    connect(loadUpButton, &QPushButton::clicked, this, &StressTestWindow::raiseLoad);
    connect(loadDownButton, &QPushButton::clicked, this, &StressTestWindow::lowerLoad);
    connect(exitButton, &QPushButton::clicked, this, &StressTestWindow::exitWindow);
    connect(soundButton, &QPushButton::toggled, this, [this](bool on) { beepOn = on; });
    // Connected to clicked, which Qt emits only for a user's click, so the setChecked calls inside
    // filterClicked do not call it again.
    for (QPushButton *b : {notchFilterButton, lowPassButton, highPassButton})
        connect(b, &QPushButton::clicked, this, [this, b] { filterClicked(b); });
    connect(demoButton, &QPushButton::clicked, this,
            [this] { startDemo(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    connect(protocolTimer, &QTimer::timeout, this, &StressTestWindow::protocolSecond);
    connect(startProgressTimer, &QTimer::timeout, this, &StressTestWindow::startProgressTick);
    connect(demoReplayTimer, &QTimer::timeout, this, &StressTestWindow::replayDemoFrames);
    connect(m_linkWatch, &QTimer::timeout, this, &StressTestWindow::watchLink);
    // Unchecking the box closes an open dump at once; appendRawDump's caller checks rawDumpOpen,
    // which needs both the box and the file.
    connect(rawDumpCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!on && m_rawDump.isOpen())
            m_rawDump.close();
    });
    // Each widget that exists at this point gets the window as its event filter, so arrow keys
    // reach keyPressEvent whichever child has focus. The comment box's line edit gets the filter
    // for Enter.
    commentBox->lineEdit()->installEventFilter(this);
    for (QWidget *w : findChildren<QWidget *>())
        if (w != commentBox->lineEdit())
            w->installEventFilter(this);
}

// ---- Settings ----

void StressTestWindow::readSettings()
{
    const IniFile ini(settingsFilePath());
    // Without a kept place the window takes the screen.
    const QRect room = screenRoom(*this);
    // The kept window place is read under the key Terh, with the available screen area as the
    // default.
    const WindowPos pos = readWindowPos(ini, u"Terh", {room.x(), room.y(), room.width(), room.height()});
    setGeometry(pos.left, pos.top, pos.width, pos.height);
    keepOnScreen(*this);
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(ini.readBool(u"Channel", QString::fromLatin1(ChannelKeys[c]), true));
    // The gain starts where the shown leads do not run into each other.
    gainSlider->setValue(StressDisplay::gainPositionKeepingLeadsApart(shownCount(shownLeads())));
    beepOn = ini.readBool(u"ERGO", u"HeartBeat", true);
    // Setting the button emits toggled, which writes beepOn again with the same value.
    soundButton->setChecked(beepOn);
}

void StressTestWindow::writeSettings()
{
    IniFile ini(settingsFilePath());
    // The writes are collected and committed together. A failed commit is only logged, and the
    // window still closes.
    ini.beginBatch();
    for (size_t c = 0; c < 12; ++c)
        ini.writeBool(u"Channel", QString::fromLatin1(ChannelKeys[c]), leadItems[c]->isChecked());
    const QRect g = geometry();
    writeWindowPos(ini, u"Terh", {g.x(), g.y(), g.width(), g.height()});
    ini.writeBool(u"ERGO", u"HeartBeat", beepOn);
    if (!ini.commitBatch())
        writeDebugLog(QStringLiteral("stress window settings not written: ") + ini.writeError(), 0);
}

// ---- Small helpers ----

std::int64_t StressTestWindow::now() const
{
    // Every time in this window comes from here: an injected clock if the dependencies give one,
    // otherwise the steady millisecond tick.
    return m_deps.clock ? m_deps.clock() : steadyTickMs();
}

std::int64_t StressTestWindow::elapsedMs() const
{
    // m_startTick is set when the analysis arrives and set again when the start dialog is
    // accepted, so the test clock counts from the confirmation.
    return now() - m_startTick;
}

bool StressTestWindow::busy() const
{
    // m_busy covers this window's own device connect. Start, stop and stop-test do nothing while
    // either flag is set.
    return m_link.deviceBusy || m_busy;
}

void StressTestWindow::setTimerIntervals(int gaugeMs, int demoMs)
{
    // Both intervals are clamped to at least 1 ms, so zero or negative values never start a timer
    // with no wait.
    startProgressTimer->setInterval(std::max(1, gaugeMs));
    demoReplayTimer->setInterval(std::max(1, demoMs));
}

// Keeps the chosen color in the given member and applies it as the bar's chunk color.
void StressTestWindow::setGauge(QProgressBar *g, int color, int *store)
{
    *store = color;
    g->setStyleSheet(gaugeStyle(color));
}

void StressTestWindow::setState(StressState s)
{
    m_state = s;
    // Any change of state hides both exit notices; sayWhyExitWaits shows them again only when an
    // exit is refused.
    exitWaitsForTestLabel->hide();
    exitWaitsForEcgLabel->hide();
}

void StressTestWindow::sayWhyExitWaits()
{
    // Starting, Running and Recovery count as a test; any other state makes the refusal about the
    // running ECG.
    const bool test = m_state == StressState::Starting || m_state == StressState::Running
                      || m_state == StressState::Recovery;
    exitWaitsForTestLabel->setVisible(test);
    exitWaitsForEcgLabel->setVisible(!test);
}

void StressTestWindow::clearGraphs()
{
    // Empties the rate and load lines and both recovery marks, and puts the heart-rate line back
    // to a single series without visible points.
    for (QLineSeries *s : {loadSeries, loadRecoveryMark, hrSeries, hrRecoveryMark})
        s->clear();
    hrSeries->setPointsVisible(false);
    m_hrLine = hrSeries;
    m_hrGap = false;
    // The blood-pressure bars and the heart-rate lines after a gap of an earlier test.
    for (QLineSeries *s : std::exchange(m_addedHrSeries, {})) {
        hrGraph->chart()->removeSeries(s);
        delete s;
    }
    // The time axes return to 5 minutes and the rate axis to 0 to 200 with 5 ticks, matching the
    // charts as built.
    loadX->setRange(0, 5);
    hrX->setRange(0, 5);
    hrY->setRange(0, 200);
    hrY->setTickCount(5);
}

// ---- Monitoring ----

void StressTestWindow::startEcg()
{
    writeDebugLog(QStringLiteral("zodlampa"), 0);
    // Does nothing while a connect or a device operation is still under way.
    if (busy())
        return;
    m_device.resetRtpDecoder();
    // The raw dump goes next to DMPFileName as "ekg" plus month, day, hour, minute and second plus
    // ".dmp", opened owner-only. Two starts in the same second share a name and the second one
    // truncates the first. A failed open is only logged, and monitoring goes on without a dump.
    if (rawDumpCheck->isChecked()) {
        const QString dir = QFileInfo(DMPFileName).absolutePath();
        m_rawDump.close();
        m_rawDump.setFileName(QDir(dir).filePath(QStringLiteral("ekg")
                                                 + QDateTime::currentDateTime().toString(QStringLiteral("MMddhhmmss"))
                                                 + QStringLiteral(".dmp")));
        if (m_rawDump.open(QIODevice::WriteOnly | QIODevice::Truncate))
            m_rawDump.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        else
            writeDebugLog(QStringLiteral("raw dump not created: ") + m_rawDump.errorString(), 0);
    }
    commentLog->clear();
    m_bp.clear();
    bpEdit->setEnabled(true);
    commentBox->setEnabled(true);
    storeBpButton->setEnabled(true);
    targetCaptionLabel->setText(MessageTable[MessageId::HeartRatePercentTarget]);
    clearGraphs();
    m_records.beginTest();
    m_engine.startMonitoring();
    manualModeLabel->hide();

    // The connect runs under a wait cursor with m_busy set. On failure the flag and cursor are
    // restored before the error is shown, and the buttons stay as they were.
    m_busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = m_device.connectDevice();
    if (!ok) {
        m_busy = false;
        QApplication::restoreOverrideCursor();
        showMessageDlg(MessageTable[MessageId::ConnectionError], DialogType::Error, DialogButton::Ok);
        return;
    }
    startEcgButton->setEnabled(false);
    demoButton->setEnabled(false);
    // These link flags are cleared so that startTest waits for fresh realtime data after this
    // connect.
    m_link.realtimeDataSeen = false;
    testInProgress = false;
    m_beats.resetRefractory();
    m_link.inputRing.clear();
    m_link.collectionActive = m_link.collectionSent = m_link.analysisRunning = false;
    RealtimeWindowActive = false;
    m_link.streamStopped = false;
    m_engine.program.inRecovery = false;
    stageTimeLabel->setText(QStringLiteral("0:00"));
    elapsedLabel->setText(QStringLiteral("0:00"));
    m_display.layoutSweep();
    // Lets queued events run for 100 ms before the buttons that depend on the link are enabled.
    pumpFor(100);
    m_busy = false;
    QApplication::restoreOverrideCursor();
    setGauge(linkGauge, gaugeBlack, &m_linkGaugeColor);
    stopEcgButton->setEnabled(true);
    startTestButton->setEnabled(true);
    // A recorder on the new protocol starts streaming for the test right away.
    if (m_device.newProtocol())
        m_device.startExerciseStreaming();
    m_display.clearSidePictures();
    // The trend and load counts start again for this monitoring session.
    m_engine.trendCount = m_engine.loadCount = 0;
    setState(StressState::Monitoring);
}

void StressTestWindow::stopEcg()
{
    if (busy())
        return;
    // The stream is marked stopped first. The stop is sent to the device only when no collection
    // is running and it uses the new protocol.
    m_link.streamStopped = true;
    stopEcgButton->setEnabled(false);
    startTestButton->setEnabled(false);
    if (!m_link.collectionActive && m_device.newProtocol())
        m_device.stopStreaming();
    startEcgButton->setEnabled(true);
    pumpFor(100);
    // The rate labels are cleared, and the ergometer's stop and the blood-pressure reset come
    // after monitoring has ended.
    endMonitoring(true);
    m_ergometer.queueStop();
    m_bp.clear();
    pumpFor(100);
}

// Puts the buttons, timers, gauges, load labels and link flags back to their idle values. With
// clearRates false, the last heart rate and percentage stay shown.
void StressTestWindow::endMonitoring(bool clearRates)
{
    pumpFor(100);
    demoButton->setEnabled(true);
    m_link.streamStopped = true;
    for (QPushButton *b : {stopEcgButton, startTestButton, stopTestButton, recoveryButton, storeSnapshotButton})
        b->setEnabled(false);
    protocolTimer->stop();
    startProgressTimer->stop();
    m_engine.program.inRecovery = false;
    startEcgButton->setEnabled(true);
    setGauge(startGauge, gaugeBlack, &m_startGaugeColor);
    pendingLoadLabel->setText(QStringLiteral("+0 W"));
    loadLabel->setText(QStringLiteral("0 W"));
    if (clearRates) {
        heartRateLabel->setText(QStringLiteral("-"));
        targetPercentLabel->setText(QStringLiteral("-"));
    }
    m_link.analysisRunning = m_link.collectionActive = m_link.realtimeDataSeen = m_link.collectionSent = false;
    m_link.recorderStatus.exerciseStreaming = 0;
    m_link.recorderStatus.streaming = 0;
    // A Stopped state is kept, so stopTest's state survives this call; every other state returns
    // to Idle.
    if (m_state != StressState::Stopped)
        setState(StressState::Idle);
}

// ---- Starting the test ----

void StressTestWindow::startTest()
{
    writeDebugLog(QStringLiteral("zodbicikli"), 0);
    m_records.beginTest();
    // A test can start only after realtime data has been seen during monitoring and while nothing
    // is busy.
    if (!m_link.realtimeDataSeen || busy())
        return;
    stopEcgButton->setEnabled(false);
    startTestButton->setEnabled(false);
    testInProgress = false;
    m_beats.resetRefractory();
    m_link.linkUp = true;
    m_link.collectionSent = false;
    m_link.analysisRunning = false;
    // From here the recorder collects. The stop paths check collectionActive and do not send a
    // streaming stop while it is set.
    m_link.collectionActive = true;
    // The step count starts at zero for each start, and the bar shows steps 0 to 120 with its
    // text.
    m_gaugeSteps = 0;
    startGauge->setRange(0, GaugeSteps);
    startGauge->setValue(0);
    startGauge->setTextVisible(true);
    startGauge->show();
    setState(StressState::Starting);
    pumpFor(150);
    // Waits 150 ms before asking the recorder to start collecting. The progress timer starts only
    // when deviceCollectionStarted is called.
    m_device.startDeviceCollection();
}

void StressTestWindow::deviceCollectionStarted()
{
    startProgressTimer->start();
}

// The bar turns blue without text and gets a new top 100 steps above its current value. For
// example, a bar at 20 gets a maximum of 120.
void StressTestWindow::analysisStarted()
{
    setGauge(startGauge, gaugeBlue, &m_startGaugeColor);
    startGauge->setMaximum(startGauge->value() + 100);
    startGauge->setTextVisible(false);
}

void StressTestWindow::startFailed(MessageId message, bool timed)
{
    // Monitoring ends with cleared rates before the message, so the buttons are already back in
    // place while the dialog is open. The message can time out after GDTTimeOut.
    endMonitoring(true);
    if (timed)
        timedMessageDlg(MessageTable[message], DialogType::Error, DialogButton::Ok, 0, GDTTimeOut);
    else
        showMessageDlg(MessageTable[message], DialogType::Error, DialogButton::Ok);
    pumpFor(400);
}

// One step of the start's progress; the collection and the analysis have
// 120 steps together.
void StressTestWindow::gaugeStep()
{
    if (startProgressTimer->isActive()) {
        // The last step is held back while new firmware shows the event mark and the analysis has
        // not begun. At 119 steps with that mark, the count stays at 119 and the start does not
        // fail on this tick.
        const bool withheld = m_gaugeSteps + 1 >= GaugeSteps && m_link.newFirmware
                              && m_link.recorderStatus.eventMark && !m_link.analysisRunning;
        if (!withheld)
            ++m_gaugeSteps;
        // The bar may have a shorter scale once the analysis runs; the limit
        // counts the steps themselves.
        startGauge->setValue(std::min(m_gaugeSteps, startGauge->maximum()));
    }
    // Reaching the step limit ends the start as a failed analysis. This check runs even when the
    // timer was not active at the top.
    if (m_gaugeSteps >= GaugeSteps) {
        startProgressTimer->stop();
        startFailed(MessageId::BadAnalysis, true);
        return;
    }
    // More than 800 ms without realtime data means the recorder has stopped streaming and is
    // analysing. The bar turns blue, and on the new protocol the stored device state is reset so
    // that the following ticks wait for a fresh status.
    if (!m_link.analysisRunning && now() - m_link.lastRealtimeDataTick > 800) {
        // The stream has stopped: the recorder analyses.
        m_link.analysisRunning = true;
        setGauge(startGauge, gaugeBlue, &m_startGaugeColor);
        startGauge->setTextVisible(false);
        if (m_device.newProtocol())
            m_link.recorderStatus.deviceState = 0;
    }
}

// Each tick either counts a step, queries the recorder and counts a step, or ends the start. A
// device state of 7 leads to startRunning and 4 to a failed analysis, but only after at least two
// steps.
void StressTestWindow::startProgressTick()
{
    // Never nested: a tick that falls into one of this tick's waits runs after it.
    if (m_inGauge) {
        m_gaugePending = true;
        return;
    }
    m_inGauge = true;
    do {
        m_gaugePending = false;
        writeDebugLog(QStringLiteral("gaugetimer2 ") + QString::number(m_gaugeSteps), 1);
        const int state = m_link.recorderStatus.deviceState;
        if (!m_link.analysisRunning) {
            gaugeStep();
        } else if (m_gaugeSteps < 2 || (state != 7 && state != 4)) {
            // The status query is followed by ten event passes, so its reply can update the device
            // state before this tick's step is counted.
            m_device.sendStatusQuery();
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents();
            gaugeStep();
        } else if (state == 4) {
            startFailed(MessageId::BadAnalysis, true);
        } else {
            startRunning();
        }
    } while (m_gaugePending && startProgressTimer->isActive());
    m_inGauge = false;
}

void StressTestWindow::startRunning()
{
    // The progress timer stops before the 400 ms wait, so no further progress tick runs during the
    // wait.
    startProgressTimer->stop();
    pumpFor(400);
    startGauge->hide();
    m_link.recorderStatus.exerciseStreaming = 0;
    // The analysis block from the recorder is required. Without it the start ends as a failed
    // analysis.
    if (!m_device.receiveRecording()) {
        showMessageDlg(MessageTable[MessageId::BadAnalysis], DialogType::Error, DialogButton::Ok);
        endMonitoring(true);
        return;
    }
    m_link.recorderStatus.exerciseStreaming = 1;
    // Copies exactly the analysis block's size from the device's buffer, stores that block as the
    // analysis record, and seeds the beat detector with it. The seeded rate becomes the resting
    // and live rate.
    std::copy_n(m_device.recordingBuffer(), analysisBlock.size(), analysisBlock.begin());
    m_records.storeAnalysisRecord(analysisBlock.data(), int(analysisBlock.size()));
    recoveryButton->setEnabled(true);
    storeSnapshotButton->setEnabled(true);
    commentBox->setEnabled(true);
    bpEdit->setEnabled(true);
    restHr = m_beats.seed(analysisBlock.data(), int(analysisBlock.size()), false);
    m_engine.liveHr = restHr;
    testInProgress = true;
    if (analysisBlock[qrsPolarityByte] == 0) {
        // Not an exercise recorder: the test does not start.
        testInProgress = false;
        startFailed(MessageId::NotAnErgoRecorder, true);
        return;
    }
    // The first snapshot is stored at time 0 with load 0, and the first heart-rate point is
    // plotted at minute 0.
    m_records.storeSnapshot(0, 0);
    hrSeries->append(0, m_engine.liveHr);
    m_beats.armInitialSearch();
    // The ring and link flags are cleared again, so that the test's live data starts after the
    // analysis and not with frames collected before it.
    m_link.realtimeDataSeen = false;
    m_link.inputRing.clear();
    m_link.collectionActive = m_link.collectionSent = m_link.analysisRunning = m_link.streamStopped = false;
    m_display.layoutSweep();
    pumpFor(100);
    m_startTick = now();
    // The stop object begins a test that is not a demo. abandonStart cancels it on any way out
    // below.
    m_stop.begin(false);
    resetProtocol();
    m_display.drawLiveAverages();

    // The initial reading is taken only if automatic readings are on and the program sets an
    // interval. A failed reading asks whether to go on, and No abandons the start.
    if (autoBpCheck->isChecked() && m_engine.program.bloodPressureEvery != 0) {
        const bool measured = m_bp.initialReading();
        if (m_closing) {
            // Closed during the reading: the start ends without asking anything.
            abandonStart();
            return;
        }
        if (!measured && showMessageDlg(MessageTable[MessageId::BloodPressureFailedContinue], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) == DialogResult::No) {
            abandonStart();
            endMonitoring(true);
            return;
        }
    }

    // The start dialog applies a changed ST point at once to both the program and the display.
    StressStartDialog start(m_engine.program.stPoint, [this](int stpos) {
        m_engine.program.stPoint = stpos;
        m_display.stPointChanged(stpos);
    }, this);
    // The dependencies can run the dialog in place of exec. Either QDialog::Accepted or
    // DialogResult::Ok counts as a confirmed start.
    const int answer = m_deps.runStartDialog ? m_deps.runStartDialog(start) : start.exec();
    if (answer != QDialog::Accepted && answer != DialogResult::Ok) {
        abandonStart();
        endMonitoring(true);
        return;
    }
    // The test clock and the second count restart at the confirmation, so the time spent in the
    // dialog is not counted.
    m_startTick = now();
    m_ticks = 0;
    m_display.drawLiveAverages();
    m_display.drawLiveStTrend();
    // Readings are scheduled only when the program gives an interval.
    if (m_engine.program.bloodPressureEvery != 0)
        m_bp.scheduleStart(m_engine.program.bloodPressureEvery);
    stopTestButton->setEnabled(true);
    setState(StressState::Running);
    // The first second is armed before the recorder is asked to stream for the test.
    armProtocolTimer();
    m_device.startExerciseStreaming();
}

void StressTestWindow::abandonStart()
{
    testInProgress = false;
    // The start load went to the ergometer before the start was confirmed:
    // a start that ends here must not leave the patient pedalling against it.
    if (m_engine.loadCount > 0) {
        m_engine.program.currentLoad = 0;
        m_engine.setErgometerLoad(0, 0);
    }
    // The stop object drops the test it began; nothing is stored for an abandoned start.
    m_stop.cancel();
}

// Clears the input ring and the link flags, lays out the sweep, and resets the engine's protocol.
// startRunning and startDemo both call it before the start dialog.
void StressTestWindow::resetProtocol()
{
    m_link.inputRing.clear();
    m_link.collectionActive = m_link.collectionSent = m_link.analysisRunning = m_link.streamStopped = false;
    m_display.layoutSweep();
    m_engine.resetProtocol();
}

// ---- The protocol's second ----

void StressTestWindow::armProtocolTimer()
{
    // Each second counts from the start, so waits inside a tick never make
    // the clock drift.
    const std::int64_t due = m_startTick + (m_ticks + 1) * 1000 + 10;
    protocolTimer->start(int(std::max<std::int64_t>(0, due - now())));
}

void StressTestWindow::protocolSecond()
{
    if (m_inTick)
        return;   // the tick that runs re-arms the timer when it ends
    m_inTick = true;
    // The tick count goes up before anything else, so the next arming aims at the following second
    // even if this tick took long.
    ++m_ticks;
    m_beats.updateLive(m_engine);
    // The rate is cast to 16 bits for the engine's check of whether it was measured.
    if (!StressEngine::measured(std::int16_t(m_engine.liveHr))) {
        // No beat for ten seconds: a rate shown from before would be stale.
        heartRateLabel->setText(QStringLiteral("-"));
        targetPercentLabel->setText(QStringLiteral("-"));
    }
    // The ergometer's latest rate is read before the engine's tick, so the tick sees it.
    takeErgometerStatus();
    m_engine.tick(elapsedMs());
    m_inTick = false;
    // The timer is re-armed only while a test runs or recovers. After a stop or a failed start, no
    // further second is scheduled.
    if (testInProgress && (m_state == StressState::Running || m_state == StressState::Recovery))
        armProtocolTimer();
}

// ---- StressHost ----

void StressTestWindow::sendErgometerLoad(int watts)
{
    m_ergometer.setErgometerLoad(watts);
}

void StressTestWindow::pollErgometer()
{
    // The tick has aged the rate; the ergometer's reply makes it new again.
    if (ErgoLinkStatus *s = m_ergometer.comStatus())
        s->rpmAge = m_engine.rpmAge;
    m_ergometer.pollErgometer();
}

void StressTestWindow::takeErgometerStatus()
{
    // Without a status the engine keeps its previous rate and age.
    if (const ErgoLinkStatus *s = m_ergometer.comStatus()) {
        m_engine.rpm = s->rpm;
        m_engine.rpmAge = s->rpmAge;
    }
}

void StressTestWindow::pumpWait(int ms)
{
    pumpFor(ms);
}

void StressTestWindow::storeSnapshot(int timeMs, int load)
{
    m_records.storeSnapshot(timeMs, load);
}

void StressTestWindow::plotLoad(double minutes, int watts)
{
    loadSeries->append(minutes, watts);
}

// Clamped to 0 to 32767 first, so a rate outside the 16-bit range is checked at the range's edge
// and not wrapped.
void StressTestWindow::plotHr(double minutes, int hr)
{
    // A row without a beat measured no rate: the line stops before it and
    // the next measured row begins a new one.
    if (!StressEngine::measured(std::int16_t(std::clamp(hr, 0, 32767)))) {
        m_hrGap = true;
        return;
    }
    // A new segment is started only if the current line already holds points. It uses the same pen
    // and axes, and clearGraphs removes it later.
    if (m_hrGap && m_hrLine->count() > 0) {
        m_hrLine = new QLineSeries(hrGraph->chart());
        m_hrLine->setObjectName(QStringLiteral("hrSegment"));
        m_hrLine->setPen(hrSeries->pen());
        hrGraph->chart()->addSeries(m_hrLine);
        m_addedHrSeries << m_hrLine;
        m_hrLine->attachAxis(hrX);
        m_hrLine->attachAxis(hrY);
    }
    m_hrGap = false;
    // A rate above the axis stays in sight: the axis grows in 50s, as the
    // review's does.
    if (const int top = hr <= 200 ? 200 : (hr + 50) / 50 * 50; top > hrY->max()) {
        hrY->setMax(top);
        hrY->setTickCount(top / 50 + 1);
    }
    m_hrLine->append(minutes, hr);
    // A rate between two rows without one is a point, not an empty line.
    m_hrLine->setPointsVisible(m_hrLine->count() == 1);
}

void StressTestWindow::markRecovery(double minutes)
{
    // Draws a vertical line from 0 to 200 at the given minute in both charts.
    for (QLineSeries *s : {loadRecoveryMark, hrRecoveryMark}) {
        s->append(minutes, 0);
        s->append(minutes, 200);
    }
}

// Both time axes are kept at the same length.
void StressTestWindow::setTimeAxisMax(double minutes)
{
    loadX->setMax(minutes);
    hrX->setMax(minutes);
}

void StressTestWindow::drawLiveStTrend()
{
    m_display.drawLiveStTrend();
}

void StressTestWindow::showElapsed(const QString &text)
{
    elapsedLabel->setText(text);
}

void StressTestWindow::showStageTime(const QString &text)
{
    stageTimeLabel->setText(text);
}

void StressTestWindow::showLoad(const QString &text)
{
    loadLabel->setText(text);
}

void StressTestWindow::showPendingManual(const QString &text)
{
    pendingLoadLabel->setText(text);
}

void StressTestWindow::showManualMode()
{
    manualModeLabel->show();
}

void StressTestWindow::showRpm(const QString &text)
{
    rpmLabel->setText(text);
}

// The message is posted rather than shown here, so the engine's tick returns before the dialog
// opens in event().
void StressTestWindow::postRecoveryElapsed()
{
    postAppEvent(this, AppEvent::RecoveryElapsed);
}

// From recovery on, the percentage caption refers to the resting rate.
void StressTestWindow::recoveryStarted(int)
{
    targetCaptionLabel->setText(MessageTable[MessageId::HeartRatePercentResting]);
    m_bp.recoveryStarted();
}

void StressTestWindow::bloodPressureTick(int elapsedMs)
{
    m_bp.tick(elapsedMs);
}

void StressTestWindow::stopForFullMemory(int)
{
    // The trend has no room left: a reading that runs is given up, so that the
    // stop is not refused and the message says what happened.
    if (m_bp.inProgress()) {
        log(QStringLiteral("trend memory full: the running blood-pressure reading is given up"));
        m_bp.giveUpReading();
    }
    // The message is shown only when the stop went through.
    if (stopTest())
        showMessageDlg(MessageTable[MessageId::MemoryFullStopped], DialogType::Error, DialogButton::Ok);
}

void StressTestWindow::log(const QString &text)
{
    writeDebugLog(text, 0);
}

// ---- Load changes, recovery and stop ----

void StressTestWindow::raiseLoad()
{
    // Manual steps count only while the recorder streams for the test and the shown clock has
    // moved past 0:00.
    if (m_link.recorderStatus.exerciseStreaming && elapsedLabel->text() != QLatin1String("0:00"))
        m_engine.manualClick(+1);
}

void StressTestWindow::lowerLoad()
{
    if (m_link.recorderStatus.exerciseStreaming && elapsedLabel->text() != QLatin1String("0:00"))
        m_engine.manualClick(-1);
}

// Recovery needs a stop reason: an empty comment gets one picked and the box gets focus.
void StressTestWindow::startRecovery()
{
    if (commentBox->currentText().isEmpty()) {
        commentBox->setFocus();
        commentBox->setCurrentIndex(5);   // stop reason 6, "elfáradás"
    }
    recoveryButton->setEnabled(false);
    // Recovery hands the time to the engine and enables the stop, while the recovery button cannot
    // be pressed twice.
    stopTestButton->setEnabled(true);
    m_engine.startRecovery(elapsedMs());
    setState(StressState::Recovery);
}

// Returns false when the window is busy or a blood-pressure reading runs, and leaves the test
// going in both cases. It returns true once the test has been stopped, stored if there were rows,
// and finished.
bool StressTestWindow::stopTest()
{
    if (busy())
        return false;
    // The dump ends with the test.
    if (rawDumpCheck->isChecked())
        m_rawDump.close();
    if (m_bp.inProgress()) {
        // No further automatic readings; the user stops again later.
        autoBpCheck->setChecked(false);
        timedMessageDlg(MessageTable[MessageId::BloodPressureInProgress], DialogType::Information, DialogButton::Ok, 0, 15);
        return false;
    }
    // The elapsed time is taken before any wait below, so the waits do not lengthen the stored
    // test.
    const std::int64_t E = elapsedMs();
    // Stopped is set before endMonitoring so that endMonitoring keeps it. With false, the last
    // rate stays on screen.
    setState(StressState::Stopped);
    endMonitoring(false);
    m_stop.queueErgometerStop();
    pumpFor(100);
    bpEdit->setEnabled(false);
    commentBox->setEnabled(false);
    storeBpButton->setEnabled(false);
    m_stop.stopEngine(E);
    // A demo is recognised by its replay timer or its flag. It closes the replay and fixes its
    // snapshots, while a real test stops the recorder's stream.
    const bool demo = demoReplayTimer->isActive() || m_demoRunning;
    if (demo) {
        demoReplayTimer->stop();
        m_demoRunning = false;
        m_replay.close();
        m_link.recorderStatus.streaming = m_link.recorderStatus.exerciseStreaming = 0;
        m_records.fixDemoSnapshots();
    } else {
        m_device.stopStreaming();
        pumpFor(100);
    }
    m_stop.writeFinalRecords();
    bool stored = false;
    // Nothing is stored without trend rows. A real test is stored without asking, and a demo only
    // if the user answers Yes.
    if (m_engine.trendCount > 0) {
        if (!demo || showMessageDlg(MessageTable[MessageId::StoreMeasurement], DialogType::Confirmation, DialogButton::Yes | DialogButton::No) == DialogResult::Yes)
            stored = m_stop.store(commentLog->toPlainText());
    }
    // If storing failed or was declined, the store button stays available so storeTest can try
    // again.
    storeTestButton->setEnabled(!stored);
    m_stop.sendFinal();
    // The test is over: a later link drop has nothing to reconnect for.
    testInProgress = false;
    if (AutoPowerOff)
        m_device.powerOffDevice();
    return true;
}

// Stores only when there are trend rows, and disables the button once a store succeeds.
void StressTestWindow::storeTest()
{
    if (m_engine.trendCount > 0 && m_records.storeTest(m_engine, commentLog->toPlainText()))
        storeTestButton->setEnabled(false);
}

void StressTestWindow::storeSnapshotNow()
{
    // Stores a snapshot at the current elapsed time, cut to int milliseconds, with the current
    // load.
    m_records.storeSnapshot(int(elapsedMs()), m_engine.program.currentLoad);
}

// ---- Messages ----

void StressTestWindow::postRecorderEvent(QEvent::Type message)
{
    if (message == AppEvent::EcgData) {
        if (m_ecgPosted)
            return;
        m_ecgPosted = true;
    }
    postAppEvent(this, message);
}

bool StressTestWindow::event(QEvent *e)
{
    // Each custom event is handled here and reported as handled. Every other event goes to the
    // dialog.
    switch (int(e->type())) {
    case AppEvent::EcgData:
        m_ecgPosted = false;
        ecgData();
        return true;
    case AppEvent::RecoveryElapsed:
        timedMessageDlg(MessageTable[MessageId::RecoveryTimeOver], DialogType::Information, DialogButton::Ok, 0, 100);
        return true;
    case AppEvent::BpInProgress:
        timedMessageDlg(MessageTable[MessageId::BloodPressureInProgress], DialogType::Information, DialogButton::Ok, 0, 100);
        return true;
    case AppEvent::ErgoReconnect:
        reconnectRecorder();
        return true;
    default:
        return QDialog::event(e);
    }
}

// Copies the test's current parameters and the threshold factors into the detector before each
// analysis run, so it works with the values of this moment.
void StressTestWindow::beatInputs()
{
    BeatDetector &det = m_beats.detector();
    det.testRunning = testInProgress;
    det.stPoint = m_engine.program.stPoint;
    det.targetHr = m_engine.program.targetHr;
    det.restHr = restHr;
    det.inRecovery = m_engine.program.inRecovery;
    det.beepOn = beepOn;
    det.vistaMode = VistaMode;
    det.thresholdFloorFactor = T1Koeff1;
    det.lateBeatThresholdFactor = T1Koeff2;
    det.overdueThresholdFactor = T1Koeff3;
    det.thresholdMin = T1Min;
}

void StressTestWindow::liveAverages()
{
    const BeatDetector &det = m_beats.detector();
    heartRateLabel->setText(QString::number(det.liveHr));
    const int percent = det.targetPercent();
    // A negative percentage means there is none, and a dash is shown instead.
    targetPercentLabel->setText(percent < 0 ? QStringLiteral("-") : QString::number(percent) + QStringLiteral(" %"));
    m_display.drawLiveAverages();
}

void StressTestWindow::ecgData()
{
    // Marks realtime data as seen, which startTest requires before it starts.
    m_link.realtimeDataSeen = true;
    beatInputs();
    bool consumed = false;
    // Analyses as long as the beat analyser reports more to do, redrawing the sweep after each
    // consumed block. The check after the loop covers the block that the final call consumed.
    while (m_beats.analyseBeats(m_link.inputRing)) {
        consumed = m_beats.blockConsumed();
        if (consumed)
            m_display.drawSweep();
    }
    consumed = m_beats.blockConsumed();
    if (consumed)
        m_display.drawSweep();
}

void StressTestWindow::reconnectRecorder()
{
    RecorderState &st = m_link.recorderStatus;
    // Works only during a test and only once at a time; reconnectBusy stays set for the whole
    // attempt.
    if (!testInProgress || st.reconnectBusy)
        return;
    st.reconnectBusy = 1;
    writeDebugLog(QStringLiteral("stress: reconnecting"), 0);
    // Waits up to 1500 ms for the infrared side to close. Then it tries up to three connects, 1500
    // ms apart, and stops early if the window closes. If the link never closes, nothing is tried
    // and only the flag is cleared.
    if (pumpUntil([this] { return m_device.infraredClosed(); }, 1500)) {
        pumpFor(200);
        for (int attempt = 0; attempt < 3 && !m_closing; ++attempt) {
            if (m_device.connectDevice() && m_device.connected())
                break;
            pumpFor(1500);
        }
        // Only a device that ended up connected, in a window still open, is asked to stream for
        // the test again. The link gauge then turns back to black.
        if (m_device.connected() && !m_closing) {
            m_device.startExerciseStreaming();
            st.exerciseStreaming = 1;
            setGauge(linkGauge, gaugeBlack, &m_linkGaugeColor);
        }
    }
    st.reconnectBusy = 0;
}

void StressTestWindow::watchLink()
{
    // The Bluetooth library tells nobody of a drop: look every 100 ms while
    // the recorder streams for the test.
    if (m_link.recorderStatus.exerciseStreaming && !m_demoRunning && !m_device.linkAlive())
        m_device.reportLinkLost();
}

void StressTestWindow::advanceLinkGauge()
{
    // For example, 31 becomes 0.
    linkGauge->setValue((linkGauge->value() + 1) % 32);
}

void StressTestWindow::linkLost()
{
    setGauge(linkGauge, gaugeRed, &m_linkGaugeColor);
}

// Both the checkbox and an open file are needed, so unchecking the box stops dump writes at once.
bool StressTestWindow::rawDumpOpen() const
{
    return rawDumpCheck->isChecked() && m_rawDump.isOpen();
}

void StressTestWindow::appendRawDump(const std::int32_t *frame9)
{
    // Each value is written in little-endian byte order, so the value 1 becomes the bytes 01 00 00
    // 00. This matches the layout that replayDemoFrames reads.
    std::array<char, ReplayFrameBytes> bytes;
    for (int i = 0; i < InputRingBuffer::frameValues; ++i)
        qToLittleEndian<qint32>(frame9[i], bytes.data() + 4 * i);
    m_rawDump.write(bytes.data(), bytes.size());
}

// ---- Comments, keys, filters ----

void StressTestWindow::commentEntered()
{
    // The stamp is minutes and seconds of the test clock, with negative time counted as zero. For
    // example, 125400 ms gives "02:05:  " followed by the text. Minutes wrap at 60, so 65 minutes
    // 3 seconds shows as "05:03".
    const std::int64_t E = std::max<std::int64_t>(0, elapsedMs());
    const std::int64_t s = E / 1000;
    commentLog->appendPlainText(QStringLiteral("%1:%2:  %3")
                                     .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                                     .arg(s % 60, 2, 10, QLatin1Char('0'))
                                     .arg(commentBox->currentText()));
    // The box is emptied so that the next comment starts blank.
    commentBox->setCurrentIndex(-1);
    commentBox->setEditText(QString());
}

bool StressTestWindow::eventFilter(QObject *o, QEvent *e)
{
    // The blood-pressure field's key releases and key presses go to bpEntryKeyEvent first, which
    // can take them.
    if (e->type() == QEvent::KeyRelease && o == bpEdit && bpEntryKeyEvent(static_cast<QKeyEvent *>(e)))
        return true;
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        // Enter in the comment's line edit logs the comment and is not passed on, so the dialog's
        // default button is not pressed.
        if (o == commentBox->lineEdit() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            commentEntered();
            return true;
        }
        if (o == bpEdit && bpEntryKeyEvent(k))
            return true;
        // The arrow keys from any filtered widget never reach that widget: they change the gain or
        // the speed.
        switch (k->key()) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
            keyPressEvent(k);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(o, e);
}

void StressTestWindow::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Up:
        // Up moves the gain slider down and Down moves it up, always within 1 to 4.
        gainSlider->setValue(std::max(1, gainSlider->value() - 1));
        break;
    case Qt::Key_Down:
        gainSlider->setValue(std::min(4, gainSlider->value() + 1));
        break;
    case Qt::Key_Left:
        // Left and Right step the speed slider within 1 to 4.
        speedSlider->setValue(std::max(1, speedSlider->value() - 1));
        break;
    case Qt::Key_Right:
        speedSlider->setValue(std::min(4, speedSlider->value() + 1));
        break;
    case Qt::Key_Escape:
        // A key pressed by mistake must not end a test: Escape is the exit
        // button, refused while the recorder streams for the test or the
        // test starts or runs; closing the window is what stops a test.
        if (m_state != StressState::Starting && m_state != StressState::Running
            && m_state != StressState::Recovery)
            exitWindow();
        else
            sayWhyExitWaits();
        break;
    default:
        QDialog::keyPressEvent(e);
    }
}

// Turning the band-stop off also turns the low-pass off. Turning the low-pass on or off sets the
// band-stop the same way. The high-pass is independent, and the detector gets the new flags each
// time.
void StressTestWindow::filterClicked(QPushButton *b)
{
    if (b == notchFilterButton) {
        notchOn = TFilter50Hz = notchFilterButton->isChecked();
        if (!notchOn) {
            lowPassButton->setChecked(false);
            TFilter35Hz = false;
        }
    } else if (b == lowPassButton) {
        // The low-pass always runs with the band-stop.
        TFilter35Hz = lowPassButton->isChecked();
        notchFilterButton->setChecked(TFilter35Hz);
        notchOn = TFilter50Hz = TFilter35Hz;
    } else {
        TFilterHP = highPassButton->isChecked();
    }
    m_beats.setFilters(notchOn, TFilter35Hz, TFilterHP);
    // The filtered-signal warning shows while any filter button is checked.
    filteredSignalLabel->setVisible(notchFilterButton->isChecked() || lowPassButton->isChecked() || highPassButton->isChecked());
}

// ---- Demo replay ----

void StressTestWindow::startDemo(bool shift)
{
    // A demo starts only while its button is shown and enabled, the ECG is not running, and no
    // demo already runs.
    if (demoButton->isHidden() || !demoButton->isEnabled() || stopEcgButton->isEnabled() || m_demoRunning)
        return;
    // With Shift and a chooser, the user picks the file, and an empty answer cancels the demo.
    if (shift && m_deps.chooseReplayFile) {
        const QString chosen = m_deps.chooseReplayFile(replayFileName);
        if (chosen.isEmpty())
            return;
        replayFileName = chosen;
    }
    m_replay.close();
    m_replay.setFileName(replayFileName);
    if (!m_replay.open(QIODevice::ReadOnly) || m_replay.size() < ReplayFrameBytes) {
        // Shorter than one frame the replay would never advance.
        m_replay.close();
        showMessageDlg(MessageTable[MessageId::FileLoadFailed] + QStringLiteral("\n") + replayFileName, DialogType::Error, DialogButton::Ok);
        return;
    }
    // Whole frames only. For example, a file of three frames plus ten bytes gives three frames,
    // and the last ten bytes are never read.
    m_replayFrames = m_replay.size() / ReplayFrameBytes;
    m_replayFrame = 0;
    // A demo needs an analysis block for its file. Without a provider, or with an empty result,
    // the demo does not start.
    const QByteArray analysis = m_deps.demoAnalysis ? m_deps.demoAnalysis(replayFileName) : QByteArray();
    if (analysis.isEmpty()) {
        m_replay.close();
        showMessageDlg(MessageTable[MessageId::BadAnalysis], DialogType::Error, DialogButton::Ok);
        return;
    }
    // The block is zero-filled and then gets at most its own size of the analysis bytes. A shorter
    // analysis leaves the rest as zeros.
    analysisBlock.fill(0);
    std::copy_n(analysis.constData(), std::min<qsizetype>(analysis.size(), qsizetype(analysisBlock.size())),
                analysisBlock.begin());
    m_records.beginTest();
    m_bp.clear();
    m_engine.startMonitoring();
    clearGraphs();
    commentLog->clear();
    // The stored analysis record is the given length capped at 65536.
    m_records.storeAnalysisRecord(analysisBlock.data(), int(std::min<qsizetype>(analysis.size(), 65536)));
    restHr = m_beats.seed(analysisBlock.data(), int(analysisBlock.size()), true);
    m_engine.liveHr = restHr;
    testInProgress = true;
    // The streaming flags are set as for a real test. watchLink skips demos through m_demoRunning,
    // so no link loss is reported.
    m_link.recorderStatus.streaming = m_link.recorderStatus.exerciseStreaming = 1;
    m_demoRunning = true;
    m_beats.armInitialSearch();
    m_link.inputRing.clear();
    m_startTick = now();
    m_records.storeSnapshot(0, 0);
    // The stop object begins a demo test, which stopTest later finishes without stopping the
    // recorder.
    m_stop.begin(true);
    resetProtocol();
    commentBox->setEnabled(true);
    recoveryButton->setEnabled(true);
    storeSnapshotButton->setEnabled(true);
    stopTestButton->setEnabled(true);
    demoButton->setEnabled(false);
    startEcgButton->setEnabled(false);

    StressStartDialog start(m_engine.program.stPoint, [this](int stpos) {
        m_engine.program.stPoint = stpos;
        m_display.stPointChanged(stpos);
    }, this);
    const int answer = m_deps.runStartDialog ? m_deps.runStartDialog(start) : start.exec();
    // A declined start dialog clears the demo flag before abandonStart, closes the replay, and
    // ends monitoring.
    if (answer != QDialog::Accepted && answer != DialogResult::Ok) {
        m_demoRunning = false;
        abandonStart();
        m_replay.close();
        endMonitoring(true);
        return;
    }
    m_ticks = 0;
    setState(StressState::Running);
    // The protocol's first second is armed before the first frames are fed.
    armProtocolTimer();
    demoReplayTimer->start();
}

void StressTestWindow::replayDemoFrames()
{
    // Does nothing once the replay is closed or has no frames.
    if (!m_replay.isOpen() || m_replayFrames <= 0)
        return;
    std::int32_t frame[InputRingBuffer::frameValues];
    // Feeds 25 frames per call and wraps to the first frame at the end, so a demo runs until it is
    // stopped.
    for (int f = 0; f < 25; ++f) {
        if (m_replayFrame >= m_replayFrames)
            m_replayFrame = 0;   // a trailing part of a frame is never read
        // A failed seek or a short read ends this call; the next timer tick tries again at the
        // same frame.
        if (!m_replay.seek(m_replayFrame * ReplayFrameBytes))
            return;
        const QByteArray bytes = m_replay.read(ReplayFrameBytes);
        if (bytes.size() != ReplayFrameBytes)
            return;
        ++m_replayFrame;
        frame[0] = 0;   // the status word: nothing stale
        // Values 1 onward come from the file. The first four bytes of each stored frame are
        // skipped.
        for (int i = 1; i < InputRingBuffer::frameValues; ++i)
            frame[i] = qFromLittleEndian<qint32>(bytes.constData() + 4 * i);
        // While the ring holds more than dropAbove, frames are dropped rather than appended. Data
        // still counts as seen, and its time is taken.
        if (m_link.inputRing.count <= InputRingBuffer::dropAbove)
            m_link.inputRing.appendFrame(frame);
        m_link.realtimeDataSeen = true;
        m_link.lastRealtimeDataTick = now();
        // The analysis is posted only once the ring holds more than 224, and postRecorderEvent
        // keeps it to one waiting event.
        if (m_link.inputRing.count > 224)
            postRecorderEvent(AppEvent::EcgData);
    }
}

// ---- Closing ----

void StressTestWindow::exitWindow()
{
    // The window stays open while the recorder streams for the test, and the user is told why.
    if (m_link.recorderStatus.exerciseStreaming) {
        sayWhyExitWaits();
        return;
    }
    done(QDialog::Accepted);
}

void StressTestWindow::done(int r)
{
    // A second call while the window is closing does nothing.
    if (m_closing)
        return;
    // A running test is stopped first, so its load ends at 0 and it is
    // stored; a refused stop keeps the window open.
    if ((protocolTimer->isActive() || m_inTick || m_demoRunning) && m_state != StressState::Stopped) {
        if (programEnding()) {
            // The session ends the program: nobody answers a question, and a
            // reading under way must not keep the test under load.
            if (m_bp.inProgress()) {
                log(QStringLiteral("program ending: the running blood-pressure reading is given up"));
                m_bp.giveUpReading();
            }
        } else if (showMessageDlgDefault(closeTestQuestionLabel->text(), DialogType::Confirmation,
                                         DialogButton::Yes | DialogButton::No, DialogButton::No)
                   != DialogResult::Yes) {
            // The title bar's close is the one way out a mouse hits by
            // mistake: Enter keeps the test.
            return;
        }
        // A stop that stopTest refuses, such as one during a reading or while busy, keeps the
        // window open.
        if (!stopTest())
            return;
    }
    // Set before closeDown, so that the reconnect loop and the start path see the window as
    // closing.
    m_closing = true;
    closeDown();
    // The window's last loads reach the ergometer before it goes.
    m_ergometer.finishCommands();
    QDialog::done(r);
}

// All timers stop first, so no tick runs during the waits below. The streaming stop goes to the
// device only while the ECG runs, no collection is active, and the device uses the new protocol.
void StressTestWindow::closeDown()
{
    protocolTimer->stop();
    startProgressTimer->stop();
    demoReplayTimer->stop();
    m_linkWatch->stop();
    if (stopEcgButton->isEnabled()) {
        m_link.streamStopped = true;
        if (!m_link.collectionActive && m_device.newProtocol()) {
            m_device.stopStreaming();
            pumpFor(300);
        }
    }
    RealtimeWindowActive = false;
    m_link.analysisRunning = m_link.collectionActive = m_link.collectionSent = false;
    RecorderState &st = m_link.recorderStatus;
    // Every recorder mark and streaming flag is cleared, so nothing else still sees a stream after
    // the window goes.
    st.exerciseStreaming = st.streaming = st.stopMark = st.eventMark = 0;
    // The settings are written before the records are discarded and the dump and replay files are
    // closed.
    writeSettings();
    m_records.discard();
    m_rawDump.close();
    m_replay.close();
}

} // namespace sirmon
