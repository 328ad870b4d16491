#!/usr/bin/env bash
# The demo scripts as a user runs them: a demo folder is made once and never
# replaced, and the simulated start runs the program on it against recsim and
# ends cleanly.
#   demo_scripts_test.sh SOURCE_DIR      (SIRMON_BUILD_DIR: the build folder)
set -uo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# An existing settings file or database is refused with a message naming it,
# and stays as it was; nothing is added beside it.
mkdir -p "$work/ini" "$work/db"
printf '[Main]\r\nFBDB=mine\r\n' >"$work/ini/ekg_2.ini"
printf 'not a database' >"$work/db/VISTU_0.DBF"
for case in "ini ekg_2.ini" "db VISTU_0.DBF"; do
  set -- $case
  if out="$("$src/tools/demo-database.sh" 3 "$work/$1" 2>&1)"; then fail "$1: an existing $2 was not refused"; fi
  grep -q "$work/$1/$2 exists already" <<<"$out" || fail "$1: no clear message: $out"
  [ "$(ls "$work/$1")" = "$2" ] || fail "$1: files were added: $(ls "$work/$1")"
done
[ "$(cat "$work/ini/ekg_2.ini")" = $'[Main]\r\nFBDB=mine\r' ] || fail "the settings file changed"
[ "$(cat "$work/db/VISTU_0.DBF")" = "not a database" ] || fail "the database changed"
if "$src/tools/demo-database.sh" 0 "$work/zero" 2>/dev/null; then fail "0 patients were taken"; fi

# A fresh folder: database and settings pointing at it and at the simulator's address.
"$src/tools/demo-database.sh" 3 "$work/demo" >"$work/make.txt" 2>&1 || fail "demo-database: $(cat "$work/make.txt")"
[ -s "$work/demo/VISTU_0.DBF" ] || fail "no database"
[ "$(cat "$work/demo/ekg_2.ini")" = $'[Main]\r\nFBDB='"$work/demo"$'\r\nBT=1\r\nBTaddr=0123456789AB\r\nBTAutoSearch=0\r\nGIDA=1\r\n[ERGO]\r\nType=0\r\nID=1\r\nDevice='"$work/demo/ttyErgo"$'\r' ] \
  || fail "settings: $(cat -A "$work/demo/ekg_2.ini")"
grep -q "3 patients, 9 recordings" "$work/make.txt" || fail "patgen said: $(cat "$work/make.txt")"
before="$(md5sum "$work/demo/VISTU_0.DBF")"
if "$src/tools/demo-database.sh" 3 "$work/demo" 2>/dev/null; then fail "a second run was not refused"; fi
[ "$(md5sum "$work/demo/VISTU_0.DBF")" = "$before" ] || fail "the second run changed the database"

# The simulated start: recsim and ergosim up, the program on the demo folder,
# closing by itself; the simulators, the socket folder and the ergometer's
# line are gone afterwards.
mkdir -p "$work/tmp"
SIRMON_TEST_BUILD=1 SIRMON_TEST_QUIT_MS=3000 SIRMON_DIALOG_RECORD="$work/dialogs.txt" TMPDIR="$work/tmp" \
  timeout 120 "$src/tools/run-sirmon.sh" --simulated --folder "$work/demo" >"$work/run.txt" 2>&1 \
  || fail "run-sirmon --simulated failed: $(cat "$work/run.txt")"
grep -q "^simulated recorder AB:89:67:45:23:01: " "$work/run.txt" || fail "no simulator: $(cat "$work/run.txt")"
# The recorder's resting analysis of the real ECG (when the data is there) and the ergometer.
if grep -q "real ECG of" "$work/run.txt"; then
  grep -Eq "^resting analysis of [0-9]+ beats: (7[5-9]|8[0-9])/min" "$work/run.txt" \
    || fail "no resting analysis: $(cat "$work/run.txt")"
fi
grep -q "^simulated Lode ergometer (address 1) at $work/demo/ttyErgo" "$work/run.txt" \
  || fail "no ergometer: $(cat "$work/run.txt")"
