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
#include "core/appevents.h"
#include "mainwin/diskreserve.h"
#include "mainwin/ui/familydialog.h"
#include "mainwin/ui/mainwindow_archive.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/mainwindow_ergo.h"
#include "mainwin/ui/mainwindow_export.h"
#include "mainwin/ui/mainwindow_sharing.h"
#include "mainwin/ui/mainwindow_stress.h"
#include "mainwin/ui/measurementsourcedialog.h"
#include "mainwin/ui/menuitem.h"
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
        writeDebugLog(QStringLiteral("creation step %1 failed: %2").arg(QLatin1String(name), QString::fromLocal8Bit(e.what())));
    } catch (...) {
        writeDebugLog(QStringLiteral("creation step %1 failed").arg(QLatin1String(name)));
    }
}

// Close steps that must not stop the close.
template <typename F>
void swallow(const char *name, F &&f)
{
    try {
        f();
    } catch (...) {
        writeDebugLog(QStringLiteral("close step %1 failed").arg(QLatin1String(name)));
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
    d->setDirectory(dialogStart(QString()));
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
    return s;
}

void restartTimer(QTimer *timer)
{
    if (timer && timer->isActive())
        timer->start();
}

MainWindow::MainWindow(const QStringList &arguments, MainWindowSeams seams, QWidget *parent)
    : QMainWindow(parent), m_arguments(arguments), m_seams(std::move(seams))
{
    if (!m_seams.freeBytes)
        m_seams.freeBytes = MainWindowSeams::system().freeBytes;
    setupUi(this);
    setWindowTitle(TitleText);
    installLanguage();
    createComponents();
    setupRecordingList();
    theMainWindow = this;
    prepareAtCreation();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    // The lists go with the widgets after this body: their last signals must
    // not reach a half-destroyed window.
    recordingList->blockSignals(true);
    setInstanceRequestHandler({});
    setInstanceActivateHandler({});
    // A window destroyed without closing still must not leave its thread running.
    endBicycleThread();
    freeLocks();
    // A start that ended before the window closed (no database) still takes
    // back the space it reserved.
    if (!m_closed && m_diskReserveMade)
        removeDiskReserve(diskReservePath());
    if (theMainWindow == this)
        theMainWindow = nullptr;
}

void MainWindow::createComponents()
{
    bluetoothPort = new QSerialPort(this);
    bluetoothPort->setObjectName(QStringLiteral("BTComPort"));
    bluetoothPort->setBaudRate(230400);
    ergometerPort = new QSerialPort(this);
    ergometerPort->setObjectName(QStringLiteral("ErgoComPort"));
    ergometerPort->setBaudRate(9600);

    httpClient = new QNetworkAccessManager(this);
    httpClient->setObjectName(QStringLiteral("IdHTTP1"));
    httpClient->setCookieJar(new NoCookieJar(httpClient));

    gdtTimer = new QTimer(this);
    gdtTimer->setObjectName(QStringLiteral("GDTTimer"));
    gdtTimer->setInterval(15000);
    gdtTimer->setSingleShot(true);
    connect(gdtTimer, &QTimer::timeout, this, [this] { gdtTimerElapsed(); });

    ergometerTimer = new QTimer(this);
    ergometerTimer->setObjectName(QStringLiteral("ergocomtimer"));
    ergometerTimer->setInterval(200);
    connect(ergometerTimer, &QTimer::timeout, this, [this] { pollErgometer(); });
    ergometerTimer->start();

    createPatientPanel();
    m_archives = new MainWindowArchives(*this);
    m_exports = new MainWindowExports(*this);
    m_sharing = new MainWindowSharing(*this);

    openDialog = fileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen,
                             {QStringLiteral("Minden file (*)")}, QStringLiteral("000"));
    pdfSaveDialog = fileDialog(this, "SaveDialog1", QFileDialog::AcceptSave,
                             {QStringLiteral("Adobe Portable Document Format (PDF) (*.pdf)")},
                             QStringLiteral("pdf"));
    statisticsSaveDialog = fileDialog(this, "SaveDialog2", QFileDialog::AcceptSave,
                             {QStringLiteral("Excel file-ok (*.xls)"), QStringLiteral("CSV file-ok (*.csv)")},
                             QStringLiteral("xls"));

    connect(helpAction, &QAction::triggered, this, [this] { showHelp(); });
    connect(powerOffAction, &QAction::triggered, this, [this] { switchOffRecorder(); });
    connect(preferencesButton, &QToolButton::clicked, this, [this] { showPreferences(); });

    // The pop-ups appear while the lists allow them (read-only mode removes them).
    connect(patientList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { patientPopup->popup(patientList->viewport()->mapToGlobal(p)); });
    connect(recordingList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { recordingPopup->popup(recordingList->viewport()->mapToGlobal(p)); });

    // The user's splitter moves are what the settings keep.
    connect(listSplitter, &QSplitter::splitterMoved, this, [this](int pos, int) { MainSplit = pos + splitter1Top(); });
    connect(mainSplitter, &QSplitter::splitterMoved, this, [](int pos, int) { MainSplit2 = pos; });

    toolBar->installEventFilter(this);
    patientFields->installEventFilter(this);
}

