// What every fuzz target asserts with: a broken property ends the run as a crash.
#pragma once
#include <cstdio>
#include <cstdlib>

namespace sirmon::fuzz {

inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace sirmon::fuzz
