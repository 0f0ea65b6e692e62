#!/usr/bin/env bash
# Installs, from Debian 12's packages, everything the build, the program and the tests
# need. Safe to run again: packages already present are left alone, and nothing is
# fetched when nothing is missing.
set -euo pipefail

PACKAGES=(
  # build, and the one format the test command checks
  build-essential cmake ninja-build pkg-config clang-format
  # Qt 6: widgets, network, test, multimedia (popup sound)
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
  # XML documents, SMTP, stored password, compression
  libpugixml-dev libcurl4-openssl-dev libsecret-1-dev libssl-dev zlib1g-dev
  # the preview reads item pages as a browser does (the HTML5 parsing algorithm)
  libgumbo-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fonts for offscreen widgets
  fontconfig fonts-dejavu-core
  # a real SMTP server with STARTTLS for the mail tests
  python3 python3-aiosmtpd openssl
  # a private session bus with a real Secret Service for the stored-password tests
  dbus-daemon gnome-keyring
  # the desktop's openers for the help file (F1), web addresses and mail links: xdg-open
  # (which the program's toolkit calls) with its file-type probe, and a viewer that the
  # desktop associates with .chm files
  xdg-utils file xchm
  # the start-at-login entry's tests: the desktop-entry validator, and GLib's launcher
  # (gio launch) that starts the entry as a desktop would
  desktop-file-utils libglib2.0-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
