#include "recorder/ui/realtimewindow.h"

#include "core/datefmt.h"
#include "core/dialogstart.h"
#include "core/ui/buttonglyphs.h"
#include "core/debuglog.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/globals.h"
#include "core/inifile.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/ui/language.h"
#include "core/texttables.h"
#include "recorder/commandtable.h"
#include "recorder/leadmenu.h"
#include "recorder/rawrecording.h"
#include "recorder/rawstore.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/reviewscrollbar.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace sirmon {

const int RealtimeWindow::StopConfirmedEvent = QEvent::registerEventType();

namespace {

// The ECG picture: shows the window's image and lays the paper out anew when
// its size changes.
class PictureBox : public QWidget
{
public:
    PictureBox(const QImage &image, std::function<void()> resized, QWidget *parent)
        : QWidget(parent), m_image(image), m_resized(std::move(resized))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(200, 150);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_image);
    }
    void resizeEvent(QResizeEvent *) override { m_resized(); }

private:
    const QImage &m_image;
    std::function<void()> m_resized;
};

QToolButton *makeButton(QWidget *parent, const QString &hint, const QString &caption, bool enabled,
                        bool visible = true)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus);
    b->setEnabled(enabled);
    b->setVisible(visible);
    return b;
}

QString gaugeStyle(int winColor)
{
    const int r = winColor & 0xFF, g = (winColor >> 8) & 0xFF, b = (winColor >> 16) & 0xFF;
    return QStringLiteral("QProgressBar::chunk { background-color: rgb(%1,%2,%3); }").arg(r).arg(g).arg(b);
}

} // namespace

RealtimeWindow::RealtimeWindow(const Deps &deps, QWidget *parent)
    : QDialog(parent), m_link(deps.link ? *deps.link : recorderLink()),
      m_path(deps.path ? deps.path : &realtimeSignalPath()), m_device(*deps.device),
      m_sound(deps.sound ? deps.sound : &m_silent), m_inhibitor(deps.inhibitor), m_store(deps.store)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Real-time EKG"));
    buildUi();

    // The module's rings start empty for this window.
    m_path->setHost(this);
    m_path->clearFilterState();
    m_path->resetRings(RecordLength);
    FSaved = true;
    m_path->lowPassOn = Filter35Hz;
    m_path->notchOn = Filter50Hz;
    m_path->highPassOn = FilterHP;
    m_path->coeffs[LowPass] = Filter35Coeffs;
    m_path->coeffs[BandStop] = Filter50Coeffs;
    m_path->coeffs[HighPass] = FilterHPCoeffs;
    btn_35Hz->setChecked(Filter35Hz);
    btn50hz->setChecked(Filter50Hz);
    btn_highpass->setChecked(FilterHP);
    rt_filterlabel->setVisible(Filter35Hz || Filter50Hz || FilterHP);
    readSettings();
    copyRunSettings();
    m_link.InputRing.clear();
    m_lengthTag = std::clamp(KidLen, 0, 3);
    Adatgyujteshosszabtn->setText(RecordLengthNames[size_t(m_lengthTag)]);
    leadsChanged();
    updateInhibitor();
    applyButtonGlyphs(this);
}

RealtimeWindow::~RealtimeWindow()
{
    if (m_inhibitor)
        m_inhibitor->uninhibit();
    if (m_path)
        m_path->setHost(nullptr);
}