void MainWindow::prepareAtCreation()
{
    // Fields, the hint panel, the device buttons.
    ProgramStarted = false;
    m_paramFileMode = false;
    m_gdtMode = false;
    m_patientFilterSql.clear();
    m_viewedEcgCode = 0;
    m_linkedRawCode = -1;
    realtimeButton->setEnabled(false);
    downloadButton->setEnabled(false);
    stressTestButton->setEnabled(false);
    m_btAddressSet = true;

    // Program folder; a reserve left by an earlier run goes.
    step("program folder", [&] {
        initProgramDir(QCoreApplication::applicationFilePath());
        if (const DiskReserveResult r = removeDiskReserve(diskReservePath()); !r.ok)
            writeDebugLog(QStringLiteral("%1 not removed: %2").arg(diskReservePath(), r.error));
    });

    // Settings (a missing file clears Configured inside the read pass).
    step("settings", [&] { readSettings(); });

    // Database.
    step("database", [&] { openDatabase(); });

    step("debug controls", [&] { showDebugControls(DebugMode); });

    // Idle state.
    step("state", [&] { resetStateGlobals(); });
    stressTestButton->setVisible(GIDA);

    // Viewer-only start.
    if (ReadOnlyMode) {
        patientsMenu->menuAction()->setVisible(false);
        recorderMenu->menuAction()->setVisible(false);
        deleteButton->hide();
        newPatientButton->hide();
        editButton->hide();
        patientList->setContextMenuPolicy(Qt::NoContextMenu);
        recordingList->setContextMenuPolicy(Qt::NoContextMenu);
    }

    TypeSwitchDown = TypeSwitch != 0;
    recorderTypeSwitch->setChecked(TypeSwitch == 1);

    // Disk reserve.
    step("disk reserve", [&] { makeDiskReserve(); });

    // Key-stepping thread.
    step("ergometer thread", [&] {
        m_bicycleThread = std::make_unique<ErgometerKeyThread>();
        BicycleThread = m_bicycleThread.get();
    });

    // The recorder link, its host and the device operations.
    step("recorder", [&] {
        createDevice();
        connectRealtime();
        connectStress();
    });

    // Screening and mobile parts are not offered.
    mobilePanel->hide();
    screeningPages->hide();
    screeningExportAction->setVisible(false);
    screeningStatistics1Action->setVisible(false);
    screeningButton->hide();

    // Keys are seen before the focused control; a second start's request
    // reaches this window from now on.
    qApp->installEventFilter(this);
    setInstanceRequestHandler([this](quint32 id, const QByteArray &bytes) {
        if (id == InstanceRequestId)
            serveSecondStart(bytes);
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
    params += m_arguments.mid(0, 3);
    const SettingsFileResult r = readSettingsFile(params);
    if (!r.ok)
        writeDebugLog(QStringLiteral("settings read pass: %1").arg(r.reason));
    m_settingsUnreadable = r.unreadable;

    // The read pass's effects, in the order of their keys.
    applyGeometry();
    if (PrinterIndex >= 0) {
        try {
            const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
            const QString name = PrinterProvider::nameOf(PrinterIndex, printers, QPrinterInfo::defaultPrinter());
            if (!name.isEmpty())
                m_reportPrinterName = name;
            else
                writeDebugLog(QStringLiteral("report printer %1 not present").arg(PrinterIndex));
        } catch (...) {
            writeDebugLog(QStringLiteral("report printer %1 not set").arg(PrinterIndex));
        }
    }
    if (LogEnabled)
        openDebugLog();
    m_patients->setRefreshInterval(RPatInt);
    serverMeasurementButton->setVisible(ServerMode);
    uploadToServerAction->setVisible(ServerMode);
    m_gdtAnswerMode = GDTAnswer;
    m_btAddressSet = BtAddressSet;

    m_ergoLock = std::make_unique<std::mutex>();
    ErgoLoadLock = std::make_unique<std::mutex>();
}

int MainWindow::splitter1Top() const
{
    // The patient list's splitter starts below the tool bar and its margin,
    // in the window's client coordinates (the menu bar not counted).
    return toolBar->height() + listPanel->layout()->contentsMargins().top();
}

void MainWindow::applyGeometry()
{
    move(MainLeft, MainTop);
    resize(MainWidth, MainHeight);
    const int top = splitter1Top();
    listSplitter->setSizes({qMax(0, MainSplit - top), qMax(0, MainHeight - MainSplit)});
    mainSplitter->setSizes({qMax(0, MainSplit2), qMax(0, MainWidth - MainSplit2 - mainSplitter->handleWidth())});
}

void MainWindow::openDatabase()
{
    if (!appDatabase) {
        writeDebugLog(QStringLiteral("no data module"));
        return;
    }
    DbSettings &s = appDatabase->settings();
    s.fbdb = FBDB;
    s.fbPassword = FBPassword;
    s.doctorName = DoctorName;
    try {
        appDatabase->open();
        m_databaseOpened = true;
    } catch (const DbError &e) {
        writeDebugLog(QStringLiteral("database not opened: ") + e.message());
        showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
    }
}

void MainWindow::resetStateGlobals()
{
    RecorderLink &link = recorderLink();
    link.resetLinkInput();
    link.inputRing.clear();
    link.linkUp = false;
    link.analysisRunning = false;
    link.realtimeDataSeen = false;
    RecorderState &st = link.recorderStatus;
    st.connected = 0;
    st.streaming = 0;
    st.exerciseStreaming = 0;
    st.reconnectBusy = 0;
    st.stopMark = 0;
    st.eventMark = 0;
    st.expectedLength = 0;
    // The older family's ring and the ergometer queue join here with their features.
}

void MainWindow::makeDiskReserve()
{
    const qint64 freeBytes = m_seams.freeBytes(ProgramDir);
    if (freeBytes < 0)
        writeDebugLog(QStringLiteral("free space of %1 unknown").arg(ProgramDir));
    if (!diskReserveWanted(freeBytes))
        return;
    const QString path = diskReservePath();
    if (const DiskReserveResult r = createDiskReserve(path); !r.ok)
        writeDebugLog(QStringLiteral("disk reserve %1 not created: %2").arg(path, r.error));
    else
        m_diskReserveMade = true;
}

void MainWindow::showDebugControls(bool visible)
{
    communicationMenu->menuAction()->setVisible(visible);
    recorderDebugMenu->menuAction()->setVisible(visible);
    rawExportAction->setVisible(visible);
    writeRecordingFileAction->setVisible(visible);
    for (QWidget *w : std::initializer_list<QWidget *>{olderImportButton, makeLanguageButton, uploadFirmwareButton, uploadMediaButton, debugMemo, debugCheck, dumpCheck, realtimePacketCheck,
                                                       debugChecks[1], debugChecks[2], debugChecks[3], debugChecks[4],
                                                       debugChecks[6], debugChecks[7], debugChecks[8], debugChecks[9]})
        w->setVisible(visible);
}

void MainWindow::toolBarResized()
{
    layoutToolBar();
}

void MainWindow::patientFieldsResized()
{
    layoutPatientFields();
}

void MainWindow::showHelp()
{
    showHelpTopic(applicationHelpFile(), HelpTopicMain);
}

bool MainWindow::openBluetoothPort(const QString &portName)
{
    bluetoothPort->setPortName(portName);
    if (!bluetoothPort->open(QIODevice::ReadWrite)) {
        writeDebugLog(QStringLiteral("%1 not opened: %2").arg(portName, bluetoothPort->errorString()));
        return false;
    }
    // The recorder's serial adapter must see both lines low.
    bluetoothPort->setDataTerminalReady(false);
    bluetoothPort->setRequestToSend(false);
    return true;
}

QNetworkRequest MainWindow::httpRequest(const QUrl &url)
{
    return makeHttpRequest(url);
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

FamilyDialog &MainWindow::familyDialog() { return madeOnce(m_familyDialog, this); }
MeasurementSourceDialog &MainWindow::measurementSourceDialog() { return madeOnce(m_measurementSourceDialog, this); }
RecorderStatusDialog &MainWindow::recorderStatusDialog() { return madeOnce(m_recorderStatusDialog, this); }
ProgressDialog &MainWindow::progressDialog() { return madeOnce(m_progressDialog, this); }
SmallProgressDialog &MainWindow::smallProgressDialog() { return madeOnce(m_smallProgressDialog, this); }
UploadProgressDialog &MainWindow::uploadProgressDialog() { return madeOnce(m_uploadProgressDialog, this); }

void MainWindow::finishStartup()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    extendDatabaseFiles();
    connectRecorderAtStart();
    if (UpdateEnabled)
        checkProgramUpdate();
    ProgramStarted = true;
    QApplication::restoreOverrideCursor();
    // An installed update has closed the window: the restarted program gets
    // the command line and serves it, so a request is answered once. A window
    // closed meanwhile (its close box, the session's close signal) serves
    // nothing either: the request stays for the next start.
    if (UpdateInstalled || m_closed)
        return;
    processCommandLine();
}

void MainWindow::startFirstRun()
{
    // A first run only configures: no recorder, no command line. Nothing
    // follows, so the main loop goes on dispatching; a wait in a nested loop
    // here kept a close during it from ending the program.
    showPreferences();
    ProgramStarted = true;
}

bool MainWindow::event(QEvent *e)
{
    switch (int(e->type())) {
    case AppEvent::StartupDone:
        finishStartup();
        return true;
    case AppEvent::FirstRun:
        startFirstRun();
        return true;
    case AppEvent::OldFamilyReply:
        handleLegacyReply();
        return true;
    case AppEvent::AskPowerOff:
        askPowerOff();
        return true;
    case AppEvent::StartRealtime: {
        const auto *m = dynamic_cast<const ValueEvent *>(e);
        startRealtimeOnRequest(m ? m->value : 0);
        return true;
    }
    case AppEvent::LinkState:
        showLinkState();
        return true;
    case AppEvent::Reserved2024:
    case AppEvent::Reserved2025:
        return QMainWindow::event(e);
    case QEvent::StatusTip: {
        // Panel 0: a blank and the long part of the hint ("short|long").
        const QString tip = static_cast<QStatusTipEvent *>(e)->tip();
        const qsizetype bar = tip.indexOf(QLatin1Char('|'));
        statusPanel[0]->setText(QLatin1Char(' ') + (bar < 0 ? tip : tip.mid(bar + 1)));
        return true;
    }
    default:
        return QMainWindow::event(e);
    }
}

bool MainWindow::eventFilter(QObject *obj, QEvent *e)
{
    if (e->type() == QEvent::EnabledChange && obj == stressTestButton && m_stress) {
        stressActionFollowsButton();
        return false;
    }
    if (e->type() == QEvent::MouseButtonPress && obj == preferencesButton) {
        const auto *m = static_cast<QMouseEvent *>(e);
        preferencesButtonPressed(m->button(), m->buttons(), m->modifiers());
        return false;
    }
    if (e->type() == QEvent::Resize) {
        if (obj == toolBar)
            toolBarResized();
        else if (obj == patientFields)
            patientFieldsResized();
        return false;
    }
    // Esc that closes an open drop-down or menu belongs to it alone: its
    // release must not cancel the patient form behind it. The drop-down may
    // close on the shortcut check or on the press, and the press may then
    // travel on to the drop-down's owner, so only what a drop-down saw sets
    // the mark; a release that never comes lets it lapse.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        if (static_cast<QKeyEvent *>(e)->key() != Qt::Key_Escape) {
            m_escapeClosedPopup = false;
        } else if (QApplication::activePopupWidget()) {
            m_escapeClosedPopup = true;
            m_escapeClosedPopupTick = tickCount();
        }
    }
    // Keys act on their release, so only a key pressed here counts: Esc that
    // closed a message box on its press must not cancel the patient edit
    // when its release then reaches the window behind the box.
    if (e->type() == QEvent::KeyPress && obj->isWidgetType()) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (static_cast<QWidget *>(obj)->window() != this)
            m_keysPressedHere.clear();
        else if (!m_keysPressedHere.contains(key))
            m_keysPressedHere.append(key);
    }
    if (e->type() != QEvent::KeyRelease || !obj->isWidgetType())
        return false;
    if (static_cast<QWidget *>(obj)->window() != this)
        return false;
    auto *k = static_cast<QKeyEvent *>(e);
    if (k->isAutoRepeat())
        return false;
    if (!m_keysPressedHere.removeOne(k->key())) {
        // Its press was another window's, and so is the key.
        if (k->key() == Qt::Key_Escape)
            m_escapeClosedPopup = false;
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
        case Qt::Key_F2: clickIfEnabled(realtimeButton); return true;
        case Qt::Key_F3: clickIfEnabled(viewButton); return true;
        case Qt::Key_F5:
            // Only the switch's state: its click handler is not run.
            if (recorderTypeSwitch->isEnabled())
                recorderTypeSwitch->setChecked(!recorderTypeSwitch->isChecked());
            return true;
        case Qt::Key_F6: clickIfEnabled(printButton); return true;
        case Qt::Key_F7: clickIfEnabled(preferencesButton); return true;
        case Qt::Key_F8:
            // As a click on the item: never while it is disabled or in read-only mode.
            if (!ReadOnlyMode && powerOffAction->isEnabled())
                powerOffAction->trigger();
            return true;
        case Qt::Key_F10: clickIfEnabled(exitButton); return true;
        case Qt::Key_Escape:
            // The drop-down's own: it goes no further, not even up to
            // the form as an unhandled key.
            if (std::exchange(m_escapeClosedPopup, false) && quint32(tickCount() - m_escapeClosedPopupTick) < 2000)
                return true;
            return clickIfVisible(cancelButton);
        default: return false;
        }
    }
    if (mods == Qt::ShiftModifier && key == Qt::Key_F4) {
        clickIfEnabled(downloadButton);
        return true;
    }
    if (mods == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_N: clickIfVisible(newPatientButton); return true;
        case Qt::Key_M: clickIfVisible(editButton); return true;
        case Qt::Key_S: clickIfVisible(saveButton); return true;
        default: return false;
        }
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    // A web request under way ends with the close: its busy window, which
    // stays on top, must not hide what the close asks or says.
    if (m_uploadProgressDialog && m_uploadProgressDialog->isVisible())
        m_uploadProgressDialog->endNow();
    if (!m_closed && !canClose()) {
        e->ignore();
        return;
    }
    runCloseSteps();
    e->accept();
}

