#include "mainwin/ui/mainwindow_device.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/database.h"
#include "core/inifile.h"
#include "core/settingsfile.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "core/windowmessages.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/progressdialogs.h"
#include "mainwin/ui/recorderstatusdialog.h"
#include "recorder/kelvotransport.h"
#include "recorder/legacyuserstate.h"
#include "recorder/realtimeglobals.h"
#include "recorder/recorderlink.h"
#include "recorder/ui/qtbluetoothapi.h"
#include "recorder/ui/qtseriallink.h"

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

constexpr int CodeRole = Qt::UserRole;   // list items carry their row's code

QAction *namedAction(QMenu *menu, QAction *before, const QString &text, const char *name)
{
    auto *a = new QAction(text, menu);
    a->setObjectName(QLatin1String(name));
    menu->insertAction(before, a);
    return a;
}

bool selectByCode(QListWidget *list, qint32 code)
{
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (item->data(CodeRole).toInt() == code) {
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

MainWindowDevice::MainWindowDevice(MainWindow &form) : QObject(&form), form_(form)
{
    setObjectName(QStringLiteral("MainFormDevice"));
    RecorderLink &link = recorderLink();
    serial_ = new QtSerialLink(this);
    bluetooth_ = std::make_unique<QtBluetoothApi>();
    opener_ = std::make_unique<LinkOpener>(link, *this, bluetooth_.get(), serial_);
    opener_->btAddressConfigured = form_.FBtAddressSet;
    link.NewFW = NewFW;
    // Linux has no IrDA: the infrared recorder's dongle is a serial port,
    // named by a key the settings writer never touches.
    opener_->IrPort = IniFile(settingsFilePath()).readString(u"COM", u"IrPort", QString()).trimmed();
    if (!appDatabase)
        throw DbError(QStringLiteral("no data module"));
    ops_ = std::make_unique<DeviceOperations>(*opener_, *appDatabase, *this);

    // Bytes arrive on the link library's thread; the parser runs here.
    link.setNotifier([this] {
        QMetaObject::invokeMethod(this, [] { recorderLink().serviceInput(); }, Qt::QueuedConnection);
    });
    link.setEffects(this);

    GrabData1 = namedAction(form_.Vistu1, form_.Kikapcsols1, QStringLiteral("Adatok letöltése"), "GrabData1");
    Teszt1 = namedAction(form_.Vistu1, form_.Kikapcsols1, QStringLiteral("Kapcsolat"), "Teszt1");
    Sttusz1 = namedAction(form_.Vistu1, form_.Kikapcsols1, QStringLiteral("&Státusz"), "Sttusz1");
    Sttusz2 = namedAction(form_.Vistu21, nullptr, QStringLiteral("Státusz"), "Sttusz2");
    connect(form_.GrabDataBtn, &QToolButton::clicked, this, [this] { form_.GrabDataBtnClick(); });
    connect(GrabData1, &QAction::triggered, this, [this] { form_.GrabDataBtnClick(); });
    connect(Teszt1, &QAction::triggered, this, [this] { form_.Teszt1Click(); });
    connect(Sttusz1, &QAction::triggered, this, [this] { form_.Sttusz1Click(); });
    connect(Sttusz2, &QAction::triggered, this, [this] { form_.Sttusz2Click(); });
    form_.GrabDataBtn->installEventFilter(this);
}

MainWindowDevice::~MainWindowDevice()
{
    DetachRecorderLink(recorderLink());
    ops_.reset();
    opener_.reset();
    if (busy_ > 0)
        QApplication::restoreOverrideCursor();
}

void MainWindowDevice::setBluetoothApi(BluetoothApi *api)
{
    opener_->setBluetoothApi(api ? api : bluetooth_.get());
}

bool MainWindowDevice::eventFilter(QObject *watched, QEvent *event)
{
    // The download button's double click downloads as its click does; the
    // button is disabled while one runs.
    if (watched == form_.GrabDataBtn && event->type() == QEvent::MouseButtonDblClick) {
        if (form_.GrabDataBtn->isEnabled())
            form_.GrabDataBtnClick();
        return true;
    }
    return false;
}

void MainWindowDevice::postLinkState()
{
    postWindowMessage(&form_, WM_LINKSTATE);
}

void MainWindowDevice::postErgoReconnect()
{
    QMetaObject::invokeMethod(&form_, [f = &form_] { f->StressErgoReconnect(); }, Qt::QueuedConnection);
}

void MainWindowDevice::showDeviceStatus(const QString &text, bool pressTypeSwitch, bool linkUp)
{
    form_.StatusPanel[1]->setText(text);
    if (pressTypeSwitch)
        form_.VistuTipusSw->setChecked(true);
    if (!linkUp)
        TypeSwitchChosen = false;
}

void MainWindowDevice::setBusyCursor(bool busy)
{
    if (busy) {
        if (busy_++ == 0)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busy_ > 0 && --busy_ == 0) {
        QApplication::restoreOverrideCursor();
    }
    recorderLink().DeviceBusy = busy_ > 0;
}

void MainWindowDevice::refuseBusy()
{
    ShowMessageDlg(QString::fromUtf8(DeviceBusyText), MsgDlgType::Information, mbOK);
}

void MainWindowDevice::btAddressChanged()
{
    const SettingsFileResult r = writeBtAddressSetting();
    if (!r.ok)
        WriteDebugLog(QStringLiteral("BTaddr not written to %1: %2").arg(r.path, r.reason), 0);
}

void MainWindowDevice::setGdtTimer(bool running)
{
    if (running)
        form_.GDTTimer->start();
    else
        form_.GDTTimer->stop();
}

void MainWindowDevice::setGrabDataEnabled(bool enabled)
{
    form_.GrabDataBtn->setEnabled(enabled);
    GrabData1->setEnabled(enabled);
}

qint32 MainWindowDevice::selectedPatientCode() const
{
    return form_.dbe_code->text().trimmed().toInt();
}

QString MainWindowDevice::selectedPatientListText() const
{
    const QListWidgetItem *item = form_.PaciensLB->currentItem();
    return item ? item->text() : QString();
}

QString MainWindowDevice::selectedPatientHeader() const
{
    return form_.dbe_header->text();
}

void MainWindowDevice::progressShow(int total)
{
    form_.progressForm().start(total);
}

void MainWindowDevice::progressOverall(int position)
{
    form_.progressForm().setOverall(position);
}

void MainWindowDevice::progressCurrent(int percent)
{
    form_.progressForm().setCurrent(percent);
}

void MainWindowDevice::progressClose()
{
    form_.progressForm().hide();
}

void MainWindowDevice::smallProgressShow()
{
    form_.progressFormSmall().start();
}

void MainWindowDevice::smallProgressSet(int percent)
{
    form_.progressFormSmall().setCurrent(percent);
}

void MainWindowDevice::smallProgressClose()
{
    form_.progressFormSmall().hide();
}

void MainWindowDevice::reloadPatientList(qint32 patientCode)
{
    form_.LoadPatientList(0);
    selectByCode(form_.PaciensLB, patientCode);
    form_.PaciensLBClick();
}

void MainWindowDevice::disableDeviceButtons()
{
    form_.realtimebtn->setEnabled(false);
    form_.TerhBtn->setEnabled(false);
    setGrabDataEnabled(false);
}

void MainWindowDevice::openRecording(qint32 ecgCode)
{
    if (selectByCode(form_.EkgLB, ecgCode))
        form_.EkgLBDblClick();
    else
        WriteDebugLog(QStringLiteral("downloaded recording %1 not in the list").arg(ecgCode), 1);
}

void MainWindowDevice::clearStatusText()
{
    form_.StatusPanel[0]->clear();
}

bool MainWindowDevice::gdtMode() const
{
    return form_.FGdtMode;
}

void MainWindowDevice::setGdtAnswerDue()
{
    form_.GdtAnswerDue = true;
}

QString MainWindowDevice::paramFilePath() const
{
    if (!form_.FParamFileMode || form_.arguments().isEmpty())
        return {};
    return QFileInfo(form_.arguments().first()).absoluteFilePath();
}

void MainWindowDevice::startRealtime(bool fromRuvButton)
{
    form_.realtimebtnClick(fromRuvButton ? form_.StartKIDBtn : nullptr);
}

void MainWindowDevice::stressLinkLost()
{
    form_.StressLinkLost();
}

void MainWindowDevice::collectionStarted(bool realtime, bool exercise)
{
    if (realtime)
        form_.RealtimeCollectionStarted();
    else if (exercise)
        form_.StressCollectionStarted();
}

void MainWindowDevice::showPacketDropped()
{
    form_.StatusPanel[2]->setText(QStringLiteral("Packet dropped"));
}

// ---------------------------------------------------------------- the window's operations

void MainWindow::createDevice()
{
    FDevice = std::make_unique<MainWindowDevice>(*this);
    createLegacy();
    createFirmware();
}

LinkOpener &MainWindow::linkOpener()
{
    return FDevice->opener();
}

DeviceOperations &MainWindow::deviceOperations()
{
    return FDevice->operations();
}

bool MainWindow::ConnectDevice()
{
    return FDevice && FDevice->opener().ConnectDevice();
}

void MainWindow::Teszt1Click()
{
    if (FDevice)
        FDevice->exclusive([this] { FDevice->opener().Teszt1Click(); });
}

void MainWindow::GrabDataBtnClick()
{
    if (!FDevice)
        return;
    FDevice->exclusive([this] {
        try {
            FDevice->operations().GrabDataBtnClick();
        } catch (const DbError &e) {
            WriteDebugLog(QStringLiteral("download: ") + e.message(), 0);
            ShowMessageDlg(e.message(), MsgDlgType::Error, mbOK);
            FDevice->progressClose();
            FDevice->setGrabDataEnabled(true);
        }
    });
}

bool MainWindow::ReceiveRecording()
{
    return FDevice && FDevice->operations().ReceiveRecording();
}

void MainWindow::PowerOffDevice()
{
    if (FDevice)
        FDevice->operations().PowerOffDevice();
}

void MainWindow::SendPowerOff()
{
    if (PowerOffSeam)
        PowerOffSeam();
    else if (FDevice)
        FDevice->operations().SendPowerOff();
}

void MainWindow::Sttusz1Click()
{
    if (FDevice)
        FDevice->exclusive([this] { showRecorderStatus(); });
}

void MainWindow::showRecorderStatus()
{
    // A command the recorder never answered is not waited for here.
    recorderLink().LegacyPendingCmd = 0;
    FDevice->setBusyCursor(true);
    const bool up = ConnectDevice();
    FDevice->setBusyCursor(false);
    if (!up) {
        ShowMessageDlg(MessageTable[12], MsgDlgType::Error, mbOK);
        return;
    }
    RecorderStatusDialog &form = statusForm();
    form.showUserState(CurrentLegacyUserState(), DebugMode);
    form.exec();
}

void MainWindow::Sttusz2Click()
{
    if (FDevice)
        FDevice->exclusive([this] { FDevice->operations().Sttusz2Click(); });
}

void MainWindow::ShowDeviceStatus()
{
    if (FDevice)
        FDevice->opener().ShowDeviceStatus();
}

QString MainWindow::GetPatientHeader() const
{
    return FDevice ? FDevice->operations().GetPatientHeader() : QString(64, QLatin1Char('0'));
}

void MainWindow::ConnectRecorderAtStart()
{
    if (!ReadOnlyMode)
        ConnectDevice();
}

LegacyUserState MainWindow::CurrentLegacyUserState() const
{
    return recorderLink().LegacyUserState;
}

void MainWindow::WMAskPowerOff()
{
    if (FDevice)
        FDevice->operations().WMAskPowerOff();
}

void MainWindow::WMStartRealtime(qintptr wParam)
{
    if (FDevice)
        FDevice->operations().WMStartRealtime(int(wParam));
}

void MainWindow::WMLinkState()
{
    if (FDevice)
        FDevice->operations().WMLinkState();
}

void MainWindow::Kikapcsols1Click()
{
    if (FDevice)
        FDevice->exclusive([this] { FDevice->operations().Kikapcsols1Click(); });
}

void MainWindow::CloseInfraredTransport()
{
    if (FDevice)
        FDevice->serial().close();
}

} // namespace sirmon