void RealtimeWindow::buildUi()
{
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    top->addLayout(bar);

    StartRealBtn = makeButton(this, QStringLiteral("Start EKG"), QStringLiteral("Start"), true);
    StopRealBtn = makeButton(this, QStringLiteral("Stop EKG"), QStringLiteral("Stop"), false);
    StartAdatGyujtesBtn = makeButton(this, QStringLiteral("Adatgyűjtés start"), QStringLiteral("Gyűjtés"), false);
    save16secBtn = makeButton(this, QStringLiteral("Adatgyűjtés start nyers EKG rögzítésével"),
                              QStringLiteral("Gyűjtés+nyers"), false);
    KidJokerBtn = makeButton(this, QStringLiteral("Adatgyűjtés start nyers EKG rögzítésével"),
                             QStringLiteral("Joker"), false, false);
    BlockBtn = makeButton(this, QStringLiteral("Block 1 sec"), QStringLiteral("Block"), true);
    btn50hz = makeButton(this, QStringLiteral("50Hz"), QStringLiteral("50Hz"), false);
    btn_35Hz = makeButton(this, QStringLiteral("30Hz"), QStringLiteral("30Hz"), false);
    btn_highpass = makeButton(this, QStringLiteral("HP"), QStringLiteral("HP"), false);
    for (QToolButton *b : {btn50hz, btn_35Hz, btn_highpass})
        b->setCheckable(true);
    SoundBtn = makeButton(this, QStringLiteral("Beep on/off"), QStringLiteral("Beep"), true);
    SoundBtn->setCheckable(true);
    PrintBtn = makeButton(this, QStringLiteral("Nyers EKG görbe nyomtatása "), QStringLiteral("Nyomtatás"),
                          false, false);
    Print16secBtn = makeButton(this, QStringLiteral("16sec nyers EKG görbe nyomtatása "),
                               QStringLiteral("16s nyomtatás"), false, false);
    SaveDumpDataBtn = makeButton(this, QStringLiteral("Nyers EKG görbe tárolása"), QStringLiteral("Tárolás"),
                                 false, false);
    SaveKid16secBtn = makeButton(this, QStringLiteral("16s szakasz tárolása"), QStringLiteral("16s tárolás"),
                                 false, false);
    EditVelemenyBtn = makeButton(this, QStringLiteral("Vélemény szerkesztése"), QStringLiteral("Vélemény"),
                                 false);
    SaveToPdfBtn = makeButton(this, QStringLiteral("PDF lelet generálása"), QStringLiteral("PDF"), false,
                              false);
    Adatgyujteshosszabtn = makeButton(this, QString(), QStringLiteral("16s"), true, false);
    ExitBtn = makeButton(this, QStringLiteral("Vissza a főprogramhoz"), QStringLiteral("Vissza"), true);
    for (QToolButton *b : {StartRealBtn, StopRealBtn, StartAdatGyujtesBtn, save16secBtn, KidJokerBtn, BlockBtn,
                           btn50hz, btn_35Hz, btn_highpass, SoundBtn, PrintBtn, Print16secBtn, SaveDumpDataBtn,
                           SaveKid16secBtn, EditVelemenyBtn, SaveToPdfBtn, Adatgyujteshosszabtn})
        bar->addWidget(b);
    bar->addStretch();
    auto *speedLabel = new QLabel(QStringLiteral("Eltérítés"), this);
    SpeedSet = new QSlider(Qt::Horizontal, this);
    SpeedSet->setMinimumWidth(60);   // a usable handle beside the tool buttons
    SpeedSet->setRange(1, 4);
    SpeedSet->setValue(2);
    auto *gainLabel = new QLabel(QStringLiteral("Erősítés"), this);
    MultiSet = new QSlider(Qt::Vertical, this);
    MultiSet->setRange(1, 4);
    MultiSet->setValue(3);
    for (QSlider *s : {SpeedSet, MultiSet})
        s->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(speedLabel);
    bar->addWidget(SpeedSet);
    bar->addWidget(gainLabel);
    bar->addWidget(MultiSet);
    bar->addWidget(ExitBtn);
    bar->addSpacing(50);

    pb = new PictureBox(m_picture, [this] { PrepareDisplay(); }, this);
    top->addWidget(pb, 1);
    Rawkezdetbar = new ReviewScrollBar(this);
    Rawkezdetbar->setRange(1, 100);
    Rawkezdetbar->hide();
    top->addWidget(Rawkezdetbar);

    auto *status = new QHBoxLayout;
    top->addLayout(status);
    StatusLabel = new QLabel(this);
    label0s = new QLabel(QStringLiteral("0s"), this);
    VegLabel = new QLabel(QStringLiteral("0s"), this);
    label0s->hide();
    VegLabel->hide();
    rt_filterlabel = new QLabel(QStringLiteral("SZŰRT JEL! (Torzitott EKG)"), this);
    rt_filterlabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Gauge1 = new QProgressBar(this);
    Gauge1->setRange(0, RecordLength);
    Gauge1->setValue(0);
    status->addWidget(StatusLabel, 1);
    status->addWidget(label0s);
    status->addWidget(VegLabel);
    status->addWidget(rt_filterlabel);
    status->addWidget(Gauge1);
    status->addSpacing(10);

    // Names and classes the language file knows the controls by.
    setObjectName(QStringLiteral("RealtimeForm"));
    for (auto [w, name, cls] : std::initializer_list<std::tuple<QObject *, const char *, const char *>>{
             {StartRealBtn, "StartRealBtn", "TRxSpeedButton"}, {StopRealBtn, "StopRealBtn", "TRxSpeedButton"},
             {StartAdatGyujtesBtn, "StartAdatGyujtesBtn", "TRxSpeedButton"},
             {save16secBtn, "save16secBtn", "TRxSpeedButton"}, {KidJokerBtn, "KidJokerBtn", "TRxSpeedButton"},
             {BlockBtn, "BlockBtn", "TRxSpeedButton"}, {btn50hz, "btn50hz", "TRxSpeedButton"},
             {btn_35Hz, "btn_35Hz", "TRxSpeedButton"}, {btn_highpass, "btn_highpass", "TRxSpeedButton"},
             {SoundBtn, "SoundBtn", "TSpeedButton"}, {PrintBtn, "PrintBtn", "TRxSpeedButton"},
             {Print16secBtn, "Print16secBtn", "TRxSpeedButton"},
             {SaveDumpDataBtn, "SaveDumpDataBtn", "TRxSpeedButton"},
             {SaveKid16secBtn, "SaveKid16secBtn", "TRxSpeedButton"},
             {EditVelemenyBtn, "EditVelemenyBtn", "TRxSpeedButton"}, {SaveToPdfBtn, "SaveToPdfBtn", "TRxSpeedButton"},
             {ExitBtn, "ExitBtn", "TRxSpeedButton"}, {speedLabel, "Label1", "TLabel"},
             {gainLabel, "Label2", "TLabel"}, {rt_filterlabel, "rt_filterlabel", "TLabel"}}) {
        w->setObjectName(QLatin1String(name));
        setComponentClass(w, cls);
    }
    Adatgyujteshosszabtn->setObjectName(QStringLiteral("Adatgyujteshosszabtn"));

    Ch_popup = new QMenu(this);
    for (int column : MenuLeadColumns) {
        QAction *a = Ch_popup->addAction(QString::fromLatin1(LeadCaptions[size_t(column)]));
        a->setCheckable(true);
        leadItems[size_t(column)] = a;
        connect(a, &QAction::triggered, this, [this, a] { leadToggled(a); });
    }
    Ch_popup->addSeparator();
    QMenu *presets = Ch_popup->addMenu(QStringLiteral("Presets"));
    for (auto [caption, mask] : LeadPresets) {
        QAction *a = presets->addAction(QString::fromLatin1(caption));
        a->setData(mask);
        presetItems << a;
        const int m = mask;
        connect(a, &QAction::triggered, this, [this, m] { presetChosen(m); });
    }
    pb->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pb, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { Ch_popup->popup(pb->mapToGlobal(p)); });

    gaugetimer = new QTimer(this);
    gaugetimer2 = new QTimer(this);
    gaugetimer->setInterval(m_gaugeMs);
    gaugetimer2->setInterval(m_gaugeMs);
    connect(gaugetimer, &QTimer::timeout, this, &RealtimeWindow::gaugeTick);
    connect(gaugetimer2, &QTimer::timeout, this, &RealtimeWindow::gauge2Tick);

    connect(StartRealBtn, &QToolButton::clicked, this, &RealtimeWindow::startClick);
    connect(StopRealBtn, &QToolButton::clicked, this, &RealtimeWindow::stopClick);
    connect(save16secBtn, &QToolButton::clicked, this, [this] { collectionClick(save16secBtn); });
    connect(KidJokerBtn, &QToolButton::clicked, this, [this] { collectionClick(KidJokerBtn); });
    connect(StartAdatGyujtesBtn, &QToolButton::clicked, this, &RealtimeWindow::startAdatGyujtesClick);
    connect(BlockBtn, &QToolButton::clicked, this, &RealtimeWindow::blockClick);
    connect(ExitBtn, &QToolButton::clicked, this, &RealtimeWindow::exitClick);
    for (QToolButton *b : {btn50hz, btn_35Hz, btn_highpass})
        connect(b, &QToolButton::toggled, this, &RealtimeWindow::filterToggled);
    connect(SoundBtn, &QToolButton::toggled, this, [this](bool on) {
        RBeep = on;
        m_path->beatToneOn = on;
    });
    connect(Adatgyujteshosszabtn, &QToolButton::clicked, this, &RealtimeWindow::lengthClick);
    connect(SpeedSet, &QSlider::valueChanged, this, [this](int pos) {
        m_display.speedPosition = pos;
        if (FReviewMode) {
            PrepareDisplay();
        } else {
            DrawScaleInfo();
            pb->update();
        }
    });
    connect(MultiSet, &QSlider::valueChanged, this, [this](int pos) {
        if (m_display.gainPosition != pos) {
            m_display.gainPosition = pos;
            PrepareDisplay();
        }
    });
    StopRealBtn->installEventFilter(this);
    label0s->installEventFilter(this);
    StartRealBtn->installEventFilter(this);
    debugtimer = new QTimer(this);
    debugtimer->setInterval(40);
    connect(debugtimer, &QTimer::timeout, this, &RealtimeWindow::debugtimerTick);
    connect(PrintBtn, &QToolButton::clicked, this, &RealtimeWindow::PrintBtnClick);
    connect(Print16secBtn, &QToolButton::clicked, this, &RealtimeWindow::Print16secBtnClick);
    connect(SaveToPdfBtn, &QToolButton::clicked, this, [this] { SaveToPdfBtnClick(); });
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &RealtimeWindow::Timer1Tick);
    connect(Rawkezdetbar, &QScrollBar::valueChanged, this, [this](int pos) {
        Rawkezdetbar->setToolTip(ReviewPositionHint(pos));
        if (!browsing())
            return;
        FScrollPos = pos;
        RefreshStoredView();
    });
    connect(SaveDumpDataBtn, &QToolButton::clicked, this, [this] { SaveDumpDataBtnClick(); });
    connect(SaveKid16secBtn, &QToolButton::clicked, this, &RealtimeWindow::SaveKid16secBtnClick);
    connect(EditVelemenyBtn, &QToolButton::clicked, this, &RealtimeWindow::EditVelemenyBtnClick);
    setCommentGlyph(0);
    // A fallen link sends no message of its own to this window.
    m_linkWatch = new QTimer(this);
    m_linkWatch->setInterval(100);
    connect(m_linkWatch, &QTimer::timeout, this, &RealtimeWindow::watchLink);
}

