#include "stress/ui/stresstestwindow.h"

#include "core/ui/buttonglyphs.h"
#include "core/ui/language.h"
#include "stress/ui/stresslanguage.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/ui/wincolor_qt.h"
#include "core/windowmessages.h"
#include "forms/ui/named.h"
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
#include <QSlider>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace sirmon {

namespace {

constexpr int GaugeSteps = 120;
constexpr int ReplayFrameBytes = InputRingBuffer::FrameValues * 4;

QString gaugeStyle(int winColor)
{
    const int r = winColor & 0xFF, g = (winColor >> 8) & 0xFF, b = (winColor >> 16) & 0xFF;
    return QStringLiteral("QProgressBar::chunk { background-color: rgb(%1,%2,%3); }").arg(r).arg(g).arg(b);
}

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

StressTestWindow::StressTestWindow(const Deps &deps, QWidget *parent)
    : QDialog(parent), m_link(deps.link ? *deps.link : recorderLink()), m_device(*deps.device),
      m_ergometer(deps.ergometer ? *deps.ergometer : m_noErgometer),
      m_beats(deps.beats ? *deps.beats : m_ringOnly), m_records(deps.records ? *deps.records : m_noRecords),
      m_bp(deps.bp ? *deps.bp : m_noBp), m_display(deps.display ? *deps.display : m_ownDisplay), m_deps(deps)
{
    setObjectName(QStringLiteral("TerhelesForm"));
    setModal(true);
    setWindowTitle(QStringLiteral("Vistu Zedu"));
    buildUi();
    // The value displays and the symbol buttons keep their texts.
    tagStressWindow(this, {QStringLiteral("idolabel"), QStringLiteral("reszidolabel"), QStringLiteral("terheleslabel"),
                           QStringLiteral("tmpterheleslabel"), QStringLiteral("RPMLabel"), QStringLiteral("pulzuslabel"),
                           QStringLiteral("celpulzuslabel"), QStringLiteral("Label9"), QStringLiteral("Panel1"),
                           QStringLiteral("sziv"), QStringLiteral("SpeedButton1"), QStringLiteral("SpeedButton2"),
                           QStringLiteral("SoundBtn")});

    connectBloodPressure();
    m_records.attach({&m_link.InputRing, &m_beats.detector(),
                      [this] { return snapshotHeaderWord(FNotchOn, TFilter35Hz, TFilterHP); }, &m_bp});

    // FormCreate.
    m_bp.clear();
    FBeepOn = true;
    FNotchOn = TFilter50Hz;
    btn_50Hz->setChecked(TFilter50Hz);
    btn_35Hz->setChecked(TFilter35Hz);
    btn_HighPass->setChecked(TFilterHP);
    filterlabel->setVisible(TFilter50Hz || TFilter35Hz || TFilterHP);
    m_beats.setFilters(FNotchOn, TFilter35Hz, TFilterHP);
    m_beats.clearFilterState();
    {
        // The band-stop state is this window's; the detector's hooks reach its labels.
        BeatDetector &det = m_beats.detector();
        det.clearNotchState();
        det.filter50 = &Filter50Coeffs;
        det.filter35 = &Filter35Coeffs;
        det.filterHP = &FilterHPCoeffs;
        det.sound = deps.sound ? deps.sound : &m_silent;
        det.beatMark = [this](bool shown) {
            sziv->setVisible(shown);
            if (shown && DebugMode)
                Panel1->setText(QString::number(std::lrint(m_beats.detector().FThreshold)));
        };
        det.onAverages = [this] { liveAverages(); };
    }
    m_engine.FTrendCount = m_engine.FLoadCount = 0;
    cb_kell_vernyomas->setChecked(true);
    cb_kell_vernyomas->setEnabled(false);
    FReplayFileName = DMPFileName;
    readSettings();
    m_engine.FProgram.ComPort = ErgoPort;
    for (int i = 1; i <= 12; ++i)
        e_comment->addItem(StopReasonTexts[size_t(i)]);
    e_comment->setCurrentIndex(-1);
    m_ergometer.clearQueue();
    m_link.RecorderStatus.ReconnectBusy = 0;
    demobtn->setVisible(ErgoDemo);
    setUpDisplay();
    m_linkWatch->start();
    setState(StressState::Idle);
    applyButtonGlyphs(this);
}

StressTestWindow::~StressTestWindow() = default;

void StressTestWindow::showEvent(QShowEvent *e)
{
    applyLanguage(this);
    QDialog::showEvent(e);
}

void StressTestWindow::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    outer->addLayout(top);

    StartMonitorBtn = button(this, "StartMonitorBtn", QStringLiteral("Start EKG"));
    StopMonBtn = button(this, "StopMonBtn", QStringLiteral("Stop EKG"), false);
    StartTerhBtn = button(this, "StartTerhBtn", QStringLiteral("Mérés kezdete"), false);
    StopTerhBtn = button(this, "StopTerhBtn", QStringLiteral("Mérés vége"), false);
    RecreateBtn = button(this, "RecreateBtn", QStringLiteral("Visszaállás (Recovery) kezdete"), false);
    Store2dbBtn = button(this, "Store2dbBtn", QStringLiteral("Adatok tárolása"), false);
    StoreNowBtn = button(this, "StoreNowBtn", QStringLiteral("4sec nyers EKG és átlagok azonnal mentése"), false);
    SpeedButton1 = button(this, "SpeedButton1", QStringLiteral("▲"));
    SpeedButton2 = button(this, "SpeedButton2", QStringLiteral("▼"));
    StartVernyomasBtn = button(this, "StartVernyomasBtn", QStringLiteral("Azonnali vérnyomás mérés"));
    ExitBtn = button(this, "ExitBtn", QStringLiteral("Kilépés"));
    SoundBtn = button(this, "SoundBtn", QStringLiteral("♪"));
    btn_50Hz = button(this, "btn_50Hz", QStringLiteral("50Hz"));
    btn_35Hz = button(this, "btn_35Hz", QStringLiteral("30Hz"));
    btn_HighPass = button(this, "btn_HighPass", QStringLiteral("HP"));
    demobtn = button(this, "demobtn", QStringLiteral("Demo"));
    demobtn->hide();
    for (QPushButton *b : {SoundBtn, btn_50Hz, btn_35Hz, btn_HighPass})
        b->setCheckable(true);
    for (QPushButton *b : {StartMonitorBtn, StopMonBtn, StartTerhBtn, StopTerhBtn, RecreateBtn, Store2dbBtn,
                           StoreNowBtn, StartVernyomasBtn, btn_50Hz, btn_35Hz, btn_HighPass, SoundBtn, demobtn})
        top->addWidget(b);
    top->addStretch();
    top->addWidget(ExitBtn);

