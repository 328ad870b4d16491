#include "mainwin/ui/mainwindow.h"
#include "core/httpget.h"

#include "core/ergometerkeythread.h"
#include "core/debuglog.h"
#include "core/dialogstart.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/globals.h"
#include "core/instancechannel.h"
#include "core/pumpwait.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/tickcount.h"
#include "core/ui/printerprovider.h"
#include "core/ui/helpdisplay.h"
#include "core/windowmessages.h"
#include "mainwin/diskreserve.h"
#include "mainwin/ui/familydialog.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_ergo.h"
#include "mainwin/ui/measurementsourcedialog.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/recorderstatusdialog.h"
#include "recorder/recorderlink.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QLayout>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPrinterInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QStorageInfo>
#include <QTimer>
#include <QToolButton>

namespace sirmon {

MainWindow *theMainWindow = nullptr;

namespace {

constexpr int HelpTopicMain = 10000;

// The web peers get no cookies from us and keep none with us.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

// Runs one creation step; a failure is logged and creation goes on, so the
// window never stays half-built.
template <typename F>
void step(const char *name, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        WriteDebugLog(QStringLiteral("creation step %1 failed: %2").arg(QLatin1String(name), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        WriteDebugLog(QStringLiteral("creation step %1 failed").arg(QLatin1String(name)));
    }
}

// Close steps that must not stop the close.
template <typename F>
void swallow(const char *name, F &&f)
{
    try {
        f();
    } catch (...) {
        WriteDebugLog(QStringLiteral("close step %1 failed").arg(QLatin1String(name)));
    }
}

QFileDialog *fileDialog(QWidget *parent, const char *name, QFileDialog::AcceptMode mode,
                        const QStringList &filters, const QString &suffix)
{
    auto *d = new QFileDialog(parent);
    d->setObjectName(QLatin1String(name));
    d->setAcceptMode(mode);
    d->setNameFilters(filters);
    d->setDefaultSuffix(suffix);
    d->setDirectory(DialogStart(QString()));
    // Qt asks before overwriting unless told otherwise; say it for the reader.
    d->setOption(QFileDialog::DontConfirmOverwrite, false);
    return d;
}

} // namespace

MainWindowSeams MainWindowSeams::system()
{
    MainWindowSeams s;
    s.freeBytes = [](const QString &dir) -> qint64 {
        const QStorageInfo info(dir);
        return info.isValid() ? info.bytesAvailable() : -1;
    };
    s.restartProgram = [](const QString &program, const QStringList &arguments) {
        if (!QProcess::startDetached(program, arguments))
            WriteDebugLog(QStringLiteral("restart of %1 failed").arg(program));
    };
    return s;
}

void RestartTimer(QTimer *timer)
{
    if (timer && timer->isActive())
        timer->start();
}

MainWindow::MainWindow(const QStringList &arguments, MainWindowSeams seams, QWidget *parent)
    : QMainWindow(parent), FArguments(arguments), FSeams(std::move(seams))
{
    if (!FSeams.freeBytes || !FSeams.restartProgram) {
        const MainWindowSeams system = MainWindowSeams::system();
        if (!FSeams.freeBytes)
            FSeams.freeBytes = system.freeBytes;
        if (!FSeams.restartProgram)
            FSeams.restartProgram = system.restartProgram;
    }
    setupUi(this);
    setWindowTitle(TitleText);
    installLanguage();
    createComponents();
    setupRecordingList();
    theMainWindow = this;
    FormCreate();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    // The lists go with the widgets after this body: their last signals must
    // not reach a half-destroyed window.
    EkgLB->blockSignals(true);
    setInstanceRequestHandler({});
    setInstanceActivateHandler({});
    // A window destroyed without closing still must not leave its thread running.
    endBicycleThread();
    freeLocks();
    // A start that ended before the window closed (no database) still takes
    // back the space it reserved.
    if (!FClosed && FDiskReserveMade)
        removeDiskReserve(diskReservePath());
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void MainWindow::createComponents()
{
    BTComPort = new QSerialPort(this);
    BTComPort->setObjectName(QStringLiteral("BTComPort"));
    BTComPort->setBaudRate(230400);
    ErgoComPort = new QSerialPort(this);
    ErgoComPort->setObjectName(QStringLiteral("ErgoComPort"));
    ErgoComPort->setBaudRate(9600);

    IdHTTP1 = new QNetworkAccessManager(this);
    IdHTTP1->setObjectName(QStringLiteral("IdHTTP1"));
    IdHTTP1->setCookieJar(new NoCookieJar(IdHTTP1));

    GDTTimer = new QTimer(this);
    GDTTimer->setObjectName(QStringLiteral("GDTTimer"));
    GDTTimer->setInterval(15000);
    GDTTimer->setSingleShot(true);
    connect(GDTTimer, &QTimer::timeout, this, [this] { GDTTimerTimer(); });

    ergocomtimer = new QTimer(this);
    ergocomtimer->setObjectName(QStringLiteral("ergocomtimer"));
    ergocomtimer->setInterval(200);
    connect(ergocomtimer, &QTimer::timeout, this, [this] { ergocomtimerTimer(); });
    ergocomtimer->start();

    createPatientPanel();
    connectArchiveMenus();
    connectExportMenus();
    connectSharing();

    OpenDialog1 = fileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen,
                             {QStringLiteral("Minden file (*)")}, QStringLiteral("000"));
    SaveDialog1 = fileDialog(this, "SaveDialog1", QFileDialog::AcceptSave,
                             {QStringLiteral("Adobe Portable Document Format (PDF) (*.pdf)")},
                             QStringLiteral("pdf"));
    SaveDialog2 = fileDialog(this, "SaveDialog2", QFileDialog::AcceptSave,
                             {QStringLiteral("Excel file-ok (*.xls)"), QStringLiteral("CSV file-ok (*.csv)")},
                             QStringLiteral("xls"));

    connect(Aprogramhasznlata1, &QAction::triggered, this, [this] { Aprogramhasznlata1Click(); });
    connect(Kikapcsols1, &QAction::triggered, this, [this] { Kikapcsols1Click(); });
    connect(PreferencesBtn, &QToolButton::clicked, this, [this] { PreferencesBtnClick(); });

    // The pop-ups appear while the lists allow them (read-only mode removes them).
    connect(PaciensLB, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PaciensPopup->popup(PaciensLB->viewport()->mapToGlobal(p)); });
    connect(EkgLB, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { EkgPopup->popup(EkgLB->viewport()->mapToGlobal(p)); });