// ---- Settings ----

void RealtimeWindow::readSettings()
{
    const IniFile ini(settingsFilePath());
    const QRect g = geometry();
    setGeometry(ini.readInteger(u"Real", u"Left", g.x()), ini.readInteger(u"Real", u"Top", g.y()),
                ini.readInteger(u"Real", u"Width", std::max(g.width(), 900)),
                ini.readInteger(u"Real", u"Height", std::max(g.height(), 650)));
    RBeep = ini.readBool(u"Real", u"RBeep", RBeep);
    SoundBtn->setChecked(RBeep);
    m_path->beatToneOn = RBeep;
    for (int c = 0; c < 12; ++c)
        leadItems[size_t(c)]->setChecked(
            ini.readBool(u"Channel", QString::fromLatin1(ChannelKeys[size_t(c)]), true));
    if (std::none_of(leadItems.begin(), leadItems.end(), [](QAction *a) { return a->isChecked(); }))
        leadItems[LeadI]->setChecked(true);
    BlockBtn->setVisible(ini.readBool(u"Main", u"Debug2", true));
}

void RealtimeWindow::writeSettings()
{
    IniFile ini(settingsFilePath());
    ini.beginBatch();
    const QRect g = geometry();
    ini.writeInteger(u"Real", u"Top", g.y());
    ini.writeInteger(u"Real", u"Left", g.x());
    ini.writeInteger(u"Real", u"Height", g.height());
    ini.writeInteger(u"Real", u"Width", g.width());
    ini.writeBool(u"Real", u"RBeep", RBeep);
    for (int c = 0; c < 12; ++c)
        ini.writeBool(u"Channel", QString::fromLatin1(ChannelKeys[size_t(c)]), leadItems[size_t(c)]->isChecked());
    ini.writeBool(u"Scale", u"Dotted", ScaleDotted);
    if (!ini.commitBatch())
        WriteDebugLog(QStringLiteral("real-time window settings not written: ") + ini.errorString(), 0);
}

void RealtimeWindow::copyRunSettings()
{
    m_path->useCnr = UseCNR;
    m_path->deviceType = m_device.deviceType();
    m_path->gong = Gong;
}

bool RealtimeWindow::busy() const
{
    return m_link.DeviceBusy;
}

void RealtimeWindow::setGaugeInterval(int ms)
{
    m_gaugeMs = std::max(1, ms);
    gaugetimer->setInterval(m_gaugeMs);
    gaugetimer2->setInterval(m_gaugeMs);
}

QString RealtimeWindow::statusText() const
{
    return StatusLabel->text();
}

void RealtimeWindow::setGauge(int max, int color, bool text)
{
    Gauge1->setRange(0, std::max(1, max));
    Gauge1->setValue(0);
    m_gaugeColor = color;
    m_gaugeText = text;
    Gauge1->setTextVisible(text);
    Gauge1->setStyleSheet(gaugeStyle(color));
}

void RealtimeWindow::updateInhibitor()
{
    if (!m_inhibitor)
        return;
    if (StopRealBtn->isEnabled())
        m_inhibitor->inhibit(QStringLiteral("Real-time ECG"));
    else
        m_inhibitor->uninhibit();
}

bool RealtimeWindow::eventFilter(QObject *o, QEvent *e)
{
    if (o == StopRealBtn && e->type() == QEvent::EnabledChange)
        updateInhibitor();
    if ((o == StartRealBtn || o == StopRealBtn) && e->type() == QEvent::MouseButtonPress) {
        const auto *m = static_cast<QMouseEvent *>(e);
        const auto mods = Qt::ControlModifier | Qt::AltModifier;
        if (m->button() == Qt::RightButton && (m->modifiers() & mods) == mods) {
            if (o == StopRealBtn) {
                stopDumpReplay();
            } else {
                const QString path = DumpFileSeam ? DumpFileSeam(DMPFileName)
                                                  : QFileDialog::getOpenFileName(this, {}, DialogStart(DMPFileName),
                                                                                 QStringLiteral("ekg dump files (*.ekg)"));
                if (!path.isEmpty())
                    startDumpReplay(path);
            }
            return true;
        }
    }
    if (o == label0s && browsing()) {
        if (e->type() == QEvent::MouseButtonDblClick) {
            replayStopAtStart();
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress) {
            replayToggle();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

std::array<bool, 12> RealtimeWindow::visibleLeads() const
{
    std::array<bool, 12> v{};
    for (int c = 0; c < 12; ++c)
        v[size_t(c)] = leadItems[size_t(c)]->isChecked();
    return v;
}

// ---- Signal path delegates ----

bool RealtimeWindow::ProcessInputBlock()
{
    InputRingBuffer &in = m_link.InputRing;
    return m_path->processInputBlock(in.data(), in.pos, in.count);
}

void RealtimeWindow::NormalizeRecording()
{
    m_path->normalizeRecording();
}

QString RealtimeWindow::LoadFilterFiles()
{
    return m_path->loadFilterFiles(ProgramDir);
}

QString RealtimeWindow::ReprocessRecording()
{
    copyRunSettings();
    return m_path->reprocessRecording(ProgramDir);
}

// ---- Picture ----

void RealtimeWindow::PrepareDisplay()
{
    m_display.visible = visibleLeads();
    m_display.speedPosition = SpeedSet->value();
    m_display.gainPosition = MultiSet->value();
    m_display.look = {BgColor, ScaleColor, DrawColor, TextColor, Ln5mm, ScaleDotted, Dot1mm};
    m_display.filterLines.clear();
    if (FReviewMode && rt_filterlabel->isVisible()) {
        if (m_path->notchOn)
            m_display.filterLines << MessageTable[176] + QStringLiteral(" 50Hz");
        if (m_path->lowPassOn)
            m_display.filterLines << MessageTable[176] + QStringLiteral(" 30Hz");
        if (m_path->highPassOn)
            m_display.filterLines << MessageTable[176] + QStringLiteral(" HP");
    }
    m_picture = QImage(pb->size(), QImage::Format_RGB32);
    m_display.prepare(&m_picture);
    if (browsing()) {
        updateReviewScroll();
        RefreshStoredView();
        return;
    }
    pb->update();
}

void RealtimeWindow::DrawSweepStep()
{
    m_display.drawSweepStep(m_path->displayFrame());
    pb->update();
}

void RealtimeWindow::DrawScaleInfo()
{
    m_display.drawScaleInfo();
}

// ---- Posted messages ----

void RealtimeWindow::postRecorderMessage(int message)
{
    // One pending WM_ECGDATA is enough: its handler takes every whole block.
    if (message == WM_ECGDATA) {
        if (m_ecgPosted)
            return;
        m_ecgPosted = true;
    }
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(message)));
}

void RealtimeWindow::postStopConfirmed()
{
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(StopConfirmedEvent)));
}