    auto *mid = new QHBoxLayout;
    outer->addLayout(mid, 3);
    // The sweep and both side pictures share the row's height.
    pb = named(new PictureView(m_display.pb, this), "pb");
    pb->setMinimumSize(480, 300);
    atlagok_Img = named(new PictureView(m_display.atlagok_Img, this), "atlagok_Img");
    st_img = named(new PictureView(m_display.st_img, this), "st_img");
    for (QWidget *w : {pb, atlagok_Img, st_img}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, qColorFromWin(BgColor));
        w->setPalette(p);
        mid->addWidget(w, w == pb ? 1 : 0);
    }
    for (QWidget *w : {atlagok_Img, st_img})
        w->setFixedWidth(145);
    auto *side = new QVBoxLayout;
    mid->addLayout(side, 0);

    auto *info = new QGridLayout;
    side->addLayout(info);
    idolabel = label(this, "idolabel", QStringLiteral("0:00"));
    reszidolabel = label(this, "reszidolabel", QStringLiteral("0:00"));
    terheleslabel = label(this, "terheleslabel", QStringLiteral("0 W"));
    tmpterheleslabel = label(this, "tmpterheleslabel", QStringLiteral("+0 W"));
    L_RedMan = label(this, "L_RedMan", QStringLiteral("MAN"));
    L_RedMan->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    L_RedMan->hide();
    RPMLabel = label(this, "RPMLabel", QString());
    pulzuslabel = label(this, "pulzuslabel", QStringLiteral("-"));
    celpulzuslabel = label(this, "celpulzuslabel", QStringLiteral("-"));
    Label9 = label(this, "Label9", MessageTable[164]);
    Panel1 = label(this, "Panel1", QString());
    sziv = label(this, "sziv", QStringLiteral("♥"));
    sziv->hide();
    filterlabel = label(this, "filterlabel", QStringLiteral("SZŰRT JEL! (Torzitott EKG)"));
    filterlabel->setStyleSheet(QStringLiteral("color: red"));
    filterlabel->hide();
    int row = 0;
    for (auto [caption, w] : std::initializer_list<std::pair<const char *, QWidget *>>{
             {"Idő", idolabel}, {"Szakasz", reszidolabel}, {"Terhelés", terheleslabel}, {"Kézi", tmpterheleslabel},
             {"RPM", RPMLabel}, {"HR", pulzuslabel}}) {
        info->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        info->addWidget(w, row++, 1);
    }
    info->addWidget(Label9, row, 0);
    info->addWidget(celpulzuslabel, row++, 1);
    info->addWidget(L_RedMan, row, 0);
    info->addWidget(sziv, row++, 1);
    info->addWidget(SpeedButton1, row, 0);
    info->addWidget(SpeedButton2, row++, 1);
    info->addWidget(Panel1, row++, 0, 1, 2);
    info->addWidget(filterlabel, row++, 0, 1, 2);

    auto *bpGroup = new QHBoxLayout;
    side->addLayout(bpGroup);
    bpGroup->addWidget(new QLabel(QStringLiteral("Vérnyomás"), this));
    vernyomasE = named(new QLineEdit(this), "vernyomasE");
    vernyomasbtn = button(this, "vernyomasbtn", QStringLiteral("Tárol"));
    cb_kell_vernyomas = named(new QCheckBox(QStringLiteral("Mérés"), this), "cb_kell_vernyomas");
    bpGroup->addWidget(vernyomasE);
    bpGroup->addWidget(vernyomasbtn);
    bpGroup->addWidget(cb_kell_vernyomas);

    auto *controls = new QHBoxLayout;
    outer->addLayout(controls);
    e_comment = named(new QComboBox(this), "e_comment");
    e_comment->setEditable(true);
    e_comment->setMinimumWidth(320);
    CommentMemo = named(new QPlainTextEdit(this), "CommentMemo");
    CommentMemo->hide();
    CheckBox1 = named(new QCheckBox(QStringLiteral("Tárol"), this), "CheckBox1");
    CheckBox1->hide();
    Gauge1 = named(new QProgressBar(this), "Gauge1");
    Gauge1->setRange(0, GaugeSteps);
    Gauge1->hide();
    Gauge2 = named(new QProgressBar(this), "Gauge2");
    Gauge2->setRange(0, 31);
    Gauge2->setTextVisible(false);
    Gauge2->setMaximumWidth(80);
    SpeedSet = named(new QSlider(Qt::Horizontal, this), "SpeedSet");
    MultiSet = named(new QSlider(Qt::Horizontal, this), "MultiSet");
    for (QSlider *s : {SpeedSet, MultiSet}) {
        s->setRange(1, 4);
        s->setValue(2);
        s->setMaximumWidth(90);
        s->setFocusPolicy(Qt::NoFocus);
    }
    controls->addWidget(e_comment);
    controls->addWidget(CheckBox1);
    controls->addWidget(Gauge1);
    controls->addStretch();
    controls->addWidget(new QLabel(QStringLiteral("Sebesség"), this));
    controls->addWidget(SpeedSet);
    controls->addWidget(new QLabel(QStringLiteral("Erősítés"), this));
    controls->addWidget(MultiSet);
    controls->addWidget(Gauge2);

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
    xyGraph1 = makeChart("xyGraph1", loadSeries1, loadSeries2, loadX, loadY, QStringLiteral("Terhelés"), 200);
    HR_graph = makeChart("HR_graph", hrSeries1, hrSeries2, hrX, hrY, QStringLiteral("HR"), 200);
    bpY = new QValueAxis(HR_graph->chart());
    bpY->setTitleText(QStringLiteral("BP"));
    bpY->setRange(50, 250);
    bpY->setLabelFormat(QStringLiteral("%g"));
    HR_graph->chart()->addAxis(bpY, Qt::AlignRight);
    graphs->addWidget(xyGraph1);
    graphs->addWidget(HR_graph);

    Ch_popup = new QMenu(this);
    Ch_popup->setObjectName(QStringLiteral("Ch_popup"));
    for (const int column : MenuLeadColumns) {
        const auto c = size_t(column);
        leadItems[c] = Ch_popup->addAction(QString::fromLatin1(LeadCaptions[c]));
        leadItems[c]->setCheckable(true);
    }
    pb->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pb, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) { Ch_popup->popup(pb->mapToGlobal(p)); });

    SecTimer = named(new QTimer(this), "SecTimer");
    SecTimer->setSingleShot(true);
    SecTimer->setTimerType(Qt::PreciseTimer);
    vernyomastimer = named(new QTimer(this), "vernyomastimer");
    vernyomastimer->setInterval(3000);
    gaugetimer2 = named(new QTimer(this), "gaugetimer2");
    gaugetimer2->setInterval(500);
    debugtimer = named(new QTimer(this), "debugtimer");
    debugtimer->setInterval(40);
    m_linkWatch = new QTimer(this);
    m_linkWatch->setInterval(100);

    connect(StartMonitorBtn, &QPushButton::clicked, this, &StressTestWindow::StartMonitorBtnClick);
    connect(StopMonBtn, &QPushButton::clicked, this, &StressTestWindow::StopMonBtnClick);
    connect(StartTerhBtn, &QPushButton::clicked, this, &StressTestWindow::StartTerhBtnClick);
    connect(StopTerhBtn, &QPushButton::clicked, this, [this] { StopTerhBtnClick(); });
    connect(RecreateBtn, &QPushButton::clicked, this, &StressTestWindow::RecreateBtnClick);
    connect(Store2dbBtn, &QPushButton::clicked, this, &StressTestWindow::Store2dbBtnClick);
    connect(StoreNowBtn, &QPushButton::clicked, this, &StressTestWindow::StoreNowBtnClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &StressTestWindow::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &StressTestWindow::SpeedButton2Click);
    connect(ExitBtn, &QPushButton::clicked, this, &StressTestWindow::ExitBtnClick);
    connect(SoundBtn, &QPushButton::toggled, this, [this](bool on) { FBeepOn = on; });
    for (QPushButton *b : {btn_50Hz, btn_35Hz, btn_HighPass})
        connect(b, &QPushButton::clicked, this, [this, b] { filterClicked(b); });
    connect(demobtn, &QPushButton::clicked, this,
            [this] { demobtnClick(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    connect(SecTimer, &QTimer::timeout, this, &StressTestWindow::SecTimerTimer);
    connect(gaugetimer2, &QTimer::timeout, this, &StressTestWindow::gaugetimer2Timer);
    connect(debugtimer, &QTimer::timeout, this, &StressTestWindow::debugtimerTimer);
    connect(m_linkWatch, &QTimer::timeout, this, &StressTestWindow::watchLink);
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        if (!on && m_rawDump.isOpen())
            m_rawDump.close();
    });
    e_comment->lineEdit()->installEventFilter(this);
    for (QWidget *w : findChildren<QWidget *>())
        if (w != e_comment->lineEdit())
            w->installEventFilter(this);
    resize(1100, 760);
}

