/*
 * Runs the modal real-time ECG dialog. It drives a recorder device over a RecorderLink and feeds
 * arriving frames through a SignalPath into its rings, sweeping them onto a picture. Once a run
 * stops, or a stored row is opened, the recording can be browsed, refiltered, printed and stored.
 * Frames reach the path only through posted events: ECG data, analysis start and stop
 * confirmation, whose handlers drain the link's input ring. Timers drive the collection gauge, the
 * recorder-analysis polling, the dump and review replays, and a link watchdog. The link's flags
 * (deviceBusy, streamStopped, collectionActive, analysisRunning, realtimeDataSeen) and the path's
 * flags are the shared state that decides each step, while recordingSaved decides whether leaving
 * must ask first.
 */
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
#include "core/windowpos.h"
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

// A single event type registered for the process, so a stop confirmation cannot be mistaken for
// any other posted message.
const int RealtimeWindow::stopConfirmedEvent = QEvent::registerEventType();

namespace {

// The ECG picture: shows the window's image and lays the paper out anew when
// its size changes.
class PictureBox : public QWidget
{
public:
    // The box keeps a reference to the window's image, so assigning a new image to m_picture shows
    // it without handing anything over.
    PictureBox(const QImage &image, std::function<void()> resized, QWidget *parent)
        : QWidget(parent), m_image(image), m_resized(std::move(resized))
    {
        // The whole image is painted on each update, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(200, 150);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_image);
    }
    // Every resize has the window build a new picture of the new size.
    void resizeEvent(QResizeEvent *) override { m_resized(); }

private:
    // The image is owned by the window and must outlive this box.
    const QImage &m_image;
    std::function<void()> m_resized;
};

QToolButton *makeButton(QWidget *parent, const QString &hint, const QString &caption, bool enabled,
                        bool visible = true)
{
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setToolTip(hint);
    // Without focus the buttons leave the keys to the dialog's keyPressEvent and keyReleaseEvent.
    b->setFocusPolicy(Qt::NoFocus);
    b->setEnabled(enabled);
    b->setVisible(visible);
    return b;
}

QString gaugeStyle(int winColor)
{
    // The colour value keeps red in its low byte and blue in the third: 0x0000FF gives
    // rgb(255,0,0).
    const int r = winColor & 0xFF, g = (winColor >> 8) & 0xFF, b = (winColor >> 16) & 0xFF;
    return QStringLiteral("QProgressBar::chunk { background-color: rgb(%1,%2,%3); }").arg(r).arg(g).arg(b);
}

} // namespace

// With no link or path in deps, the program's shared ones are used. deps.device is dereferenced,
// so it must be given.
RealtimeWindow::RealtimeWindow(const Deps &deps, QWidget *parent)
    : QDialog(parent), m_link(deps.link ? *deps.link : recorderLink()),
      m_path(deps.path ? deps.path : &realtimeSignalPath()), m_device(*deps.device),
      m_sound(deps.sound ? deps.sound : &m_silent), m_inhibitor(deps.inhibitor), m_store(deps.store)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Real-time EKG"));
    // The controls must exist first, since the steps below set and read them.
    buildUi();

    // The module's rings start empty for this window.
    m_path->setHost(this);
    m_path->clearFilterState();
    m_path->resetRings(RecordLength);
    // A fresh window holds nothing that could be lost by leaving.
    recordingSaved = true;
    m_path->lowPassOn = Filter35Hz;
    m_path->notchOn = Filter50Hz;
    m_path->highPassOn = FilterHP;
    m_path->coeffs[LowPass] = Filter35Coeffs;
    m_path->coeffs[BandStop] = Filter50Coeffs;
    m_path->coeffs[HighPass] = FilterHPCoeffs;
    lowPassFilterButton->setChecked(Filter35Hz);
    notchFilterButton->setChecked(Filter50Hz);
    highPassFilterButton->setChecked(FilterHP);
    // The notice is visible whenever any of the three filters starts on.
    filterNoticeLabel->setVisible(Filter35Hz || Filter50Hz || FilterHP);
    // readSettings checks leadItems, which buildUi has just created.
    readSettings();
    copyRunSettings();
    m_link.inputRing.clear();
    // Clamped to 0 to 3 because it indexes RecordLengthNames and cycles modulo 4.
    m_lengthTag = std::clamp(KidLen, 0, 3);
    collectionLengthButton->setText(RecordLengthNames[size_t(m_lengthTag)]);
    // This prepares the first picture for the leads read from the settings.
    leadsChanged();
    updateInhibitor();
    applyButtonGlyphs(this);
}

RealtimeWindow::~RealtimeWindow()
{
    if (m_inhibitor)
        m_inhibitor->uninhibit();
    // The path stays in use after this window, so its pointer back to the window is cleared.
    if (m_path)
        m_path->setHost(nullptr);
}

