#!/usr/bin/env bash
# Fuzzes the stored recording parser with libFuzzer (clang, ASan + UBSan).
#   bench/fuzz_recordings.sh [seconds]   timed run, default 60 s
#   bench/fuzz_recordings.sh --replay    replays the generated corpus once (CI)
# Fails on any crash or sanitizer report; the reproducer is kept in
# build-fuzz/crashes/ (turn it into a unit-test byte table, do not commit it).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=timed
seconds=60
case "${1:-}" in
  --replay) mode=replay ;;
  "") ;;
  *) seconds="$1" ;;
esac

bdir=build-fuzz
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DSIRMON_NOWIN_ONLY=ON -DSIRMON_BENCH=OFF -DSIRMON_FUZZ=ON \
      "-DCMAKE_CXX_FLAGS=$san -fsanitize=fuzzer-no-link" "-DCMAKE_EXE_LINKER_FLAGS=$san" >/dev/null
cmake --build "$bdir" --target recording_fuzz recgen

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
"$bdir/tools/recgen/recgen" --fuzz "$corpus" >/dev/null
mkdir -p "$bdir/crashes"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ "$mode" = replay ]; then
  "$bdir/tools/recfuzz/recording_fuzz" -runs=0 -max_len=67000 "$corpus"
else
  "$bdir/tools/recfuzz/recording_fuzz" -max_total_time="$seconds" -max_len=67000 \
      -artifact_prefix="$bdir/crashes/" "$corpus"
fi