// ---- Settings ----

void StressTestWindow::readSettings()
{
    const IniFile ini(settingsFilePath());
    const QRect g = geometry();
    setGeometry(ini.readInteger(u"Terh", u"Left", g.x()), ini.readInteger(u"Terh", u"Top", g.y()),
                ini.readInteger(u"Terh", u"Width", std::max(g.width(), 1100)),
                ini.readInteger(u"Terh", u"Height", std::max(g.height(), 760)));
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(ini.readBool(u"Channel", QString::fromLatin1(ChannelKeys[c]), true));
    FBeepOn = ini.readBool(u"ERGO", u"HeartBeat", true);
    SoundBtn->setChecked(FBeepOn);
}

void StressTestWindow::writeSettings()
{
    IniFile ini(settingsFilePath());
    ini.beginBatch();
    for (size_t c = 0; c < 12; ++c)
        ini.writeBool(u"Channel", QString::fromLatin1(ChannelKeys[c]), leadItems[c]->isChecked());
    const QRect g = geometry();
    ini.writeInteger(u"Terh", u"Top", g.y());
    ini.writeInteger(u"Terh", u"Left", g.x());
    ini.writeInteger(u"Terh", u"Height", g.height());
    ini.writeInteger(u"Terh", u"Width", g.width());
    ini.writeBool(u"ERGO", u"HeartBeat", FBeepOn);
    if (!ini.commitBatch())
        WriteDebugLog(QStringLiteral("stress window settings not written: ") + ini.writeError(), 0);
}

// ---- Small helpers ----

std::int64_t StressTestWindow::now() const
{
    return m_deps.clock ? m_deps.clock() : steadyTickMs();
}

std::int64_t StressTestWindow::elapsedMs() const
{
    return now() - FStartTick;
}

bool StressTestWindow::busy() const
{
    return m_link.DeviceBusy || m_busy;
}

void StressTestWindow::setTimerIntervals(int gaugeMs, int demoMs)
{
    gaugetimer2->setInterval(std::max(1, gaugeMs));
    debugtimer->setInterval(std::max(1, demoMs));
}

void StressTestWindow::setGauge(QProgressBar *g, int color, int *store)
{
    *store = color;
    g->setStyleSheet(gaugeStyle(color));
}

void StressTestWindow::setState(StressState s)
{
    m_state = s;
}

void StressTestWindow::clearGraphs()
{
    for (QLineSeries *s : {loadSeries1, loadSeries2, hrSeries1, hrSeries2})
        s->clear();
    // The blood-pressure bars of an earlier test.
    for (QAbstractSeries *s : HR_graph->chart()->series())
        if (s->objectName() == QLatin1String("bpReading")) {
            HR_graph->chart()->removeSeries(s);
            delete s;
        }
    loadX->setRange(0, 5);
    hrX->setRange(0, 5);
}

