// The main window's side of the recorder: it is the link's and the device
// operations' host, owns the serial line, the Bluetooth search, the progress
// windows and the recorder menu items, and forwards what later windows take
// over (viewer, real-time, stress) to the main window's hooks.
#pragma once
#include "recorder/deviceoperations.h"
#include "recorder/linkopen.h"
#include "recorder/recordereffects.h"

#include <QObject>
#include <memory>

class QAction;

namespace sirmon {

class MainWindow;
class QtSerialLink;
class QtBluetoothApi;

// The answer to a recorder command while another recorder operation runs.
inline constexpr const char *DeviceBusyText = "A Vistu foglalt: egy másik művelet fut, kérem várja meg a végét!";

class MainWindowDevice : public QObject, public LinkHost, public DeviceHost, public RecorderWindowEffects
{
    Q_OBJECT
public:
    explicit MainWindowDevice(MainWindow &form);
    ~MainWindowDevice() override;

    LinkOpener &opener() { return *m_opener; }
    DeviceOperations &operations() { return *m_operations; }
    QtSerialLink &serial() { return *m_serial; }
    // Tests put their own search in place of the system's Bluetooth.
    void setBluetoothApi(BluetoothApi *api);

    // One recorder operation at a time: the menus stay reachable while one
    // pumps messages, and a second would interleave its commands and replies
    // with the first. `run` runs when none is under way; otherwise the user
    // is told and nothing is sent.
    template <class F>
    void exclusive(F &&run)
    {
        if (m_operationRunning) {
            refuseBusy();
            return;
        }
        m_operationRunning = true;
        struct Release {
            bool &flag;
            ~Release() { flag = false; }
        } release{m_operationRunning};
        run();
    }
    bool operationRunning() const { return m_operationRunning; }
    // A window that drives the recorder (real time, stress test) is not
    // opened in the middle of an operation: true, with the user told, then.
    bool refuseWhileBusy()
    {
        if (m_operationRunning)
            refuseBusy();
        return m_operationRunning;
    }

    // Recorder menu items beside the form's own.
    QAction *downloadAction = nullptr;   // "Adatok letöltése"
    QAction *testConnectionAction = nullptr;      // "Kapcsolat"
    QAction *statusAction = nullptr;     // "&Státusz"
    QAction *identityAction = nullptr;     // "Státusz 2" (debug menu)
    // What they do, one recorder operation at a time.
    void testConnection();
    void downloadRecordings();
    void showRecorderStatus();
    void showRecorderIdentity();

    // LinkHost
    void postLinkState() override;
    void postErgoReconnect() override;
    void showDeviceStatus(const QString &text, bool pressTypeSwitch, bool linkUp) override;
    void setBusyCursor(bool busy) override;   // also the link's effect
    void btAddressChanged() override;

    // DeviceHost
    void setGdtTimer(bool running) override;
    void setGrabDataEnabled(bool enabled) override;
    qint32 selectedPatientCode() const override;
    QString selectedPatientListText() const override;
    QString selectedPatientHeader() const override;
    void progressShow(int total) override;
    void progressOverall(int position) override;
    void progressCurrent(int percent) override;
    void progressClose() override;
    void smallProgressShow() override;
    void smallProgressSet(int percent) override;
    void smallProgressClose() override;
    void reloadPatientList(qint32 patientCode) override;
    void disableDeviceButtons() override;
    void openRecording(qint32 ecgCode) override;
    void clearStatusText() override;
    bool gdtMode() const override;
    void setGdtAnswerDue() override;
    QString paramFilePath() const override;
    void startRealtime(RealtimeKind kind) override;
    void stressLinkLost() override;
    void collectionStarted(bool realtime, bool exercise) override;

    // RecorderWindowEffects
    void showPacketDropped() override;
    // The older family's (mainwindow_legacy.cpp).
    void legacyFrameSent(const QByteArray &frame) override;
    void legacyStatusChanged() override;
    void legacyAnalysisEnded(std::uint8_t result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainWindow &m_form;
    QtSerialLink *m_serial = nullptr;
    std::unique_ptr<QtBluetoothApi> m_bluetooth;
    std::unique_ptr<LinkOpener> m_opener;
    std::unique_ptr<DeviceOperations> m_operations;
    int m_busy = 0;
    bool m_operationRunning = false;
    void refuseBusy();
};

} // namespace sirmon
