// The exercise protocol of one stress test: its parameters and, while the test
// runs, the protocol engine's state. Loads in W, times in seconds. The stored
// 188-byte form belongs to the stress record's codec.
#pragma once
#include <QString>
#include <cstdint>

namespace sirmon {

struct ErgoProgram
{
    std::int32_t ComPort = 0;
    QString Address;                 // ergometer bus address, decimal, at most 20 characters
    QString Name;                    // protocol name, at most 40 characters
    std::int32_t CurrentLoad = 0;
    bool Reserved = false;           // cleared at the start of a test
    std::int32_t StageInterval = 0;
    std::int32_t LoadStart = 0;
    std::int32_t LoadMax = 0;        // 0: no maximum
    std::int32_t LoadIncrement = 0;
    std::int32_t LoadHandIncrement = 0;
    bool LoadContInc = false;        // continuous ramp instead of stages
    std::int32_t LoadInterval = 0;
    std::int32_t StageBase = 0;
    std::int32_t ManualOffset = 0;
    std::int32_t PendingManual = 0;
    std::int32_t StageSeconds = 0;
    std::int32_t TargetHr = 0;
    bool InRecovery = false;
    std::int32_t RecreInterval = 0;
    std::int32_t RecreW = 0;
    bool ManualClicked = false;
    bool RecoveryNoticeSent = false;
    std::int32_t RecoveryStart = 0;  // seconds from the test start (0: none)
    std::int32_t STPOS = 25;         // ST point after J in samples: 15, 20, 25, 30 or 35
    std::int32_t BP = 0;             // 0 none, -1 every stage end, N every N minutes
};

} // namespace sirmon
