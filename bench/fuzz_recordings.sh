#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer (clang, ASan + UBSan):
# stored recordings (recording_fuzz), archives (archive_fuzz) and filter
# coefficient files (filter_fuzz).
#   bench/fuzz_recordings.sh [seconds [target]]   timed run of one target,
#                                                 default 60 s of recording_fuzz
#   bench/fuzz_recordings.sh --replay             replays every target's seed
#                                                 corpus once (CI)
# Fails on any crash or sanitizer report; the reproducer is kept in
# build-fuzz/crashes/ (turn it into a unit-test byte table, do not commit it).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=timed
seconds=60
target=recording_fuzz
case "${1:-}" in
  --replay) mode=replay ;;
  "") ;;
  *) seconds="$1"; target="${2:-recording_fuzz}" ;;
esac
case "$target" in
  recording_fuzz|archive_fuzz|filter_fuzz) ;;
  *) echo "fuzz: unknown target $target" >&2; exit 2 ;;
esac

bdir=build-fuzz
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DSIRMON_NOWIN_ONLY=ON -DSIRMON_BENCH=OFF -DSIRMON_FUZZ=ON \
      "-DCMAKE_CXX_FLAGS=$san -fsanitize=fuzzer-no-link" "-DCMAKE_EXE_LINKER_FLAGS=$san" >/dev/null
if [ "$mode" = replay ]; then
  cmake --build "$bdir" --target recording_fuzz archive_fuzz filter_fuzz recgen
else
  cmake --build "$bdir" --target "$target" recgen
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$bdir/crashes" "$work/recording_fuzz" "$work/archive_fuzz" "$work/filter_fuzz"
"$bdir/tools/recgen/recgen" --fuzz "$work/recording_fuzz" >/dev/null

# Archive seeds: byte 0 chooses the raw stream (0) or its zlib form (1).
python3 - "$work/archive_fuzz" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
i32 = lambda v: struct.pack('<i', v)
f64 = lambda v: struct.pack('<d', v)
s = lambda b: i32(len(b)) + b
def patient(version, recs):
    p = i32(7) + s(b'Kov\xe1cs') + s(b'Anya') + s(b'123456789') + f64(36527.0) + s(b'F') + i32(180) \
        + i32(-7250) + s(b'Dr') + s(b'diag') + s(b'megj') + i32(3) + i32(1) + s(b'KOVI') + s(b'A' * 64)
    if version >= 110:
        p += s(b'K2') + b''.join(i32(100 + k) for k in range(5)) + b''.join(s(b'a') for _ in range(5))
    if version >= 120:
        p += s(b'P\xe9ter') + s(b'G7')
    if version >= 130:
        p += b''.join(s(b's') for _ in range(8))
    return p + i32(recs)
def recording(version, code, kind, blob, partner):
    r = i32(code) + i32(7) + f64(45413.5) + s(b'c') + i32(1) + i32(1) + s(blob)
    if version == 100:
        return r
    r += i32(partner) + i32(4) + i32(0x60A1B2C3) + i32(kind)
    if version >= 130:
        r += b''.join(s(b'x') for _ in range(7)) + i32(1) + i32(2) + s(b'y') + b''.join(i32(k) for k in range(4)) + s(b'z') + i32(5)
    if version >= 131:
        r += f64(45414.0)
    if version >= 132:
        r += b''.join(i32(k) for k in range(6)) + s(b't1') + s(b't2')
    return r
n = 0
for version, text in ((100, b'V1.00'), (120, b'V1.20'), (132, b'V1.32')):
    body = s(text) + i32(1) + patient(version, 2) + recording(version, 21, 12, bytes(range(256)) * 4, 22) \
        + recording(version, 22, 22, b'\x02' * 300, 21)
    for mode, data in ((0, body), (1, zlib.compress(body, 9))):
        open(f'{out}/seed{n}', 'wb').write(bytes([mode]) + data)
        n += 1
PY
# Filter seeds: the built-in groups in the two file layouts.
printf '1.01335797 1 -4 6 -4 1 -0.973785454 3.9210588 -5.92075948 3.97348613 0\n' >"$work/filter_fuzz/hp"
printf '1.06788827 1 -6.47418057 19.7181303 -36.3828773 44.2990277 -36.3828773 19.7181303 -6.47418057 1 -0.876896561 5.77039425 -17.8635102 33.5040738 -41.4682063 34.6227035 -19.0762731 6.36788801 1\n' >"$work/filter_fuzz/bs"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
maxlen() { case "$1" in recording_fuzz) echo 67000 ;; archive_fuzz) echo 200000 ;; filter_fuzz) echo 4096 ;; esac; }
if [ "$mode" = replay ]; then
  for t in recording_fuzz archive_fuzz filter_fuzz; do
    "$bdir/tools/recfuzz/$t" -runs=0 -max_len="$(maxlen "$t")" "$work/$t"
  done
else
  "$bdir/tools/recfuzz/$target" -max_total_time="$seconds" -max_len="$(maxlen "$target")" \
      -artifact_prefix="$bdir/crashes/" "$work/$target"
fi
