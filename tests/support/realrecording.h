// Tests on the shared real recording (data/ecg beside the checkout). Without
// it they fail, so that a run that did not test the measurements never reads
// as passed; a developer who means to run without it sets
// SIRMON_SKIP_REAL_RECORDING=1 and sees those tests skipped.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace testenv {

inline bool realRecordingSkipWanted()
{
    const char *v = std::getenv("SIRMON_SKIP_REAL_RECORDING");
    return v && *v && std::string(v) != "0";
}

} // namespace testenv

// Ends the test when `present` is false: skipped when asked to, else failed.
#define REQUIRE_REAL_RECORDING(present, where)                                                                         \
    do {                                                                                                               \
        if (!(present)) {                                                                                              \
            if (testenv::realRecordingSkipWanted())                                                                    \
                GTEST_SKIP() << "SIRMON_SKIP_REAL_RECORDING is set: no real recording at \"" << (where) << "\"";     \
            FAIL() << "no real recording at \"" << (where)                                                             \
                   << "\" (set SIRMON_SKIP_REAL_RECORDING=1 to skip the tests that need it)";                          \
        }                                                                                                              \
    } while (0)
