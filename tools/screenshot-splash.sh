#!/usr/bin/env bash
# Shows the start-up splash on a virtual X display over a known desktop picture
# and saves the screen as it fades in, for a person to look at:
#
#   tools/screenshot-splash.sh [OUT_PREFIX]     (default: splash here)
#
# writes OUT_PREFIX-0ms.png and OUT_PREFIX-2000ms.png. No test depends on it.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$(realpath -m "${1:-splash}")"
tool="$src/build/tools/splashshot/splashshot"
[ -x "$tool" ] || { echo "screenshot-splash: build first (tools/build.sh)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "screenshot-splash: xvfb-run missing (tools/install-deps.sh)" >&2; exit 1; }
QT_QPA_PLATFORM=xcb timeout 60 xvfb-run -a -s "-screen 0 800x600x24" "$tool" "$prefix" 0 2000
