// The connected recorder's status, filled by the reply parser and the packet decoder.
#pragma once
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace sirmon {

// Milliseconds of the steady clock: the program's tick count (64 bits, so it
// does not wrap during a long run).
inline std::int64_t steadyTickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct RecorderState {
    std::uint8_t connected = 0;
    std::uint8_t streaming = 0;
    std::uint8_t exerciseStreaming = 0;
    std::uint8_t reconnectBusy = 0;
    std::int32_t versionWord = 0;
    std::int32_t firmwareVersion = 0;
    std::int32_t serialNumber = 0;
    std::int32_t userSlot = 0;
    std::int32_t deviceState = 0;
    std::uint8_t stopMark = 0;
    std::uint8_t eventMark = 0;
    std::int32_t modelCode = 0;
    QString userData;
    // Written by whichever thread delivers link input, read anywhere.
    std::atomic<std::int64_t> lastRxTick{0};
    std::int32_t expectedLength = 0;
};

} // namespace sirmon
