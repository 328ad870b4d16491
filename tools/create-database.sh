#!/usr/bin/env bash
# Creates an empty program database from sql/schema.sql (dialect 3, default
# character set UTF8) with isql-fb: a file on the embedded engine, or through a
# Firebird server when the name is "host:path" or "host/port:path" (the path
# as the server sees it). The program itself never creates a database.
#
#   tools/create-database.sh FILE       create FILE; fails when it exists
#   tools/create-database.sh HOST[/PORT]:PATH
#        create PATH through the server; fails when the server has it already
#   tools/create-database.sh --ensure [FBDB]
#        resolve FBDB (default "~/vistu/ujdb") as the program does; when it
#        names nothing that exists, create FBDB/VISTU_0.DBF (FBDB a folder, or
#        no file name ending in .fdb/.dbf/.gdb) or FBDB itself (a file name).
#        A server database is created when the server has no such file and
#        is left alone when it opens.
#   tools/create-database.sh --ensure-ini INI
#        as --ensure, with FBDB read from the [Main] section of the settings
#        file INI (the default when the file or the key is missing), and the
#        password from its FBPassword unless FIREBIRD_PASSWORD is set.
#
# FIREBIRD_PASSWORD overrides the built-in password of the user SYSDBA
# (embedded use ignores it; a server checks it).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
schema="$here/../sql/schema.sql"
password="${FIREBIRD_PASSWORD:-quillbox7}"

die() { echo "create-database: $*" >&2; exit 1; }

expand_home() {
  case "$1" in
    "~") printf '%s' "$HOME" ;;
    "~/"*) printf '%s' "$HOME/${1#\~/}" ;;
    *) printf '%s' "$1" ;;
  esac
}

# "host:path" or "host/port:path" as the program reads FBDB; a single letter
# before the colon is a drive of the old Windows paths, not a host.
is_server() {
  case "$1" in
    /*|"~"*|.*) return 1 ;;
  esac
  local head="${1%%:*}"
  [ "$head" != "$1" ] && [ -n "$head" ] && [[ "$head" != *\\* ]] && ! [[ "$head" =~ ^[A-Za-z]$ ]]
}

create() {
  local file="$1" server=0
  is_server "$file" && server=1
  command -v isql-fb >/dev/null || die "isql-fb not found (tools/install-deps.sh installs it)"
  if [ $server = 0 ]; then
    [ -e "$file" ] && die "$file exists already"
    mkdir -p "$(dirname "$file")"
  fi
  # Single quotes inside the path are doubled for the SQL string literal.
  local quoted="${file//\'/\'\'}"
  local out
  if ! out=$( { printf "SET SQL DIALECT 3;\nCREATE DATABASE '%s' USER 'SYSDBA' PASSWORD '%s' DEFAULT CHARACTER SET UTF8;\n" \
                  "$quoted" "${password//\'/\'\'}"
                cat "$schema"
                printf "\nEXIT;\n"; } | isql-fb -q -b 2>&1 ); then
    [ $server = 0 ] && rm -f "$file"
    die "creating $file failed: $out"
  fi
  if [ -n "$out" ] && grep -qiE 'error|failed|unsuccessful' <<<"$out"; then
    # The server's file is left for its administrator to look at.
    [ $server = 0 ] && rm -f "$file"
    die "creating $file failed: $out"
  fi
  echo "created $file"
}

# [Main] KEY of the settings file $1 (key in lower case).
ini_main() {
  [ -f "$1" ] || return 0
  tr -d '\r' <"$1" | awk -v key="$2" '
    /^[[:space:]]*\[/ { main = (tolower($0) ~ /^[[:space:]]*\[main\][[:space:]]*$/); next }
    main && tolower($0) ~ ("^[[:space:]]*" key "[[:space:]]*=") { sub(/^[^=]*=/, ""); print; exit }'
}

if [ "${1:-}" = "--ensure-ini" ]; then
  [ $# -eq 2 ] || die "usage: $0 --ensure-ini INI"
  fbdb="$(ini_main "$2" fbdb)"
  # A server checks the password the program will log in with.
  if [ -z "${FIREBIRD_PASSWORD:-}" ]; then
    ini_password="$(ini_main "$2" fbpassword)"
    [ -n "$ini_password" ] && password="$ini_password"
  fi
  set -- --ensure "${fbdb:-~/vistu/ujdb}"
fi

if [ "${1:-}" = "--ensure" ]; then
  fbdb="${2:-~/vistu/ujdb}"
  # Trim blanks as the program does.
  fbdb="$(sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$fbdb")"
  if is_server "$fbdb"; then
    command -v isql-fb >/dev/null || die "isql-fb not found (tools/install-deps.sh installs it)"
    if out=$(printf "QUIT;\n" | isql-fb -q -b -user SYSDBA -password "$password" "$fbdb" 2>&1); then
      echo "server database $fbdb exists; left alone"
      exit 0
    fi
    # Only a missing file is created; a wrong password or an unreachable
    # server must not look like an empty database.
    grep -qiE 'No such file or directory' <<<"$out" || die "cannot open $fbdb: $out"
    create "$fbdb"
    exit 0
  fi
  fbdb="$(expand_home "$fbdb")"
  dir="${fbdb%/}"
  if [ -d "$dir" ] && [ -n "$(find "$dir" -maxdepth 1 -iname 'VISTU_0.DBF' -print -quit)" ]; then
    exit 0
  fi
  [ -f "$fbdb" ] && exit 0
  shopt -s nocasematch
  if [ -d "$dir" ] || [[ "$fbdb" == */ ]] || [[ ! "$fbdb" =~ \.(fdb|dbf|gdb)$ ]]; then
    create "$dir/VISTU_0.DBF"
  else
    create "$fbdb"
  fi
  exit 0
fi

[ $# -eq 1 ] || die "usage: $0 FILE | --ensure [FBDB]"
create "$1"