void RealtimeWindow::buildUi()
{
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    top->addLayout(bar);

    startButton = makeButton(this, QStringLiteral("Start EKG"), QStringLiteral("Start"), true);
    stopButton = makeButton(this, QStringLiteral("Stop EKG"), QStringLiteral("Stop"), false);
    collectionButton = makeButton(this, QStringLiteral("Adatgyűjtés start"), QStringLiteral("Gyűjtés"), false);
    rawCollectionButton = makeButton(this, QStringLiteral("Adatgyűjtés start nyers EKG rögzítésével"),
                                     QStringLiteral("Gyűjtés+nyers"), false);
    // The Joker button is hidden until something shows it.
    jokerCollectionButton = makeButton(this, QStringLiteral("Adatgyűjtés start nyers EKG rögzítésével"),
                                       QStringLiteral("Joker"), false, false);
    blockButton = makeButton(this, QStringLiteral("Block 1 sec"), QStringLiteral("Block"), true);
    notchFilterButton = makeButton(this, QStringLiteral("50Hz"), QStringLiteral("50Hz"), false);
    lowPassFilterButton = makeButton(this, QStringLiteral("30Hz"), QStringLiteral("30Hz"), false);
    highPassFilterButton = makeButton(this, QStringLiteral("HP"), QStringLiteral("HP"), false);
    for (QToolButton *b : {notchFilterButton, lowPassFilterButton, highPassFilterButton})
        b->setCheckable(true);
    beepButton = makeButton(this, QStringLiteral("Beep on/off"), QStringLiteral("Beep"), true);
    beepButton->setCheckable(true);
    // The print, 16-s, store, section and PDF buttons are hidden until a recording exists.
    printButton = makeButton(this, QStringLiteral("Nyers EKG görbe nyomtatása "), QStringLiteral("Nyomtatás"),
                             false, false);
    printSixteenSecondButton = makeButton(this, QStringLiteral("16sec nyers EKG görbe nyomtatása "),
                                          QStringLiteral("16s nyomtatás"), false, false);
    saveRawButton = makeButton(this, QStringLiteral("Nyers EKG görbe tárolása"), QStringLiteral("Tárolás"),
                               false, false);
    saveSectionButton = makeButton(this, QStringLiteral("16s szakasz tárolása"), QStringLiteral("16s tárolás"),
                                   false, false);
    commentButton = makeButton(this, QStringLiteral("Vélemény szerkesztése"), QStringLiteral("Vélemény"), false);
    pdfReportButton = makeButton(this, QStringLiteral("PDF lelet generálása"), QStringLiteral("PDF"), false,
                                 false);
    collectionLengthButton = makeButton(this, QString(), QStringLiteral("16s"), true, false);
    exitButton = makeButton(this, QStringLiteral("Vissza a főprogramhoz"), QStringLiteral("Vissza"), true);
    for (QToolButton *b : {startButton, stopButton, collectionButton, rawCollectionButton, jokerCollectionButton,
                           blockButton, notchFilterButton, lowPassFilterButton, highPassFilterButton, beepButton,
                           printButton, printSixteenSecondButton, saveRawButton, saveSectionButton, commentButton,
                           pdfReportButton, collectionLengthButton})
        bar->addWidget(b);
    bar->addStretch();
    auto *speedLabel = new QLabel(QStringLiteral("Eltérítés"), this);
    speedSlider = new QSlider(Qt::Horizontal, this);
    speedSlider->setMinimumWidth(60);   // a usable handle beside the tool buttons
    // Speed and gain each have positions 1 to 4, which the arrow keys also step through within
    // that range.
    speedSlider->setRange(1, 4);
    speedSlider->setValue(2);
    auto *gainLabel = new QLabel(QStringLiteral("Erősítés"), this);
    gainSlider = new QSlider(Qt::Vertical, this);
    gainSlider->setRange(1, 4);
    gainSlider->setValue(3);
    for (QSlider *s : {speedSlider, gainSlider})
        s->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(speedLabel);
    bar->addWidget(speedSlider);
    bar->addWidget(gainLabel);
    bar->addWidget(gainSlider);
    bar->addWidget(exitButton);
    bar->addSpacing(50);

    pictureBox = new PictureBox(m_picture, [this] { prepareDisplay(); }, this);
    top->addWidget(pictureBox, 1);
    reviewScrollBar = new ReviewScrollBar(this);
    // This range is a placeholder until updateReviewScroll sets the maximum from the recording's
    // length.
    reviewScrollBar->setRange(1, 100);
    reviewScrollBar->hide();
    top->addWidget(reviewScrollBar);

    auto *status = new QHBoxLayout;
    top->addLayout(status);
    statusLabel = new QLabel(this);
    startTimeLabel = new QLabel(QStringLiteral("0s"), this);
    endTimeLabel = new QLabel(QStringLiteral("0s"), this);
    startTimeLabel->hide();
    endTimeLabel->hide();
    filterNoticeLabel = new QLabel(QStringLiteral("SZŰRT JEL! (Torzitott EKG)"), this);
    filterNoticeLabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    gauge = new QProgressBar(this);
    gauge->setRange(0, RecordLength);
    gauge->setValue(0);
    status->addWidget(statusLabel, 1);
    status->addWidget(startTimeLabel);
    status->addWidget(endTimeLabel);
    status->addWidget(filterNoticeLabel);
    status->addWidget(gauge);
    status->addSpacing(10);

    // Names and classes the language file knows the controls by.
    setObjectName(QStringLiteral("RealtimeForm"));
    // Object and class names are what applyLanguage uses to find each control's caption and hint.
    for (auto [w, name, cls] : std::initializer_list<std::tuple<QObject *, const char *, const char *>>{
             {startButton, "StartRealBtn", "TRxSpeedButton"}, {stopButton, "StopRealBtn", "TRxSpeedButton"},
             {collectionButton, "StartAdatGyujtesBtn", "TRxSpeedButton"},
             {rawCollectionButton, "save16secBtn", "TRxSpeedButton"},
             {jokerCollectionButton, "KidJokerBtn", "TRxSpeedButton"},
             {blockButton, "BlockBtn", "TRxSpeedButton"}, {notchFilterButton, "btn50hz", "TRxSpeedButton"},
             {lowPassFilterButton, "btn_35Hz", "TRxSpeedButton"},
             {highPassFilterButton, "btn_highpass", "TRxSpeedButton"},
             {beepButton, "SoundBtn", "TSpeedButton"}, {printButton, "PrintBtn", "TRxSpeedButton"},
             {printSixteenSecondButton, "Print16secBtn", "TRxSpeedButton"},
             {saveRawButton, "SaveDumpDataBtn", "TRxSpeedButton"},
             {saveSectionButton, "SaveKid16secBtn", "TRxSpeedButton"},
             {commentButton, "EditVelemenyBtn", "TRxSpeedButton"},
             {pdfReportButton, "SaveToPdfBtn", "TRxSpeedButton"},
             {exitButton, "ExitBtn", "TRxSpeedButton"}, {speedLabel, "Label1", "TLabel"},
             {gainLabel, "Label2", "TLabel"}, {filterNoticeLabel, "rt_filterlabel", "TLabel"}}) {
        w->setObjectName(QLatin1String(name));
        setComponentClass(w, cls);
    }
    // The length button gets a name only, no class.
    collectionLengthButton->setObjectName(QStringLiteral("Adatgyujteshosszabtn"));

    leadMenu = new QMenu(this);
    // readSettings, writeSettings and visibleLeads index leadItems by columns 0 to 11, so every
    // one of them needs an action here.
    for (int column : MenuLeadColumns) {
        QAction *a = leadMenu->addAction(QString::fromLatin1(LeadCaptions[size_t(column)]));
        a->setCheckable(true);
        leadItems[size_t(column)] = a;
        connect(a, &QAction::triggered, this, [this, a] { leadToggled(a); });
    }
    leadMenu->addSeparator();
    QMenu *presets = leadMenu->addMenu(QStringLiteral("Presets"));
    for (auto [caption, mask] : LeadPresets) {
        QAction *a = presets->addAction(QString::fromLatin1(caption));
        a->setData(mask);
        presetItems << a;
        // The mask is copied into the lambda, so each preset keeps its own value.
        const int m = mask;
        connect(a, &QAction::triggered, this, [this, m] { presetChosen(m); });
    }
    pictureBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pictureBox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { leadMenu->popup(pictureBox->mapToGlobal(p)); });

    collectionTimer = new QTimer(this);
    analysisTimer = new QTimer(this);
    // Both gauge timers share one interval, which setGaugeInterval changes together.
    collectionTimer->setInterval(m_gaugeMs);
    analysisTimer->setInterval(m_gaugeMs);
    connect(collectionTimer, &QTimer::timeout, this, &RealtimeWindow::collectionTick);
    connect(analysisTimer, &QTimer::timeout, this, &RealtimeWindow::analysisTick);

    connect(startButton, &QToolButton::clicked, this, &RealtimeWindow::startRun);
    connect(stopButton, &QToolButton::clicked, this, &RealtimeWindow::stopRun);
    connect(rawCollectionButton, &QToolButton::clicked, this, [this] { startWindowCollection(rawCollectionButton); });
    connect(jokerCollectionButton, &QToolButton::clicked, this,
            [this] { startWindowCollection(jokerCollectionButton); });
    connect(collectionButton, &QToolButton::clicked, this, &RealtimeWindow::startCollection);
    connect(blockButton, &QToolButton::clicked, this, &RealtimeWindow::blockRecorderBriefly);
    connect(exitButton, &QToolButton::clicked, this, &RealtimeWindow::leaveWindow);
    for (QToolButton *b : {notchFilterButton, lowPassFilterButton, highPassFilterButton})
        connect(b, &QToolButton::toggled, this, &RealtimeWindow::filterToggled);
    connect(beepButton, &QToolButton::toggled, this, [this](bool on) {
        RBeep = on;
        m_path->beatToneOn = on;
    });
    connect(collectionLengthButton, &QToolButton::clicked, this, &RealtimeWindow::cycleCollectionLength);
    connect(speedSlider, &QSlider::valueChanged, this, [this](int pos) {
        m_display.speedPosition = pos;
        // A review redraws the whole stored view. Live, only the scale text changes and the sweep
        // carries on.
        if (reviewMode) {
            prepareDisplay();
        } else {
            drawScaleInfo();
            pictureBox->update();
        }
    });
    connect(gainSlider, &QSlider::valueChanged, this, [this](int pos) {
        // Acts only on a real change, so setting the same value again does not rebuild the
        // picture.
        if (m_display.gainPosition != pos) {
            m_display.gainPosition = pos;
            prepareDisplay();
        }
    });
    // Stop's enable state drives the inhibitor; Ctrl+Alt right-clicks on Start and Stop control
    // the dump replay; clicks on the start-time label control the review replay.
    stopButton->installEventFilter(this);
    startTimeLabel->installEventFilter(this);
    startButton->installEventFilter(this);
    dumpReplayTimer = new QTimer(this);
    dumpReplayTimer->setInterval(40);
    connect(dumpReplayTimer, &QTimer::timeout, this, &RealtimeWindow::dumpReplayTick);
    connect(printButton, &QToolButton::clicked, this, &RealtimeWindow::printRecording);
    connect(printSixteenSecondButton, &QToolButton::clicked, this, &RealtimeWindow::printSixteenSecondPage);
    connect(pdfReportButton, &QToolButton::clicked, this, [this] { saveReportToPdf(); });
    replayTimer = new QTimer(this);
    // Each 100 ms replay tick advances the scroll bar by 10 positions.
    replayTimer->setInterval(100);
    connect(replayTimer, &QTimer::timeout, this, &RealtimeWindow::replayTick);
    connect(reviewScrollBar, &QScrollBar::valueChanged, this, [this](int pos) {
        // The hint follows the bar all the time, but the position and picture follow only while
        // browsing.
        reviewScrollBar->setToolTip(reviewPositionHint(pos));
        if (!browsing())
            return;
        reviewPosition = pos;
        refreshStoredView();
    });
    connect(saveRawButton, &QToolButton::clicked, this, [this] { saveRawRecording(); });
    connect(saveSectionButton, &QToolButton::clicked, this, &RealtimeWindow::saveSixteenSecondSection);
    connect(commentButton, &QToolButton::clicked, this, &RealtimeWindow::editRecordingComment);
    setCommentGlyph(0);
    // A fallen link sends no message of its own to this window.
    m_linkWatch = new QTimer(this);
    // The watchdog checks the link every 100 ms, but only while a run is going.
    m_linkWatch->setInterval(100);
    connect(m_linkWatch, &QTimer::timeout, this, &RealtimeWindow::watchLink);
}