void MainWindow::closeOnSignal()
{
    m_closingOnSignal = true;
    // Also from inside a wait or a modal dialog's loop: waits end now and
    // later ones return at once, so the close does not sit out their limits
    // and every loop ends once the window has gone through its close.
    endAllWaits();
    if (close() || m_closed)
        QCoreApplication::quit();
}

void MainWindow::runCloseSteps()
{
    if (m_closed)
        return;
    m_closed = true;

    // A refresh under way gets time to end.
    patientRefreshTimer->stop();
    if (RPatInt > 0)
        pumpFor(500);

    // Settings. A failure is told and the remaining steps still run: the
    // thread, the reserve file and the log must not be left behind.
    swallow("settings", [&] {
        MainLeft = x();
        MainTop = y();
        MainWidth = width();
        MainHeight = height();
        GDTAnswer = m_gdtAnswerMode;
        BtAddressSet = m_btAddressSet;
        // A file the start could not read was told about then; it is never
        // written into.
        if (m_settingsUnreadable) {
            writeDebugLog(QStringLiteral("settings not written: the file was not readable"));
            return;
        }
        const SettingsFileResult r = writeSettingsFile(windowTitle());
        if (!r.ok) {
            const QString text = QStringLiteral("Error writing %1: %2").arg(r.path, r.reason);
            writeDebugLog(text);
            showMessageDlg(text, DialogType::Error, DialogButton::Ok);
        }
    });

    swallow("infrared", [&] { closeInfraredTransport(); });

    // The thread may be inside a key press that uses the lock: it ends
    // first, then the locks go.
    swallow("ergometer thread", [&] { endBicycleThread(); });
    freeLocks();

    swallow("raw dump", [&] { closeStressRawDump(); });

    if (const DiskReserveResult r = removeDiskReserve(diskReservePath()); !r.ok)
        writeDebugLog(QStringLiteral("%1 not removed: %2").arg(diskReservePath(), r.error));

    closeDebugLog();

    // An installed update starts the new program with this one's command
    // line, which was left for it. Not from here: the database is still open,
    // and a program started now would find it held by this one's engine. The
    // program's end starts it once the database is closed.
    if (UpdateRestart)
        m_restartAfterEnd = ProgramRestart{programFilePath(), m_arguments};
}