bool RealtimeWindow::event(QEvent *e)
{
    const int t = int(e->type());
    if (t == WM_ECGDATA) {
        m_ecgPosted = false;
        ecgData();
        return true;
    }
    if (t == WM_ANALYSISSTART) {
        analysisStart();
        return true;
    }
    if (t == StopConfirmedEvent) {
        stopConfirmed();
        return true;
    }
    return QDialog::event(e);
}

void RealtimeWindow::drainInput()
{
    for (;;) {
        const bool more = ProcessInputBlock();
        if (m_path->blockConsumed())
            DrawSweepStep();
        if (!more)
            break;
    }
}

void RealtimeWindow::ecgData()
{
    m_link.RealtimeDataSeen = true;
    if (!RealtimeWindowActive)
        return;
    // After Stop the blocks still queued belong to the run, but they go in
    // only when the recorder confirms, right before the rings are put in order.
    if (m_link.StreamStopped)
        return;
    drainInput();
}

// The stream has ended: every whole frame that waits belongs to the run,
// also the last few that make no block of five.
void RealtimeWindow::finishInput()
{
    drainInput();
    InputRingBuffer &in = m_link.InputRing;
    m_path->processInputTail(in.data(), in.pos, in.count);
}

// The recorder's analysis has ended the run: nothing more comes for it.
void RealtimeWindow::endRecordedRun()
{
    // The end mark's confirmation may still wait in the queue.
    if (!m_path->recordingNormalized())
        finishInput();
    NormalizeRecording();
}

void RealtimeWindow::stopConfirmed()
{
    finishInput();
    NormalizeRecording();
    // A run stopped with enough frames waits for this to be browsed.
    if (FReviewMode)
        PrepareDisplay();
}

// ---- Signal path call-outs ----

void RealtimeWindow::collectionFull()
{
    m_sound->playResource(4);
}

void RealtimeWindow::revealPrintButtons()
{
    if (PrintBtn->isHidden()) {
        // Shown now, usable once the run is stopped.
        for (QToolButton *b : {PrintBtn, Print16secBtn, SaveDumpDataBtn}) {
            b->setEnabled(false);
            b->show();
        }
        if (!m_link.CollectionActive)
            FSaved = false;
    }
}

void RealtimeWindow::progress(int processedCount)
{
    if (m_gaugeColor == GaugeYellow && Gauge1->value() <= processedCount - 100)
        Gauge1->setValue(std::min(processedCount, Gauge1->maximum()));
}

void RealtimeWindow::beatTone()
{
    if (VistaMode)
        m_sound->playResource(1);
    else
        m_sound->beep(440, 10);
}

// ---- Buttons ----

void RealtimeWindow::startClick()
{
    if (busy())
        return;
    m_link.ResetRtpDecoder();
    FStoredCode = -1;
    m_path->collectionRequested = false;
    m_path->analysisStarted = false;
    Adatgyujteshosszabtn->setEnabled(false);
    for (QToolButton *b : {PrintBtn, Print16secBtn, SaveDumpDataBtn}) {
        b->hide();
        b->setEnabled(false);
    }
    FSaved = true;
    m_path->endSoundPlayed = false;
    FReviewMode = false;
    Rawkezdetbar->hide();
    label0s->hide();
    VegLabel->hide();
    StatusLabel->setText(MessageTable[125]);
    m_link.DeviceBusy = true;
    setCursor(Qt::WaitCursor);
    if (!m_device.connectDevice()) {
        m_link.DeviceBusy = false;
        unsetCursor();
        ShowMessageDlg(MessageTable[9], MsgDlgType::Error, mbOK);
        return;
    }
    pumpUntil([this] { return m_link.PendingCommands.count() == 0; }, 1000);
    m_link.DeviceBusy = false;
    unsetCursor();
    resetForRun();
    m_linkWatch->start();
    if (m_device.newProtocol())
        m_device.startStreaming();
}

void RealtimeWindow::resetForRun()
{
    StartRealBtn->setEnabled(false);
    copyRunSettings();
    m_path->resetRings(RecordLength);
    Rawkezdetbar->setMaximum(100);
    setGauge(RecordLength, GaugeYellow, true);
    m_link.RealtimeDataSeen = false;
    m_link.InputRing.clear();
    m_link.CollectionActive = m_link.CollectionSent = m_link.AnalysisRunning = false;
    m_link.RecorderStatus.StopMark = m_link.RecorderStatus.EventMark = 0;
    m_link.StreamStopped = false;
    m_display.resetSweepCount();
    PrepareDisplay();
    pumpFor(100);
    for (QToolButton *b : {StopRealBtn, btn50hz, btn_35Hz, btn_highpass, StartAdatGyujtesBtn, save16secBtn})
        b->setEnabled(true);
    SaveKid16secBtn->hide();
    // Sections stored before the whole recording date from the run's start.
    FRecordingDate = m_store ? m_store->now() : QDateTime::currentDateTime();
}

void RealtimeWindow::startDumpReplay(const QString &path)
{
    DumpReplay replay;
    if (busy() || !replay.openFile(path))
        return;
    debugtimer->stop();
    m_replay = replay;
    FStoredCode = -1;
    m_storedView = false;
    FReviewMode = false;
    Rawkezdetbar->hide();
    label0s->hide();
    VegLabel->hide();
    resetForRun();
    RealtimeWindowActive = true;
    debugtimer->start();
}

void RealtimeWindow::stopDumpReplay()
{
    debugtimer->stop();
}

void RealtimeWindow::debugtimerTick()
{
    if (m_replay.tick(m_link.InputRing) > 0) {
        m_link.RealtimeDataSeen = true;
        m_link.LastRealtimeDataTick = steadyTickMs();
        if (m_link.InputRing.count > 224)
            postRecorderMessage(WM_ECGDATA);
    }
    if (m_replay.finished())
        debugtimer->stop();
}

void RealtimeWindow::stopClick()
{
    if (busy() || !m_link.RealtimeDataSeen)
        return;
    // Whole blocks that arrived before the press belong to the run; over
    // Bluetooth no confirmation of the stop may come to take them in later.
    if (RealtimeWindowActive && !m_link.StreamStopped) {
        // Without a stop confirmation to come (Bluetooth, older firmware)
        // the run ends here, with the frames that arrived.
        if (UseBluetooth && !m_link.NewFW) {
            finishInput();
            NormalizeRecording();
        } else
            drainInput();
    }
    m_link.StreamStopped = true;
    for (QToolButton *b : {StopRealBtn, btn50hz, btn_35Hz, btn_highpass, StartAdatGyujtesBtn, save16secBtn})
        b->setEnabled(false);
    m_path->collectionRequested = false;
    m_path->analysisStarted = false;
    if (!m_link.CollectionActive && m_device.newProtocol())
        m_device.stopStreaming();
    StartRealBtn->setEnabled(true);
    QThread::msleep(100);
    if (m_path->printButtonsShown()) {
        showPrintButtons(true);
        enterReviewMode(30);
    }
}

