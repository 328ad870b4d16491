#!/usr/bin/env bash
# Configures and builds the project into ./build (Ninja).
set -euo pipefail
cd "$(dirname "$0")/.."
# CI keeps line tables only: enough for a backtrace with files and lines, and much quicker
# to compile than the full debugging information that only a debugger reads.
# Test code there has none at all: a failing test names its file and line by itself.
flags=()
if [ -n "${CI:-}" ]; then
  flags+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
          -DSIRMON_TEST_DEBUG_INFO=OFF)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" >/dev/null
cmake --build build
