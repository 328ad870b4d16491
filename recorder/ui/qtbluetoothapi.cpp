/*
 * Implements the Bluetooth interface on Qt Bluetooth. findBluetoothRadio takes the first local
 * adapter once and caches its address. inquiry runs a classic discovery on that adapter while
 * pumping events, merges sightings by address and marks the devices connected at the end.
 * pickDevice runs an inquiry and hands the result to the test picker when one is set, else to the
 * select dialog. The device picker dialog and address formatting live here too.
 */
#include "recorder/ui/qtbluetoothapi.h"

#include "core/debuglog.h"
#include "core/pumpwait.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <map>

namespace sirmon {

QString bluetoothAddressText(std::uint64_t address)
{
    // Qt formats the 48-bit address as colon-separated hex pairs.
    return QBluetoothAddress(quint64(address)).toString();
}

bool QtBluetoothApi::loadBluetoothApi()
{
    // Qt Bluetooth is linked in; whether BlueZ answers shows with the radio.
    return true;
}

bool QtBluetoothApi::findBluetoothRadio()
{
    // After the first success, later calls return true without checking the adapter's power again.
    if (m_radioKept)
        return true;
    const QList<QBluetoothHostInfo> radios = QBluetoothLocalDevice::allDevices();
    if (radios.isEmpty())
        return false;
    QBluetoothLocalDevice local(radios.first().address());
    // A powered-off adapter counts as no radio.
    if (!local.isValid() || local.hostMode() == QBluetoothLocalDevice::HostPoweredOff)
        return false;
    m_radio = local.address().toUInt64();
    m_radioKept = true;
    return true;
}

std::vector<BtDeviceInfo> QtBluetoothApi::inquiry()
{
    // Without a radio the result is an empty list and no discovery runs.
    if (!findBluetoothRadio())
        return {};
    const QBluetoothAddress radio{quint64(m_radio)};
    QBluetoothLocalDevice local(radio);
    QBluetoothDeviceDiscoveryAgent agent(radio);
    // Keyed by address, so repeated sightings merge into one entry and the result comes out in
    // ascending address order.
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
    // Finished, canceled and error all set done. The handlers capture locals by reference, which
    // holds only because the wait below returns while agent, local and seen still exist.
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
    // The wait is bounded by inquiryMs, so a discovery that never signals still returns.
    pumpUntil([&] { return done; }, inquiryMs);
    // A discovery still running at the limit is stopped before the agent goes out of scope.
    if (agent.isActive())
        agent.stop();
    const QList<QBluetoothAddress> connected = local.connectedDevices();
    std::vector<BtDeviceInfo> out;
    for (auto &[address, d] : seen) {
        // Connection state is taken once from the adapter's list after discovery, not per
        // sighting.
        d.connected = connected.contains(QBluetoothAddress(address));
        out.push_back(d);
    }
    return out;
}

std::uint64_t QtBluetoothApi::pickDevice()
{
    const std::vector<BtDeviceInfo> devices = inquiry();
    // A set picker replaces the dialog entirely.
    if (picker)
        return picker(devices);
    BluetoothSelectDialog form(devices);
    // 0 on Cancel or when no row was selected.
    return form.exec() == QDialog::Accepted ? form.chosenAddress() : 0;
}

BluetoothSelectDialog::BluetoothSelectDialog(const std::vector<BtDeviceInfo> &devices, QWidget *parent)
    : QDialog(parent), m_devices(devices)
{
    setObjectName(QStringLiteral("BtSelectForm"));
    setWindowTitle(QStringLiteral("Bluetooth eszköz választása"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Válassza ki a Vistu-t:"), this));
    deviceList = new QListWidget(this);
    deviceList->setObjectName(QStringLiteral("DeviceList"));
    deviceList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Each item stores its index into m_devices for chosenAddress.
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const BtDeviceInfo &d = m_devices[i];
        auto *item = new QListWidgetItem(QStringLiteral("%1  (%2)%3").arg(
            d.name.isEmpty() ? QStringLiteral("?") : d.name, bluetoothAddressText(d.address),
            d.paired ? QStringLiteral("  párosítva") : QString()));
        item->setData(Qt::UserRole, int(i));
        deviceList->addItem(item);
    }
    layout->addWidget(deviceList);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(deviceList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
}

std::uint64_t BluetoothSelectDialog::chosenAddress() const
{
    if (result() != QDialog::Accepted)
        return 0;
    // The first selected in list order, not in the order of clicking.
    for (int row = 0; row < deviceList->count(); ++row)
        if (deviceList->item(row)->isSelected())
            return m_devices[size_t(deviceList->item(row)->data(Qt::UserRole).toInt())].address;
    return 0;
}

} // namespace sirmon
