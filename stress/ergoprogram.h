// The exercise protocol of one stress test: its parameters and, while the test
// runs, the protocol engine's state. Loads in W, times in seconds. The stored
// 188-byte form belongs to the stress record's codec.
#pragma once
#include <QString>
#include <cstdint>

namespace sirmon {

struct ErgoProgram
{
    std::int32_t comPort = 0;
    QString address;                 // ergometer bus address, decimal, at most 20 characters
    QString name;                    // protocol name, at most 40 characters
    std::int32_t currentLoad = 0;
    bool reserved = false;           // cleared at the start of a test
    std::int32_t stageInterval = 0;
    std::int32_t loadStart = 0;
    std::int32_t loadMax = 0;        // 0: no maximum
    std::int32_t loadIncrement = 0;
    std::int32_t loadHandIncrement = 0;
    bool continuousLoad = false;        // continuous ramp instead of stages
    std::int32_t loadInterval = 0;
    std::int32_t stageBase = 0;
    std::int32_t manualOffset = 0;
    std::int32_t pendingManual = 0;
    std::int32_t stageSeconds = 0;
    std::int32_t targetHr = 0;
    bool inRecovery = false;
    std::int32_t recoveryInterval = 0;
    std::int32_t recoveryLoad = 0;
    bool manualClicked = false;
    bool recoveryNoticeSent = false;
    std::int32_t recoveryStart = 0;  // seconds from the test start (0: none)
    std::int32_t stPoint = 25;         // ST point after J in samples: 15, 20, 25, 30 or 35
    std::int32_t bloodPressureEvery = 0;             // 0 none, -1 every stage end, N every N minutes
};

} // namespace sirmon