// ---- Monitoring ----

void StressTestWindow::StartMonitorBtnClick()
{
    WriteDebugLog(QStringLiteral("zodlampa"), 0);
    if (busy())
        return;
    m_device.resetRtpDecoder();
    if (CheckBox1->isChecked()) {
        const QString dir = QFileInfo(DMPFileName).absolutePath();
        m_rawDump.close();
        m_rawDump.setFileName(QDir(dir).filePath(QStringLiteral("ekg")
                                                 + QDateTime::currentDateTime().toString(QStringLiteral("MMddhhmmss"))
                                                 + QStringLiteral(".dmp")));
        if (m_rawDump.open(QIODevice::WriteOnly | QIODevice::Truncate))
            m_rawDump.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        else
            WriteDebugLog(QStringLiteral("raw dump not created: ") + m_rawDump.errorString(), 0);
    }
    CommentMemo->clear();
    m_bp.clear();
    vernyomasE->setEnabled(true);
    e_comment->setEnabled(true);
    vernyomasbtn->setEnabled(true);
    Label9->setText(MessageTable[164]);
    clearGraphs();
    m_records.beginTest();
    m_engine.startMonitoring();
    L_RedMan->hide();

    m_busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = m_device.connectDevice();
    if (!ok) {
        m_busy = false;
        QApplication::restoreOverrideCursor();
        ShowMessageDlg(MessageTable[9], MsgDlgType::Error, mbOK);
        return;
    }
    StartMonitorBtn->setEnabled(false);
    demobtn->setEnabled(false);
    m_link.RealtimeDataSeen = false;
    FTestRunning = false;
    m_beats.resetRefractory();
    m_link.InputRing.clear();
    m_link.CollectionActive = m_link.CollectionSent = m_link.AnalysisRunning = false;
    RealtimeWindowActive = false;
    m_link.StreamStopped = false;
    m_engine.FProgram.InRecovery = false;
    reszidolabel->setText(QStringLiteral("0:00"));
    idolabel->setText(QStringLiteral("0:00"));
    m_display.LayoutSweep();
    pumpFor(100);
    m_busy = false;
    QApplication::restoreOverrideCursor();
    setGauge(Gauge2, GaugeBlack, &m_gauge2Color);
    StopMonBtn->setEnabled(true);
    StartTerhBtn->setEnabled(true);
    if (m_device.newProtocol())
        m_device.startExerciseStreaming();
    m_display.clearSidePictures();
    m_engine.FTrendCount = m_engine.FLoadCount = 0;
    setState(StressState::Monitoring);
}

void StressTestWindow::StopMonBtnClick()
{
    if (busy())
        return;
    m_link.StreamStopped = true;
    StopMonBtn->setEnabled(false);
    StartTerhBtn->setEnabled(false);
    if (!m_link.CollectionActive && m_device.newProtocol())
        m_device.stopStreaming();
    StartMonitorBtn->setEnabled(true);
    pumpFor(100);
    StopMonitoring(true);
    m_ergometer.queueStop();
    m_bp.clear();
    pumpFor(100);
}

void StressTestWindow::StopMonitoring(bool Flag)
{
    pumpFor(100);
    demobtn->setEnabled(true);
    m_link.StreamStopped = true;
    for (QPushButton *b : {StopMonBtn, StartTerhBtn, StopTerhBtn, RecreateBtn, StoreNowBtn})
        b->setEnabled(false);
    SecTimer->stop();
    gaugetimer2->stop();
    m_engine.FProgram.InRecovery = false;
    StartMonitorBtn->setEnabled(true);
    setGauge(Gauge1, GaugeBlack, &m_gauge1Color);
    tmpterheleslabel->setText(QStringLiteral("+0 W"));
    terheleslabel->setText(QStringLiteral("0 W"));
    if (Flag) {
        pulzuslabel->setText(QStringLiteral("-"));
        celpulzuslabel->setText(QStringLiteral("-"));
    }
    m_link.AnalysisRunning = m_link.CollectionActive = m_link.RealtimeDataSeen = m_link.CollectionSent = false;
    m_link.RecorderStatus.ExerciseStreaming = 0;
    m_link.RecorderStatus.Streaming = 0;
    if (m_state != StressState::Stopped)
        setState(StressState::Idle);
}

// ---- Starting the test ----

void StressTestWindow::StartTerhBtnClick()
{
    WriteDebugLog(QStringLiteral("zodbicikli"), 0);
    m_records.beginTest();
    if (!m_link.RealtimeDataSeen || busy())
        return;
    StopMonBtn->setEnabled(false);
    StartTerhBtn->setEnabled(false);
    FTestRunning = false;
    m_beats.resetRefractory();
    m_link.LinkUp = true;
    m_link.CollectionSent = false;
    m_link.AnalysisRunning = false;
    m_link.CollectionActive = true;
    m_gaugeSteps = 0;
    Gauge1->setRange(0, GaugeSteps);
    Gauge1->setValue(0);
    Gauge1->setTextVisible(true);
    Gauge1->show();
    setState(StressState::Starting);
    pumpFor(150);
    m_device.startDeviceCollection();
}

void StressTestWindow::deviceCollectionStarted()
{
    gaugetimer2->start();
}

void StressTestWindow::analysisStarted()
{
    setGauge(Gauge1, GaugeBlue, &m_gauge1Color);
    Gauge1->setMaximum(Gauge1->value() + 100);
    Gauge1->setTextVisible(false);
}

void StressTestWindow::startFailed(int message, bool timed)
{
    StopMonitoring(true);
    if (timed)
        TimedMessageDlg(MessageTable[size_t(message)], MsgDlgType::Error, mbOK, 0, GDTTimeOut);
    else
        ShowMessageDlg(MessageTable[size_t(message)], MsgDlgType::Error, mbOK);
    pumpFor(400);
}

