#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Idempotent:
# apt runs only when a package is missing, npm ci only when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev libqt6dbus6
  libbrotli-dev libsodium-dev libgtest-dev libgmock-dev
  libxcb1-dev
  clang-format
  # real windows, screenshots, tray and window-manager checks
  xvfb xauth openbox xdotool wmctrl x11-utils imagemagick trayer
  # browser tests and the test PBX
  chromium openssl libnss3-tools iproute2 util-linux
  kamailio kamailio-websocket-modules kamailio-presence-modules kamailio-tls-modules kamailio-utils-modules
  coturn minisign
  # the release package's menu entry is checked with Debian's validator
  desktop-file-utils
  # media: MPRIS players, PulseAudio null sinks
  dbus dbus-x11 mpv mpv-mpris playerctl pulseaudio pulseaudio-utils sox
  fonts-dejavu-core
)

missing=()
command -v npm >/dev/null || missing+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node 20 from Debian or the machine is enough; npm ci only when the lock changed.
stamp=node_modules/.lock-stamp
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
