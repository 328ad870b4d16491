#!/usr/bin/env bash
# Starts the built program from ./build.
#
#   tools/run-sirmon.sh [ARGS...]
#        with the settings file beside the program (build/sirmon/ekg_2.ini)
#   tools/run-sirmon.sh --simulated [--folder FOLDER] [ARGS...]
#        against the simulated recorder (tools/recsim) instead of a device, over
#        the same Bluetooth route: the link library's endpoint override
#        (KELVO_ENDPOINT) sends its open to recsim's socket, so no Bluetooth
#        adapter or BlueZ is needed. recsim streams the real ECG of
#        ../shared/data/ecg when it is there, a synthetic wave otherwise, and
#        holds three recordings to download; after a collection it hands over
#        the resting analysis of that ECG (recgen --resting-analysis), so a
#        resting collection completes and a stress test starts. A simulated
#        Lode ergometer (tools/ergosim, address 1) answers on a pseudo-terminal
#        at FOLDER/ttyErgo, the [ERGO] Device of the demo's settings.
#        Settings, database and home folder
#        are those of the demo folder FOLDER (default build/demo, made by
#        tools/demo-database.sh when missing); nothing of the user's is touched.
#        The simulated recorder, switched off by the program, is switched on
#        again 3 s later ("Kapcsolat" connects it). The program's
#        single-instance lock is the demo folder's own (FOLDER/run).
# SIRMON_TEST_BUILD=1 runs the test build (SirmonTestable), whose hooks
# (SIRMON_TEST_QUIT_MS, SIRMON_DIALOG_RECORD, ...) the program itself lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
src="$(pwd)"

if [ "${1:-}" != "--simulated" ]; then
  # The program never creates its database: make the configured one when missing.
  tools/create-database.sh --ensure-ini "${SIRMON_PROGRAM_DIR:-build/sirmon}/ekg_2.ini"
  exec "build/sirmon/$([ "${SIRMON_TEST_BUILD:-}" = 1 ] && echo SirmonTestable || echo Sirmon)" "$@"
fi
shift
die() { echo "run-sirmon: $*" >&2; exit 1; }
folder="$src/build/demo"
if [ "${1:-}" = "--folder" ]; then
  [ $# -ge 2 ] || die "usage: $0 --simulated [--folder FOLDER] [ARGS...]"
  folder="$(realpath -m "$2")"
  shift 2
fi
build="${SIRMON_BUILD_DIR:-$src/build}"   # another build folder: SIRMON_BUILD_DIR
program="$build/sirmon/$([ "${SIRMON_TEST_BUILD:-}" = 1 ] && echo SirmonTestable || echo Sirmon)"
recsim="$build/tools/recsim/recsim"
recgen="$build/tools/recgen/recgen"
ergosim="$build/tools/ergosim/ergosim"
for p in "$program" "$recsim" "$recgen" "$ergosim"; do
  [ -x "$p" ] || die "$p missing: build first (tools/build.sh)"
done
if [ ! -e "$folder/ekg_2.ini" ] && [ ! -e "$folder/VISTU_0.DBF" ]; then
  tools/demo-database.sh 200 "$folder"
fi
[ -f "$folder/ekg_2.ini" ] || die "$folder has no ekg_2.ini: make a demo folder with tools/demo-database.sh [N] FOLDER"

mkdir -p "$folder/home" "$folder/fb"
# The demo's own single-instance lock, in its folder: a program of the same
# user running elsewhere (the installed one, another demo folder) does not
# stop it, while a second start on this folder still finds the first. The
# user's session services stay where they were.
runtime="$folder/run"
mkdir -p "$runtime" && chmod 700 "$runtime" && [ -O "$runtime" ] && [ ! -L "$runtime" ] \
  || die "$runtime is no private folder of yours"
# The instance's socket lives there: a local socket's path is short.
[ "${#runtime}" -le 70 ] || die "the demo folder's path is too long for its instance socket: choose a shorter FOLDER"
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "$XDG_RUNTIME_DIR" != "$runtime" ]; then
  [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ] \
    && export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] \
    && export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
  [ -z "${PULSE_SERVER:-}" ] && [ -S "$XDG_RUNTIME_DIR/pulse/native" ] \
    && export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  [ -z "${PIPEWIRE_RUNTIME_DIR:-}" ] && export PIPEWIRE_RUNTIME_DIR="$XDG_RUNTIME_DIR"
fi
export XDG_RUNTIME_DIR="$runtime"
export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
export HOME="$folder/home" XDG_DATA_HOME="$folder/home/.local/share" XDG_CONFIG_HOME="$folder/home/.config"
export FIREBIRD_LOCK="$folder/fb" FIREBIRD_TMP="$folder/fb"

# A demo running on this folder keeps its recorder and its ergometer: this
# start runs the program alone, before any simulator of its own could take
# the folder's ergometer line, and the program finds the first one and says
# what to do. The lock is held by this script and by the program it starts,
# never by the simulators.
exec 9>>"$runtime/demo.lock"
if ! flock -n 9; then
  echo "run-sirmon: a demo runs on $folder already: it keeps its simulated recorder and ergometer" >&2
  exec 9>&-
  SIRMON_PROGRAM_DIR="$folder" exec "$program" "$@"
fi