// ---- Settings ----

void RealtimeWindow::readSettings()
{
    const IniFile ini(settingsFilePath());
    const QRect g = geometry();
    // Saved geometry is read with a floor of 900 × 650 for its default.
    const WindowPos pos = readWindowPos(ini, u"Real", {g.x(), g.y(), std::max(g.width(), 900), std::max(g.height(), 650)});
    setGeometry(pos.left, pos.top, pos.width, pos.height);
    RBeep = ini.readBool(u"Real", u"RBeep", RBeep);
    beepButton->setChecked(RBeep);
    m_path->beatToneOn = RBeep;
    for (int c = 0; c < 12; ++c)
        leadItems[size_t(c)]->setChecked(
            ini.readBool(u"Channel", QString::fromLatin1(ChannelKeys[size_t(c)]), true));
    if (std::none_of(leadItems.begin(), leadItems.end(), [](QAction *a) { return a->isChecked(); }))
        leadItems[LeadI]->setChecked(true);
    // The Block button shows unless the Debug2 setting turns it off.
    blockButton->setVisible(ini.readBool(u"Main", u"Debug2", true));
}

void RealtimeWindow::writeSettings()
{
    IniFile ini(settingsFilePath());
    // Everything is written in one batch. A failed commit is only logged, and closing continues.
    ini.beginBatch();
    const QRect g = geometry();
    writeWindowPos(ini, u"Real", {g.x(), g.y(), g.width(), g.height()});
    ini.writeBool(u"Real", u"RBeep", RBeep);
    for (int c = 0; c < 12; ++c)
        ini.writeBool(u"Channel", QString::fromLatin1(ChannelKeys[size_t(c)]), leadItems[size_t(c)]->isChecked());
    ini.writeBool(u"Scale", u"Dotted", ScaleDotted);
    if (!ini.commitBatch())
        writeDebugLog(QStringLiteral("real-time window settings not written: ") + ini.errorString(), 0);
}

void RealtimeWindow::copyRunSettings()
{
    // The global run settings are copied into the path before each run and each reprocess, so
    // changes made elsewhere take effect.
    m_path->useCnr = UseCNR;
    m_path->deviceType = m_device.deviceType();
    m_path->gong = Gong;
}

bool RealtimeWindow::busy() const
{
    // deviceBusy is set while connecting or blocking the recorder, and button handlers give up
    // during that time.
    return m_link.deviceBusy;
}

void RealtimeWindow::setGaugeInterval(int ms)
{
    // Kept at 1 ms or more, since a zero-interval timer would fire on every event loop pass.
    m_gaugeMs = std::max(1, ms);
    collectionTimer->setInterval(m_gaugeMs);
    analysisTimer->setInterval(m_gaugeMs);
}

QString RealtimeWindow::statusText() const
{
    return statusLabel->text();
}

void RealtimeWindow::setGauge(int max, int color, bool text)
{
    // A maximum of at least 1 keeps the gauge from having an empty range.
    gauge->setRange(0, std::max(1, max));
    gauge->setValue(0);
    m_gaugeColor = color;
    m_gaugeText = text;
    gauge->setTextVisible(text);
    gauge->setStyleSheet(gaugeStyle(color));
}

void RealtimeWindow::updateInhibitor()
{
    if (!m_inhibitor)
        return;
    // Inhibition lasts exactly while Stop is enabled, that is while a live run can be stopped.
    if (stopButton->isEnabled())
        m_inhibitor->inhibit(QStringLiteral("Real-time ECG"));
    else
        m_inhibitor->uninhibit();
}

bool RealtimeWindow::eventFilter(QObject *o, QEvent *e)
{
    if (o == stopButton && e->type() == QEvent::EnabledChange)
        updateInhibitor();
    if ((o == startButton || o == stopButton) && e->type() == QEvent::MouseButtonPress) {
        const auto *m = static_cast<QMouseEvent *>(e);
        const auto mods = Qt::ControlModifier | Qt::AltModifier;
        // Consuming the press keeps the button's normal click from following a Ctrl+Alt
        // right-click.
        if (m->button() == Qt::RightButton && (m->modifiers() & mods) == mods) {
            if (o == stopButton) {
                stopDumpReplay();
            } else {
                // dumpFileSeam, when set, supplies the path instead of the file dialog.
                const QString path = dumpFileSeam
                                         ? dumpFileSeam(DMPFileName)
                                         : QFileDialog::getOpenFileName(this, {}, dialogStart(DMPFileName),
                                                                        QStringLiteral("ekg dump files (*.ekg)"));
                if (!path.isEmpty())
                    startDumpReplay(path);
            }
            return true;
        }
    }
    // Qt sends a press before a double click, so a double click first toggles the replay and then
    // stops it at the start.
    if (o == startTimeLabel && browsing()) {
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

bool RealtimeWindow::processInputBlock()
{
    InputRingBuffer &in = m_link.inputRing;
    // The path reads from the ring's storage at its position and count; the result tells whether
    // another whole block waits.
    return m_path->processInputBlock(in.data(), in.pos, in.count);
}

void RealtimeWindow::normalizeRecording()
{
    m_path->normalizeRecording();
}

QString RealtimeWindow::loadFilterFiles()
{
    return m_path->loadFilterFiles(ProgramDir);
}

QString RealtimeWindow::reprocessRecording()
{
    copyRunSettings();
    return m_path->reprocessRecording(ProgramDir);
}

// ---- Picture ----

void RealtimeWindow::prepareDisplay()
{
    m_display.visible = visibleLeads();
    m_display.speedPosition = speedSlider->value();
    m_display.gainPosition = gainSlider->value();
    m_display.look = {BgColor, ScaleColor, DrawColor, TextColor, Ln5mm, ScaleDotted, Dot1mm};
    m_display.filterLines.clear();
    // Filter lines appear only in review, with the notice showing; the screen calls the low-pass
    // "30Hz".
    if (reviewMode && filterNoticeLabel->isVisible()) {
        if (m_path->notchOn)
            m_display.filterLines << MessageTable[MessageId::LabelFilter] + QStringLiteral(" 50Hz");
        if (m_path->lowPassOn)
            m_display.filterLines << MessageTable[MessageId::LabelFilter] + QStringLiteral(" 30Hz");
        if (m_path->highPassOn)
            m_display.filterLines << MessageTable[MessageId::LabelFilter] + QStringLiteral(" HP");
    }
    // A new image the size of the box. PictureBox shows it through its reference to m_picture.
    m_picture = QImage(pictureBox->size(), QImage::Format_RGB32);
    m_display.prepare(&m_picture);
    // While browsing, the stored page is redrawn on the new background and the scroll range is
    // recomputed for the new width.
    if (browsing()) {
        updateReviewScroll();
        refreshStoredView();
        return;
    }
    pictureBox->update();
}

void RealtimeWindow::drawSweepStep()
{
    m_display.drawSweepStep(m_path->displayFrame());
    pictureBox->update();
}

void RealtimeWindow::drawScaleInfo()
{
    m_display.drawScaleInfo();
}

// ---- Posted messages ----

void RealtimeWindow::postRecorderEvent(QEvent::Type message)
{
    // One pending AppEvent::EcgData is enough: its handler takes every whole block.
    if (message == AppEvent::EcgData) {
        // The flag is cleared in event() before draining, so frames that arrive during the drain
        // post a fresh event.
        if (m_ecgPosted)
            return;
        m_ecgPosted = true;
    }
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(message)));
}

void RealtimeWindow::postStopConfirmed()
{
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(stopConfirmedEvent)));
}

