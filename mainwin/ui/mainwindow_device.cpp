/*
 * Hosts the recorder connection for the main window. MainWindowDevice owns the serial link, the
 * Bluetooth API, the LinkOpener and the DeviceOperations; it passes itself to the opener and the
 * operations and is set as the link's effects object, so their status text, progress, cursor and
 * button changes land on the window's widgets. It also adds the recorder menu entries and routes
 * them, and the download button, through exclusive(). The MainWindow methods at the end forward to
 * it and mostly do nothing when no device object exists. Operations hold a reference to the
 * opener, so the opener is made first and destroyed last.
 */
#include "mainwin/ui/mainwindow_device.h"

#include "core/appevents.h"
#include "core/database.h"
#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "mainwin/ui/listcoderole.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/realtimefeature.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/recorderstatusdialog.h"
#include "recorder/kelvotransport.h"
#include "recorder/legacyuserstate.h"
#include "recorder/qt/qtbluetoothapi.h"
#include "recorder/qt/qtseriallink.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/bluetoothselectdialog.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QTimer>
#include <QToolButton>

namespace sirmon {

namespace {

bool selectByCode(QListWidget *list, qint32 code)
{
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (codeOf(item) == code) {
            list->clearSelection();
            list->setCurrentItem(item);
            item->setSelected(true);
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- the host

MainWindowDevice::MainWindowDevice(MainWindow &form) : QObject(&form), m_form(form)
{
    setObjectName(QStringLiteral("MainFormDevice"));
    RecorderLink &link = recorderLink();
    // The serial link is a Qt child of this object; the Bluetooth API is owned through a
    // unique_ptr, and its device picker is the selection dialog.
    m_serial = new QtSerialLink(this);
    m_bluetooth = std::make_unique<QtBluetoothApi>();
    m_bluetooth->picker = chooseBluetoothDevice;
    m_opener = std::make_unique<LinkOpener>(link, *this, m_bluetooth.get(), m_serial);
    // Whether a Bluetooth address is already configured is taken from the window once, at
    // construction; NewFW is likewise copied once.
    m_opener->btAddressConfigured = m_form.m_btAddressSet;
    link.newFirmware = NewFW;
    // Linux has no IrDA: the infrared recorder's dongle is a serial port,
    // named by a key the settings writer never touches.
    m_opener->irPort = IniFile(settingsFilePath()).readString(u"COM", u"IrPort", QString()).trimmed();
    // Throws when the application database is missing, before any operations object exists.
    if (!appDatabase)
        throw DbError(QStringLiteral("no data module"));
    m_operations = std::make_unique<DeviceOperations>(*m_opener, *appDatabase, *this);

    // Bytes arrive on the link library's thread; the parser runs here.
    link.setNotifier([this] {
        QMetaObject::invokeMethod(this, [] { recorderLink().serviceInput(); }, Qt::QueuedConnection);
    });
    link.setEffects(this);

    ActionRegistry &registry = form;
    using Place = ActionRegistry::MenuPlace;
    // The third argument names each action object.
    downloadAction = registry.addMenuItem(Place::RecorderOperations, QStringLiteral("Adatok letöltése"), "GrabData1");
    testConnectionAction = registry.addMenuItem(Place::RecorderOperations, QStringLiteral("Kapcsolat"), "Teszt1");
    statusAction = registry.addMenuItem(Place::RecorderOperations, QStringLiteral("&Státusz"), "Sttusz1");
    identityAction = registry.addMenuItem(Place::RecorderDebugMenu, QStringLiteral("Státusz"), "Sttusz2");
    registry.onButton(ActionRegistry::Button::Download, [this] { downloadRecordings(); });
    connect(downloadAction, &QAction::triggered, this, [this] { downloadRecordings(); });
    connect(testConnectionAction, &QAction::triggered, this, [this] { testConnection(); });
    connect(statusAction, &QAction::triggered, this, [this] { showRecorderStatus(); });
    connect(identityAction, &QAction::triggered, this, [this] { showRecorderIdentity(); });
    // The filter gives the button double-click handling and keeps the menu action's enabled state
    // in step with it.
    m_form.downloadButton->installEventFilter(this);
}

MainWindowDevice::~MainWindowDevice()
{
    // The link is detached first so that nothing reaches this object after teardown starts.
    // Operations are released before the opener they reference.
    detachRecorderLink(recorderLink());
    m_operations.reset();
    m_opener.reset();
    // One restore suffices, since the override cursor is pushed only on the first busy level.
    if (m_busy > 0)
        QApplication::restoreOverrideCursor();
}

void MainWindowDevice::setBluetoothApi(BluetoothApi *api)
{
    // A null pointer switches back to the Bluetooth API this object owns.
    m_opener->setBluetoothApi(api ? api : m_bluetooth.get());
}

bool MainWindowDevice::eventFilter(QObject *watched, QEvent *event)
{
    // The download button's double click downloads as its click does; the
    // button is disabled while one runs.
    if (watched == m_form.downloadButton && event->type() == QEvent::MouseButtonDblClick) {
        if (m_form.downloadButton->isEnabled())
            downloadRecordings();
        // The double click is swallowed even when the button is disabled, so it never reaches the
        // button.
        return true;
    }
    // The menu's "Adatok letöltése" is the same command as the button: every
    // rule that gives the button back or takes it away does so for both.
    if (watched == m_form.downloadButton && event->type() == QEvent::EnabledChange)
        downloadAction->setEnabled(!m_form.downloadButton->testAttribute(Qt::WA_Disabled));
    return false;
}

void MainWindowDevice::postLinkState()
{
    postAppEvent(&m_form, AppEvent::LinkState);
}

void MainWindowDevice::postErgoReconnect()
{
    // Queued, so the reconnect runs after the current call has returned.
    QMetaObject::invokeMethod(&m_form, [f = &m_form] { f->stressErgoReconnect(); }, Qt::QueuedConnection);
}

void MainWindowDevice::showDeviceStatus(const QString &text, bool pressTypeSwitch, bool linkUp)
{
    // The device status goes to the second status panel. A link that is down clears the recorder
    // type choice.
    m_form.statusPanel[1]->setText(text);
    if (pressTypeSwitch)
        m_form.recorderTypeSwitch->setChecked(true);
    if (!linkUp)
        TypeSwitchChosen = false;
}

// Nested busy levels are counted. For example, true, true, false leaves m_busy at 1 with the wait
// cursor still shown; the next false restores it. A false at zero is ignored, and the link's
// deviceBusy follows the count.
void MainWindowDevice::setBusyCursor(bool busy)
{
    if (busy) {
        if (m_busy++ == 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_busy > 0 && --m_busy == 0) {
        QApplication::restoreOverrideCursor();
    }
    recorderLink().deviceBusy = m_busy > 0;
}

void MainWindowDevice::refuseBusy()
{
    showMessageDlg(QString::fromUtf8(DeviceBusyText), DialogType::Information, DialogButton::Ok);
}

void MainWindowDevice::btAddressChanged()
{
    // A failed settings write is only logged.
    const SettingsFileResult r = writeBtAddressSetting();
    if (!r.ok)
        writeDebugLog(QStringLiteral("BTaddr not written to %1: %2").arg(r.path, r.reason), 0);
}

void MainWindowDevice::setGdtTimer(bool running)
{
    if (running)
        m_form.gdtTimer->start();
    else
        m_form.gdtTimer->stop();
}

void MainWindowDevice::setGrabDataEnabled(bool enabled)
{
    m_form.downloadButton->setEnabled(enabled);
    downloadAction->setEnabled(enabled);
}

qint32 MainWindowDevice::selectedPatientCode() const
{
    // Text that is not a number gives code 0.
    return m_form.patientCodeEdit->text().trimmed().toInt();
}

QString MainWindowDevice::selectedPatientListText() const
{
    const QListWidgetItem *item = m_form.patientList->currentItem();
    // Empty when the list has no current item.
    return item ? item->text() : QString();
}

QString MainWindowDevice::selectedPatientHeader() const
{
    return m_form.patientHeaderEdit->text();
}

void MainWindowDevice::progressShow(int total)
{
    m_form.progressDialog().start(total);
}

void MainWindowDevice::progressOverall(int position)
{
    m_form.progressDialog().setOverall(position);
}

void MainWindowDevice::progressCurrent(int percent)
{
    m_form.progressDialog().setCurrent(percent);
}

void MainWindowDevice::progressClose()
{
    m_form.progressDialog().hide();
}

void MainWindowDevice::smallProgressShow()
{
    m_form.smallProgressDialog().start();
}

void MainWindowDevice::smallProgressSet(int percent)
{
    m_form.smallProgressDialog().setCurrent(percent);
}

void MainWindowDevice::smallProgressClose()
{
    m_form.smallProgressDialog().hide();
}

void MainWindowDevice::reloadPatientList(qint32 patientCode)
{
    // The list is reloaded in full. If the code is not listed, the selection is left as the load
    // set it, and that is what is shown.
    m_form.loadPatientList(0);
    selectByCode(m_form.patientList, patientCode);
    m_form.showSelectedPatient();
}

void MainWindowDevice::disableDeviceButtons()
{
    m_form.realtimeButton->setEnabled(false);
    m_form.stressTestButton->setEnabled(false);
    setGrabDataEnabled(false);
}

void MainWindowDevice::openRecording(qint32 ecgCode)
{
    // A recording that is not listed is only logged, at level 1.
    if (selectByCode(m_form.recordingList, ecgCode))
        m_form.openSelectedRecordings();
    else
        writeDebugLog(QStringLiteral("downloaded recording %1 not in the list").arg(ecgCode), 1);
}

void MainWindowDevice::clearStatusText()
{
    m_form.statusPanel[0]->clear();
}

bool MainWindowDevice::gdtMode() const
{
    return m_form.m_gdtMode;
}

void MainWindowDevice::setGdtAnswerDue()
{
    m_form.m_gdtAnswerDue = true;
}

QString MainWindowDevice::paramFilePath() const
{
    // The first argument is the parameter file only in parameter file mode; otherwise, or with no
    // arguments, the path is empty.
    if (!m_form.m_paramFileMode || m_form.arguments().isEmpty())
        return {};
    return QFileInfo(m_form.arguments().first()).absoluteFilePath();
}

void MainWindowDevice::startRealtime(RealtimeKind kind)
{
    m_form.startRealtimeMeasurement(kind);
}

void MainWindowDevice::stressLinkLost()
{
    m_form.stressLinkLost();
}

void MainWindowDevice::collectionStarted(bool realtime, bool exercise)
{
    // When both flags are set, only the realtime window is told.
    if (realtime)
        m_form.realtime().collectionStarted();
    else if (exercise)
        m_form.stressCollectionStarted();
}

void MainWindowDevice::showPacketDropped()
{
    m_form.statusPanel[2]->setText(QStringLiteral("Packet dropped"));
}

void MainWindowDevice::testConnection()
{
    exclusive([this] { m_opener->testConnection(); });
    // Runs after exclusive() has returned, whatever the test's outcome.
    m_form.patients().updateMeasurementButtons();
}

void MainWindowDevice::downloadRecordings()
{
    exclusive([this] {
        try {
            m_operations->downloadRecordings();
        } catch (const DbError &e) {
            writeDebugLog(QStringLiteral("download: ") + e.message(), 0);
            showMessageDlg(e.message(), DialogType::Error, DialogButton::Ok);
            progressClose();
            setGrabDataEnabled(true);
        }
    });
    // The download took the measurement buttons away; its end gives them back.
    m_form.patients().updateMeasurementButtons();
}

void MainWindowDevice::showRecorderStatus()
{
    exclusive([this] {
        // A command the recorder never answered is not waited for here.
        recorderLink().legacyPendingCmd = 0;
        setBusyCursor(true);
        const bool up = m_form.connectDevice();
        setBusyCursor(false);
        if (!up) {
            showMessageDlg(MessageTable[MessageId::RecorderConnectionLost], DialogType::Error, DialogButton::Ok);
            return;
        }
        RecorderStatusDialog &form = m_form.recorderStatusDialog();
        form.showUserState(m_form.currentLegacyUserState(), DebugMode);
        form.exec();
    });
}

void MainWindowDevice::showRecorderIdentity()
{
    exclusive([this] { m_operations->showRecorderIdentity(); });
}

// ---------------------------------------------------------------- the window's operations

void MainWindow::createDevice()
{
    // linkOpener() and deviceOperations() dereference m_device without a check, so they need this
    // call to have run.
    m_device = std::make_unique<MainWindowDevice>(*this);
    createLegacy();
    createFirmware();
}

LinkOpener &MainWindow::linkOpener()
{
    return m_device->opener();
}

DeviceOperations &MainWindow::deviceOperations()
{
    return m_device->operations();
}

bool MainWindow::connectDevice()
{
    // False when there is no device object.
    return m_device && m_device->opener().connectDevice();
}

bool MainWindow::receiveRecording()
{
    return m_device && m_device->operations().receiveRecording();
}

void MainWindow::powerOffDevice()
{
    if (m_device)
        m_device->operations().powerOffDevice();
}

void MainWindow::sendPowerOff()
{
    // The seam, when set, replaces the power-off command sent through the operations.
    if (powerOffSeam)
        powerOffSeam();
    else if (m_device)
        m_device->operations().sendPowerOff();
}

void MainWindow::showDeviceStatus()
{
    if (m_device)
        m_device->opener().showDeviceStatus();
}

QString MainWindow::patientHeader() const
{
    // Without a device object, the header is 64 '0' characters.
    return m_device ? m_device->operations().getPatientHeader() : QString(64, QLatin1Char('0'));
}

void MainWindow::measurementRunEnded(bool recordingAwaitsStore)
{
    if (recordingAwaitsStore) {
        // The viewer's recording is stored with the link to the run's raw
        // recording, which a new run would replace: no new run until the
        // viewer closes (viewerClosed()).
        realtimeButton->setEnabled(false);
        stressTestButton->setEnabled(false);
        // Only the new protocol's download is held back, along with both measurement buttons.
        if (m_device && m_device->opener().newProtocol)
            m_device->setGrabDataEnabled(false);
    } else {
        // Nothing came of the run (left with "Vissza", no ergometer) or it is
        // stored: the buttons follow the patient.
        m_patients->updateMeasurementButtons();
    }
    // A parameter file or GDT request is served by measuring again.
    if (m_paramFileMode || m_gdtMode) {
        realtimeButton->setEnabled(true);
        if (m_device)
            m_device->setGrabDataEnabled(true);
        stressTestButton->setEnabled(true);
    }
}

void MainWindow::connectRecorderAtStart()
{
    // Read-only mode never connects at start.
    if (!ReadOnlyMode)
        connectDevice();
}

LegacyUserState MainWindow::currentLegacyUserState() const
{
    return recorderLink().LegacyUserState;
}

void MainWindow::askPowerOff()
{
    if (m_device)
        m_device->operations().wmAskPowerOff();
}

void MainWindow::startRealtimeOnRequest(qintptr fromRuvButton)
{
    if (m_device)
        m_device->operations().startRealtimeRequested(int(fromRuvButton));
}

void MainWindow::showLinkState()
{
    if (!m_device)
        return;
    m_device->operations().wmLinkState();
    // A recorder that comes online makes the measurement buttons usable at
    // once; an operation or a measurement window sets them itself when it ends.
    if (!recorderLink().linkUp) {
        m_linkShownUp = false;
    } else if (!m_linkShownUp && !m_device->operationRunning() && !m_realtime->window() && !runningStressTest()) {
        m_linkShownUp = true;
        m_patients->updateMeasurementButtons();
    }
}

void MainWindow::switchOffRecorder()
{
    // Runs through exclusive() like the menu's recorder commands.
    if (m_device)
        m_device->exclusive([this] { m_device->operations().switchOffRecorder(); });
}

void MainWindow::closeInfraredTransport()
{
    // Closes the serial link, which on Linux is the infrared dongle's port.
    if (m_device)
        m_device->serial().close();
}

} // namespace sirmon
