#include "recorder/linkopen.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "link/kelvo.h"
#include "recorder/commandtable.h"
#include "recorder/productword.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

namespace sirmon {

namespace {
std::atomic<LinkOpener *> opener{nullptr};
// Held through the open callback: an opener goes away only between calls.
std::mutex openerMutex;

// The address text the way people read it: most significant byte first.
QString addressText(std::uint64_t a)
{
    QStringList parts;
    for (int i = 5; i >= 0; --i)
        parts << QStringLiteral("%1").arg((a >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(':');
}

std::array<std::uint8_t, 7> addressBytes(std::uint64_t a)
{
    std::array<std::uint8_t, 7> b{};
    for (int i = 0; i < 6; ++i)
        b[size_t(i)] = std::uint8_t(a >> (8 * i));
    return b;
}

std::uint64_t addressValue(const std::array<std::uint8_t, 7> &b)
{
    std::uint64_t a = 0;
    for (int i = 0; i < 6; ++i)
        a |= std::uint64_t(b[size_t(i)]) << (8 * i);
    return a;
}

void plainSleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

QString DeviceModelName(int deviceType)
{
    static const char *const names[] = {"Vistu",       "Vistu",        "Vistu HOME",      "Vistu MED",
                                        "Vistu Family", "Vistu2 HOME",  "Vistu2 MED",      "Vistu2 Family",
                                        "Vistu2 PET",   "Vistu3 MED/ERGO", "Vistu3 Home",  "Vistu3 Med",
                                        "Vistu3 Pet",   "Vistu3 Zedu"};
    if (deviceType < 0 || deviceType > 13)
        return {};
    return QString::fromUtf8(names[deviceType]);
}

int DeviceTypeFromModel(std::int32_t modelCode)
{
    switch (modelCode) {
    case 128: return 10;
    case 130: return 12;
    case 131: return 11;
    case 132: return 13;
    default: return 9;
    }
}

LinkOpener::LinkOpener(RecorderLink &link, LinkHost &host, BluetoothApi *bluetooth, SerialLink *serial)
    : link_(link), host_(host), bt_(bluetooth), serial_(serial)
{
    {
        std::lock_guard lock(openerMutex);
        opener.store(this, std::memory_order_release);
    }
    link_.setTransport(&transport_);
    if (serial_)
        serial_->setEventHandler([this](SerialLink::Event e) { onSerialEvent(e); });
}

LinkOpener::~LinkOpener()
{
    {
        std::lock_guard lock(openerMutex);
        LinkOpener *self = this;
        opener.compare_exchange_strong(self, nullptr);
    }
    link_.setTransport(nullptr);
    if (serial_)
        serial_->setEventHandler({});
}

void LinkOpener::log(int level, const QString &text) const
{
    if (level > LogLevel)
        return;
    if (logSink_)
        logSink_(level, text);
    else
        WriteDebugLog(text, level);
}

bool LinkOpener::ActiveTransport::isUp() const
{
    if (UseBluetooth)
        return o_.kelvo_.isUp();
    return o_.serial_ && o_.serial_->isOpen();
}

void LinkOpener::ActiveTransport::send(const QByteArray &bytes)
{
    if (UseBluetooth)
        o_.kelvo_.send(bytes);
    else if (o_.serial_)
        o_.serial_->write(bytes);
}

bool LinkOpener::LinkIsOpen()
{
    return btIsOpened() == 0;
}

void LinkOpener::BTOpenCallback(int result)
{
    std::lock_guard lock(openerMutex);
    if (LinkOpener *o = opener.load(std::memory_order_acquire)) {
        o->log(0, QStringLiteral("BTOpen returns :") + QString::number(result));
        if (result > 0)
            o->BtLinkUp.store(true, std::memory_order_release);
    }
}

// ---------------------------------------------------------------- open

bool LinkOpener::ConnectDevice()
{
    bool ok = false;
    if (OpenLink(false) == 0) {
        link_.LinkUp = true;
        NewProtocol = true;
        DeviceType = DeviceTypeFromModel(link_.RecorderStatus.ModelCode);
        ok = true;
    }
    ShowDeviceStatus();
    return ok;
}

int LinkOpener::OpenLink(bool Force)
{
    forceFlag_ = Force;
    return UseBluetooth ? openBluetooth() : openSerial();
}

void LinkOpener::linkDown()
{
    RecorderState &s = link_.RecorderStatus;
    BtLinkUp = false;
    s.Connected = 0;
    link_.LinkUp = false;
    s.Streaming = 0;
    link_.AnalysisRunning = false;
    link_.CollectionActive = false;
    link_.CollectionSent = false;
    link_.CollectionStartTick = -1;
    host_.postLinkState();
    if (s.ExerciseStreaming) {
        s.ExerciseStreaming = 0;
        host_.postErgoReconnect();
    }
}

void LinkOpener::LinkDropped()
{
    if (!link_.LinkUp && !BtLinkUp.load(std::memory_order_acquire))
        return;
    log(0, QStringLiteral("link lost"));
    linkDown();
}

bool LinkOpener::waitForOpen(std::int64_t ms)
{
    return pumpUntil([this] { return BtLinkUp.load(std::memory_order_acquire); }, timerMs(ms));
}

void LinkOpener::startOpen(const std::array<std::uint8_t, 7> &address)
{
    link_.ResetLinkInput();
    btOpen(address.data(), 4096, 4096, &LinkOpener::BTOpenCallback);
}

int LinkOpener::openBluetooth()
{
    int result = 1;
    if (!bt_ || !bt_->LoadBluetoothApi()) {
        log(0, QStringLiteral("Error loading Windows BT layer"));
        host_.postLinkState();
        return 1;
    }
    // Over the endpoint override the library opens a socket, not a radio: no
    // adapter need be there (a machine without BlueZ reaches the simulator).
    if (!KelvoEndpointOverridden() && !radioKept_ && !(radioKept_ = bt_->FindBluetoothRadio())) {
        log(0, QStringLiteral("Error finding dongle"));
        host_.postLinkState();
        return 1;
    }
    if (LinkIsOpen()) {
        CheckLink();
        if (link_.RecorderStatus.Connected) {
            BtLinkUp = true;
            return 0;
        }
        host_.postLinkState();
    } else {
        linkDown();
    }

    // A full attempt.
    btClose();
    BtLinkUp = false;
    plainSleep(100);
    std::array<std::uint8_t, 7> used = BTAddr;
    startOpen(used);
    waitForOpen(std::int64_t(ComW4C) + (BtOpenFailed ? ComW4C2 : 0));

    if (!FBtAddressSet && BTAutoSearch && !BtLinkUp) {
        const std::uint64_t found = SelectBluetoothDevice();
        const std::uint64_t configured = addressValue(BTAddr);
        bool use = found != 0;
        // A recorder that is merely off must not be replaced behind the
        // user's back by another one seen nearby.
        if (use && configured != 0 && found != configured && BTMode == 1) {
            const QString text = QStringLiteral("Másik Vistu található: %1 (%2). Ezt használja a beállított %3 helyett?")
                                     .arg(lastFoundName_, addressText(found), addressText(configured));
            use = ShowMessageDlg(text, MsgDlgType::Confirmation, mbNo | mbYes) == mrYes;
        }
        if (use) {
            used = addressBytes(found);
            btClose();
            plainSleep(100);
            startOpen(used);
            waitForOpen(ComW4C);
        }
    }
    if (LinkIsOpen()) {
        BtLinkUp = true;
        log(0, QStringLiteral("Connected"));
        if (BTAddr != used) {
            BTAddr = used;
            host_.btAddressChanged();
        }
        ArmKelvoReceive(link_);
        BtOpenFailed = false;
    } else {
        BtOpenFailed = true;
    }
    link_.ResetLinkInput();
    if (BtLinkUp)
        CheckLink();
    if (link_.RecorderStatus.Connected)
        result = 0;
    FBtAddressSet = false;
    return result;
}

int LinkOpener::openSerial()
{
    if (serial_ && serial_->isOpen()) {
        if (!forceFlag_ && link_.RecorderStatus.Connected)
            return 0;
        CheckLink();
        if (link_.RecorderStatus.Connected)
            return 0;
    }
    int result = 1;
    if (serial_) {
        serial_->close();
        if (!IrPort.isEmpty() && serial_->open(IrPort)) {
            link_.ResetLinkInput();
            CheckLink();
            if (link_.RecorderStatus.Connected)
                result = 0;
        }
    }
    FBtAddressSet = false;
    return result;
}

void LinkOpener::CheckLink()
{
    link_.ResetLinkInput();
    if (serial_ && !UseBluetooth)
        serial_->clearOutput();
    RecorderState &s = link_.RecorderStatus;
    s.Connected = 0;
    s.Streaming = 0;
    s.ExerciseStreaming = 0;
    link_.SendCommandByIndex(CmdStatus, true);
    link_.pumpWhileUp([&s] { return s.Connected != 0; }, link_.Waits.statusMs);
    if (!s.Connected)
        CloseAfterFailure();
}

void LinkOpener::CloseAfterFailure()
{
    if (serial_ && serial_->isOpen())
        serial_->close();
    link_.RecorderStatus.Connected = 0;
    link_.LinkUp = false;
    BtLinkUp = false;
    if (UseBluetooth)
        btClose();
}

void LinkOpener::Teszt1Click()
{
    host_.setBusyCursor(true);
    const bool ok = ConnectDevice();
    host_.setBusyCursor(false);
    if (!ok)
        ShowMessageDlg(MessageTable[12], MsgDlgType::Error, mbOK);
}

QString LinkOpener::DeviceStatusText() const
{
    QString text = link_.LinkUp ? DeviceModelName(DeviceType) : QString();
    text += link_.LinkUp ? QStringLiteral(" ONLINE") : QStringLiteral("Vistu offline");
    if (UseBluetooth)
        text += QStringLiteral(" (#") + QString::number(link_.BTSerial) + QLatin1Char(')');
    return text;
}

void LinkOpener::ShowDeviceStatus()
{
    const bool press = DeviceType == 2 || DeviceType == 4 || DeviceType == 5 || DeviceType == 7;
    host_.showDeviceStatus(DeviceStatusText(), press, link_.LinkUp);
}

// ---------------------------------------------------------------- choosing a recorder

std::uint64_t LinkOpener::SelectBluetoothDevice()
{
    if (!bt_)
        return 0;
    if (BTMode == 1)
        return selectbtwin8();
    lastFoundName_.clear();
    return bt_->pickDevice();
}

std::uint64_t LinkOpener::selectbtwin8()
{
    std::vector<BtDeviceInfo> kept;
    for (const BtDeviceInfo &d : bt_->inquiry()) {
        log(0, QStringLiteral("Bluetooth device: ") + d.name);
        if (d.name.left(5) == QLatin1String(ProductWord)) {
            kept.push_back(d);
            log(0, QStringLiteral("Vistu BT device: ") + d.name + QLatin1Char(' ') +
                       QStringLiteral("%1").arg(d.address, 16, 16, QLatin1Char('0')).toUpper());
        }
    }
    const BtDeviceInfo *taken = nullptr;
    if (kept.size() == 1) {
        log(0, QStringLiteral("1 vistu: ") + kept[0].name);
        taken = &kept[0];
    } else if (kept.size() > 1) {
        log(0, QStringLiteral("More vistus"));
        if (!PreferredVistu.isEmpty())
            for (const BtDeviceInfo &d : kept)
                if (d.name == PreferredVistu) {
                    log(0, QStringLiteral("set preferred"));
                    taken = &d;
                }
    }
    if (!taken)
        for (const BtDeviceInfo &d : kept)
            if (!taken || d.lastSeen > taken->lastSeen)
                taken = &d;
    const std::uint64_t result = taken ? taken->address : 0;
    lastFoundName_ = taken ? taken->name : QString();
    log(0, QStringLiteral("selectbtwin8 returns") + QStringLiteral("%1").arg(result, 16, 16, QLatin1Char('0')).toUpper());
    return result;
}

// ---------------------------------------------------------------- serial events

void LinkOpener::serialDataReady()
{
    std::uint8_t buf[4096];
    while (serial_ && serial_->bytesAvailable() > 0) {
        const std::uint32_t room = std::min<std::uint32_t>(sizeof buf, link_.ReceiveRing.freeSpace());
        if (room == 0) {
            link_.parseUntilIdle();
            if (link_.ReceiveRing.freeSpace() == 0)
                return;   // the rest waits in the port
            continue;
        }
        const std::uint32_t n = serial_->read(buf, room);
        if (n == 0)
            return;
        link_.AppendToReceiveRing(buf, n);
    }
}

void LinkOpener::onSerialEvent(SerialLink::Event e)
{
    switch (e) {
    case SerialLink::Event::Opened:
        log(0, QStringLiteral("Connected"));
        break;
    case SerialLink::Event::DataReady:
        serialDataReady();
        break;
    case SerialLink::Event::Closed: {
        log(0, QStringLiteral("SessionClosed"));
        RecorderState &s = link_.RecorderStatus;
        const bool exercise = s.ExerciseStreaming;
        s.Connected = 0;
        link_.LinkUp = false;
        s.Streaming = 0;
        s.ExerciseStreaming = 0;
        link_.AnalysisRunning = false;
        link_.CollectionActive = false;
        link_.CollectionSent = false;
        link_.CollectionStartTick = -1;
        if (serial_)
            serial_->close();
        host_.postLinkState();
        if (exercise)
            host_.postErgoReconnect();
        break;
    }
    case SerialLink::Event::Error:
        log(0, QStringLiteral("irdaerror"));
        break;
    }
}

} // namespace sirmon