bool RealtimeWindow::event(QEvent *e)
{
    const int t = int(e->type());
    // The three posted message types are handled here. Anything else goes on to QDialog.
    if (t == AppEvent::EcgData) {
        m_ecgPosted = false;
        takeEcgData();
        return true;
    }
    if (t == AppEvent::AnalysisStart) {
        beginAnalysisWait();
        return true;
    }
    if (t == stopConfirmedEvent) {
        stopConfirmed();
        return true;
    }
    return QDialog::event(e);
}

void RealtimeWindow::drainInput()
{
    // Each consumed block draws one sweep step. The loop ends when the path reports no further
    // whole block.
    for (;;) {
        const bool more = processInputBlock();
        if (m_path->blockConsumed())
            drawSweepStep();
        if (!more)
            break;
    }
}

void RealtimeWindow::takeEcgData()
{
    // Data counts as seen even when ignored, which lets stopRun and startRecorderAnalysis act.
    m_link.realtimeDataSeen = true;
    // The global flag lets a closed window's queued events fall through without touching the
    // rings.
    if (!RealtimeWindowActive)
        return;
    // After Stop the blocks still queued belong to the run, but they go in
    // only when the recorder confirms, right before the rings are put in order.
    if (m_link.streamStopped)
        return;
    drainInput();
}

// The stream has ended: every whole frame that waits belongs to the run,
// also the last few that make no block of five.
void RealtimeWindow::finishInput()
{
    // Whole blocks go first, then the leftover frames, so the order of frames in the rings matches
    // their arrival.
    drainInput();
    InputRingBuffer &in = m_link.inputRing;
    m_path->processInputTail(in.data(), in.pos, in.count);
}

// The recorder's analysis has ended the run: nothing more comes for it.
void RealtimeWindow::endRecordedRun()
{
    // The end mark's confirmation may still wait in the queue.
    if (!m_path->recordingNormalized())
        finishInput();
    // The rings are put in order after the last input is in, never before.
    normalizeRecording();
}

void RealtimeWindow::stopConfirmed()
{
    // This is the confirmation that takeEcgData waited for: the queued frames go in, then the
    // rings are ordered.
    finishInput();
    normalizeRecording();
    // A run stopped with enough frames waits for this to be browsed.
    if (reviewMode)
        prepareDisplay();
}

// ---- Signal path call-outs ----

void RealtimeWindow::collectionFull()
{
    m_sound->playResource(4);
}

void RealtimeWindow::revealPrintButtons()
{
    // Acts only the first time, while the print button is still hidden.
    if (printButton->isHidden()) {
        // Shown now, usable once the run is stopped.
        for (QToolButton *b : {printButton, printSixteenSecondButton, saveRawButton}) {
            b->setEnabled(false);
            b->show();
        }
        // A window-side collection exists only here, so it must be stored or leaving asks.
        if (!m_link.collectionActive)
            recordingSaved = false;
    }
}

void RealtimeWindow::progress(int processedCount)
{
    // Advances only during a yellow window collection, and only in jumps of at least 100. From
    // 150, a count of 200 leaves the gauge alone and 250 moves it to 250.
    if (m_gaugeColor == gaugeYellow && gauge->value() <= processedCount - 100)
        gauge->setValue(std::min(processedCount, gauge->maximum()));
}

void RealtimeWindow::beatTone()
{
    // VistaMode plays a sound resource instead of the 10 ms, 440 Hz beep.
    if (VistaMode)
        m_sound->playResource(1);
    else
        m_sound->beep(440, 10);
}

// ---- Buttons ----

void RealtimeWindow::startRun()
{
    // Ignored while a connect or block is in progress.
    if (busy())
        return;
    m_link.resetRtpDecoder();
    // A new run has no stored row yet, which editRecordingComment checks.
    storedCode = -1;
    m_path->collectionRequested = false;
    m_path->analysisStarted = false;
    collectionLengthButton->setEnabled(false);
    // The previous recording's print and store buttons go away until this run yields one.
    for (QToolButton *b : {printButton, printSixteenSecondButton, saveRawButton}) {
        b->hide();
        b->setEnabled(false);
    }
    recordingSaved = true;
    m_path->endSoundPlayed = false;
    reviewMode = false;
    reviewScrollBar->hide();
    startTimeLabel->hide();
    endTimeLabel->hide();
    statusLabel->setText(MessageTable[MessageId::RawEcgStore]);
    // Busy with a wait cursor during the connect, so other buttons and a second Start are refused.
    m_link.deviceBusy = true;
    setCursor(Qt::WaitCursor);
    if (!m_device.connectDevice()) {
        m_link.deviceBusy = false;
        unsetCursor();
        showMessageDlg(MessageTable[MessageId::ConnectionError], DialogType::Error, DialogButton::Ok);
        return;
    }
    // Waits up to one second for the device's queued commands to be sent.
    pumpUntil([this] { return m_link.pendingCommands.count() == 0; }, 1000);
    m_link.deviceBusy = false;
    unsetCursor();
    resetForRun();
    m_linkWatch->start();
    // Streaming is started explicitly only with the new protocol.
    if (m_device.newProtocol())
        m_device.startStreaming();
}

void RealtimeWindow::resetForRun()
{
    // Start stays disabled until the run is stopped or ends.
    startButton->setEnabled(false);
    copyRunSettings();
    m_path->resetRings(RecordLength);
    reviewScrollBar->setMaximum(100);
    setGauge(RecordLength, gaugeYellow, true);
    m_link.realtimeDataSeen = false;
    m_link.inputRing.clear();
    // All run flags of the link start false, so no earlier collection or analysis state leaks in.
    m_link.collectionActive = m_link.collectionSent = m_link.analysisRunning = false;
    m_link.recorderStatus.stopMark = m_link.recorderStatus.eventMark = 0;
    m_link.streamStopped = false;
    m_display.resetSweepCount();
    prepareDisplay();
    // The pause lets the cleared picture reach the screen before the run's buttons become usable.
    pumpFor(100);
    for (QToolButton *b : {stopButton, notchFilterButton, lowPassFilterButton, highPassFilterButton, collectionButton,
                           rawCollectionButton})
        b->setEnabled(true);
    saveSectionButton->hide();
    // Sections stored before the whole recording date from the run's start.
    recordingDate = m_store ? m_store->now() : QDateTime::currentDateTime();
}

void RealtimeWindow::startDumpReplay(const QString &path)
{
    // A busy device or a file that cannot be opened leaves the window exactly as it was.
    DumpReplay replay;
    if (busy() || !replay.openFile(path))
        return;
    dumpReplayTimer->stop();
    m_replay = replay;
    storedCode = -1;
    m_storedView = false;
    reviewMode = false;
    reviewScrollBar->hide();
    startTimeLabel->hide();
    endTimeLabel->hide();
    resetForRun();
    // Set so that takeEcgData accepts the replayed frames as it would accept a live stream.
    RealtimeWindowActive = true;
    dumpReplayTimer->start();
}

void RealtimeWindow::stopDumpReplay()
{
    dumpReplayTimer->stop();
}

void RealtimeWindow::dumpReplayTick()
{
    if (m_replay.tick(m_link.inputRing) > 0) {
        m_link.realtimeDataSeen = true;
        m_link.lastRealtimeDataTick = steadyTickMs();
        // The EcgData event is posted only once more than 224 values wait in the ring.
        if (m_link.inputRing.count > 224)
            postRecorderEvent(AppEvent::EcgData);
    }
    // The timer stops when the file is used up. The run stays open until Stop.
    if (m_replay.finished())
        dumpReplayTimer->stop();
}

void RealtimeWindow::stopRun()
{
    // Nothing has arrived yet, so there is nothing to stop.
    if (busy() || !m_link.realtimeDataSeen)
        return;
    // Whole blocks that arrived before the press belong to the run; over
    // Bluetooth no confirmation of the stop may come to take them in later.
    if (RealtimeWindowActive && !m_link.streamStopped) {
        // Without a stop confirmation to come (Bluetooth, older firmware)
        // the run ends here, with the frames that arrived.
        if (UseBluetooth && !m_link.newFirmware) {
            finishInput();
            normalizeRecording();
        } else
            drainInput();
    }
    // From here, takeEcgData leaves new data queued.
    m_link.streamStopped = true;
    for (QToolButton *b : {stopButton, notchFilterButton, lowPassFilterButton, highPassFilterButton, collectionButton,
                           rawCollectionButton})
        b->setEnabled(false);
    m_path->collectionRequested = false;
    m_path->analysisStarted = false;
    // During a device collection the stream keeps running for the recorder.
    if (!m_link.collectionActive && m_device.newProtocol())
        m_device.stopStreaming();
    startButton->setEnabled(true);
    // This blocks the event loop for 100 ms.
    QThread::msleep(100);
    // The review is entered only when the path says the recording is long enough for printing.
    if (m_path->printButtonsShown()) {
        showPrintButtons(true);
        enterReviewMode(30);
    }
}

