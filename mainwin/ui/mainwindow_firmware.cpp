/*
 * Handles the recorder's firmware update, debug uploads and patient slots from the main window.
 * Menu items and buttons run their work inside the device's exclusive guard, so each is refused
 * while another recorder operation runs. The update dialog, the recorder's slot window and the
 * computer's patient list dialog are shown through showModal, which a test hook can replace. Debug
 * uploads pick a file, remembered as the next dialog's start, and pass the Port wrapper over
 * bluetoothPort, this object and the limits to runDebugUpload. Text arriving on bluetoothPort is
 * stripped of its line ends and appended to the debug memo.
 */
#include "mainwin/ui/mainwindow_firmware.h"

#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/database.h"
#include "core/texttables.h"
#include "mainwin/ui/comportdialog.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/userslotdialogs.h"
#include "mainwin/ui/firmwareupdatedialog.h"
#include "recorder/kelvotransport.h"
#include "recorder/recorderlink.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QSerialPort>

namespace sirmon {

// bluetoothPort as the debug upload writes to it; the port chosen last is kept
// for the media upload's reopen.
class MainWindowFirmware::Port : public UploadPort
{
public:
    // The owner also owns this Port through m_port, so the reference lasts as long as the Port.
    explicit Port(MainWindowFirmware &owner) : m_owner(owner) {}
    QSerialPort &port() const { return *m_owner.m_form.bluetoothPort; }
    bool isOpen() const override { return port().isOpen(); }
    void close() override { port().close(); }
    bool openChosen(int baud) override
    {
        // The choosePort hook replaces the dialog, which starts from the last chosen path. An
        // empty answer returns false and leaves both the port and the remembered path untouched.
        const QString path = m_owner.choosePort ? m_owner.choosePort() : chooseSerialPort(&m_owner.m_form, m_path);
        if (path.isEmpty())
            return false;
        // The path is kept before opening, so reopen retries it even when this open fails.
        m_path = path;
        // The line is set to the requested baud rate with 8 data bits, no parity and one stop bit
        // before openBluetoothPort.
        QSerialPort &p = port();
        p.setBaudRate(baud);
        p.setDataBits(QSerialPort::Data8);
        p.setParity(QSerialPort::NoParity);
        p.setStopBits(QSerialPort::OneStop);
        return m_owner.m_form.openBluetoothPort(m_path);
    }
    // Fails when no port has been chosen yet.
    bool reopen() override { return !m_path.isEmpty() && m_owner.m_form.openBluetoothPort(m_path); }
    bool write(const QByteArray &bytes) override
    {
        QSerialPort &p = port();
        // A closed port or a short write gives false at once.
        if (!p.isOpen() || p.write(bytes) != bytes.size())
            return false;
        // The pauses between the pieces belong to the recorder: each piece
        // must be on the line before its pause starts.
        while (p.bytesToWrite() > 0 && p.waitForBytesWritten(2000)) {
        }
        // The loop ends when the buffer is empty or a wait passes 2 s without progress, so true
        // means every byte left the buffer.
        return p.bytesToWrite() == 0;
    }

private:
    MainWindowFirmware &m_owner;
    QString m_path;
};

MainWindowFirmware::MainWindowFirmware(MainWindow &form)
    : QObject(&form), m_form(form),
      m_slots(std::make_unique<UserSlots>(form.linkOpener(), form.deviceOperations())),
      m_port(std::make_unique<Port>(*this))
{
    setObjectName(QStringLiteral("MainFormFirmware"));
    ActionRegistry &registry = form;
    using Place = ActionRegistry::MenuPlace;
    firmwareUpdateAction = registry.addMenuItem(Place::RecorderMenu, QStringLiteral("&Programfrissítés"), "programfrissts1");
    recorderPatientsAction = registry.addMenuItem(Place::RecorderMenu, QStringLiteral("Készülék pácienseinek kezelése"),
                                                  "Kszlkpcienseinekkezelse1");
    sendPatientListAction = registry.addMenuItem(Place::RecorderMenu, QStringLiteral("Pácienslista letöltése készülékbe"),
                                                 "Pcienslistaletltsekszlkbe1");
    connect(firmwareUpdateAction, &QAction::triggered, this, [this] { updateFirmware(); });
    connect(recorderPatientsAction, &QAction::triggered, this, [this] { manageRecorderPatients(); });
    connect(sendPatientListAction, &QAction::triggered, this, [this] { sendPatientListToRecorder(); });
    // The upload buttons share upload(), differing only in kind.
    registry.onButton(ActionRegistry::Button::UploadFirmware, [this] { uploadFirmware(); });
    registry.onButton(ActionRegistry::Button::UploadMedia, [this] { uploadMedia(); });
    connect(m_form.bluetoothPort, &QSerialPort::readyRead, this, [this] { readBluetoothPort(); });
    // The template window factory creates the update dialog over the form's link opener, parented
    // to the given widget.
    registry.addTemplateWindow(QStringLiteral("TWriteFlashForm"),
                               [this](QWidget *parent) { return new FirmwareUpdateDialog(m_form.linkOpener(), parent); });
}

MainWindowFirmware::~MainWindowFirmware() = default;

int MainWindowFirmware::showModal(QDialog &d)
{
    // runModal, when set, replaces exec and supplies the result.
    return runModal ? runModal(d) : d.exec();
}

void MainWindowFirmware::updateFirmware()
{
    m_form.device().exclusive([this] {
        FirmwareUpdateDialog f(m_form.linkOpener(), &m_form);
        // The limits are copied in before the prepare hook, so the hook can still change them.
        f.update().Limits = limits;
        if (prepareUpdateDialog)
            prepareUpdateDialog(f);
        showModal(f);
    });
}

void MainWindowFirmware::manageRecorderPatients()
{
    m_form.device().exclusive([this] { slotWindow(); });
}

void MainWindowFirmware::slotWindow()
{
    RecorderLink &link = recorderLink();
    // A busy recorder returns silently, with no message.
    if (link.deviceBusy)
        return;
    if (!link.linkUp) {
        // The wait cursor covers only the connection attempt.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_form.connectDevice();
        QApplication::restoreOverrideCursor();
    }
    // The link is checked again, so a failed connect ends in the connection error box.
    if (link.linkUp) {
        m_form.linkOpener().checkLink();
        RecorderUserDialog f(*m_slots, &m_form);
        f.refreshSlots();
        showModal(f);
    } else {
        showMessageDlg(MessageTable[MessageId::ConnectionError], DialogType::Error, DialogButton::Ok);
    }
}

void MainWindowFirmware::sendPatientListToRecorder()
{
    // This check comes before the guard, so a busy recorder returns silently instead of getting
    // the busy message.
    if (recorderLink().deviceBusy)
        return;
    m_form.device().exclusive([this] {
        ComputerUserDialog f(*m_slots, *appDatabase, &m_form);
        f.fillPatients(*m_form.patientList);
        showModal(f);
    });
}

QString MainWindowFirmware::uploadFile()
{
    const QString path = chooseUploadFile ? chooseUploadFile()
                                          : QFileDialog::getOpenFileName(&m_form, QString(), dialogStart(m_lastUploadFile));
    // A cancelled choice keeps the previously remembered file.
    if (!path.isEmpty())
        m_lastUploadFile = path;
    return path;
}

void MainWindowFirmware::upload(UploadKind kind)
{
    m_form.device().exclusive([this, kind] {
        const QString path = uploadFile();
        // With no file chosen nothing is sent.
        if (!path.isEmpty())
            runDebugUpload(kind, path, *m_port, *this, limits);
    });
}

void MainWindowFirmware::uploadFirmware()
{
    upload(UploadKind::Firmware);
}

void MainWindowFirmware::uploadMedia()
{
    upload(UploadKind::Media);
}

void MainWindowFirmware::readBluetoothPort()
{
    QByteArray bytes = m_form.bluetoothPort->readAll();
    // Trailing CR and LF are stripped: "OK\r\n" becomes "OK", and a chunk of only line ends is
    // dropped.
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    if (!bytes.isEmpty())
        m_form.debugMemo->appendPlainText(QString::fromLatin1(bytes));
}

void MainWindowFirmware::memoLine(const QString &text)
{
    m_form.debugMemo->appendPlainText(text);
}

void MainWindowFirmware::closeBluetooth()
{
    // The transport is closed first, then the link opener is told the link dropped.
    closeKelvoLink();
    m_form.linkOpener().linkDropped();
}

void MainWindowFirmware::refreshStatus()
{
    m_form.showDeviceStatus();
}

// ---------------------------------------------------------------- the window's part

void MainWindow::createFirmware()
{
    // The form is the object's QObject parent and so owns it.
    m_firmware = new MainWindowFirmware(*this);
}

} // namespace sirmon