void RealtimeWindow::showPrintButtons(bool enabled)
{
    for (QToolButton *b : {PrintBtn, SaveDumpDataBtn, Print16secBtn}) {
        b->show();
        b->setEnabled(enabled);
    }
    Print16secBtn->setEnabled(enabled && m_display.visibleCount() > 1);
}

void RealtimeWindow::enterReviewMode(int kind)
{
    FReviewMode = true;
    FRecordingKind = kind;
    showReviewScroll();
    if (browsing())
        PrepareDisplay();
    else
        VegLabel->setText(QStringLiteral("%1s").arg(m_path->rawCount() / 500));
}

void RealtimeWindow::showReviewScroll()
{
    FScrollPos = 1;
    {
        const QSignalBlocker block(Rawkezdetbar);
        Rawkezdetbar->setMinimum(1);
        Rawkezdetbar->setValue(1);
        Rawkezdetbar->setPageStep(25);
        Rawkezdetbar->setSingleStep(5);
    }
    Rawkezdetbar->setToolTip(ReviewPositionHint(1));
    Rawkezdetbar->show();
    label0s->show();
    VegLabel->show();
}

// ---- Review of stored recordings ----

StoredLoad RealtimeWindow::OpenStoredRecording(const StoredRecordingRow &row, bool forPrint)
{
    const StoredLoad load = LoadStoredRecording(*m_path, row);
    if (!load.ok)
        return load;
    m_storedView = true;
    // The loader's presses are not the user's toggles: the filter settings
    // keep their values.
    auto press = [](QToolButton *b, bool down) {
        const QSignalBlocker block(b);
        b->setChecked(down);
    };
    if (forPrint) {
        for (QToolButton *b : {StartRealBtn, StopRealBtn, BlockBtn, btn50hz})
            b->hide();
        // A strip printout reads the row's comment by its code.
        FStoredCode = row.code;
    } else {
        SoundBtn->hide();
        for (QToolButton *b : {StartRealBtn, StopRealBtn, BlockBtn, btn50hz, btn_35Hz, btn_highpass})
            b->hide();
        FStoredCode = row.code;
        EditVelemenyBtn->show();
        EditVelemenyBtn->setEnabled(true);
        setCommentGlyph(row.comment.trimmed().isEmpty() ? 0 : 1);
        StartAdatGyujtesBtn->hide();
        save16secBtn->hide();
        SaveToPdfBtn->show();
        SaveToPdfBtn->setEnabled(true);
    }
    for (QToolButton *b : {btn50hz, btn_35Hz, btn_highpass})
        press(b, false);
    m_path->notchOn = m_path->lowPassOn = m_path->highPassOn = false;
    rt_filterlabel->hide();
    for (QToolButton *b : {PrintBtn, Print16secBtn}) {
        b->show();
        b->setEnabled(true);
    }
    FReviewMode = true;
    FRecordingKind = row.kind;
    FRecordingDate = row.date;

    if (IsStoredRawKind(row.kind)) {
        for (QToolButton *b : {btn50hz, btn_35Hz, btn_highpass}) {
            if (!forPrint)
                b->show();
            b->setEnabled(true);
        }
        if (load.flags > 0)
            rt_filterlabel->show();
        press(btn50hz, load.flags & RawNotch);
        press(btn_35Hz, load.flags & RawLowPass);
        press(btn_highpass, load.flags & RawHighPass);
        // One rebuild from cleared state gives what one per press would.
        copyRunSettings();
        const QString err = ApplyRawFilterFlags(*m_path, load.flags, ProgramDir);
        if (!err.isEmpty())
            ShowMessageDlg(err, MsgDlgType::Warning, mbOK);
    } else if (LongKindCarriesFlags(row.kind)) {
        rt_filterlabel->show();
        press(btn50hz, load.flags & RawNotch);
        press(btn_35Hz, load.flags & RawLowPass);
    }
    if (!forPrint)
        SaveKid16secBtn->setVisible((m_path->processedCount() - 1) / 500.0 > 16);

    showReviewScroll();
    PrepareDisplay();
    Print16secBtn->setEnabled(m_display.visibleCount() > 1);
    return load;
}

void RealtimeWindow::updateReviewScroll()
{
    m_scroll = ComputeReviewScroll(m_display.traceWidth(), m_display.gridUnit(), m_display.sweepSpeedFactor(),
                                   m_path->processedCount(), StoredFramesPerSecond(FRecordingKind),
                                   Rawkezdetbar->width());
    const QSignalBlocker block(Rawkezdetbar);
    Rawkezdetbar->setMaximum(m_scroll.maximum);
    Rawkezdetbar->setThumbWidth(m_scroll.thumb);
    FScrollPos = Rawkezdetbar->value();
    VegLabel->setText(m_scroll.endLabel);
}

void RealtimeWindow::RefreshStoredView()
{
    if (!m_picture.isNull()) {
        m_picture = m_display.background().copy();
        m_display.drawScaleInfo();
        if (m_display.visibleCount() == 1)
            DrawStoredSingleLead();
        else
            DrawStoredWindow();
    }
    pb->update();
}

int RealtimeWindow::DrawStoredWindow()
{
    if (m_path->processedCount() <= 0)
        return 0;
    return m_display.drawStoredWindow(&m_path->processed(0), m_path->processedCount(), FScrollPos,
                                      StoredFramesPerSecond(FRecordingKind) == 500);
}

std::vector<int> RealtimeWindow::DrawStoredSingleLead()
{
    if (m_path->processedCount() <= 0)
        return {};
    return m_display.drawStoredSingleLead(&m_path->processed(0), m_path->processedCount(), FScrollPos,
                                          StoredFramesPerSecond(FRecordingKind) == 500);
}

void RealtimeWindow::RefilterStored()
{
    const QString err = ReprocessRecording();
    NormalizeRecording();
    PrepareDisplay();
    if (!err.isEmpty())
        ShowMessageDlg(err, MsgDlgType::Warning, mbOK);
}

void RealtimeWindow::replayToggle()
{
    if (Timer1->isActive()) {
        Timer1->stop();
        return;
    }
    if (Rawkezdetbar->value() >= Rawkezdetbar->maximum())
        Rawkezdetbar->setValue(Rawkezdetbar->minimum());
    Timer1->setInterval(100);
    FScrollPos = Rawkezdetbar->value();
    RefreshStoredView();
    Timer1->start();
}

void RealtimeWindow::Timer1Tick()
{
    int to = Rawkezdetbar->value() + 10;
    if (to >= Rawkezdetbar->maximum()) {
        to = Rawkezdetbar->maximum();
        Timer1->stop();
    }
    Rawkezdetbar->setValue(to);   // its change redraws
}

void RealtimeWindow::replayStopAtStart()
{
    Timer1->stop();
    Rawkezdetbar->setValue(Rawkezdetbar->minimum());
}

