// The window that chooses a recorder among the Bluetooth devices seen.
#pragma once
#include "recorder/bluetoothapi.h"

#include <QDialog>
#include <cstdint>
#include <vector>

class QListWidget;

namespace sirmon {

// Our own device picker: paired and newly found devices; OK gives the first
// selected one.
class BluetoothSelectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BluetoothSelectDialog(const std::vector<BtDeviceInfo> &devices, QWidget *parent = nullptr);

    // The first selected device's address after OK; 0 otherwise.
    std::uint64_t chosenAddress() const;

    QListWidget *deviceList = nullptr;

private:
    std::vector<BtDeviceInfo> m_devices;
};

// Shows the picker over `devices`: the chosen address, or 0 on Cancel.
std::uint64_t chooseBluetoothDevice(const std::vector<BtDeviceInfo> &devices);

} // namespace sirmon
