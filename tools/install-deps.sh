#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need.
# Safe to run again; uses sudo when not root.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
PKGS=(
  build-essential cmake ninja-build pkg-config
  # The private headers and xcb: tests hand the window system's input and close
  # requests to Qt as its platform plugin does, and speak to a display of their own.
  qt6-base-dev qt6-base-private-dev libxcb1-dev libqt6opengl6-dev libqt6sql6-ibase qt6-serialport-dev qt6-connectivity-dev qt6-charts-dev qt6-multimedia-dev qt6-svg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg-dev libssl-dev
  firebird3.0-server-core firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
  shared-mime-info desktop-file-utils fonts-dejavu-core fonts-liberation2 qt6-translations-l10n
  ccache mold
  libbluetooth-dev
  xvfb xauth
  clang libclang-rt-14-dev
  python3-xlrd python3-olefile
  poppler-utils
  php-cli xdg-utils
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