void RealtimeWindow::collectionClick(QToolButton *pressed)
{
    BlockBtn->setEnabled(false);
    m_path->resetRings(RecordLength);
    Rawkezdetbar->setMaximum(100);
    setGauge(RecordLength, GaugeYellow, true);
    m_path->collectionRequested = true;
    m_path->analysisStarted = false;
    pressed->setEnabled(false);
    StartAdatGyujtesBtn->setEnabled(false);
}

void RealtimeWindow::startAdatGyujtesClick()
{
    if (Joker) {
        collectionClick(StartAdatGyujtesBtn);
        return;
    }
    BlockBtn->setEnabled(false);
    StartDeviceAnalysis(false);
}

void RealtimeWindow::StartDeviceAnalysis(bool withRaw)
{
    FDeviceCollection = withRaw;
    if (!m_link.RealtimeDataSeen || busy())
        return;
    BlockBtn->setEnabled(false);
    m_link.LinkUp = true;
    m_link.CollectionSent = false;
    m_link.AnalysisRunning = false;
    setGauge(m_device.newProtocol() ? 48 : 24, GaugeBlack, false);
    m_link.CollectionActive = true;
    m_device.startDeviceCollection();
    // A raw collection exists only in this window until it is stored.
    FSaved = !withRaw;
}

void RealtimeWindow::deviceCollectionStarted()
{
    gaugetimer->start();
    for (QToolButton *b : {StartRealBtn, StopRealBtn, StartAdatGyujtesBtn, save16secBtn, KidJokerBtn})
        b->setEnabled(false);
    StatusLabel->setText(MessageTable[128]);
}

void RealtimeWindow::blockClick()
{
    if (!m_link.RealtimeDataSeen || busy())
        return;
    BlockBtn->setEnabled(false);
    if (StopRealBtn->isEnabled())
        stopClick();
    m_link.DeviceBusy = true;
    setCursor(Qt::WaitCursor);
    pumpUntil([this] { return StartRealBtn->isEnabled(); }, 3000);
    if (m_link.NewFW && !m_link.RecorderStatus.StopMark)
        pumpUntil([this] { return m_link.RecorderStatus.StopMark != 0; }, 5000);
    m_device.blockOn();
    pumpFor(1000);
    m_device.blockOff();
    m_link.DeviceBusy = false;
    unsetCursor();
    BlockBtn->setEnabled(true);
    StartRealBtn->click();
}

void RealtimeWindow::exitClick()
{
    if (busy())
        return;
    // Asked before anything stops: No leaves the run as it was.
    if (!confirmLeave())
        return;
    if (m_link.RecorderStatus.Streaming) {
        try {
            m_device.stopStreaming();
        } catch (...) {
        }
    }
    m_device.resumeGdtTimer();
    done(QDialog::Rejected);
}

void RealtimeWindow::filterToggled()
{
    m_path->notchOn = Filter50Hz = btn50hz->isChecked();
    m_path->lowPassOn = Filter35Hz = btn_35Hz->isChecked();
    m_path->highPassOn = FilterHP = btn_highpass->isChecked();
    rt_filterlabel->setVisible(Filter50Hz || Filter35Hz || FilterHP);
    if (browsing()) {
        RefilterStored();
    } else if (FReviewMode) {
        // Browsing: the whole filtered ring is rebuilt from the raw one.
        const QString err = ReprocessRecording();
        if (!err.isEmpty())
            ShowMessageDlg(err, MsgDlgType::Warning, mbOK);
    }
}

void RealtimeWindow::leadToggled(QAction *item)
{
    if (std::none_of(leadItems.begin(), leadItems.end(), [](QAction *a) { return a->isChecked(); }))
        item->setChecked(true);
    leadsChanged();
}

void RealtimeWindow::presetChosen(int mask)
{
    const LeadFlags shown = LeadsOfPreset(mask);
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(shown[c]);
    leadsChanged();
}

void RealtimeWindow::leadsChanged()
{
    const auto v = visibleLeads();
    ChestLeadsShown = ShowsChestLeads(v);
    PrepareDisplay();
    if (PrintBtn->isVisible() && PrintBtn->isEnabled()) {
        const bool several = m_display.visibleCount() > 1;
        Print16secBtn->setVisible(several);
        Print16secBtn->setEnabled(several);
    }
}

void RealtimeWindow::lengthClick()
{
    m_lengthTag = (m_lengthTag + 1) % 4;
    Adatgyujteshosszabtn->setText(RecordLengthNames[size_t(m_lengthTag)]);
    RecordLength = m_lengthTag == 0 ? 8200 : m_lengthTag * 30000;
    QFont f = Adatgyujteshosszabtn->font();
    f.setBold(m_lengthTag != KidLen);
    Adatgyujteshosszabtn->setFont(f);
}

// ---- Collection and analysis ----

void RealtimeWindow::gaugeTick()
{
    Gauge1->setValue(std::min(Gauge1->value() + 1, Gauge1->maximum()));
    RecorderState &st = m_link.RecorderStatus;
    if (m_link.LastRealtimeDataTick + m_gaugeMs < steadyTickMs()) {
        Gauge1->setValue(Gauge1->maximum());
        st.EventMark = 0;
    }
    if (Gauge1->value() < Gauge1->maximum())
        return;
    if (m_link.NewFW) {
        // The recorder ends its collection with a mark in the stream, so the
        // stream stays decoded until the mark comes: a pause is waited out,
        // only a silence no collection has ends the collection here.
        if (m_link.CollectionActive && !m_link.AnalysisRunning) {
            if (steadyTickMs() - m_link.LastRealtimeDataTick >= m_collectionSilenceMs)
                endStalledCollection();
            return;
        }
        if (st.EventMark && !m_link.AnalysisRunning)
            return;
        gaugetimer->stop();
        st.Streaming = 0;
    } else {
        gaugetimer->stop();
        st.Streaming = 0;
        if (!m_link.AnalysisRunning)
            postRecorderMessage(WM_ANALYSISSTART);
    }
}

void RealtimeWindow::analysisStart()
{
    if (m_link.AnalysisRunning)
        return;
    m_link.AnalysisRunning = true;
    gaugetimer->stop();
    gaugetimer2->stop();
    setGauge(80, GaugeBlue, false);
    const bool np = m_device.newProtocol();
    StatusLabel->setText(np ? MessageTable[129] : MessageTable[63]);
    if (np) {
        m_link.RecorderStatus.DeviceState = 0;
        gaugetimer2->start();
    }
}

void RealtimeWindow::endAnalysisRun()
{
    m_link.AnalysisRunning = m_link.CollectionActive = m_link.CollectionSent = false;
    StartRealBtn->setEnabled(true);
    for (QToolButton *b : {StopRealBtn, StartAdatGyujtesBtn, save16secBtn})
        b->setEnabled(false);
}