# [Main] BTaddr, least significant byte first, names the socket as the link
# library's %A does: "0123456789AB" is AB:89:67:45:23:01.
btaddr="$(tr -d '\r' <"$folder/ekg_2.ini" | awk '
  /^[[:space:]]*\[/ { main = (tolower($0) ~ /^[[:space:]]*\[main\][[:space:]]*$/); next }
  main && tolower($0) ~ /^[[:space:]]*btaddr[[:space:]]*=/ { sub(/^[^=]*=[[:space:]]*/, ""); print; exit }')"
[[ "$btaddr" =~ ^[0-9A-Fa-f]{12}$ ]] || die "[Main] BTaddr of $folder/ekg_2.ini is no address of 12 hex digits"
device="${btaddr:10:2}:${btaddr:8:2}:${btaddr:6:2}:${btaddr:4:2}:${btaddr:2:2}:${btaddr:0:2}"
device="${device^^}"

# Sockets want a short path: a private folder in the system's temporary one.
run="$(mktemp -d)"
recsim_pid=""
ergosim_pid=""
cleanup() {
  # The end of their input ends the simulators (the ergometer removes its link).
  exec 3>&- 4>&- 2>/dev/null || true
  for _ in $(seq 20); do
    kill -0 ${recsim_pid:-} ${ergosim_pid:-} 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$recsim_pid" ] && kill "$recsim_pid" 2>/dev/null || true
  [ -n "$ergosim_pid" ] && kill "$ergosim_pid" 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
mkfifo "$run/recsim.in"
"$recsim" --listen "unix:$run/$device.sock" <"$run/recsim.in" >"$run/recsim.out" 2>&1 9>&- &
recsim_pid=$!
exec 3>"$run/recsim.in"
# One line in, one line out.
say() {
  local before
  before=$(wc -l <"$run/recsim.out")
  echo "$1" >&3
  for _ in $(seq 100); do
    [ "$(wc -l <"$run/recsim.out")" -gt "$before" ] && { tail -n 1 "$run/recsim.out"; return 0; }
    sleep 0.05
  done
  die "recsim did not answer '$1'"
}
for _ in $(seq 100); do grep -q '^ready' "$run/recsim.out" && break; sleep 0.05; done
grep -q '^ready' "$run/recsim.out" || die "recsim did not start: $(cat "$run/recsim.out")"

ecg=""
for d in "$src/../shared" "$src/../../shared"; do
  [ -f "$d/data/ecg/s0010_re.dat" ] && { ecg="$(realpath "$d/data/ecg/s0010_re.dat")"; break; }
done
if [ -n "$ecg" ] && [[ "$(say "wave ecg $ecg")" == ok* ]]; then
  echo "simulated recorder $device: real ECG of $ecg"
  # What the recorder hands over after a collection ("Gyűjtés", the start of a
  # stress test): its resting analysis of the ECG it streams.
  if "$recgen" --resting-analysis "$ecg" "$run/analysis.bin" && [[ "$(say "rec last 40 $run/analysis.bin")" == ok* ]]; then
    :
  else
    echo "run-sirmon: no resting analysis: collections and stress tests cannot start" >&2
  fi
else
  say "wave sine" >/dev/null
  echo "simulated recorder $device: synthetic wave (no real ECG found)"
fi
# Switched off by the program (the AT.OFF after a stored recording or a stress
# test, "Vistu kikapcsol PC-s tárolás után"), the simulated recorder is
# switched on again three seconds later, as a user does with a real one;
# "Kapcsolat" in the Vistu menu then connects it anew.
say "poweron after 3000" >/dev/null
# Three recordings to download ("Adatok letöltése"), each with its own time stamp.
"$recgen" --demo "$run/recordings" >/dev/null
for man in "$run"/recordings/kind{06,07,12}_*_demo.txt; do
  [ -f "$man" ] || continue
  stamp="$(awk '$1 == "stamp" { print $2 }' "$man")"
  flags="$(awk '$1 == "flags" { print $2 }' "$man")"
  say "rec add 1 $stamp $flags ${man%.txt}.bin" >/dev/null
done

# The ergometer of the stress test: a Lode at address 1 on a pseudo-terminal
# published where the demo's settings ([ERGO] Device) look for it.
mkfifo "$run/ergosim.in"
"$ergosim" --pty "$folder/ttyErgo" --lode 1 <"$run/ergosim.in" >"$run/ergosim.out" 2>&1 9>&- &
ergosim_pid=$!
exec 4>"$run/ergosim.in"
for _ in $(seq 100); do grep -q '^ready' "$run/ergosim.out" && break; sleep 0.05; done
if grep -q '^ready' "$run/ergosim.out"; then
  echo "simulated Lode ergometer (address 1) at $folder/ttyErgo"
else
  echo "run-sirmon: the simulated ergometer did not start: $(cat "$run/ergosim.out")" >&2
fi
if ! tr -d '\r' <"$folder/ekg_2.ini" | grep -qixF "device=$folder/ttyErgo"; then
  echo "run-sirmon: $folder/ekg_2.ini does not name the simulated ergometer: set [ERGO] Device=$folder/ttyErgo, Type=0, ID=1" >&2
fi

export KELVO_ENDPOINT="unix:$run/%A.sock" SIRMON_PROGRAM_DIR="$folder"
status=0
"$program" "$@" || status=$?
exit "$status"