void RealtimeWindow::showPrintButtons(bool enabled)
{
    for (QToolButton *b : {printButton, saveRawButton, printSixteenSecondButton}) {
        b->show();
        b->setEnabled(enabled);
    }
    // The 16-s page needs two or more visible leads.
    printSixteenSecondButton->setEnabled(enabled && m_display.visibleCount() > 1);
}

void RealtimeWindow::enterReviewMode(int kind)
{
    reviewMode = true;
    recordingKind = kind;
    showReviewScroll();
    // Without browsing, only the end label is set: 8200 raw frames at 500 per second give "16s".
    if (browsing())
        prepareDisplay();
    else
        endTimeLabel->setText(QStringLiteral("%1s").arg(m_path->rawCount() / 500));
}

void RealtimeWindow::showReviewScroll()
{
    reviewPosition = 1;
    {
        // The blocker keeps the jump to 1 from redrawing the stored view before its caller is
        // ready.
        const QSignalBlocker block(reviewScrollBar);
        reviewScrollBar->setMinimum(1);
        reviewScrollBar->setValue(1);
        reviewScrollBar->setPageStep(25);
        reviewScrollBar->setSingleStep(5);
    }
    reviewScrollBar->setToolTip(reviewPositionHint(1));
    reviewScrollBar->show();
    startTimeLabel->show();
    endTimeLabel->show();
}

// ---- Review of stored recordings ----

StoredLoad RealtimeWindow::openStoredRecording(const StoredRecordingRow &row, bool forPrint)
{
    // A failed load returns before anything in the window is changed.
    const StoredLoad load = loadStoredRecording(*m_path, row);
    if (!load.ok)
        return load;
    m_storedView = true;
    // The loader's presses are not the user's toggles: the filter settings
    // keep their values.
    auto press = [](QToolButton *b, bool down) {
        const QSignalBlocker block(b);
        b->setChecked(down);
    };
    // A print load keeps the low-pass and high-pass buttons. Both branches remember the row's
    // code.
    if (forPrint) {
        for (QToolButton *b : {startButton, stopButton, blockButton, notchFilterButton})
            b->hide();
        // A strip printout reads the row's comment by its code.
        storedCode = row.code;
    } else {
        beepButton->hide();
        for (QToolButton *b :
             {startButton, stopButton, blockButton, notchFilterButton, lowPassFilterButton, highPassFilterButton})
            b->hide();
        storedCode = row.code;
        commentButton->show();
        commentButton->setEnabled(true);
        setCommentGlyph(row.comment.trimmed().isEmpty() ? 0 : 1);
        collectionButton->hide();
        rawCollectionButton->hide();
        pdfReportButton->show();
        pdfReportButton->setEnabled(true);
    }
    for (QToolButton *b : {notchFilterButton, lowPassFilterButton, highPassFilterButton})
        press(b, false);
    // All filters start off, so only the row's flags decide the stored state.
    m_path->notchOn = m_path->lowPassOn = m_path->highPassOn = false;
    filterNoticeLabel->hide();
    for (QToolButton *b : {printButton, printSixteenSecondButton}) {
        b->show();
        b->setEnabled(true);
    }
    reviewMode = true;
    recordingKind = row.kind;
    recordingDate = row.date;

    if (isStoredRawKind(row.kind)) {
        for (QToolButton *b : {notchFilterButton, lowPassFilterButton, highPassFilterButton}) {
            if (!forPrint)
                b->show();
            b->setEnabled(true);
        }
        // The notice appears whenever any raw filter flag is set.
        if (load.flags > 0)
            filterNoticeLabel->show();
        press(notchFilterButton, load.flags & RawNotch);
        press(lowPassFilterButton, load.flags & RawLowPass);
        press(highPassFilterButton, load.flags & RawHighPass);
        // One rebuild from cleared state gives what one per press would.
        copyRunSettings();
        const QString err = applyRawFilterFlags(*m_path, load.flags, ProgramDir);
        if (!err.isEmpty())
            showMessageDlg(err, DialogType::Warning, DialogButton::Ok);
    } else if (longKindCarriesFlags(row.kind)) {
        filterNoticeLabel->show();
        press(notchFilterButton, load.flags & RawNotch);
        press(lowPassFilterButton, load.flags & RawLowPass);
    }
    if (!forPrint)
        saveSectionButton->setVisible((m_path->processedCount() - 1) / 500.0 > 16);

    showReviewScroll();
    prepareDisplay();
    // The 16-s page needs several leads, as in showPrintButtons.
    printSixteenSecondButton->setEnabled(m_display.visibleCount() > 1);
    return load;
}

void RealtimeWindow::updateReviewScroll()
{
    m_scroll = computeReviewScroll(m_display.traceWidth(), m_display.gridUnit(), m_display.sweepSpeedFactor(),
                                   m_path->processedCount(), storedFramesPerSecond(recordingKind),
                                   reviewScrollBar->width());
    // The blocker keeps the new maximum, which may clamp the value, from triggering a redraw
    // mid-update.
    const QSignalBlocker block(reviewScrollBar);
    reviewScrollBar->setMaximum(m_scroll.maximum);
    reviewScrollBar->setThumbWidth(m_scroll.thumb);
    // The review position follows the bar's value after any clamping by the new maximum.
    reviewPosition = reviewScrollBar->value();
    endTimeLabel->setText(m_scroll.endLabel);
}

void RealtimeWindow::refreshStoredView()
{
    if (!m_picture.isNull()) {
        // Each redraw starts from a clean copy of the prepared background, so no trace from the
        // previous position remains.
        m_picture = m_display.background().copy();
        m_display.drawScaleInfo();
        // A single visible lead is drawn in continuing rows instead of side by side.
        if (m_display.visibleCount() == 1)
            drawStoredSingleLead();
        else
            drawStoredWindow();
    }
    pictureBox->update();
}

int RealtimeWindow::drawStoredWindow()
{
    if (m_path->processedCount() <= 0)
        return 0;
    // Stored kinds at 500 frames a second step five frames at a time.
    return m_display.drawStoredWindow(&m_path->processed(0), m_path->processedCount(), reviewPosition,
                                      storedFramesPerSecond(recordingKind) == 500);
}

std::vector<int> RealtimeWindow::drawStoredSingleLead()
{
    if (m_path->processedCount() <= 0)
        return {};
    return m_display.drawStoredSingleLead(&m_path->processed(0), m_path->processedCount(), reviewPosition,
                                          storedFramesPerSecond(recordingKind) == 500);
}

void RealtimeWindow::refilterStored()
{
    // Reprocess, then order, then redraw. An error is shown only after the picture is current.
    const QString err = reprocessRecording();
    normalizeRecording();
    prepareDisplay();
    if (!err.isEmpty())
        showMessageDlg(err, DialogType::Warning, DialogButton::Ok);
}

void RealtimeWindow::replayToggle()
{
    if (replayTimer->isActive()) {
        replayTimer->stop();
        return;
    }
    // Starting at the end restarts from the beginning.
    if (reviewScrollBar->value() >= reviewScrollBar->maximum())
        reviewScrollBar->setValue(reviewScrollBar->minimum());
    replayTimer->setInterval(100);
    reviewPosition = reviewScrollBar->value();
    refreshStoredView();
    replayTimer->start();
}

void RealtimeWindow::replayTick()
{
    // Ten positions per tick. From 95 with a maximum of 100, the bar goes to 100 and the replay
    // stops.
    int to = reviewScrollBar->value() + 10;
    if (to >= reviewScrollBar->maximum()) {
        to = reviewScrollBar->maximum();
        replayTimer->stop();
    }
    // The setValue call redraws through the bar's valueChanged handler, and replayStopAtStart
    // relies on that too.
    reviewScrollBar->setValue(to);   // its change redraws
}

void RealtimeWindow::replayStopAtStart()
{
    replayTimer->stop();
    reviewScrollBar->setValue(reviewScrollBar->minimum());
}