// One step of the start's progress; the collection and the analysis have
// 120 steps together.
void StressTestWindow::gaugeStep()
{
    if (gaugetimer2->isActive()) {
        const bool withheld = m_gaugeSteps + 1 >= GaugeSteps && m_link.NewFW
                              && m_link.RecorderStatus.EventMark && !m_link.AnalysisRunning;
        if (!withheld)
            ++m_gaugeSteps;
        // The bar may have a shorter scale once the analysis runs; the limit
        // counts the steps themselves.
        Gauge1->setValue(std::min(m_gaugeSteps, Gauge1->maximum()));
    }
    if (m_gaugeSteps >= GaugeSteps) {
        gaugetimer2->stop();
        startFailed(36, true);
        return;
    }
    if (!m_link.AnalysisRunning && now() - m_link.LastRealtimeDataTick > 800) {
        // The stream has stopped: the recorder analyses.
        m_link.AnalysisRunning = true;
        setGauge(Gauge1, GaugeBlue, &m_gauge1Color);
        Gauge1->setTextVisible(false);
        if (m_device.newProtocol())
            m_link.RecorderStatus.DeviceState = 0;
    }
}

void StressTestWindow::gaugetimer2Timer()
{
    // Never nested: a tick that falls into one of this tick's waits runs after it.
    if (m_inGauge) {
        m_gaugePending = true;
        return;
    }
    m_inGauge = true;
    do {
        m_gaugePending = false;
        WriteDebugLog(QStringLiteral("gaugetimer2 ") + QString::number(m_gaugeSteps), 1);
        const int state = m_link.RecorderStatus.DeviceState;
        if (!m_link.AnalysisRunning) {
            gaugeStep();
        } else if (m_gaugeSteps < 2 || (state != 7 && state != 4)) {
            m_device.sendStatusQuery();
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents();
            gaugeStep();
        } else if (state == 4) {
            startFailed(36, true);
        } else {
            startRunning();
        }
    } while (m_gaugePending && gaugetimer2->isActive());
    m_inGauge = false;
}

void StressTestWindow::startRunning()
{
    gaugetimer2->stop();
    pumpFor(400);
    Gauge1->hide();
    m_link.RecorderStatus.ExerciseStreaming = 0;
    if (!m_device.receiveRecording()) {
        ShowMessageDlg(MessageTable[36], MsgDlgType::Error, mbOK);
        StopMonitoring(true);
        return;
    }
    m_link.RecorderStatus.ExerciseStreaming = 1;
    std::copy_n(m_device.recordingBuffer(), AnalysisBlock.size(), AnalysisBlock.begin());
    m_records.StoreAnalysisRecord(AnalysisBlock.data(), int(AnalysisBlock.size()));
    RecreateBtn->setEnabled(true);
    StoreNowBtn->setEnabled(true);
    e_comment->setEnabled(true);
    vernyomasE->setEnabled(true);
    FRestHr = m_beats.seed(AnalysisBlock.data(), int(AnalysisBlock.size()), false);
    m_engine.LiveHr = FRestHr;
    FTestRunning = true;
    if (AnalysisBlock[QrsPolarityByte] == 0) {
        // Not an exercise recorder: the test does not start.
        FTestRunning = false;
        startFailed(152, true);
        return;
    }
    m_records.StoreSnapshot(0, 0);
    hrSeries1->append(0, m_engine.LiveHr);
    m_beats.armInitialSearch();
    m_link.RealtimeDataSeen = false;
    m_link.InputRing.clear();
    m_link.CollectionActive = m_link.CollectionSent = m_link.AnalysisRunning = m_link.StreamStopped = false;
    m_display.LayoutSweep();
    pumpFor(100);
    FStartTick = now();
    ResetProtocol();
    m_display.DrawLiveAverages();

    if (cb_kell_vernyomas->isChecked() && m_engine.FProgram.BP != 0) {
        const bool measured = m_bp.initialReading();
        if (m_closing) {
            // Closed during the reading: the start ends without asking anything.
            FTestRunning = false;
            return;
        }
        if (!measured && ShowMessageDlg(MessageTable[175], MsgDlgType::Confirmation, mbYes | mbNo) == mrNo) {
            FTestRunning = false;
            StopMonitoring(true);
            return;
        }
    }

    StressStartDialog start(m_engine.FProgram.STPOS, [this](int stpos) {
        m_engine.FProgram.STPOS = stpos;
        m_display.stPointChanged(stpos);
    }, this);
    const int answer = m_deps.runStartDialog ? m_deps.runStartDialog(start) : start.exec();
    if (answer != QDialog::Accepted && answer != mrOk) {
        FTestRunning = false;
        StopMonitoring(true);
        return;
    }
    FStartTick = now();
    m_ticks = 0;
    m_display.DrawLiveAverages();
    m_display.DrawLiveStTrend();
    if (m_engine.FProgram.BP != 0)
        m_bp.scheduleStart(m_engine.FProgram.BP);
    StopTerhBtn->setEnabled(true);
    setState(StressState::Running);
    armSecTimer();
    m_device.startExerciseStreaming();
}

void StressTestWindow::ResetProtocol()
{
    m_link.InputRing.clear();
    m_link.CollectionActive = m_link.CollectionSent = m_link.AnalysisRunning = m_link.StreamStopped = false;
    m_display.LayoutSweep();
    m_engine.resetProtocol();
}

// ---- The protocol's second ----

void StressTestWindow::armSecTimer()
{
    // Each second counts from the start, so waits inside a tick never make
    // the clock drift.
    const std::int64_t due = FStartTick + (m_ticks + 1) * 1000 + 10;
    SecTimer->start(int(std::max<std::int64_t>(0, due - now())));
}

void StressTestWindow::SecTimerTimer()
{
    if (m_inTick)
        return;   // the tick that runs re-arms the timer when it ends
    m_inTick = true;
    ++m_ticks;
    m_beats.updateLive(m_engine);
    if (!StressEngine::measured(std::int16_t(m_engine.LiveHr))) {
        // No beat for ten seconds: a rate shown from before would be stale.
        pulzuslabel->setText(QStringLiteral("-"));
        celpulzuslabel->setText(QStringLiteral("-"));
    }
    takeErgometerStatus();
    m_engine.tick(elapsedMs());
    m_inTick = false;
    if (FTestRunning && (m_state == StressState::Running || m_state == StressState::Recovery))
        armSecTimer();
}

