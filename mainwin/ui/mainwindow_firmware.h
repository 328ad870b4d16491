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

    QAction *firmwareUpdateAction = nullptr;              // "&Programfrissítés"
    QAction *recorderPatientsAction = nullptr;     // "Készülék pácienseinek kezelése"
    QAction *sendPatientListAction = nullptr;   // "Pácienslista letöltése készülékbe"

    void updateFirmware();
    void manageRecorderPatients();
    void sendPatientListToRecorder();
    void uploadFirmware();
    void uploadMedia();
    void readBluetoothPort();

    UserSlots &userSlots() { return *m_slots; }
    // The update window's and the upload's waits.
    FirmwareLimits limits;
    // Seams. Shows a window modally; unset: its own modal loop.
    std::function<int(QDialog &)> runModal;
    // Called on the update window before it is shown (its open dialog, its limits).
    std::function<void(FirmwareUpdateDialog &)> prepareUpdateDialog;
    // The serial port the user picks; unset: the port dialog.
    std::function<QString()> choosePort;
    // The file to upload; unset: the open dialog at the last file.
    std::function<QString()> chooseUploadFile;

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

    MainWindow &m_form;
    std::unique_ptr<UserSlots> m_slots;
    std::unique_ptr<Port> m_port;
    QString m_lastUploadFile;
};

} // namespace sirmon