    // The user's splitter moves are what the settings keep.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this](int pos, int) { MainSplit = pos + splitter1Top(); });
    connect(Splitter2, &QSplitter::splitterMoved, this, [](int pos, int) { MainSplit2 = pos; });

    Panel1->installEventFilter(this);
    Panel8->installEventFilter(this);
}

void MainWindow::FormCreate()
{
    // 1. Fields, the hint panel, the device buttons.
    ProgramStarted = false;
    FParamFileMode = false;
    FGdtMode = false;
    FPatientFilterSql.clear();
    FViewedEcgCode = 0;
    FLinkedRawCode = -1;
    realtimebtn->setEnabled(false);
    GrabDataBtn->setEnabled(false);
    TerhBtn->setEnabled(false);
    FBtAddressSet = true;

    // 2. Program folder; a reserve left by an earlier run goes.
    step("program folder", [&] {
        initProgramDir(QCoreApplication::applicationFilePath());
        if (const DiskReserveResult r = removeDiskReserve(diskReservePath()); !r.ok)
            WriteDebugLog(QStringLiteral("%1 not removed: %2").arg(diskReservePath(), r.error));
    });

    // 3-4. Settings (a missing file clears Configured inside the read pass).
    step("settings", [&] { readSettings(); });

    // 5. Database.
    step("database", [&] { openDatabase(); });

    // 6.
    step("debug controls", [&] { ShowDebugControls(DebugMode); });

    // 7. Idle state.
    step("state", [&] { resetStateGlobals(); });
    TerhBtn->setVisible(GIDA);

    // 8. Viewer-only start.
    if (ReadOnlyMode) {
        Pciensek1->menuAction()->setVisible(false);
        Vistu1->menuAction()->setVisible(false);
        DelBtn->hide();
        InsertBtn->hide();
        EditBtn->hide();
        PaciensLB->setContextMenuPolicy(Qt::NoContextMenu);
        EkgLB->setContextMenuPolicy(Qt::NoContextMenu);
    }

    // 9.
    TypeSwitchDown = TypeSwitch != 0;
    VistuTipusSw->setChecked(TypeSwitch == 1);

    // 11. Disk reserve.
    step("disk reserve", [&] { makeDiskReserve(); });

    // 12. Key-stepping thread.
    step("ergometer thread", [&] {
        FBicycleThread = std::make_unique<ErgometerKeyThread>();
        BicycleThread = FBicycleThread.get();
    });

    // The recorder link, its host and the device operations.
    step("recorder", [&] {
        createDevice();
        connectRealtime();
        connectStress();
    });

    // 13. Screening and mobile parts are not offered.
    MobilPanel->hide();
    PageControl1->hide();
    KIDXLSExportMenu->setVisible(false);
    KIDstatisztika1XLS1->setVisible(false);
    StartKIDBtn->hide();

    // Keys are seen before the focused control; a second start's request
    // reaches this window from now on.
    qApp->installEventFilter(this);
    setInstanceRequestHandler([this](quint32 id, const QByteArray &bytes) {
        if (id == InstanceRequestId)
            WMCopyData(bytes);
    });
    setInstanceActivateHandler([this] {
        showNormal();
        raise();
        activateWindow();
    });
}

void MainWindow::readSettings()
{
    QStringList params{QCoreApplication::applicationFilePath()};
    params += FArguments.mid(0, 3);
    const SettingsFileResult r = readSettingsFile(params);
    if (!r.ok)
        WriteDebugLog(QStringLiteral("settings read pass: %1").arg(r.reason));
    FSettingsUnreadable = r.unreadable;

    // The read pass's effects, in the order of their keys.
    applyGeometry();
    if (PrinterIndex >= 0) {
        try {
            const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
            const QString name = PrinterProvider::NameOf(PrinterIndex, printers, QPrinterInfo::defaultPrinter());
            if (!name.isEmpty())
                FReportPrinterName = name;
            else
                WriteDebugLog(QStringLiteral("report printer %1 not present").arg(PrinterIndex));
        } catch (...) {
            WriteDebugLog(QStringLiteral("report printer %1 not set").arg(PrinterIndex));
        }
    }
    if (LogEnabled)
        OpenDebugLog();
    FPatients->SetRefreshInterval(RPatInt);
    SzerverBtn->setVisible(ServerMode);
    Adatokfelkldseszerverre1->setVisible(ServerMode);
    FGdtAnswerMode = GDTAnswer;
    FBtAddressSet = BtAddressSet;

    FErgoLock = std::make_unique<std::mutex>();
    ErgoLoadLock = std::make_unique<std::mutex>();
}

int MainWindow::splitter1Top() const
{
    // The patient list's splitter starts below the tool bar and its margin,
    // in the window's client coordinates (the menu bar not counted).
    return Panel1->height() + ListPanel->layout()->contentsMargins().top();
}

void MainWindow::applyGeometry()
{
    move(MainLeft, MainTop);
    resize(MainWidth, MainHeight);
    const int top = splitter1Top();
    Splitter1->setSizes({qMax(0, MainSplit - top), qMax(0, MainHeight - MainSplit)});
    Splitter2->setSizes({qMax(0, MainSplit2), qMax(0, MainWidth - MainSplit2 - Splitter2->handleWidth())});
}

void MainWindow::openDatabase()
{
    if (!appDatabase) {
        WriteDebugLog(QStringLiteral("no data module"));
        return;
    }
    DbSettings &s = appDatabase->settings();
    s.fbdb = FBDB;
    s.fbPassword = FBPassword;
    s.doctorName = DoctorName;
    try {
        appDatabase->Open();
        FDatabaseOpened = true;
    } catch (const DbError &e) {
        WriteDebugLog(QStringLiteral("database not opened: ") + e.message());
        ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
    }
}

void MainWindow::resetStateGlobals()
{
    RecorderLink &link = recorderLink();
    link.ResetLinkInput();
    link.InputRing.clear();
    link.LinkUp = false;
    link.AnalysisRunning = false;
    link.RealtimeDataSeen = false;
    RecorderState &st = link.RecorderStatus;
    st.Connected = 0;
    st.Streaming = 0;
    st.ExerciseStreaming = 0;
    st.ReconnectBusy = 0;
    st.StopMark = 0;
    st.EventMark = 0;
    st.ExpectedLength = 0;
    // The older family's ring and the ergometer queue join here with their features.
}

void MainWindow::makeDiskReserve()
{
    const qint64 freeBytes = FSeams.freeBytes(ProgramDir);
    if (freeBytes < 0)
        WriteDebugLog(QStringLiteral("free space of %1 unknown").arg(ProgramDir));
    if (!diskReserveWanted(freeBytes))
        return;
    const QString path = diskReservePath();
    if (const DiskReserveResult r = createDiskReserve(path); !r.ok)
        WriteDebugLog(QStringLiteral("disk reserve %1 not created: %2").arg(path, r.error));
    else
        FDiskReserveMade = true;
}

void MainWindow::ShowDebugControls(bool visible)
{
    Kommunikci1->menuAction()->setVisible(visible);
    Vistu21->menuAction()->setVisible(visible);
    Exporttovistudump->setVisible(visible);
    Ekgfilekirasa1->setVisible(visible);
    for (QWidget *w : std::initializer_list<QWidget *>{Button4, Button1, Button2, Button3, Memo1, cb_debug, cb_dump, cb_Realtime,
                                                       CheckBox[1], CheckBox[2], CheckBox[3], CheckBox[4],
                                                       CheckBox[6], CheckBox[7], CheckBox[8], CheckBox[9]})
        w->setVisible(visible);
}

void MainWindow::Panel1Resize()
{
    layoutPanel1();
}

void MainWindow::Panel8Resize()
{
    layoutPanel8();
}

void MainWindow::Aprogramhasznlata1Click()
{
    ShowHelpTopic(applicationHelpFile(), HelpTopicMain);
}

bool MainWindow::OpenBTComPort(const QString &portName)
{
    BTComPort->setPortName(portName);
    if (!BTComPort->open(QIODevice::ReadWrite)) {
        WriteDebugLog(QStringLiteral("%1 not opened: %2").arg(portName, BTComPort->errorString()));
        return false;
    }
    // The recorder's serial adapter must see both lines low.
    BTComPort->setDataTerminalReady(false);
    BTComPort->setRequestToSend(false);
    return true;
}

QNetworkRequest MainWindow::HttpRequest(const QUrl &url)
{
    return MakeHttpRequest(url);
}

namespace {

template <typename T>
T &madeOnce(T *&form, QWidget *parent)
{
    if (!form)
        form = new T(parent);
    return *form;
}

} // namespace

FamilyDialog &MainWindow::familyDialog() { return madeOnce(FFamilyDlg, this); }
MeasurementSourceDialog &MainWindow::measSourceForm() { return madeOnce(FMeasSourceForm, this); }
RecorderStatusDialog &MainWindow::statusForm() { return madeOnce(FRecorderStatusDialog, this); }
ProgressDialog &MainWindow::progressForm() { return madeOnce(FProgressForm, this); }
SmallProgressDialog &MainWindow::progressFormSmall() { return madeOnce(FProgressFormSmall, this); }
UploadProgressDialog &MainWindow::uploadProgressForm() { return madeOnce(FUploadProgressForm, this); }

void MainWindow::WMStartupDone()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ExtendDatabaseFiles();
    ConnectRecorderAtStart();
    if (UpdateEnabled)
        CheckProgramUpdate();
    ProgramStarted = true;
    QApplication::restoreOverrideCursor();
    // An installed update has closed the window: the restarted program gets
    // the command line and serves it, so a request is answered once.
    if (UpdateInstalled)
        return;
    ProcessCommandLine();
}

