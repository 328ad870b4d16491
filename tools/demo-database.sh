#!/usr/bin/env bash
# Makes a demo folder for trying the program without a recorder: a database
# with N made-up patients (default 200), each with recordings of several kinds
# as the recording generator writes them (dates spread over 2015..2024, one
# time stamp per recording), and a settings file that points the program at
# that database and, over Bluetooth, at the simulated recorder's address, and
# at the simulated ergometer's line.
#
#   tools/demo-database.sh [N] [FOLDER]      (FOLDER default: build/demo)
#
# FOLDER gets VISTU_0.DBF and ekg_2.ini. When either exists already nothing
# is done: an existing database or settings file is never touched.
# Then: tools/run-sirmon.sh --simulated --folder FOLDER
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
die() { echo "demo-database: $*" >&2; exit 1; }

n="${1:-200}"
[[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] && [ "$n" -le 1000000 ] \
  || die "usage: $0 [N] [FOLDER]   (N: patients, 1..1000000, default 200)"
[ $# -le 2 ] || die "usage: $0 [N] [FOLDER]"
folder="$(realpath -m "${2:-$src/build/demo}")"
db="$folder/VISTU_0.DBF"
ini="$folder/ekg_2.ini"
for f in "$db" "$ini"; do
  [ -e "$f" ] && die "$f exists already: nothing was changed (remove it yourself or name another folder)"
done
build="${SIRMON_BUILD_DIR:-$src/build}"   # another build folder: SIRMON_BUILD_DIR
patgen="$build/tools/patgen/patgen"
[ -x "$patgen" ] || die "$patgen missing: build first (tools/build.sh)"

# The address is the simulated recorder's (AB:89:67:45:23:01, least significant
# byte first); no search. GIDA shows the stress-test button; its ergometer is
# the simulated Lode (address 1) that run-sirmon.sh publishes in the folder.
# The file is Windows-1250 text, as the program reads it.
settings="$(printf '[Main]\r\nFBDB=%s\r\nBT=1\r\nBTaddr=0123456789AB\r\nBTAutoSearch=0\r\nGIDA=1\r\n[ERGO]\r\nType=0\r\nID=1\r\nDevice=%s\r' \
              "$folder" "$folder/ttyErgo" \
            | iconv -f UTF-8 -t CP1250 2>/dev/null)" \
  || die "the folder name $folder cannot be written into the settings file (Windows-1250)"

mkdir -p "$folder"
# The embedded engine's lock files stay in the folder (run-sirmon.sh uses the same).
export FIREBIRD_LOCK="$folder/fb" FIREBIRD_TMP="$folder/fb"
mkdir -p "$FIREBIRD_LOCK"
# Nothing is removed on a failure: the file might not be ours after all.
"$patgen" --patients "$n" "$db" || die "the database was not made (a partial $db is left for you to remove)"
# noclobber: a file that appeared meanwhile stays as it is.
( set -o noclobber; printf '%s\n' "$settings" >"$ini" ) || die "$ini not written"
echo "demo folder $folder: database VISTU_0.DBF ($n patients) and ekg_2.ini"
echo "start it with: tools/run-sirmon.sh --simulated --folder $folder"