// ---- StressHost ----

void StressTestWindow::SendErgometerLoad(int watts)
{
    m_ergometer.SetErgometerLoad(watts);
}

void StressTestWindow::PollErgometer()
{
    // The tick has aged the rate; the ergometer's reply makes it new again.
    if (ErgoLinkStatus *s = m_ergometer.comStatus())
        s->RpmAge = m_engine.RpmAge;
    m_ergometer.PollErgometer();
}

void StressTestWindow::takeErgometerStatus()
{
    if (const ErgoLinkStatus *s = m_ergometer.comStatus()) {
        m_engine.Rpm = s->Rpm;
        m_engine.RpmAge = s->RpmAge;
    }
}

void StressTestWindow::pumpWait(int ms)
{
    pumpFor(ms);
}

void StressTestWindow::StoreSnapshot(int timeMs, int load)
{
    m_records.StoreSnapshot(timeMs, load);
}

void StressTestWindow::plotLoad(double minutes, int watts)
{
    loadSeries1->append(minutes, watts);
}

void StressTestWindow::plotHr(double minutes, int hr)
{
    hrSeries1->append(minutes, hr);
}

void StressTestWindow::markRecovery(double minutes)
{
    for (QLineSeries *s : {loadSeries2, hrSeries2}) {
        s->append(minutes, 0);
        s->append(minutes, 200);
    }
}

void StressTestWindow::setTimeAxisMax(double minutes)
{
    loadX->setMax(minutes);
    hrX->setMax(minutes);
}

void StressTestWindow::DrawLiveStTrend()
{
    m_display.DrawLiveStTrend();
}

void StressTestWindow::showElapsed(const QString &text)
{
    idolabel->setText(text);
}

void StressTestWindow::showStageTime(const QString &text)
{
    reszidolabel->setText(text);
}

void StressTestWindow::showLoad(const QString &text)
{
    terheleslabel->setText(text);
}

void StressTestWindow::showPendingManual(const QString &text)
{
    tmpterheleslabel->setText(text);
}

void StressTestWindow::showManualMode()
{
    L_RedMan->show();
}

void StressTestWindow::showRpm(const QString &text)
{
    RPMLabel->setText(text);
}

void StressTestWindow::postRecoveryElapsed()
{
    postWindowMessage(this, WM_RECOVERYELAPSED);
}

void StressTestWindow::recoveryStarted(int)
{
    Label9->setText(MessageTable[165]);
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
    if (StopTerhBtnClick())
        ShowMessageDlg(MessageTable[158], MsgDlgType::Error, mbOK);
}

void StressTestWindow::log(const QString &text)
{
    WriteDebugLog(text, 0);
}

// ---- Load changes, recovery and stop ----

void StressTestWindow::SpeedButton1Click()
{
    if (m_link.RecorderStatus.ExerciseStreaming && idolabel->text() != QLatin1String("0:00"))
        m_engine.manualClick(+1);
}

void StressTestWindow::SpeedButton2Click()
{
    if (m_link.RecorderStatus.ExerciseStreaming && idolabel->text() != QLatin1String("0:00"))
        m_engine.manualClick(-1);
}

void StressTestWindow::RecreateBtnClick()
{
    if (e_comment->currentText().isEmpty()) {
        e_comment->setFocus();
        e_comment->setCurrentIndex(5);   // stop reason 6, "elfáradás"
    }
    RecreateBtn->setEnabled(false);
    StopTerhBtn->setEnabled(true);
    m_engine.startRecovery(elapsedMs());
    setState(StressState::Recovery);
}

bool StressTestWindow::StopTerhBtnClick()
{
    if (busy())
        return false;
    if (CheckBox1->isChecked())
        m_rawDump.close();
    if (m_bp.inProgress()) {
        // No further automatic readings; the user stops again later.
        cb_kell_vernyomas->setChecked(false);
        TimedMessageDlg(MessageTable[163], MsgDlgType::Information, mbOK, 0, 15);
        return false;
    }
    const std::int64_t E = elapsedMs();
    setState(StressState::Stopped);
    StopMonitoring(false);
    m_ergometer.queueStop();
    pumpFor(100);
    vernyomasE->setEnabled(false);
    e_comment->setEnabled(false);
    vernyomasbtn->setEnabled(false);
    m_engine.stopTest(E);
    const bool demo = debugtimer->isActive() || m_demoRunning;
    if (demo) {
        debugtimer->stop();
        m_demoRunning = false;
        m_replay.close();
        m_link.RecorderStatus.Streaming = m_link.RecorderStatus.ExerciseStreaming = 0;
        m_records.fixDemoSnapshots();
    } else {
        m_device.stopStreaming();
        pumpFor(100);
    }
    m_records.writeFinalRecords(m_engine);
    bool stored = false;
    if (m_engine.FTrendCount > 0) {
        if (!demo || ShowMessageDlg(MessageTable[153], MsgDlgType::Confirmation, mbYes | mbNo) == mrYes)
            stored = m_records.StoreTest(m_engine, CommentMemo->toPlainText());
    }
    Store2dbBtn->setEnabled(!stored);
    m_ergometer.sendFinal();
    // The test is over: a later link drop has nothing to reconnect for.
    FTestRunning = false;
    if (AutoPowerOff)
        m_device.powerOffDevice();
    return true;
}

void StressTestWindow::Store2dbBtnClick()
{
    if (m_engine.FTrendCount > 0 && m_records.StoreTest(m_engine, CommentMemo->toPlainText()))
        Store2dbBtn->setEnabled(false);
}

void StressTestWindow::StoreNowBtnClick()
{
    m_records.StoreSnapshot(int(elapsedMs()), m_engine.FProgram.CurrentLoad);
}

// ---- Messages ----

void StressTestWindow::postRecorderMessage(int message)
{
    if (message == WM_ECGDATA) {
        if (m_ecgPosted)
            return;
        m_ecgPosted = true;
    }
    postWindowMessage(this, message);
}

