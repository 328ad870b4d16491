/*
 * Finds the first local radio and runs a blocking classic inquiry that pumps events until the
 * agent ends or inquiryMs passes. Each sighting becomes one BtDeviceInfo per address, and
 * pickDevice hands that list to the picker. The radio found first is remembered, so later calls
 * skip the lookup.
 */
#include "recorder/qt/qtbluetoothapi.h"

#include "core/debuglog.h"
#include "core/pumpwait.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDateTime>
#include <map>

namespace sirmon {

QString bluetoothAddressText(std::uint64_t address)
{
    return QBluetoothAddress(quint64(address)).toString();
}

bool QtBluetoothApi::loadBluetoothApi()
{
    // Qt Bluetooth is linked in; whether BlueZ answers shows with the radio.
    return true;
}

bool QtBluetoothApi::findBluetoothRadio()
{
    // Once kept, the radio is reused without asking the system again.
    if (m_radioKept)
        return true;
    const QList<QBluetoothHostInfo> radios = QBluetoothLocalDevice::allDevices();
    // No radio, an invalid one or a powered-off one gives false and keeps nothing, so the next
    // call looks again.
    if (radios.isEmpty())
        return false;
    QBluetoothLocalDevice local(radios.first().address());
    if (!local.isValid() || local.hostMode() == QBluetoothLocalDevice::HostPoweredOff)
        return false;
    m_radio = local.address().toUInt64();
    m_radioKept = true;
    return true;
}

std::vector<BtDeviceInfo> QtBluetoothApi::inquiry()
{
    if (!findBluetoothRadio())
        return {};
    const QBluetoothAddress radio{quint64(m_radio)};
    QBluetoothLocalDevice local(radio);
    QBluetoothDeviceDiscoveryAgent agent(radio);
    // Keyed by address, so discovery and updates of the same device fill one entry, and the output
    // comes out in ascending address order.
    std::map<quint64, BtDeviceInfo> seen;
    // BlueZ keeps no last-seen time: every sighting is stamped here.
    const auto stamp = [&](const QBluetoothDeviceInfo &info) {
        BtDeviceInfo &d = seen[info.address().toUInt64()];
        d.name = info.name();
        d.address = info.address().toUInt64();
        d.cached = info.isCached();
        // Any pairing status other than Unpaired counts as paired.
        d.paired = local.pairingStatus(info.address()) != QBluetoothLocalDevice::Unpaired;
        d.lastSeen = QDateTime::currentMSecsSinceEpoch();
    };
    bool done = false;
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, stamp);
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated,
                     [&](const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields) { stamp(info); });
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::finished, [&] { done = true; });
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::canceled, [&] { done = true; });
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred,
                     [&](QBluetoothDeviceDiscoveryAgent::Error) {
                         writeDebugLog(QStringLiteral("Bluetooth inquiry: ") + agent.errorString(), 0);
                         done = true;
                     });
    agent.start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
    // Blocks the caller while it pumps events; finished, canceled or an error ends the wait early.
    pumpUntil([&] { return done; }, inquiryMs);
    // After a timeout the agent is still running, so it is stopped before it goes out of scope.
    if (agent.isActive())
        agent.stop();
    // The connection state is read once, after the search, for every device seen.
    const QList<QBluetoothAddress> connected = local.connectedDevices();
    std::vector<BtDeviceInfo> out;
    for (auto &[address, d] : seen) {
        d.connected = connected.contains(QBluetoothAddress(address));
        out.push_back(d);
    }
    return out;
}

std::uint64_t QtBluetoothApi::pickDevice()
{
    const std::vector<BtDeviceInfo> devices = inquiry();
    // The inquiry runs even without a picker; 0 then means nothing was picked.
    return picker ? picker(devices) : 0;
}

} // namespace sirmon