void MainWindow::WMFirstRun()
{
    // A first run only configures: no recorder, no command line. Nothing
    // follows, so the main loop goes on dispatching; a wait in a nested loop
    // here kept a close during it from ending the program.
    PreferencesBtnClick();
    ProgramStarted = true;
}

bool MainWindow::event(QEvent *e)
{
    switch (int(e->type())) {
    case WM_STARTUPDONE:
        WMStartupDone();
        return true;
    case WM_FIRSTRUN:
        WMFirstRun();
        return true;
    case WM_OLDFAMILYREPLY:
        WMLegacyReply();
        return true;
    case WM_ASKPOWEROFF:
        WMAskPowerOff();
        return true;
    case WM_STARTREALTIME: {
        const auto *m = dynamic_cast<const WindowMessageEvent *>(e);
        WMStartRealtime(m ? m->wParam : 0);
        return true;
    }
    case WM_LINKSTATE:
        WMLinkState();
        return true;
    case WM_DEFAULT2024:
    case WM_DEFAULT2025:
        return QMainWindow::event(e);
    case QEvent::StatusTip: {
        // Panel 0: a blank and the long part of the hint ("short|long").
        const QString tip = static_cast<QStatusTipEvent *>(e)->tip();
        const qsizetype bar = tip.indexOf(QLatin1Char('|'));
        StatusPanel[0]->setText(QLatin1Char(' ') + (bar < 0 ? tip : tip.mid(bar + 1)));
        return true;
    }
    default:
        return QMainWindow::event(e);
    }
}