! grep -q "does not name the simulated ergometer" "$work/run.txt" || fail "the settings miss the ergometer"
[ ! -e "$work/demo/ttyErgo" ] && [ ! -L "$work/demo/ttyErgo" ] || fail "the ergometer's line is left"
! pgrep -f "ergosim --pty $work/demo/" >/dev/null || fail "the ergometer still runs"
! ls -d "$work"/tmp/tmp.* >/dev/null 2>&1 || fail "the socket folder is left: $(ls -A "$work/tmp")"
! pgrep -f "unix:$work/tmp/" >/dev/null || fail "the simulator still runs"
[ -d "$work/demo/home" ] || fail "the program's home is not the demo folder's"

# Beside another running program of the same user, with no XDG_RUNTIME_DIR:
# a demo on another folder starts, while a second start on the same folder
# finds the first and says what to do. The per-user folder of the system's
# temporary one is this test's ($work/tmp), so no other program of the
# machine takes part.
"$src/tools/demo-database.sh" 2 "$work/other" >/dev/null 2>&1 || fail "second demo folder not made"
demo_run() {   # FOLDER NAME QUIT_MS
  env -u XDG_RUNTIME_DIR SIRMON_TEST_BUILD=1 SIRMON_TEST_QUIT_MS="$3" TMPDIR="$work/tmp" \
    SIRMON_WINDOW_REPORT="$work/$2.windows" SIRMON_DIALOG_RECORD="$work/$2.dialogs" \
    timeout 150 "$src/tools/run-sirmon.sh" --simulated --folder "$1" >"$work/$2.txt" 2>&1
}
demo_run "$work/demo" first 90000 &
first=$!
for _ in $(seq 600); do grep -q "^event" "$work/first.windows" 2>/dev/null && break; sleep 0.1; done
grep -q "^event" "$work/first.windows" 2>/dev/null || fail "the first demo did not start: $(cat "$work/first.txt")"
# What the first demo's program reaches: its ergometer's line and its recorder's socket.
ergo_line="$(readlink "$work/demo/ttyErgo")" || fail "the first demo has no ergometer line"
recorder_socket="$(ls "$work"/tmp/tmp.*/*.sock 2>/dev/null)"
[ -n "$recorder_socket" ] || fail "the first demo has no recorder socket"
demo_run "$work/demo" again 3000 || fail "second start on the same folder: $(cat "$work/again.txt")"
grep -q "Vistu már fut!!!" "$work/again.dialogs" 2>/dev/null || fail "no notice on the same folder: $(cat "$work/again.txt")"
grep -q "zárja be" "$work/again.dialogs" || fail "the notice does not say what to do: $(cat "$work/again.dialogs")"
[ ! -s "$work/again.windows" ] || fail "the second start on the same folder opened windows"
# ... and starts no simulator of its own: the first demo keeps its recorder and ergometer.
grep -q "a demo runs on $work/demo already" "$work/again.txt" || fail "the second start did not say why: $(cat "$work/again.txt")"
! grep -q "^simulated" "$work/again.txt" || fail "the second start started simulators: $(cat "$work/again.txt")"
[ "$(readlink "$work/demo/ttyErgo")" = "$ergo_line" ] || fail "the first demo lost its ergometer line"
[ "$(ls "$work"/tmp/tmp.*/*.sock 2>/dev/null)" = "$recorder_socket" ] || fail "the first demo's recorder socket changed"
demo_run "$work/other" other 3000 || fail "demo on another folder: $(cat "$work/other.txt")"
kill -0 "$first" 2>/dev/null || fail "the first demo ended before the other one started: the test proves nothing"
grep -q "^event" "$work/other.windows" 2>/dev/null \
  || fail "a demo on another folder did not start beside the first: $(cat "$work/other.dialogs" "$work/other.txt" 2>/dev/null)"
! grep -q "már fut" "$work/other.dialogs" 2>/dev/null || fail "the other demo was taken for a second instance"
# The first demo ends as a session's end ends it: a close signal to the program
# (its own time limit of 90 s only bounds the test when that fails).
descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
program=""
for p in $(descendants "$first"); do
  [ "$(cat "/proc/$p/comm" 2>/dev/null)" = SirmonTestable ] && program=$p
done
[ -n "$program" ] || fail "the first demo's program is not found below its start"
kill -TERM "$program"
for _ in $(seq 300); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$first" 2>/dev/null || fail "the first demo still runs 30 s after its close signal"
wait "$first" || fail "the first demo did not end cleanly on its close signal: $(cat "$work/first.txt")"
echo "ok"