bool RealtimeWindow::LegacyAnalysisEnded(int result, int closeMs)
{
    if (!m_link.AnalysisRunning)
        return false;
    m_link.AnalysisRunning = false;
    gaugetimer2->stop();
    if (result == 0) {
        pumpFor(closeMs);
        FSaved = true;
        done(QDialog::Accepted);
        return true;
    }
    endAnalysisRun();
    StartRealBtn->setEnabled(true);
    const int t = m_path->deviceType;
    if ((t == 3 || t == 6 || t == 9 || t == 10 || t == 11 || t == 13) && m_path->printButtonsShown()) {
        showPrintButtons(true);
        FSaved = false;
        enterReviewMode(30);
    }
    ShowMessageDlg(MessageTable[36] + QStringLiteral(" (ERR: %1)").arg(result, 2, 16, QLatin1Char('0')).toUpper(),
                   MsgDlgType::Error, mbOK);
    return true;
}

void RealtimeWindow::gauge2Tick()
{
    if (!m_link.AnalysisRunning || Gauge1->value() >= Gauge1->maximum()) {
        gaugetimer2->stop();
        return;
    }
    const int state = m_link.RecorderStatus.DeviceState;
    if (Gauge1->value() > 1 && state == 7) {
        gaugetimer2->stop();
        bool stored = true;
        if (FDeviceCollection && m_path->printButtonsShown()) {
            endRecordedRun();
            stored = m_device.storeRawRecording(31);
        }
        if (stored) {
            FSaved = true;
            done(QDialog::Accepted);
        } else {
            // Kept for the user to store by hand.
            endAnalysisRun();
            FSaved = false;
            showPrintButtons(true);
            enterReviewMode(30);
        }
        pumpFor(400);
        return;
    }
    if (Gauge1->value() > 1 && state == 4) {
        gaugetimer2->stop();
        endAnalysisRun();
        const int t = m_path->deviceType;
        if ((t == 3 || t == 6 || t == 9 || t == 10 || t == 11 || t == 13) && m_path->printButtonsShown()) {
            showPrintButtons(true);
            BlockBtn->setEnabled(true);
            FSaved = false;
            m_path->collectionRequested = m_path->analysisStarted = false;
            endRecordedRun();
            enterReviewMode(30);
        }
        TimedMessageDlg(MessageTable[36], MsgDlgType::Error, mbOK, 0, GDTTimeOut);
        pumpFor(400);
        return;
    }
    m_device.sendStatusQuery();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    if (!gaugetimer2->isActive())
        return;
    Gauge1->setValue(Gauge1->value() + 1);
    if (Gauge1->value() >= Gauge1->maximum()) {
        gaugetimer2->stop();
        endAnalysisRun();
        m_path->collectionRequested = m_path->analysisStarted = false;
        const int t = m_path->deviceType;
        if ((t == 3 || t == 6) && m_path->printButtonsShown()) {
            showPrintButtons(true);
            FSaved = false;   // shown for storing: leaving must ask
            endRecordedRun();
            enterReviewMode(30);
        }
        ShowMessageDlg(MessageTable[9], MsgDlgType::Error, mbOK);
    }
}

// ---- The link ----

void RealtimeWindow::watchLink()
{
    const bool running = StopRealBtn->isEnabled() || m_link.CollectionActive || m_link.AnalysisRunning
                         || m_path->collectionRequested;
    if (!running) {
        m_linkWatch->stop();
        return;
    }
    if (!m_device.linkAlive())
        linkLost();
}

void RealtimeWindow::linkLost()
{
    m_linkWatch->stop();
    m_link.LinkUp = false;
    endRunWithWhatArrived();
    StatusLabel->setText(MessageTable[9]);
    WriteDebugLog(QStringLiteral("real-time: link lost after %1 frames").arg(m_path->rawCount()), 1);
}

void RealtimeWindow::endStalledCollection()
{
    WriteDebugLog(QStringLiteral("real-time: the recorder went quiet in its collection after %1 frames")
                      .arg(m_path->rawCount()),
                  1);
    // A stream that resumed now would have no run to go to.
    if (m_link.LinkUp)
        m_device.stopStreaming();
    endRunWithWhatArrived();
    StatusLabel->setText(MessageTable[9]);
    ShowMessageDlg(MessageTable[9], MsgDlgType::Error, mbOK);
}

void RealtimeWindow::endRunWithWhatArrived()
{
    // Every whole frame that arrived is the recording; a part of one is not
    // completed with invented values.
    if (RealtimeWindowActive && !m_link.StreamStopped)
        finishInput();
    m_link.StreamStopped = true;
    gaugetimer->stop();
    gaugetimer2->stop();
    m_link.CollectionActive = m_link.CollectionSent = m_link.AnalysisRunning = false;
    m_link.RecorderStatus.Streaming = 0;
    m_path->collectionRequested = m_path->analysisStarted = false;
    for (QToolButton *b : {StopRealBtn, btn50hz, btn_35Hz, btn_highpass, StartAdatGyujtesBtn, save16secBtn,
                           KidJokerBtn})
        b->setEnabled(false);
    StartRealBtn->setEnabled(true);
    BlockBtn->setEnabled(true);
    // No stop confirmation will come to put the rings in order.
    NormalizeRecording();
    if (m_path->printButtonsShown()) {
        showPrintButtons(true);
        enterReviewMode(30);
        FSaved = false;
    } else {
        FSaved = true;
    }
}

// ---- Storing ----

bool RealtimeWindow::filterNoticeShown() const
{
    return !rt_filterlabel->isHidden();
}

void RealtimeWindow::setCommentGlyph(int glyph)
{
    m_commentGlyph = glyph;
    setButtonGlyph(EditVelemenyBtn, objectName(),
                   glyph ? QStringLiteral("EditVelemenyBtn.1") : QStringLiteral("EditVelemenyBtn"));
}

bool RealtimeWindow::SaveDumpDataBtnClick()
{
    if (SaveDumpDataBtn->isHidden())
        return false;
    if (!m_store) {
        ShowMessageDlg(QStringLiteral("No database to store the recording in"), MsgDlgType::Error, mbOK);
        return false;
    }
    NormalizeRecording();
    const int32_t flags = filterNoticeShown()
                              ? rawFilterFlags(m_path->notchOn, m_path->lowPassOn, m_path->highPassOn)
                              : 0;
    const int kind = FDeviceCollection ? 31 : 30;
    const QDateTime when = m_store->now();
    const RawStoreResult r =
        StoreRawRecordingRow(m_store->database(), FPatientCode, buildRawRecordingBlob(*m_path, flags), kind, when);
    if (!r.ok) {
        // Nothing is stored: the button stays for another try and leaving asks.
        FSaved = false;
        SaveDumpDataBtn->show();
        SaveDumpDataBtn->setEnabled(true);
        ShowMessageDlg(r.error, MsgDlgType::Error, mbOK);
        return false;
    }
    SaveDumpDataBtn->hide();
    FSaved = true;
    FRecordingDate = when;
    FStoredCode = r.code;
    if (FDeviceCollection)
        m_store->setLinkedRawCode(r.code);
    EditVelemenyBtn->setEnabled(true);
    setCommentGlyph(0);
    m_store->recordingsChanged();
    const QString paramFile = m_store->paramFilePath();
    if (!paramFile.isEmpty() && !LogParamFileRecording(paramFile, when))
        ShowMessageDlg(QStringLiteral("Parameter file not written: ") + paramFile, MsgDlgType::Error, mbOK);
    m_store->appendRawGdtAnswer(when);
    if (m_path->processedCount() - 1 > 8192) {
        SaveKid16secBtn->show();
        SaveKid16secBtn->setEnabled(true);
    }
    if (FUploadToServer && !FDeviceCollection)
        m_store->uploadAfterStore();
    return true;
}