bool MainWindow::eventFilter(QObject *obj, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonPress && obj == PreferencesBtn) {
        const auto *m = static_cast<QMouseEvent *>(e);
        PreferencesBtnMouseDown(m->button(), m->buttons(), m->modifiers());
        return false;
    }
    if (e->type() == QEvent::Resize) {
        if (obj == Panel1)
            Panel1Resize();
        else if (obj == Panel8)
            Panel8Resize();
        return false;
    }
    // Esc that closes an open drop-down or menu belongs to it alone: its
    // release must not cancel the patient form behind it. The drop-down may
    // close on the shortcut check or on the press, and the press may then
    // travel on to the drop-down's owner, so only what a drop-down saw sets
    // the mark; a release that never comes lets it lapse.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        if (static_cast<QKeyEvent *>(e)->key() != Qt::Key_Escape) {
            FEscapeClosedPopup = false;
        } else if (QApplication::activePopupWidget()) {
            FEscapeClosedPopup = true;
            FEscapeClosedPopupTick = TickCount();
        }
    }
    // Keys act on their release, so only a key pressed here counts: Esc that
    // closed a message box on its press must not cancel the patient edit
    // when its release then reaches the window behind the box.
    if (e->type() == QEvent::KeyPress && obj->isWidgetType()) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (static_cast<QWidget *>(obj)->window() != this)
            FKeysPressedHere.clear();
        else if (!FKeysPressedHere.contains(key))
            FKeysPressedHere.append(key);
    }
    if (e->type() != QEvent::KeyRelease || !obj->isWidgetType())
        return false;
    if (static_cast<QWidget *>(obj)->window() != this)
        return false;
    auto *k = static_cast<QKeyEvent *>(e);
    if (k->isAutoRepeat())
        return false;
    if (!FKeysPressedHere.removeOne(k->key())) {
        // Its press was another window's, and so is the key.
        if (k->key() == Qt::Key_Escape)
            FEscapeClosedPopup = false;
        return false;
    }
    return handleKey(k->key(), k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

bool MainWindow::handleKey(int key, Qt::KeyboardModifiers mods)
{
    const auto clickIfEnabled = [](QAbstractButton *b) {
        if (b->isEnabled())
            b->click();
    };
    const auto clickIfVisible = [this](QAbstractButton *b) {
        if (!b->isVisibleTo(this))
            return false;
        b->click();
        return true;
    };
    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_F2: clickIfEnabled(realtimebtn); return true;
        case Qt::Key_F3: clickIfEnabled(ViewOfflineBtn); return true;
        case Qt::Key_F5:
            // Only the switch's state: its click handler is not run.
            if (VistuTipusSw->isEnabled())
                VistuTipusSw->setChecked(!VistuTipusSw->isChecked());
            return true;
        case Qt::Key_F6: clickIfEnabled(PrintBtn); return true;
        case Qt::Key_F7: clickIfEnabled(PreferencesBtn); return true;
        case Qt::Key_F8:
            // As a click on the item: never while it is disabled or in read-only mode.
            if (!ReadOnlyMode && Kikapcsols1->isEnabled())
                Kikapcsols1->trigger();
            return true;
        case Qt::Key_F10: clickIfEnabled(ExitBtn); return true;
        case Qt::Key_Escape:
            // The drop-down's own: it goes no further, not even up to
            // the form as an unhandled key.
            if (std::exchange(FEscapeClosedPopup, false) && quint32(TickCount() - FEscapeClosedPopupTick) < 2000)
                return true;
            return clickIfVisible(CancelBtn);
        default: return false;
        }
    }
    if (mods == Qt::ShiftModifier && key == Qt::Key_F4) {
        clickIfEnabled(GrabDataBtn);
        return true;
    }
    if (mods == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_N: clickIfVisible(InsertBtn); return true;
        case Qt::Key_M: clickIfVisible(EditBtn); return true;
        case Qt::Key_S: clickIfVisible(OkBtn); return true;
        default: return false;
        }
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    if (!FClosed && !FormCloseQuery()) {
        e->ignore();
        return;
    }
    FormClose();
    e->accept();
}