void RealtimeWindow::startWindowCollection(QToolButton *pressed)
{
    blockButton->setEnabled(false);
    // A window collection starts from empty rings, with the yellow gauge counting toward
    // RecordLength.
    m_path->resetRings(RecordLength);
    reviewScrollBar->setMaximum(100);
    setGauge(RecordLength, gaugeYellow, true);
    m_path->collectionRequested = true;
    m_path->analysisStarted = false;
    pressed->setEnabled(false);
    collectionButton->setEnabled(false);
}

void RealtimeWindow::startCollection()
{
    // With Joker, the plain Collect button runs a window collection instead of the recorder's.
    if (Joker) {
        startWindowCollection(collectionButton);
        return;
    }
    blockButton->setEnabled(false);
    startRecorderAnalysis(false);
}

void RealtimeWindow::startRecorderAnalysis(bool withRaw)
{
    // deviceCollection is set before the guard, so it stays set even when the request is refused.
    deviceCollection = withRaw;
    if (!m_link.realtimeDataSeen || busy())
        return;
    blockButton->setEnabled(false);
    m_link.linkUp = true;
    m_link.collectionSent = false;
    m_link.analysisRunning = false;
    // The black gauge has no text, with 48 ticks on the new protocol and 24 on the old one.
    setGauge(m_device.newProtocol() ? 48 : 24, gaugeBlack, false);
    m_link.collectionActive = true;
    m_device.startDeviceCollection();
    // A raw collection exists only in this window until it is stored.
    recordingSaved = !withRaw;
}

void RealtimeWindow::deviceCollectionStarted()
{
    // Start, Stop and all collection buttons stay off while the recorder collects.
    collectionTimer->start();
    for (QToolButton *b : {startButton, stopButton, collectionButton, rawCollectionButton, jokerCollectionButton})
        b->setEnabled(false);
    statusLabel->setText(MessageTable[MessageId::Collecting16s]);
}

void RealtimeWindow::blockRecorderBriefly()
{
    // Blocking needs a stream that has shown data and a device that is not busy.
    if (!m_link.realtimeDataSeen || busy())
        return;
    blockButton->setEnabled(false);
    if (stopButton->isEnabled())
        stopRun();
    m_link.deviceBusy = true;
    setCursor(Qt::WaitCursor);
    // Waits up to 3 s for the stop to re-enable Start.
    pumpUntil([this] { return startButton->isEnabled(); }, 3000);
    // New firmware first waits up to 5 s for the recorder's stop mark.
    if (m_link.newFirmware && !m_link.recorderStatus.stopMark)
        pumpUntil([this] { return m_link.recorderStatus.stopMark != 0; }, 5000);
    m_device.blockOn();
    pumpFor(1000);
    m_device.blockOff();
    m_link.deviceBusy = false;
    unsetCursor();
    blockButton->setEnabled(true);
    // After blocking for one second, a new run is started through the Start button.
    startButton->click();
}

void RealtimeWindow::leaveWindow()
{
    if (busy())
        return;
    // Asked before anything stops: No leaves the run as it was.
    if (!confirmLeave())
        return;
    if (m_link.recorderStatus.streaming) {
        // A failing stop is swallowed so the window can still close.
        try {
            m_device.stopStreaming();
        } catch (...) {
        }
    }
    m_device.resumeGdtTimer();
    // done() asks confirmLeave again, but it now returns true at once.
    done(QDialog::Rejected);
}

void RealtimeWindow::filterToggled()
{
    // The chained assignments also update the globals, so the next window starts with the same
    // filters.
    m_path->notchOn = Filter50Hz = notchFilterButton->isChecked();
    m_path->lowPassOn = Filter35Hz = lowPassFilterButton->isChecked();
    m_path->highPassOn = FilterHP = highPassFilterButton->isChecked();
    filterNoticeLabel->setVisible(Filter50Hz || Filter35Hz || FilterHP);
    // A stored recording is refiltered and redrawn. A live run keeps filtering its incoming blocks
    // with the new flags.
    if (browsing()) {
        refilterStored();
    } else if (reviewMode) {
        // Browsing: the whole filtered ring is rebuilt from the raw one.
        const QString err = reprocessRecording();
        if (!err.isEmpty())
            showMessageDlg(err, DialogType::Warning, DialogButton::Ok);
    }
}

void RealtimeWindow::leadToggled(QAction *item)
{
    // Unchecking the last lead checks it again, so one lead always remains.
    if (std::none_of(leadItems.begin(), leadItems.end(), [](QAction *a) { return a->isChecked(); }))
        item->setChecked(true);
    leadsChanged();
}

void RealtimeWindow::presetChosen(int mask)
{
    const LeadFlags shown = leadsOfPreset(mask);
    for (size_t c = 0; c < 12; ++c)
        leadItems[c]->setChecked(shown[c]);
    leadsChanged();
}

void RealtimeWindow::leadsChanged()
{
    const auto v = visibleLeads();
    // The global ChestLeadsShown follows the visible leads.
    ChestLeadsShown = showsChestLeads(v);
    prepareDisplay();
    // The 16-s button is adjusted only while printing is usable.
    if (printButton->isVisible() && printButton->isEnabled()) {
        const bool several = m_display.visibleCount() > 1;
        printSixteenSecondButton->setVisible(several);
        printSixteenSecondButton->setEnabled(several);
    }
}

void RealtimeWindow::cycleCollectionLength()
{
    // Tags run 0 to 3: tag 0 sets 8200 frames, and tags 1, 2 and 3 set 30000, 60000 and 90000.
    m_lengthTag = (m_lengthTag + 1) % 4;
    collectionLengthButton->setText(RecordLengthNames[size_t(m_lengthTag)]);
    RecordLength = m_lengthTag == 0 ? 8200 : m_lengthTag * 30000;
    QFont f = collectionLengthButton->font();
    // Bold marks a length that differs from the KidLen setting.
    f.setBold(m_lengthTag != KidLen);
    collectionLengthButton->setFont(f);
}

// ---- Collection and analysis ----

void RealtimeWindow::collectionTick()
{
    // One gauge step per tick, capped at the maximum.
    gauge->setValue(std::min(gauge->value() + 1, gauge->maximum()));
    RecorderState &st = m_link.recorderStatus;
    // Silence of more than one tick fills the gauge at once and clears the event mark.
    if (m_link.lastRealtimeDataTick + m_gaugeMs < steadyTickMs()) {
        gauge->setValue(gauge->maximum());
        st.eventMark = 0;
    }
    if (gauge->value() < gauge->maximum())
        return;
    if (m_link.newFirmware) {
        // The recorder ends its collection with a mark in the stream, so the
        // stream stays decoded until the mark comes: a pause is waited out,
        // only a silence no collection has ends the collection here.
        if (m_link.collectionActive && !m_link.analysisRunning) {
            if (steadyTickMs() - m_link.lastRealtimeDataTick >= m_collectionSilenceMs)
                endStalledCollection();
            return;
        }
        // While an event mark is set and no analysis runs, the timer keeps ticking for it.
        if (st.eventMark && !m_link.analysisRunning)
            return;
        collectionTimer->stop();
        st.streaming = 0;
    } else {
        collectionTimer->stop();
        st.streaming = 0;
        // Old firmware starts the analysis wait itself, through the same posted event the link
        // would send.
        if (!m_link.analysisRunning)
            postRecorderEvent(AppEvent::AnalysisStart);
    }
}

void RealtimeWindow::beginAnalysisWait()
{
    // A second start request while one is waiting is ignored.
    if (m_link.analysisRunning)
        return;
    m_link.analysisRunning = true;
    collectionTimer->stop();
    analysisTimer->stop();
    // The blue gauge has 80 ticks. Only the new protocol polls with the analysis timer.
    setGauge(80, gaugeBlue, false);
    const bool np = m_device.newProtocol();
    statusLabel->setText(np ? MessageTable[MessageId::AnalysisStart6s] : MessageTable[MessageId::AnalysisStart10s]);
    if (np) {
        m_link.recorderStatus.deviceState = 0;
        analysisTimer->start();
    }
}

void RealtimeWindow::endAnalysisRun()
{
    // Ends the collection and analysis flags, with Start usable again.
    m_link.analysisRunning = m_link.collectionActive = m_link.collectionSent = false;
    startButton->setEnabled(true);
    for (QToolButton *b : {stopButton, collectionButton, rawCollectionButton})
        b->setEnabled(false);
}

