// The main window's firmware update, the recorder's patient slots and the
// debug upload over the Bluetooth serial port.
#pragma once
#include "recorder/debugupload.h"
#include "recorder/firmwareupdate.h"
#include "recorder/userslots.h"

#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QDialog;

namespace sirmon {

class MainWindow;
class FirmwareUpdateDialog;

class MainWindowFirmware : public QObject, public UploadHost
{
    Q_OBJECT
public:
    explicit MainWindowFirmware(MainWindow &form);
    ~MainWindowFirmware() override;

    QAction *programfrissts1 = nullptr;              // "&Programfrissítés"
    QAction *Kszlkpcienseinekkezelse1 = nullptr;     // "Készülék pácienseinek kezelése"
    QAction *Pcienslistaletltsekszlkbe1 = nullptr;   // "Pácienslista letöltése készülékbe"

    void programfrissts1Click();
    void Kszlkpcienseinekkezelse1Click();
    void Pcienslistaletltsekszlkbe1Click();
    void Button2Click();
    void Button3Click();
    void BTComPortTriggerAvail();

    UserSlots &userSlots() { return *slots_; }
    // The update window's and the upload's waits.
    FirmwareLimits Limits;
    // Seams. Shows a window modally; unset: its own modal loop.
    std::function<int(QDialog &)> ShowModal;
    // Called on the update window before it is shown (its open dialog, its limits).
    std::function<void(FirmwareUpdateDialog &)> PrepareFlashForm;
    // The serial port the user picks; unset: the port dialog.
    std::function<QString()> ChoosePort;
    // The file to upload; unset: the open dialog at the last file.
    std::function<QString()> ChooseUploadFile;

    // UploadHost
    void memoLine(const QString &text) override;
    void closeBluetooth() override;
    void refreshStatus() override;

private:
    void slotWindow();
    class Port;
    int showModal(QDialog &d);
    QString uploadFile();
    void upload(UploadKind kind);

    MainWindow &form_;
    std::unique_ptr<UserSlots> slots_;
    std::unique_ptr<Port> port_;
    QString lastUploadFile_;
};

} // namespace sirmon