bool StressTestWindow::event(QEvent *e)
{
    switch (int(e->type())) {
    case WM_ECGDATA:
        m_ecgPosted = false;
        ecgData();
        return true;
    case WM_RECOVERYELAPSED:
        TimedMessageDlg(MessageTable[155], MsgDlgType::Information, mbOK, 0, 100);
        return true;
    case WM_BPINPROGRESS:
        TimedMessageDlg(MessageTable[163], MsgDlgType::Information, mbOK, 0, 100);
        return true;
    case WM_ERGORECONNECT:
        WMReconnect();
        return true;
    default:
        return QDialog::event(e);
    }
}

void StressTestWindow::beatInputs()
{
    BeatDetector &det = m_beats.detector();
    det.FTestRunning = FTestRunning;
    det.STPOS = m_engine.FProgram.STPOS;
    det.TargetHr = m_engine.FProgram.TargetHr;
    det.FRestHr = FRestHr;
    det.InRecovery = m_engine.FProgram.InRecovery;
    det.FBeepOn = FBeepOn;
    det.vistaMode = VistaMode;
    det.T1Koeff1 = T1Koeff1;
    det.T1Koeff2 = T1Koeff2;
    det.T1Koeff3 = T1Koeff3;
    det.T1Min = T1Min;
}

void StressTestWindow::liveAverages()
{
    const BeatDetector &det = m_beats.detector();
    pulzuslabel->setText(QString::number(det.LiveHr));
    const int percent = det.targetPercent();
    celpulzuslabel->setText(percent < 0 ? QStringLiteral("-") : QString::number(percent) + QStringLiteral(" %"));
    m_display.DrawLiveAverages();
}

void StressTestWindow::ecgData()
{
    m_link.RealtimeDataSeen = true;
    beatInputs();
    bool consumed = false;
    while (m_beats.AnalyseBeats(m_link.InputRing)) {
        consumed = m_beats.blockConsumed();
        if (consumed)
            m_display.DrawSweep();
    }
    consumed = m_beats.blockConsumed();
    if (consumed)
        m_display.DrawSweep();
}

void StressTestWindow::WMReconnect()
{
    RecorderState &st = m_link.RecorderStatus;
    if (!FTestRunning || st.ReconnectBusy)
        return;
    st.ReconnectBusy = 1;
    WriteDebugLog(QStringLiteral("stress: reconnecting"), 0);
    if (pumpUntil([this] { return m_device.infraredClosed(); }, 1500)) {
        pumpFor(200);
        for (int attempt = 0; attempt < 3 && !m_closing; ++attempt) {
            if (m_device.connectDevice() && m_device.connected())
                break;
            pumpFor(1500);
        }
        if (m_device.connected() && !m_closing) {
            m_device.startExerciseStreaming();
            st.ExerciseStreaming = 1;
            setGauge(Gauge2, GaugeBlack, &m_gauge2Color);
        }
    }
    st.ReconnectBusy = 0;
}

void StressTestWindow::watchLink()
{
    // The Bluetooth library tells nobody of a drop: look every 100 ms while
    // the recorder streams for the test.
    if (m_link.RecorderStatus.ExerciseStreaming && !m_demoRunning && !m_device.linkAlive())
        m_device.reportLinkLost();
}

void StressTestWindow::advanceLinkGauge()
{
    Gauge2->setValue((Gauge2->value() + 1) % 32);
}

void StressTestWindow::linkLost()
{
    setGauge(Gauge2, GaugeRed, &m_gauge2Color);
}

bool StressTestWindow::rawDumpOpen() const
{
    return CheckBox1->isChecked() && m_rawDump.isOpen();
}

void StressTestWindow::appendRawDump(const std::int32_t *frame9)
{
    std::array<char, ReplayFrameBytes> bytes;
    for (int i = 0; i < InputRingBuffer::FrameValues; ++i)
        qToLittleEndian<qint32>(frame9[i], bytes.data() + 4 * i);
    m_rawDump.write(bytes.data(), bytes.size());
}

// ---- Comments, keys, filters ----

void StressTestWindow::commentEntered()
{
    const std::int64_t E = std::max<std::int64_t>(0, elapsedMs());
    const std::int64_t s = E / 1000;
    CommentMemo->appendPlainText(QStringLiteral("%1:%2:  %3")
                                     .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
                                     .arg(s % 60, 2, 10, QLatin1Char('0'))
                                     .arg(e_comment->currentText()));
    e_comment->setCurrentIndex(-1);
    e_comment->setEditText(QString());
}

bool StressTestWindow::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyRelease && o == vernyomasE && bpEntryKeyEvent(static_cast<QKeyEvent *>(e)))
        return true;
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (o == e_comment->lineEdit() && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            commentEntered();
            return true;
        }
        if (o == vernyomasE && bpEntryKeyEvent(k))
            return true;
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
        MultiSet->setValue(std::max(1, MultiSet->value() - 1));
        break;
    case Qt::Key_Down:
        MultiSet->setValue(std::min(4, MultiSet->value() + 1));
        break;
    case Qt::Key_Left:
        SpeedSet->setValue(std::max(1, SpeedSet->value() - 1));
        break;
    case Qt::Key_Right:
        SpeedSet->setValue(std::min(4, SpeedSet->value() + 1));
        break;
    case Qt::Key_Escape:
        // A key pressed by mistake must not end a test: Escape is the exit
        // button, refused while the recorder streams for the test or the
        // test starts or runs; closing the window is what stops a test.
        if (m_state != StressState::Starting && m_state != StressState::Running
            && m_state != StressState::Recovery)
            ExitBtnClick();
        break;
    default:
        QDialog::keyPressEvent(e);
    }
}

void StressTestWindow::filterClicked(QPushButton *b)
{
    if (b == btn_50Hz) {
        FNotchOn = TFilter50Hz = btn_50Hz->isChecked();
        if (!FNotchOn) {
            btn_35Hz->setChecked(false);
            TFilter35Hz = false;
        }
    } else if (b == btn_35Hz) {
        // The low-pass always runs with the band-stop.
        TFilter35Hz = btn_35Hz->isChecked();
        btn_50Hz->setChecked(TFilter35Hz);
        FNotchOn = TFilter50Hz = TFilter35Hz;
    } else {
        TFilterHP = btn_HighPass->isChecked();
    }
    m_beats.setFilters(FNotchOn, TFilter35Hz, TFilterHP);
    filterlabel->setVisible(btn_50Hz->isChecked() || btn_35Hz->isChecked() || btn_HighPass->isChecked());
}