void RealtimeWindow::SaveKid16secBtnClick()
{
    const int count = m_path->processedCount();
    if (count - 1 < SectionFrames) {
        ShowMessageDlg(QStringLiteral("Nincs elég adat!(min 16.3sec)"), MsgDlgType::Error, mbOK);
        return;
    }
    if (FRecordingKind != 30 && FRecordingKind != 31) {
        ShowMessageDlg(QStringLiteral("Nem 500Hz-es nyers mérés!"), MsgDlgType::Error, mbOK);
        return;
    }
    if (!m_store)
        return;
    NormalizeRecording();
    const int d = sectionStart(FScrollPos, count);
    const bool filtered = filterNoticeShown()
                          && ShowMessageDlg(QStringLiteral("Szűrt adatot rögzítsünk?"), MsgDlgType::Confirmation,
                                            mbYes | mbNo) == mrYes;
    // The section's own start, also when it was moved back from the review
    // position to fit the recording.
    const qint64 startMs = qint64(d + 5) * 2;
    const QDateTime sectionDate = FRecordingDate.addMSecs(startMs);
    QString comment = FormatDateTime(DateTimeFormatStr, FRecordingDate) + QStringLiteral(" felvétel, 16 sec ")
                      + FormatDateTime(QStringLiteral("nn:ss"), QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addMSecs(startMs))
                      + QStringLiteral("-tól");
    if (filtered) {
        comment += QStringLiteral("\r\nSZURT, VISSZAALAKITOTT ADATOK!!!!!!\r\nSzűrők: ");
        if (m_path->notchOn)
            comment += QStringLiteral(" 50Hz");
        if (m_path->lowPassOn)
            comment += QStringLiteral(" 30Hz");
        if (m_path->highPassOn)
            comment += QStringLiteral(" HP");
    }
    const RawStoreResult r = StoreRawRecordingRow(m_store->database(), FPatientCode,
                                                  buildSectionBlob(*m_path, d, filtered, m_path->useCnr), 30,
                                                  sectionDate, &comment, m_store->now());
    if (!r.ok) {
        ShowMessageDlg(r.error, MsgDlgType::Error, mbOK);
        return;
    }
    m_store->recordingsChanged();
    ShowMessageDlg(MessageTable[116], MsgDlgType::Information, mbOK);
}

void RealtimeWindow::EditVelemenyBtnClick()
{
    if (FStoredCode < 0) {
        EditVelemenyBtn->setEnabled(false);
        return;
    }
    if (!m_store)
        return;
    Database &db = m_store->database();
    QString text;
    try {
        text = ReadRecordingComment(db, FStoredCode);
    } catch (const DbError &e) {
        ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
        return;
    }
    if (!m_store->editComment(text))
        return;
    const RawStoreResult r = UpdateRecordingComment(db, FStoredCode, text, m_store->now());
    if (!r.ok)
        ShowMessageDlg(r.error, MsgDlgType::Error, mbOK);
    // The glyph tells what is stored, not what was typed.
    try {
        setCommentGlyph(ReadRecordingComment(db, FStoredCode).trimmed().isEmpty() ? 0 : 1);
    } catch (const DbError &) {
    }
}

// ---- Keys ----

void RealtimeWindow::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Up:
        MultiSet->setValue(std::min(MultiSet->value() + 1, 4));
        return;
    case Qt::Key_Down:
        MultiSet->setValue(std::max(MultiSet->value() - 1, 1));
        return;
    case Qt::Key_Left:
        SpeedSet->setValue(std::max(SpeedSet->value() - 1, 1));
        return;
    case Qt::Key_Right:
        SpeedSet->setValue(std::min(SpeedSet->value() + 1, 4));
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (Rawkezdetbar->isVisible()) {
            const int half = Rawkezdetbar->pageStep() / 2;
            const int to = Rawkezdetbar->value() + (e->key() == Qt::Key_PageUp ? -half : half);
            Rawkezdetbar->setValue(std::clamp(to, Rawkezdetbar->minimum(), Rawkezdetbar->maximum()));
        }
        return;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!e->isAutoRepeat())
            m_armedKey = e->key();
        return;   // acted on when released
    default:
        QDialog::keyPressEvent(e);
    }
}

void RealtimeWindow::keyReleaseEvent(QKeyEvent *e)
{
    auto clickIf = [](QToolButton *b) {
        if (b->isEnabled())
            b->click();
    };
    const bool armed = m_armedKey == e->key() && !e->isAutoRepeat();
    if (!e->isAutoRepeat())
        m_armedKey = 0;
    switch (e->key()) {
    case Qt::Key_S:
        if (!FReviewMode || (m_link.LinkUp && StartRealBtn->isVisible())) {
            if (StartRealBtn->isEnabled())
                StartRealBtn->click();
            else if (StopRealBtn->isEnabled())
                StopRealBtn->click();
        }
        return;
    case Qt::Key_T:
        clickIf(SaveDumpDataBtn);
        return;
    case Qt::Key_R:
        if (browsing())
            replayToggle();
        return;
    case Qt::Key_F:
        if (btn50hz->isEnabled() && btn50hz->isVisible())
            btn50hz->toggle();
        return;
    case Qt::Key_P:
        clickIf(PrintBtn);
        return;
    case Qt::Key_B:
        clickIf(BlockBtn);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (armed)
            clickIf(StartAdatGyujtesBtn);
        return;
    case Qt::Key_Escape:
        if (armed)
            clickIf(ExitBtn);
        return;
    default:
        QDialog::keyReleaseEvent(e);
    }
}

// ---- Closing ----

void RealtimeWindow::done(int r)
{
    if (m_closing || !confirmLeave())
        return;
    m_closing = true;
    m_linkWatch->stop();
    Timer1->stop();
    debugtimer->stop();
    gaugetimer->stop();
    gaugetimer2->stop();
    if (StopRealBtn->isEnabled()) {
        m_link.StreamStopped = true;
        if (!m_link.CollectionActive && m_device.newProtocol())
            m_device.stopStreaming();
    }
    RealtimeWindowActive = false;
    m_link.RecorderStatus.Streaming = 0;
    m_link.CollectionActive = false;
    writeSettings();
    if (m_inhibitor)
        m_inhibitor->uninhibit();
    m_modalResult = r == QDialog::Accepted ? mrOk : mrCancel;
    QDialog::done(r);
}

bool RealtimeWindow::confirmLeave()
{
    if (FSaved || m_leaveConfirmed)
        return true;
    m_leaveConfirmed = ShowMessageDlg(QStringLiteral("ECG ") + MessageTable[93], MsgDlgType::Confirmation,
                                      mbYes | mbNo) == mrYes;
    return m_leaveConfirmed;
}

void RealtimeWindow::showEvent(QShowEvent *e)
{
    applyLanguage(this);
    QDialog::showEvent(e);
}

} // namespace sirmon
