/*
 * Opens and checks the recorder link over Bluetooth or the serial port, and tells the two recorder
 * generations apart. openLink picks the transport; each open ends in checkOpened, which asks for
 * the status in the text protocol twice and then tries the older family's identify frame, closing
 * the link when nothing answers. m_generation and m_textProtocolSeen carry what was learned
 * between opens, so an address that once answered the text protocol is never taken for the older
 * family. The static opener pointer, guarded by openerMutex, lets the library's open callback
 * reach the live instance.
 */
#include "recorder/linkopen.h"

#include "core/debuglog.h"
#include "core/dialogs.h"
#include "core/pumpwait.h"
#include "core/settingsglobals.h"
#include "core/texttables.h"
#include "link/kelvo.h"
#include "recorder/commandtable.h"
#include "recorder/legacyframe.h"
#include "recorder/productword.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

namespace sirmon {

namespace {
// Set by the constructor; the destructor clears it only while it still points at that instance.
std::atomic<LinkOpener *> opener{nullptr};
// Held through the open callback: an opener goes away only between calls.
std::mutex openerMutex;

// The address text the way people read it: most significant byte first.
QString addressText(std::uint64_t a)
{
    // Example: 0x001122AABBCC gives "00:11:22:AA:BB:CC", because i runs from 5 down to 0.
    QStringList parts;
    for (int i = 5; i >= 0; --i)
        parts << QStringLiteral("%1").arg((a >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(':');
}

std::array<std::uint8_t, 7> addressBytes(std::uint64_t a)
{
    // Least significant byte goes into b[0]; b[6] stays 0. Example: 0x112233445566 gives 66 55 44
    // 33 22 11 00.
    std::array<std::uint8_t, 7> b{};
    for (int i = 0; i < 6; ++i)
        b[size_t(i)] = std::uint8_t(a >> (8 * i));
    return b;
}

std::uint64_t addressValue(const std::array<std::uint8_t, 7> &b)
{
    // The inverse of addressBytes; b[6] is ignored.
    std::uint64_t a = 0;
    for (int i = 0; i < 6; ++i)
        a |= std::uint64_t(b[size_t(i)]) << (8 * i);
    return a;
}

void plainSleep(int ms)
{
    // Blocks the calling thread, so no events are processed during the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

QString deviceModelName(int deviceType)
{
    static const char *const names[] = {"Vistu",       "Vistu",        "Vistu HOME",      "Vistu MED",
                                        "Vistu Family", "Vistu2 HOME",  "Vistu2 MED",      "Vistu2 Family",
                                        "Vistu2 PET",   "Vistu3 MED/ERGO", "Vistu3 Home",  "Vistu3 Med",
                                        "Vistu3 Pet",   "Vistu3 Zedu"};
    // Types outside 0..13 give an empty name, and the status text then starts with " ONLINE".
    if (deviceType < 0 || deviceType > 13)
        return {};
    return QString::fromUtf8(names[deviceType]);
}

int deviceTypeFromModel(std::int32_t modelCode)
{
    switch (modelCode) {
    case 128: return 10;
    case 130: return 12;
    case 131: return 11;
    case 132: return 13;
    // Unlisted codes count as type 9; for example, code 131 gives 11, shown as "Vistu3 Med".
    default: return 9;
    }
}

LinkOpener::LinkOpener(RecorderLink &link, LinkHost &host, BluetoothApi *bluetooth, SerialLink *serial)
    : m_link(link), m_host(host), m_bt(bluetooth), m_serial(serial)
{
    {
        std::lock_guard lock(openerMutex);
        opener.store(this, std::memory_order_release);
    }
    m_link.setTransport(&m_transport);
    if (m_serial)
        m_serial->setEventHandler([this](SerialLink::Event e) { onSerialEvent(e); });
}

LinkOpener::~LinkOpener()
{
    {
        std::lock_guard lock(openerMutex);
        LinkOpener *self = this;
        // compare_exchange leaves the pointer alone if another opener registered after this one.
        opener.compare_exchange_strong(self, nullptr);
    }
    m_link.setTransport(nullptr);
    if (m_serial)
        m_serial->setEventHandler({});
}

void LinkOpener::log(int level, const QString &text) const
{
    if (level > LogLevel)
        return;
    if (m_logSink)
        m_logSink(level, text);
    else
        writeDebugLog(text, level);
}

bool LinkOpener::ActiveTransport::isUp() const
{
    // UseBluetooth is read on every call, so a changed setting takes effect without building a new
    // transport.
    if (UseBluetooth)
        return m_opener.m_kelvo.isUp();
    return m_opener.m_serial && m_opener.m_serial->isOpen();
}

void LinkOpener::ActiveTransport::send(const QByteArray &bytes)
{
    if (UseBluetooth)
        m_opener.m_kelvo.send(bytes);
    else if (m_opener.m_serial)
        m_opener.m_serial->write(bytes);
}

bool LinkOpener::linkIsOpen()
{
    return btIsOpened() == 0;
}

void LinkOpener::btOpenCallback(int result)
{
    // This runs on the library's thread. The lock keeps the opener from being destroyed during the
    // call, and a positive result sets btLinkUp, which waitForOpen polls.
    std::lock_guard lock(openerMutex);
    if (LinkOpener *o = opener.load(std::memory_order_acquire)) {
        o->log(0, QStringLiteral("BTOpen returns :") + QString::number(result));
        if (result > 0)
            o->btLinkUp.store(true, std::memory_order_release);
    }
}

// ---------------------------------------------------------------- open

bool LinkOpener::connectDevice()
{
    bool ok = false;
    // Model and protocol are set only after a successful open; the status bar is refreshed either
    // way.
    if (openLink(false) == 0) {
        m_link.linkUp = true;
        // The older generation answers only its identify frame: it takes the
        // older frames' small blocks, and its model and serial number are not
        // known, so none of a recorder opened before is shown for it.
        newProtocol = !m_olderFamily;
        if (m_olderFamily) {
            deviceType = 0;
            m_link.btSerial = 0;
        } else {
            deviceType = deviceTypeFromModel(m_link.recorderStatus.modelCode);
        }
        ok = true;
    }
    showDeviceStatus();
    return ok;
}

int LinkOpener::openLink(bool Force)
{
    // Read only by openSerial, where it forces a recheck of a port that is already connected.
    m_forceFlag = Force;
    return UseBluetooth ? openBluetooth() : openSerial();
}

void LinkOpener::linkDown()
{
    m_generation = Generation::Unknown;
    RecorderState &s = m_link.recorderStatus;
    btLinkUp = false;
    // Clears every link and collection flag so that the next open starts from nothing.
    s.connected = 0;
    m_link.linkUp = false;
    s.streaming = 0;
    m_link.analysisRunning = false;
    m_link.collectionActive = false;
    m_link.collectionSent = false;
    m_link.collectionStartTick = -1;
    m_host.postLinkState();
    // The stress window is told only when exercise streaming was on.
    if (s.exerciseStreaming) {
        s.exerciseStreaming = 0;
        m_host.postErgoReconnect();
    }
}

void LinkOpener::linkDropped()
{
    // A drop reported while the link is already down posts nothing a second time.
    if (!m_link.linkUp && !btLinkUp.load(std::memory_order_acquire))
        return;
    log(0, QStringLiteral("link lost"));
    linkDown();
}

bool LinkOpener::waitForOpen(std::int64_t ms)
{
    // Pumps events until btOpenCallback sets btLinkUp or the time runs out.
    return pumpUntil([this] { return btLinkUp.load(std::memory_order_acquire); }, timerMs(ms));
}

void LinkOpener::startOpen(const std::array<std::uint8_t, 7> &address)
{
    m_generation = Generation::Unknown;
    m_openedAddress = addressValue(address);
    // An address that answered the text protocol earlier in this run is treated as current from
    // the start.
    if (m_textProtocolSeen.contains(m_openedAddress))
        m_generation = Generation::Current;
    // Input is reset so that bytes from the previous connection are never read as replies on the
    // new one.
    m_link.resetLinkInput();
    btOpen(address.data(), 4096, 4096, &LinkOpener::btOpenCallback);
}

int LinkOpener::openBluetooth()
{
    // Returns 0 when a recorder answered and 1 otherwise.
    int result = 1;
    if (!m_bt || !m_bt->loadBluetoothApi()) {
        log(0, QStringLiteral("Error loading Windows BT layer"));
        m_host.postLinkState();
        return 1;
    }
    // Over the endpoint override the library opens a socket, not a radio: no
    // adapter need be there (a machine without BlueZ reaches the simulator).
    if (!kelvoEndpointOverridden() && !m_radioKept && !(m_radioKept = m_bt->findBluetoothRadio())) {
        log(0, QStringLiteral("Error finding dongle"));
        m_host.postLinkState();
        return 1;
    }
    // An existing link is reused if its recorder still answers; a silent one is closed by the
    // check, and the full attempt follows.
    if (linkIsOpen()) {
        checkOpened();
        if (answered()) {
            btLinkUp = true;
            return 0;
        }
        m_host.postLinkState();
    } else {
        linkDown();
    }

    // A full attempt.
    btClose();
    btLinkUp = false;
    plainSleep(100);
    std::array<std::uint8_t, 7> used = BTAddr;
    startOpen(used);
    // The wait grows by ComW4C2 when the previous open failed.
    waitForOpen(std::int64_t(ComW4C) + (btOpenFailed ? ComW4C2 : 0));

    if (!btAddressConfigured && BTAutoSearch && !btLinkUp) {
        const std::uint64_t found = selectBluetoothDevice();
        const std::uint64_t configured = addressValue(BTAddr);
        bool use = found != 0;
        // A recorder that is merely off must not be replaced behind the
        // user's back by another one seen nearby.
        if (use && configured != 0 && found != configured && BTMode == 1) {
            const QString text = QStringLiteral("Másik Vistu található: %1 (%2). Ezt használja a beállított %3 helyett?")
                                     .arg(m_lastFoundName, addressText(found), addressText(configured));
            use = showMessageDlg(text, DialogType::Confirmation, DialogButton::No | DialogButton::Yes) == DialogResult::Yes;
        }
        if (use) {
            used = addressBytes(found);
            btClose();
            plainSleep(100);
            startOpen(used);
            waitForOpen(ComW4C);
        }
    }
    if (linkIsOpen()) {
        btLinkUp = true;
        log(0, QStringLiteral("Connected"));
        // The address is stored and persisted only when the connection used a different one.
        if (BTAddr != used) {
            BTAddr = used;
            m_host.btAddressChanged();
        }
        armKelvoReceive(m_link);
        btOpenFailed = false;
    } else {
        btOpenFailed = true;
    }
    // Reset before the check, so that nothing received during the open counts as its answer.
    m_link.resetLinkInput();
    m_olderFamily = false;
    if (btLinkUp)
        checkOpened();
    // An open link whose recorder stays silent still gives 1, because the check has already closed
    // it.
    if (answered())
        result = 0;
    // Cleared after every attempt, so the next open may search for a recorder again.
    btAddressConfigured = false;
    return result;
}

int LinkOpener::openSerial()
{
    if (m_serial && m_serial->isOpen()) {
        // Without Force, a connected recorder on an open port is taken as it is, without asking it
        // anything.
        if (!m_forceFlag && m_link.recorderStatus.connected)
            return 0;
        checkOpened();
        if (answered())
            return 0;
    }
    int result = 1;
    m_olderFamily = false;
    if (m_serial) {
        m_serial->close();
        m_generation = Generation::Unknown;
        // An empty irPort, or a port that fails to open, leaves the result at 1.
        if (!irPort.isEmpty() && m_serial->open(irPort)) {
            // Zero keeps a serial recorder out of m_textProtocolSeen, because another recorder may
            // be put on the same port.
            m_openedAddress = 0;
            m_link.resetLinkInput();
            checkOpened();
            if (answered())
                result = 0;
        }
    }
    btAddressConfigured = false;
    return result;
}

void LinkOpener::checkLink()
{
    // A silent recorder closes the link; an answer keeps it open.
    if (!askStatus())
        closeAfterFailure();
}

void LinkOpener::checkOpened()
{
    m_olderFamily = false;
    if (askStatus())
        return;
    // Current recorders answer the identify frame too, so it tells the
    // generations apart only after the text protocol has stayed silent twice:
    // one lost answer would otherwise have a current recorder written in the
    // older family's small blocks. A recorder that has answered the text
    // protocol stays current, also over a link made anew: its silence is a
    // failed check.
    if (m_generation != Generation::Older && askStatus())
        return;
    if (m_generation == Generation::Current) {
        closeAfterFailure();
        return;
    }
    // A recorder of the older generation has no text protocol: the reply to
    // its identify frame is its answer and brings the link up. Once the frame
    // is out, the link reads replies as frames, so a current recorder's late
    // text answer is no identify reply and cannot pass for one.
    m_link.linkUp = false;
    // linkUp was cleared just above, so only decodeLegacyReply's identify case can set it and end
    // the wait; a refused send skips the wait.
    m_olderFamily = m_link.sendLegacyFrame(LegacyCmd::Identify, {})
                    && m_link.pumpWhileUp([this] { return m_link.linkUp; }, m_link.waits.statusMs);
    if (!m_olderFamily) {
        // A late identify reply must not find the command still pending after the wait gave up.
        if (m_link.legacyPendingCmd == LegacyCmd::Identify)
            m_link.legacyPendingCmd = 0;
        closeAfterFailure();
        return;
    }
    m_generation = Generation::Older;
}

bool LinkOpener::answered() const
{
    // Either the text protocol's status reply or the identify reply counts.
    return m_link.recorderStatus.connected || m_olderFamily;
}

bool LinkOpener::askStatus()
{
    // Stale input and the status flags are cleared, so only a reply to this request can set
    // connected.
    m_link.resetLinkInput();
    if (m_serial && !UseBluetooth)
        m_serial->clearOutput();
    RecorderState &s = m_link.recorderStatus;
    s.connected = 0;
    s.streaming = 0;
    s.exerciseStreaming = 0;
    m_link.sendCommandByIndex(CmdStatus, true);
    if (!m_link.pumpWhileUp([&s] { return s.connected != 0; }, m_link.waits.statusMs))
        return false;
    // Any status answer fixes the generation as current and remembers a Bluetooth address for
    // later opens.
    m_generation = Generation::Current;
    if (m_openedAddress != 0)
        m_textProtocolSeen.insert(m_openedAddress);
    return true;
}

void LinkOpener::closeAfterFailure()
{
    // The generation is forgotten on close, which matches the rule that a new connection starts
    // unknown.
    m_generation = Generation::Unknown;
    if (m_serial && m_serial->isOpen())
        m_serial->close();
    m_link.recorderStatus.connected = 0;
    m_link.linkUp = false;
    btLinkUp = false;
    if (UseBluetooth)
        btClose();
}

void LinkOpener::abandonLink()
{
    // Leftover bytes from the broken transfer are dropped before closing, so none of them is
    // parsed as a reply.
    m_link.resetLinkInput();
    closeAfterFailure();
    showDeviceStatus();
}

void LinkOpener::testConnection()
{
    // The busy cursor covers the whole open, including its status waits.
    m_host.setBusyCursor(true);
    const bool ok = connectDevice();
    m_host.setBusyCursor(false);
    if (!ok)
        showMessageDlg(MessageTable[MessageId::RecorderConnectionLost], DialogType::Error, DialogButton::Ok);
}

QString LinkOpener::deviceStatusText() const
{
    // Example: link up, type 10 over Bluetooth with serial 1234 gives "Vistu3 Home ONLINE
    // (#1234)"; with the link down it gives "Vistu offline (#1234)".
    QString text = m_link.linkUp ? deviceModelName(deviceType) : QString();
    text += m_link.linkUp ? QStringLiteral(" ONLINE") : QStringLiteral("Vistu offline");
    if (UseBluetooth)
        text += QStringLiteral(" (#") + QString::number(m_link.btSerial) + QLatin1Char(')');
    return text;
}

void LinkOpener::showDeviceStatus()
{
    // By the name table, these are the HOME and Family models of the first two lines.
    const bool press = deviceType == 2 || deviceType == 4 || deviceType == 5 || deviceType == 7;
    m_host.showDeviceStatus(deviceStatusText(), press, m_link.linkUp);
}

// ---------------------------------------------------------------- choosing a recorder

std::uint64_t LinkOpener::selectBluetoothDevice()
{
    if (!m_bt)
        return 0;
    // Mode 1 runs its own inquiry; any other mode lets the API pick and keeps no name, so the
    // confirmation text gets an empty one.
    if (BTMode == 1)
        return selectbtwin8();
    m_lastFoundName.clear();
    return m_bt->pickDevice();
}

std::uint64_t LinkOpener::selectbtwin8()
{
    std::vector<BtDeviceInfo> kept;
    // Only devices whose first five name characters equal ProductWord are kept.
    for (const BtDeviceInfo &d : m_bt->inquiry()) {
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
        // When several match, the last kept device bearing the preferred name wins, because the
        // loop does not stop at the first match.
        if (!PreferredVistu.isEmpty())
            for (const BtDeviceInfo &d : kept)
                if (d.name == PreferredVistu) {
                    log(0, QStringLiteral("set preferred"));
                    taken = &d;
                }
    }
    // Reached when nothing is kept, or when several are kept and none has the preferred name. The
    // most recently seen wins, and a tie keeps the earlier one.
    if (!taken)
        for (const BtDeviceInfo &d : kept)
            if (!taken || d.lastSeen > taken->lastSeen)
                taken = &d;
    // With no candidate the result is 0, and openBluetooth then makes no second attempt.
    const std::uint64_t result = taken ? taken->address : 0;
    m_lastFoundName = taken ? taken->name : QString();
    log(0, QStringLiteral("selectbtwin8 returns") + QStringLiteral("%1").arg(result, 16, 16, QLatin1Char('0')).toUpper());
    return result;
}

// ---------------------------------------------------------------- serial events

void LinkOpener::serialDataReady()
{
    std::uint8_t buf[4096];
    while (m_serial && m_serial->bytesAvailable() > 0) {
        // Each read is limited by the ring's free space. Example: with 1000 bytes free, at most
        // 1000 of the 4096 are read.
        const std::uint32_t room = std::min<std::uint32_t>(sizeof buf, m_link.receiveRing.freeSpace());
        if (room == 0) {
            // A full ring is parsed to make room; if it stays full, reading stops until the next
            // DataReady event.
            m_link.parseUntilIdle();
            if (m_link.receiveRing.freeSpace() == 0)
                return;   // the rest waits in the port
            continue;
        }
        const std::uint32_t n = m_serial->read(buf, room);
        // A read of zero bytes ends the loop, even if bytesAvailable still reports data.
        if (n == 0)
            return;
        m_link.appendToReceiveRing(buf, n);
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
        m_generation = Generation::Unknown;
        RecorderState &s = m_link.recorderStatus;
        // Read before it is cleared below, because it decides whether the stress window is told.
        const bool exercise = s.exerciseStreaming;
        s.connected = 0;
        m_link.linkUp = false;
        s.streaming = 0;
        s.exerciseStreaming = 0;
        m_link.analysisRunning = false;
        m_link.collectionActive = false;
        m_link.collectionSent = false;
        m_link.collectionStartTick = -1;
        // Unlike linkDown, this also closes the port, and it leaves btLinkUp alone.
        if (m_serial)
            m_serial->close();
        m_host.postLinkState();
        if (exercise)
            m_host.postErgoReconnect();
        break;
    }
    case SerialLink::Event::Error:
        log(0, QStringLiteral("irdaerror"));
        break;
    }
}

} // namespace sirmon
