// A stress engine's host that drives no ergometer and stores no snapshots:
// for tests that build a finished test's records from the engine alone.
#pragma once
#include "stress/stresshost.h"

namespace sirmon {

class QuietStressHost : public StressHost
{
public:
    void sendErgometerLoad(int) override {}
    void storeSnapshot(int, int) override {}
};

} // namespace sirmon