// ---- Demo replay ----

void StressTestWindow::demobtnClick(bool shift)
{
    if (demobtn->isHidden() || !demobtn->isEnabled() || StopMonBtn->isEnabled() || m_demoRunning)
        return;
    if (shift && m_deps.chooseReplayFile) {
        const QString chosen = m_deps.chooseReplayFile(FReplayFileName);
        if (chosen.isEmpty())
            return;
        FReplayFileName = chosen;
    }
    m_replay.close();
    m_replay.setFileName(FReplayFileName);
    if (!m_replay.open(QIODevice::ReadOnly) || m_replay.size() < ReplayFrameBytes) {
        // Shorter than one frame the replay would never advance.
        m_replay.close();
        ShowMessageDlg(MessageTable[2] + QStringLiteral("\n") + FReplayFileName, MsgDlgType::Error, mbOK);
        return;
    }
    m_replayFrames = m_replay.size() / ReplayFrameBytes;
    m_replayFrame = 0;
    const QByteArray analysis = m_deps.demoAnalysis ? m_deps.demoAnalysis(FReplayFileName) : QByteArray();
    if (analysis.isEmpty()) {
        m_replay.close();
        ShowMessageDlg(MessageTable[36], MsgDlgType::Error, mbOK);
        return;
    }
    AnalysisBlock.fill(0);
    std::copy_n(analysis.constData(), std::min<qsizetype>(analysis.size(), qsizetype(AnalysisBlock.size())),
                AnalysisBlock.begin());
    m_records.beginTest();
    m_bp.clear();
    m_engine.startMonitoring();
    clearGraphs();
    CommentMemo->clear();
    m_records.StoreAnalysisRecord(AnalysisBlock.data(), int(std::min<qsizetype>(analysis.size(), 65536)));
    FRestHr = m_beats.seed(AnalysisBlock.data(), int(AnalysisBlock.size()), true);
    m_engine.LiveHr = FRestHr;
    FTestRunning = true;
    m_link.RecorderStatus.Streaming = m_link.RecorderStatus.ExerciseStreaming = 1;
    m_demoRunning = true;
    m_beats.armInitialSearch();
    m_link.InputRing.clear();
    FStartTick = now();
    m_records.StoreSnapshot(0, 0);
    ResetProtocol();
    e_comment->setEnabled(true);
    RecreateBtn->setEnabled(true);
    StoreNowBtn->setEnabled(true);
    StopTerhBtn->setEnabled(true);
    demobtn->setEnabled(false);
    StartMonitorBtn->setEnabled(false);

    StressStartDialog start(m_engine.FProgram.STPOS, [this](int stpos) {
        m_engine.FProgram.STPOS = stpos;
        m_display.stPointChanged(stpos);
    }, this);
    const int answer = m_deps.runStartDialog ? m_deps.runStartDialog(start) : start.exec();
    if (answer != QDialog::Accepted && answer != mrOk) {
        m_demoRunning = false;
        FTestRunning = false;
        m_replay.close();
        StopMonitoring(true);
        return;
    }
    m_ticks = 0;
    setState(StressState::Running);
    armSecTimer();
    debugtimer->start();
}

void StressTestWindow::debugtimerTimer()
{
    if (!m_replay.isOpen() || m_replayFrames <= 0)
        return;
    std::int32_t frame[InputRingBuffer::FrameValues];
    for (int f = 0; f < 25; ++f) {
        if (m_replayFrame >= m_replayFrames)
            m_replayFrame = 0;   // a trailing part of a frame is never read
        if (!m_replay.seek(m_replayFrame * ReplayFrameBytes))
            return;
        const QByteArray bytes = m_replay.read(ReplayFrameBytes);
        if (bytes.size() != ReplayFrameBytes)
            return;
        ++m_replayFrame;
        frame[0] = 0;   // the status word: nothing stale
        for (int i = 1; i < InputRingBuffer::FrameValues; ++i)
            frame[i] = qFromLittleEndian<qint32>(bytes.constData() + 4 * i);
        if (m_link.InputRing.count <= InputRingBuffer::DropAbove)
            m_link.InputRing.appendFrame(frame);
        m_link.RealtimeDataSeen = true;
        m_link.LastRealtimeDataTick = now();
        if (m_link.InputRing.count > 224)
            postRecorderMessage(WM_ECGDATA);
    }
}

// ---- Closing ----

void StressTestWindow::ExitBtnClick()
{
    if (m_link.RecorderStatus.ExerciseStreaming)
        return;
    done(QDialog::Accepted);
}

void StressTestWindow::done(int r)
{
    if (m_closing)
        return;
    // A running test is stopped first, so its load ends at 0 and it is
    // stored; a refused stop keeps the window open.
    if ((SecTimer->isActive() || m_inTick || m_demoRunning) && m_state != StressState::Stopped) {
        if (!StopTerhBtnClick())
            return;
    }
    m_closing = true;
    FormClose();
    QDialog::done(r);
}

void StressTestWindow::FormClose()
{
    SecTimer->stop();
    gaugetimer2->stop();
    debugtimer->stop();
    m_linkWatch->stop();
    if (StopMonBtn->isEnabled()) {
        m_link.StreamStopped = true;
        if (!m_link.CollectionActive && m_device.newProtocol()) {
            m_device.stopStreaming();
            pumpFor(300);
        }
    }
    RealtimeWindowActive = false;
    m_link.AnalysisRunning = m_link.CollectionActive = m_link.CollectionSent = false;
    RecorderState &st = m_link.RecorderStatus;
    st.ExerciseStreaming = st.Streaming = st.StopMark = st.EventMark = 0;
    writeSettings();
    m_records.discard();
    m_rawDump.close();
    m_replay.close();
}

} // namespace sirmon
