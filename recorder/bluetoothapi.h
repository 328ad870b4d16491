// The system's Bluetooth functions that choosing a recorder needs, behind one
// interface: the program binds Qt Bluetooth, tests a scripted fake. The
// preferences dialog shares it.
#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace sirmon {

struct BtDeviceInfo {
    QString name;
    std::uint64_t address = 0;   // 48 bits, most significant byte = first of "AB:..."
    bool paired = false;
    bool cached = false;
    bool connected = false;
    std::int64_t lastSeen = 0;   // ms since the epoch; later is newer
};

class BluetoothApi {
public:
    virtual ~BluetoothApi() = default;
    // The Bluetooth stack is there at all.
    virtual bool loadBluetoothApi() = 0;
    // A local adapter is present and powered; kept once found.
    virtual bool findBluetoothRadio() = 0;
    // A classic inquiry: every device seen, paired, remembered or connected.
    virtual std::vector<BtDeviceInfo> inquiry() = 0;
    // The device picker over paired and unknown devices: the first chosen
    // address, or 0 when cancelled.
    virtual std::uint64_t pickDevice() = 0;
};

} // namespace sirmon
