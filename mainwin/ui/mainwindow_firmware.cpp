#include "mainwin/ui/mainwindow_firmware.h"

#include "core/dialogs.h"
#include "core/dialogstart.h"
#include "core/database.h"
#include "core/texttables.h"
#include "link/kelvo.h"
#include "mainwin/ui/comportdialog.h"
#include "mainwin/ui/mainwindow.h"
#include "mainwin/ui/mainwindow_device.h"
#include "mainwin/ui/menuitem.h"
#include "mainwin/ui/userslotdialogs.h"
#include "mainwin/ui/firmwareupdatedialog.h"
#include "recorder/recorderlink.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>

namespace sirmon {

// BTComPort as the debug upload writes to it; the port chosen last is kept
// for the media upload's reopen.
class MainWindowFirmware::Port : public UploadPort
{
public:
    explicit Port(MainWindowFirmware &owner) : owner_(owner) {}
    QSerialPort &port() const { return *owner_.form_.BTComPort; }
    bool isOpen() const override { return port().isOpen(); }
    void close() override { port().close(); }
    bool openChosen(int baud) override
    {
        const QString path = owner_.ChoosePort ? owner_.ChoosePort() : chooseSerialPort(&owner_.form_, path_);
        if (path.isEmpty())
            return false;
        path_ = path;
        QSerialPort &p = port();
        p.setBaudRate(baud);
        p.setDataBits(QSerialPort::Data8);
        p.setParity(QSerialPort::NoParity);
        p.setStopBits(QSerialPort::OneStop);
        return owner_.form_.OpenBTComPort(path_);
    }
    bool reopen() override { return !path_.isEmpty() && owner_.form_.OpenBTComPort(path_); }
    bool write(const QByteArray &bytes) override
    {
        QSerialPort &p = port();
        if (!p.isOpen() || p.write(bytes) != bytes.size())
            return false;
        // The pauses between the pieces belong to the recorder: each piece
        // must be on the line before its pause starts.
        while (p.bytesToWrite() > 0 && p.waitForBytesWritten(2000)) {
        }
        return p.bytesToWrite() == 0;
    }

private:
    MainWindowFirmware &owner_;
    QString path_;
};

MainWindowFirmware::MainWindowFirmware(MainWindow &form)
    : QObject(&form), form_(form),
      slots_(std::make_unique<UserSlots>(form.linkOpener(), form.deviceOperations())),
      port_(std::make_unique<Port>(*this))
{
    setObjectName(QStringLiteral("MainFormFirmware"));
    QMenu *m = form_.Vistu1;
    programfrissts1 = AddNamedMenuItem(m, QStringLiteral("&Programfrissítés"), "programfrissts1");
    Kszlkpcienseinekkezelse1 =
        AddNamedMenuItem(m, QStringLiteral("Készülék pácienseinek kezelése"), "Kszlkpcienseinekkezelse1");
    Pcienslistaletltsekszlkbe1 =
        AddNamedMenuItem(m, QStringLiteral("Pácienslista letöltése készülékbe"), "Pcienslistaletltsekszlkbe1");
    connect(programfrissts1, &QAction::triggered, this, [this] { programfrissts1Click(); });
    connect(Kszlkpcienseinekkezelse1, &QAction::triggered, this, [this] { Kszlkpcienseinekkezelse1Click(); });
    connect(Pcienslistaletltsekszlkbe1, &QAction::triggered, this, [this] { Pcienslistaletltsekszlkbe1Click(); });
    connect(form_.Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(form_.Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(form_.BTComPort, &QSerialPort::readyRead, this, [this] { BTComPortTriggerAvail(); });
}

MainWindowFirmware::~MainWindowFirmware() = default;

int MainWindowFirmware::showModal(QDialog &d)
{
    return ShowModal ? ShowModal(d) : d.exec();
}

void MainWindowFirmware::programfrissts1Click()
{
    form_.device().exclusive([this] {
        FirmwareUpdateDialog f(form_.linkOpener(), &form_);
        f.update().Limits = Limits;
        if (PrepareFlashForm)
            PrepareFlashForm(f);
        showModal(f);
    });
}

void MainWindowFirmware::Kszlkpcienseinekkezelse1Click()
{
    form_.device().exclusive([this] { slotWindow(); });
}

void MainWindowFirmware::slotWindow()
{
    RecorderLink &link = recorderLink();
    if (link.DeviceBusy)
        return;
    if (!link.LinkUp) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        form_.ConnectDevice();
        QApplication::restoreOverrideCursor();
    }
    if (link.LinkUp) {
        form_.linkOpener().CheckLink();
        RecorderUserDialog f(*slots_, &form_);
        f.refreshSlots();
        showModal(f);
    } else {
        ShowMessageDlg(MessageTable[9], MsgDlgType::Error, mbOK);
    }
}

void MainWindowFirmware::Pcienslistaletltsekszlkbe1Click()
{
    if (recorderLink().DeviceBusy)
        return;
    form_.device().exclusive([this] {
        ComputerUserDialog f(*slots_, *appDatabase, &form_);
        f.fillPatients(*form_.PaciensLB);
        showModal(f);
    });
}

QString MainWindowFirmware::uploadFile()
{
    const QString path = ChooseUploadFile ? ChooseUploadFile()
                                          : QFileDialog::getOpenFileName(&form_, QString(), DialogStart(lastUploadFile_));
    if (!path.isEmpty())
        lastUploadFile_ = path;
    return path;
}

void MainWindowFirmware::upload(UploadKind kind)
{
    form_.device().exclusive([this, kind] {
        const QString path = uploadFile();
        if (!path.isEmpty())
            RunDebugUpload(kind, path, *port_, *this, Limits);
    });
}

void MainWindowFirmware::Button2Click()
{
    upload(UploadKind::Firmware);
}

void MainWindowFirmware::Button3Click()
{
    upload(UploadKind::Media);
}

void MainWindowFirmware::BTComPortTriggerAvail()
{
    QByteArray bytes = form_.BTComPort->readAll();
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    if (!bytes.isEmpty())
        form_.Memo1->appendPlainText(QString::fromLatin1(bytes));
}

void MainWindowFirmware::memoLine(const QString &text)
{
    form_.Memo1->appendPlainText(text);
}

void MainWindowFirmware::closeBluetooth()
{
    btClose();
    form_.linkOpener().LinkDropped();
}

void MainWindowFirmware::refreshStatus()
{
    form_.ShowDeviceStatus();
}

// ---------------------------------------------------------------- the window's part

void MainWindow::createFirmware()
{
    FFirmware = new MainWindowFirmware(*this);
}

} // namespace sirmon
