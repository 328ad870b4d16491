/*
 * Lists the seen devices in a modal dialog. Each row keeps its index into the dialog's own copy of
 * the device vector. After OK or a double click, chosenAddress maps the first selected row back to
 * its address. chooseBluetoothDevice runs the dialog and turns anything other than acceptance into
 * 0.
 */
#include "recorder/ui/bluetoothselectdialog.h"

#include "recorder/qt/qtbluetoothapi.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace sirmon {

std::uint64_t chooseBluetoothDevice(const std::vector<BtDeviceInfo> &devices)
{
    BluetoothSelectDialog form(devices);
    // chosenAddress also gives 0 when nothing was selected, so 0 stands for both Cancel and no
    // choice.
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
    // Several rows may be selected; only the first in list order counts.
    deviceList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const BtDeviceInfo &d = m_devices[i];
        // The label is the name, or "?" when it is empty, then the formatted address and a paired
        // marker.
        auto *item = new QListWidgetItem(QStringLiteral("%1  (%2)%3").arg(
            d.name.isEmpty() ? QStringLiteral("?") : d.name, bluetoothAddressText(d.address),
            d.paired ? QStringLiteral("  párosítva") : QString()));
        // The vector index is kept on the item, so a row maps back to its device whatever the list
        // shows.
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
