#!/usr/bin/env bash
# Installs every Debian package Tavro needs to build, test, benchmark and fuzz.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev clang-format
  libsqlite3-dev sqlite3
  libsodium-dev python3-spake2
  libboost1.81-dev libssl-dev openssl
  libcurl4-openssl-dev
  libturbojpeg0-dev libstb-dev
  libimgui-dev libsdl2-dev libpixman-1-dev
  libicu-dev
  libvulkan-dev mesa-vulkan-drivers glslang-tools
  libgl-dev libgl1-mesa-dri
  libx11-dev libxext-dev libxdamage-dev libxfixes-dev libxrandr-dev libxtst-dev libxi-dev
  libicu-dev
  fonts-dejavu-core
  xvfb x11-xserver-utils xdotool xclip x11-xkb-utils
  zenity gnome-session-canberra sound-theme-freedesktop xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
