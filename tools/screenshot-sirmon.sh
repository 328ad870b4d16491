#!/usr/bin/env bash
# Starts the built program on a virtual X display with a fresh program folder,
# home folder and embedded database, and saves a picture of its main window.
#
#   tools/screenshot-sirmon.sh [OUT.png]      (default: mainwindow.png here)
#
# The program takes the picture itself (SIRMON_SCREENSHOT) a moment after its
# window is shown, then closes as a user would. Nothing of the user's own
# settings or database is touched.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-mainwindow.png}")"
# The test build: the program a practice installs takes no picture by itself.
program="$src/build/sirmon/SirmonTestable"
[ -x "$program" ] || { echo "screenshot: build the program first (tools/build.sh)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "screenshot: xvfb-run missing (tools/install-deps.sh)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/prog" "$work/home" "$work/run" "$work/fb"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" FIREBIRD_LOCK="$work/fb" FIREBIRD_TMP="$work/fb"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
"$src/tools/create-database.sh" --ensure-ini "$work/prog/ekg_2.ini" >/dev/null

rm -f "$out"
# The program runs from its own folder; the copy of the settings stays in $work.
# Its dialogs (the close's power-off notice) answer themselves into a file.
SIRMON_PROGRAM_DIR="$work/prog" SIRMON_DIALOG_RECORD="$work/dialogs.txt" SIRMON_SCREENSHOT="$out" SIRMON_SCREENSHOT_MS="${SIRMON_SCREENSHOT_MS:-4000}" \
  QT_QPA_PLATFORM=xcb timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$program"
[ -s "$out" ] || { echo "screenshot: no picture was saved" >&2; exit 1; }
echo "saved $out"
