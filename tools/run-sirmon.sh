#!/usr/bin/env bash
# Starts the built program from ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/sirmon/Sirmon "$@"
