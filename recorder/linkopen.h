// Opening and checking the recorder link, over Bluetooth (the link library)
// or the infrared recorder's serial line, and choosing a recorder among the
// Bluetooth devices. User-interface thread only, except the open callback.
#pragma once
#include "core/appevents.h"
#include "recorder/bluetoothapi.h"
#include "recorder/kelvotransport.h"
#include "recorder/linktransport.h"
#include "recorder/recorderlink.h"
#include "recorder/seriallink.h"

#include <QSet>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

namespace sirmon {

// What opening the link does to the main window and the stress window.
class LinkHost {
public:
    virtual ~LinkHost() = default;
    // Posts AppEvent::LinkState to the main window.
    virtual void postLinkState() {}
    // Posts AppEvent::ErgoReconnect to the stress window (when it exists).
    virtual void postErgoReconnect() {}
    // Status-bar panel 1; `pressTypeSwitch` presses VistuTipusSw down;
    // with the link down TypeSwitchChosen is cleared.
    virtual void showDeviceStatus(const QString &text, bool pressTypeSwitch, bool linkUp) {}
    virtual void setBusyCursor(bool busy) {}
    // BTAddr changed: the settings writer should keep it.
    virtual void btAddressChanged() {}
};

// Model names by device type, as the status bar shows them.
QString deviceModelName(int deviceType);
// Device type of a model code of the status reply.
int deviceTypeFromModel(std::int32_t modelCode);

class LinkOpener {
public:
    LinkOpener(RecorderLink &link, LinkHost &host, BluetoothApi *bluetooth, SerialLink *serial);
    ~LinkOpener();
    LinkOpener(const LinkOpener &) = delete;
    LinkOpener &operator=(const LinkOpener &) = delete;

    bool connectDevice();
    int openLink(bool Force);
    void checkLink();
    void testConnection();
    static bool linkIsOpen();
    void showDeviceStatus();
    QString deviceStatusText() const;
    // Closes the link after a failure the way a silent recorder's check does.
    void closeAfterFailure();
    // A transfer broke off midway (a recording, a firmware module): what is
    // left of it would be read as replies and the recorder's state is not
    // known, so the link is closed and the status bar says so; the next
    // operation opens it afresh.
    void abandonLink();
    // The link fell and nothing said so (a Bluetooth drop): the link-down
    // steps, as the next open would find them. Nothing when it is down already.
    void linkDropped();

    std::uint64_t selectBluetoothDevice();
    std::uint64_t selectbtwin8();

    // Runs on the link library's worker thread.
    static void btOpenCallback(int result);

    // State of the link (the program's names).
    std::atomic<bool> btLinkUp{false};
    bool btOpenFailed = false;
    bool btAddressConfigured = false;   // an address is configured (the settings reader)
    bool newProtocol = false;
    int deviceType = 0;
    QString irPort;               // [COM] irPort: the infrared recorder's serial port

    // Log lines go here instead of the debug log (tests).
    void setLogSink(std::function<void(int, const QString &)> sink) { m_logSink = std::move(sink); }
    RecorderLink &link() { return m_link; }
    // Another search in place of the system's (the radio is looked for anew).
    void setBluetoothApi(BluetoothApi *api)
    {
        m_bt = api;
        m_radioKept = false;
    }
    BluetoothApi *bluetoothApi() const { return m_bt; }
    SerialLink *serial() { return m_serial; }

private:
    class ActiveTransport : public LinkTransport {
    public:
        explicit ActiveTransport(LinkOpener &o) : m_opener(o) {}
        bool isUp() const override;
        void send(const QByteArray &bytes) override;

    private:
        LinkOpener &m_opener;
    };

    bool askStatus();
    void checkOpened();
    bool answered() const;
    int openBluetooth();
    int openSerial();
    bool waitForOpen(std::int64_t ms);
    void startOpen(const std::array<std::uint8_t, 7> &address);
    void linkDown();
    void onSerialEvent(SerialLink::Event e);
    void serialDataReady();
    void log(int level, const QString &text) const;

    RecorderLink &m_link;
    LinkHost &m_host;
    BluetoothApi *m_bt;
    SerialLink *m_serial;
    KelvoTransport m_kelvo;
    ActiveTransport m_transport{*this};
    bool m_radioKept = false;
    bool m_forceFlag = false;
    bool m_olderFamily = false;   // the open's check was answered by the identify frame
    // What the recorder on this connection has shown itself to be; forgotten
    // whenever the connection is made anew or closed, but for a recorder
    // known to be current (below).
    enum class Generation { Unknown, Current, Older };
    Generation m_generation = Generation::Unknown;
    // The Bluetooth recorders that answered the text protocol in this run:
    // an address is one recorder, of the current generation however often
    // its link is made anew. A serial port is not: another recorder may be
    // put to it.
    QSet<std::uint64_t> m_textProtocolSeen;
    std::uint64_t m_openedAddress = 0;   // the Bluetooth link's; 0 over a serial port
    QString m_lastFoundName;
    std::function<void(int, const QString &)> m_logSink;
};

} // namespace sirmon
