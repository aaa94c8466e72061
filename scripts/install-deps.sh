#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the receiver needs. Does nothing when
# all of them are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6test6 libicu-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev wrk nginx-light
  libx11-dev libxtst-dev libxi-dev libxrandr-dev libxext-dev libxfixes-dev libxss-dev
  libxcb1-dev libxcb-shm0-dev
  libturbojpeg0-dev libyuv-dev libssl-dev libcurl4-openssl-dev libarchive-dev libplist-dev
  libavahi-client-dev libatspi2.0-dev
  avahi-daemon avahi-utils bluez iproute2 util-linux mount
  xvfb xauth fonts-dejavu-core fonts-noto-color-emoji openbox xcompmgr xdg-utils
  dbus-daemon python3-dbusmock at-spi2-core
  openssl python3
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
