// The system's Bluetooth for choosing a recorder: Qt Bluetooth over BlueZ.
// Pairing stays with the desktop's Bluetooth service; RFCOMM with the link
// library.
#pragma once
#include "recorder/bluetoothapi.h"

#include <QDialog>
#include <functional>

class QListWidget;

namespace sirmon {

class QtBluetoothApi : public BluetoothApi
{
public:
    // How long a classic inquiry runs.
    static constexpr int inquiryMs = 6400;

    bool loadBluetoothApi() override;
    bool findBluetoothRadio() override;
    std::vector<BtDeviceInfo> inquiry() override;
    std::uint64_t pickDevice() override;

    // The picker over the devices seen (tests answer it themselves).
    std::function<std::uint64_t(const std::vector<BtDeviceInfo> &)> picker;
    std::uint64_t radioAddress() const { return m_radio; }

private:
    std::uint64_t m_radio = 0;
    bool m_radioKept = false;
};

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

QString bluetoothAddressText(std::uint64_t address);

} // namespace sirmon
