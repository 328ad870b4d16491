// Opening the link's socket: Bluetooth RFCOMM, or the endpoint that replaces it.
#pragma once

#include <atomic>
#include <string>

namespace sirmon::kelvo {

struct DeviceDescriptor {
    int type = 1; // 0 serial port (never built), 1 Bluetooth
    unsigned char address[6] = {};
    int sendBuffer = 256;
    int secondSize = 256;
};

// What may cut an open short: the quit flag, or a new signal of the command event.
struct OpenAbort {
    int commandEvent = -1;
    const std::atomic<bool> *quit = nullptr;
};

// The address in BlueZ text form: most significant byte first.
std::string addressText(const unsigned char address[6]);

// Connects within 10 s; returns a connected non-blocking socket or -1 after
// tracing why. `endpoint` empty means Bluetooth; otherwise "unix:PATH" (each %A
// in PATH replaced by the address text) or "tcp:127.0.0.1:PORT".
int btInit(const DeviceDescriptor &device, const std::string &endpoint, const OpenAbort &abort);

} // namespace sirmon::kelvo