bool RealtimeWindow::legacyAnalysisEnded(int result, int closeMs)
{
    // Returns false when no analysis was waiting, so the caller knows nothing was handled.
    if (!m_link.analysisRunning)
        return false;
    m_link.analysisRunning = false;
    analysisTimer->stop();
    // Result 0 waits closeMs and then closes the window as accepted, with the recording counted as
    // saved.
    if (result == 0) {
        pumpFor(closeMs);
        recordingSaved = true;
        done(QDialog::Accepted);
        return true;
    }
    endAnalysisRun();
    startButton->setEnabled(true);
    const int t = m_path->deviceType;
    // These device types keep a raw recording that can be reviewed and stored by hand.
    if ((t == 3 || t == 6 || t == 9 || t == 10 || t == 11 || t == 13) && m_path->printButtonsShown()) {
        showPrintButtons(true);
        recordingSaved = false;
        enterReviewMode(30);
    }
    // The result is shown as two uppercase hex digits: 10 appears as " (ERR: 0A)".
    showMessageDlg(MessageTable[MessageId::BadAnalysis] + QStringLiteral(" (ERR: %1)").arg(result, 2, 16, QLatin1Char('0')).toUpper(),
                   DialogType::Error, DialogButton::Ok);
    return true;
}

void RealtimeWindow::analysisTick()
{
    // The timer stops itself once the wait is over or the gauge is full.
    if (!m_link.analysisRunning || gauge->value() >= gauge->maximum()) {
        analysisTimer->stop();
        return;
    }
    const int state = m_link.recorderStatus.deviceState;
    // State 7 after the first tick closes the window, after storing a raw device collection as
    // kind 31.
    if (gauge->value() > 1 && state == 7) {
        analysisTimer->stop();
        bool stored = true;
        if (deviceCollection && m_path->printButtonsShown()) {
            endRecordedRun();
            stored = m_device.storeRawRecording(31);
        }
        if (stored) {
            recordingSaved = true;
            done(QDialog::Accepted);
        } else {
            // Kept for the user to store by hand.
            endAnalysisRun();
            recordingSaved = false;
            showPrintButtons(true);
            enterReviewMode(30);
        }
        // Gives pending events 400 ms after the window closes or the review is set up.
        pumpFor(400);
        return;
    }
    // State 4 after the first tick ends the analysis as failed. The recording is kept for review
    // on the listed device types.
    if (gauge->value() > 1 && state == 4) {
        analysisTimer->stop();
        endAnalysisRun();
        const int t = m_path->deviceType;
        if ((t == 3 || t == 6 || t == 9 || t == 10 || t == 11 || t == 13) && m_path->printButtonsShown()) {
            showPrintButtons(true);
            blockButton->setEnabled(true);
            recordingSaved = false;
            m_path->collectionRequested = m_path->analysisStarted = false;
            endRecordedRun();
            enterReviewMode(30);
        }
        timedMessageDlg(MessageTable[MessageId::BadAnalysis], DialogType::Error, DialogButton::Ok, 0, GDTTimeOut);
        pumpFor(400);
        return;
    }
    // Each tick queries the status and processes events ten times, so the answer can update
    // deviceState before the next tick.
    m_device.sendStatusQuery();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // An event handled above may already have stopped the timer, for example by closing the
    // window.
    if (!analysisTimer->isActive())
        return;
    gauge->setValue(gauge->value() + 1);
    // A full gauge with no answer counts as a lost connection. Only types 3 and 6 keep the
    // recording here.
    if (gauge->value() >= gauge->maximum()) {
        analysisTimer->stop();
        endAnalysisRun();
        m_path->collectionRequested = m_path->analysisStarted = false;
        const int t = m_path->deviceType;
        if ((t == 3 || t == 6) && m_path->printButtonsShown()) {
            showPrintButtons(true);
            recordingSaved = false;   // shown for storing: leaving must ask
            endRecordedRun();
            enterReviewMode(30);
        }
        showMessageDlg(MessageTable[MessageId::ConnectionError], DialogType::Error, DialogButton::Ok);
    }
}

// ---- The link ----

void RealtimeWindow::watchLink()
{
    // The watchdog stops itself once nothing is running, and resetForRun's caller starts it again.
    const bool running = stopButton->isEnabled() || m_link.collectionActive || m_link.analysisRunning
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
    // The watchdog stops before the run ends, so it reports a lost link only once.
    m_linkWatch->stop();
    m_link.linkUp = false;
    endRunWithWhatArrived();
    statusLabel->setText(MessageTable[MessageId::ConnectionError]);
    writeDebugLog(QStringLiteral("real-time: link lost after %1 frames").arg(m_path->rawCount()), 1);
}

void RealtimeWindow::endStalledCollection()
{
    // The frame count logged is the raw count that arrived before the silence.
    writeDebugLog(QStringLiteral("real-time: the recorder went quiet in its collection after %1 frames")
                      .arg(m_path->rawCount()),
                  1);
    // A stream that resumed now would have no run to go to.
    if (m_link.linkUp)
        m_device.stopStreaming();
    endRunWithWhatArrived();
    statusLabel->setText(MessageTable[MessageId::ConnectionError]);
    showMessageDlg(MessageTable[MessageId::ConnectionError], DialogType::Error, DialogButton::Ok);
}

void RealtimeWindow::endRunWithWhatArrived()
{
    // Every whole frame that arrived is the recording; a part of one is not
    // completed with invented values.
    if (RealtimeWindowActive && !m_link.streamStopped)
        finishInput();
    // streamStopped is set after the last input is taken, so later data stays out of the rings.
    m_link.streamStopped = true;
    collectionTimer->stop();
    analysisTimer->stop();
    m_link.collectionActive = m_link.collectionSent = m_link.analysisRunning = false;
    m_link.recorderStatus.streaming = 0;
    m_path->collectionRequested = m_path->analysisStarted = false;
    for (QToolButton *b : {stopButton, notchFilterButton, lowPassFilterButton, highPassFilterButton, collectionButton,
                           rawCollectionButton, jokerCollectionButton})
        b->setEnabled(false);
    startButton->setEnabled(true);
    blockButton->setEnabled(true);
    // No stop confirmation will come to put the rings in order.
    normalizeRecording();
    // A recording long enough to print goes to review and must be stored or confirmed on leaving.
    // A shorter one is dropped without asking.
    if (m_path->printButtonsShown()) {
        showPrintButtons(true);
        enterReviewMode(30);
        recordingSaved = false;
    } else {
        recordingSaved = true;
    }
}

// ---- Storing ----

bool RealtimeWindow::filterNoticeShown() const
{
    // isHidden() tracks only an explicit hide, so this also works when the dialog itself is not
    // shown, as when a page is rendered without showing the window.
    return !filterNoticeLabel->isHidden();
}

void RealtimeWindow::setCommentGlyph(int glyph)
{
    m_commentGlyph = glyph;
    // Glyph 1 marks a stored comment and 0 an empty one.
    setButtonGlyph(commentButton, objectName(),
                   glyph ? QStringLiteral("EditVelemenyBtn.1") : QStringLiteral("EditVelemenyBtn"));
}

bool RealtimeWindow::saveRawRecording()
{
    // A hidden Store button means there is nothing to store.
    if (saveRawButton->isHidden())
        return false;
    if (!m_store) {
        showMessageDlg(QStringLiteral("No database to store the recording in"), DialogType::Error, DialogButton::Ok);
        return false;
    }
    // The rings are ordered before the blob is built from them.
    normalizeRecording();
    // Filter flags are stored only while the notice is shown.
    const int32_t flags = filterNoticeShown()
                              ? rawFilterFlags(m_path->notchOn, m_path->lowPassOn, m_path->highPassOn)
                              : 0;
    // A raw recording from a device collection is stored as kind 31, a window recording as kind
    // 30.
    const int kind = deviceCollection ? 31 : 30;
    const QDateTime when = m_store->now();
    const RawStoreResult r =
        storeRawRecordingRow(m_store->database(), patientCode, buildRawRecordingBlob(*m_path, flags), kind, when);
    if (!r.ok) {
        // Nothing is stored: the button stays for another try and leaving asks.
        recordingSaved = false;
        saveRawButton->show();
        saveRawButton->setEnabled(true);
        showMessageDlg(r.error, DialogType::Error, DialogButton::Ok);
        return false;
    }
    saveRawButton->hide();
    recordingSaved = true;
    recordingDate = when;
    storedCode = r.code;
    if (deviceCollection)
        m_store->setLinkedRawCode(r.code);
    commentButton->setEnabled(true);
    setCommentGlyph(0);
    m_store->recordingsChanged();
    const QString paramFile = m_store->paramFilePath();
    // A failed parameter-file write is reported, but the stored row stays.
    if (!paramFile.isEmpty() && !logParamFileRecording(paramFile, when))
        showMessageDlg(QStringLiteral("Parameter file not written: ") + paramFile, DialogType::Error, DialogButton::Ok);
    m_store->appendRawGdtAnswer(when);
    // Section storing is offered above 8192 frames after the first.
    if (m_path->processedCount() - 1 > 8192) {
        saveSectionButton->show();
        saveSectionButton->setEnabled(true);
    }
    // Only window recordings are uploaded here.
    if (uploadToServer && !deviceCollection)
        m_store->uploadAfterStore();
    return true;
}