void MainWindow::CloseOnSignal()
{
    FClosingOnSignal = true;
    // Also from inside a wait or a modal dialog's loop: waits end now and
    // later ones return at once, so the close does not sit out their limits
    // and every loop ends once the window has gone through its close.
    EndAllWaits();
    if (close() || FClosed)
        QCoreApplication::quit();
}

void MainWindow::FormClose()
{
    if (FClosed)
        return;
    FClosed = true;

    // 1. A refresh under way gets time to end.
    PatListRefreshTimer->stop();
    if (RPatInt > 0)
        pumpFor(500);

    // 2. Settings. A failure is told and the remaining steps still run: the
    // thread, the reserve file and the log must not be left behind.
    swallow("settings", [&] {
        MainLeft = x();
        MainTop = y();
        MainWidth = width();
        MainHeight = height();
        GDTAnswer = FGdtAnswerMode;
        BtAddressSet = FBtAddressSet;
        // A file the start could not read was told about then; it is never
        // written into.
        if (FSettingsUnreadable) {
            WriteDebugLog(QStringLiteral("settings not written: the file was not readable"));
            return;
        }
        const SettingsFileResult r = writeSettingsFile(windowTitle());
        if (!r.ok) {
            const QString text = QStringLiteral("Error writing %1: %2").arg(r.path, r.reason);
            WriteDebugLog(text);
            ShowMessageDlg(text, MsgDlgType::Error, mbOK);
        }
    });

    // 3.
    swallow("infrared", [&] { CloseInfraredTransport(); });

    // 4-5. The thread may be inside a key press that uses the lock: it ends
    // first, then the locks go.
    swallow("ergometer thread", [&] { endBicycleThread(); });
    freeLocks();

    // 6.
    swallow("raw dump", [&] { CloseStressRawDump(); });

    // 7.
    if (const DiskReserveResult r = removeDiskReserve(diskReservePath()); !r.ok)
        WriteDebugLog(QStringLiteral("%1 not removed: %2").arg(diskReservePath(), r.error));

    // 8.
    CloseDebugLog();

    // 9. An installed update starts the new program with this one's command
    // line, which was left for it; it waits for this one to end.
    if (UpdateRestart)
        swallow("restart", [&] { FSeams.restartProgram(programFilePath(), FArguments); });
}

void MainWindow::endBicycleThread()
{
    if (!FBicycleThread)
        return;
    FBicycleThread->Terminate();
    FBicycleThread->Wake();
    FBicycleThread->WaitFor();
    if (BicycleThread == FBicycleThread.get())
        BicycleThread = nullptr;
    FBicycleThread.reset();
}

void MainWindow::freeLocks()
{
    FErgoLock.reset();
    ErgoLoadLock.reset();
}

} // namespace sirmon
