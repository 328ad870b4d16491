// The system's Bluetooth for choosing a recorder: Qt Bluetooth over BlueZ.
// Pairing stays with the desktop's Bluetooth service; RFCOMM with the link
// library.
#pragma once
#include "recorder/bluetoothapi.h"

#include <QString>
#include <functional>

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

    // The picker over the devices seen: the program's window
    // (chooseBluetoothDevice), or the test's answer; without one nothing is picked.
    std::function<std::uint64_t(const std::vector<BtDeviceInfo> &)> picker;
    std::uint64_t radioAddress() const { return m_radio; }

private:
    std::uint64_t m_radio = 0;
    bool m_radioKept = false;
};

QString bluetoothAddressText(std::uint64_t address);

} // namespace sirmon