void RealtimeWindow::saveSixteenSecondSection()
{
    const int count = m_path->processedCount();
    // SectionFrames frames after the first are needed for a section.
    if (count - 1 < SectionFrames) {
        showMessageDlg(QStringLiteral("Nincs elég adat!(min 16.3sec)"), DialogType::Error, DialogButton::Ok);
        return;
    }
    // Only the 500 Hz raw kinds 30 and 31 can yield a section.
    if (recordingKind != 30 && recordingKind != 31) {
        showMessageDlg(QStringLiteral("Nem 500Hz-es nyers mérés!"), DialogType::Error, DialogButton::Ok);
        return;
    }
    if (!m_store)
        return;
    normalizeRecording();
    // sectionStart may move the start back from the review position so the section fits.
    const int d = sectionStart(reviewPosition, count);
    // The question is asked only while filters are shown. Otherwise the section is stored
    // unfiltered.
    const bool filtered = filterNoticeShown()
                          && showMessageDlg(QStringLiteral("Szűrt adatot rögzítsünk?"), DialogType::Confirmation,
                                            DialogButton::Yes | DialogButton::No) == DialogResult::Yes;
    // The section's own start, also when it was moved back from the review
    // position to fit the recording.
    const qint64 startMs = qint64(d + 5) * 2;
    const QDateTime sectionDate = recordingDate.addMSecs(startMs);
    // The comment gives the recording's date and the section's offset, formatted from a fixed
    // midnight so only minutes and seconds count.
    QString comment =
        formatDateTime(DateTimeFormatStr, recordingDate) + QStringLiteral(" felvétel, 16 sec ")
        + formatDateTime(QStringLiteral("nn:ss"), QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addMSecs(startMs))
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
    // The section is stored as kind 30, dated at its own start, with the comment and the store's
    // current time.
    const RawStoreResult r = storeRawRecordingRow(m_store->database(), patientCode,
                                                  buildSectionBlob(*m_path, d, filtered, m_path->useCnr), 30,
                                                  sectionDate, &comment, m_store->now());
    if (!r.ok) {
        showMessageDlg(r.error, DialogType::Error, DialogButton::Ok);
        return;
    }
    m_store->recordingsChanged();
    showMessageDlg(MessageTable[MessageId::Done], DialogType::Information, DialogButton::Ok);
}

void RealtimeWindow::editRecordingComment()
{
    // Without a stored row there is nothing to comment on, so the button is switched off.
    if (storedCode < 0) {
        commentButton->setEnabled(false);
        return;
    }
    if (!m_store)
        return;
    Database &db = m_store->database();
    QString text;
    try {
        // A read error is shown and nothing is edited.
        text = readRecordingComment(db, storedCode);
    } catch (const DbError &e) {
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return;
    }
    // A cancelled editor leaves the stored comment untouched.
    if (!m_store->editComment(text))
        return;
    const RawStoreResult r = updateRecordingComment(db, storedCode, text, m_store->now());
    // A failed update is reported, but the glyph below is still refreshed from the database.
    if (!r.ok)
        showMessageDlg(r.error, DialogType::Error, DialogButton::Ok);
    // The glyph tells what is stored, not what was typed.
    try {
        setCommentGlyph(readRecordingComment(db, storedCode).trimmed().isEmpty() ? 0 : 1);
    } catch (const DbError &) {
    }
}

// ---- Keys ----

void RealtimeWindow::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Up:
        // The arrows step the sliders within 1 to 4, and the sliders' valueChanged handlers
        // redraw.
        gainSlider->setValue(std::min(gainSlider->value() + 1, 4));
        return;
    case Qt::Key_Down:
        gainSlider->setValue(std::max(gainSlider->value() - 1, 1));
        return;
    case Qt::Key_Left:
        speedSlider->setValue(std::max(speedSlider->value() - 1, 1));
        return;
    case Qt::Key_Right:
        speedSlider->setValue(std::min(speedSlider->value() + 1, 4));
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // PageUp and PageDown move half a page: a page step of 25 moves 12 positions.
        if (reviewScrollBar->isVisible()) {
            const int half = reviewScrollBar->pageStep() / 2;
            const int to = reviewScrollBar->value() + (e->key() == Qt::Key_PageUp ? -half : half);
            reviewScrollBar->setValue(std::clamp(to, reviewScrollBar->minimum(), reviewScrollBar->maximum()));
        }
        return;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only the first press arms the key, so auto-repeat cannot fire the action again.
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
    // A key acts on release only if that same key was armed by its press, so a release after focus
    // arrives from elsewhere does nothing.
    const bool armed = m_armedKey == e->key() && !e->isAutoRepeat();
    if (!e->isAutoRepeat())
        m_armedKey = 0;
    switch (e->key()) {
    case Qt::Key_S:
        // S starts or stops a run when live, or in review while the link is up and Start is
        // visible.
        if (!reviewMode || (m_link.linkUp && startButton->isVisible())) {
            if (startButton->isEnabled())
                startButton->click();
            else if (stopButton->isEnabled())
                stopButton->click();
        }
        return;
    case Qt::Key_T:
        clickIf(saveRawButton);
        return;
    case Qt::Key_R:
        if (browsing())
            replayToggle();
        return;
    case Qt::Key_F:
        // Toggling the notch button fires its toggled signal, which refilters as a click would.
        if (notchFilterButton->isEnabled() && notchFilterButton->isVisible())
            notchFilterButton->toggle();
        return;
    case Qt::Key_P:
        clickIf(printButton);
        return;
    case Qt::Key_B:
        clickIf(blockButton);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return and Enter start a collection; Escape leaves through the Exit button.
        if (armed)
            clickIf(collectionButton);
        return;
    case Qt::Key_Escape:
        if (armed)
            clickIf(exitButton);
        return;
    default:
        QDialog::keyReleaseEvent(e);
    }
}

// ---- Closing ----

void RealtimeWindow::done(int r)
{
    // m_closing keeps the teardown from running twice. A No answer leaves the dialog open.
    if (m_closing || !confirmLeave())
        return;
    m_closing = true;
    m_linkWatch->stop();
    replayTimer->stop();
    dumpReplayTimer->stop();
    collectionTimer->stop();
    analysisTimer->stop();
    // A live run stops streaming, unless the recorder is collecting.
    if (stopButton->isEnabled()) {
        m_link.streamStopped = true;
        if (!m_link.collectionActive && m_device.newProtocol())
            m_device.stopStreaming();
    }
    // The global flag makes any still-queued data events do nothing.
    RealtimeWindowActive = false;
    m_link.recorderStatus.streaming = 0;
    m_link.collectionActive = false;
    writeSettings();
    if (m_inhibitor)
        m_inhibitor->uninhibit();
    // m_modalResult records Ok for an accepted close and Cancel otherwise.
    m_modalResult = r == QDialog::Accepted ? DialogResult::Ok : DialogResult::Cancel;
    QDialog::done(r);
}

bool RealtimeWindow::confirmLeave()
{
    // A Yes is remembered, so one leave asks at most once.
    if (recordingSaved || m_leaveConfirmed)
        return true;
    m_leaveConfirmed = showMessageDlg(QStringLiteral("ECG ") + MessageTable[MessageId::NotStoredReallyExit], DialogType::Confirmation,
                                      DialogButton::Yes | DialogButton::No) == DialogResult::Yes;
    return m_leaveConfirmed;
}

void RealtimeWindow::showEvent(QShowEvent *e)
{
    // The language file's captions are applied at each show, before Qt shows the dialog.
    applyLanguage(this);
    QDialog::showEvent(e);
}

} // namespace sirmon
