#!/usr/bin/env bash
# Starts the built program from ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
# The program never creates its database: make the configured one when missing.
tools/create-database.sh --ensure-ini "${SIRMON_PROGRAM_DIR:-build/sirmon}/ekg_2.ini"
exec build/sirmon/Sirmon "$@"