void MainWindow::endBicycleThread()
{
    if (!m_bicycleThread)
        return;
    m_bicycleThread->terminate();
    m_bicycleThread->wake();
    m_bicycleThread->waitFor();
    if (BicycleThread == m_bicycleThread.get())
        BicycleThread = nullptr;
    m_bicycleThread.reset();
}

void MainWindow::freeLocks()
{
    m_ergoLock.reset();
    ErgoLoadLock.reset();
}

QAction *MainWindow::addMenuItem(MenuPlace place, const QString &text, const char *objectName)
{
    switch (place) {
    case MenuPlace::RecorderOperations: {
        // Its text belongs to the window's own language section.
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(objectName));
        recorderMenu->insertAction(powerOffAction, a);
        return a;
    }
    case MenuPlace::RecorderMenu:
        return addNamedMenuItem(recorderMenu, text, objectName);
    case MenuPlace::RecorderDebugMenu:
        return addNamedMenuItem(recorderDebugMenu, text, objectName);
    }
    return nullptr;
}

void MainWindow::onButton(Button button, std::function<void()> run)
{
    QAbstractButton *b = nullptr;
    switch (button) {
    case Button::StressTest:
        b = stressTestButton;
        break;
    case Button::UploadFirmware:
        b = uploadFirmwareButton;
        break;
    case Button::UploadMedia:
        b = uploadMediaButton;
        break;
    case Button::Realtime:
        b = realtimeButton;
        break;
    case Button::ServerMeasurement:
        b = serverMeasurementButton;
        break;
    case Button::OlderImport:
        b = olderImportButton;
        break;
    case Button::Download:
        b = downloadButton;
        break;
    }
    connect(b, &QAbstractButton::clicked, this, [run = std::move(run)] { run(); });
}

void MainWindow::onMenuItem(MenuItem item, std::function<void()> run)
{
    QAction *a = nullptr;
    switch (item) {
    case MenuItem::MailArchive:
        a = mailArchiveAction;
        break;
    case MenuItem::MailPdf:
        a = mailPdfAction;
        break;
    case MenuItem::ExportPdf:
        a = exportPdfAction;
        break;
    case MenuItem::UploadToServer:
        a = uploadToServerAction;
        break;
    case MenuItem::RawExport:
        a = rawExportAction;
        break;
    case MenuItem::ScreeningStatistics:
        a = screeningStatistics2Action;
        break;
    case MenuItem::PatientExport:
        a = patientExportAction;
        break;
    case MenuItem::PatientImport:
        a = patientImportAction;
        break;
    case MenuItem::ArchiveExport:
        a = archiveExportAction;
        break;
    case MenuItem::ArchiveRestore:
        a = archiveRestoreAction;
        break;
    }
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
}

} // namespace sirmon
