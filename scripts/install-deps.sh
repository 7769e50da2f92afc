#!/usr/bin/env bash
# Installs, from Debian 12's archive, whatever of the console's build, run and
# test needs is missing. Safe to run again: present packages are skipped.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache clang-format
    qt6-base-dev qt6-serialport-dev qt6-serialbus-dev libqcustomplot-dev libgl-dev libxcb1-dev
    fonts-nanum fonts-dejavu-core
    xvfb xauth openbox wmctrl xdotool x11-utils imagemagick
    python3 python3-xlrd python3-xlib libreoffice-calc-nogui
    socat fusefat dosfstools
    libqt6sql6-sqlite libqt6sql6-psql postgresql
    dpkg-dev desktop-file-utils man-db librsvg2-bin locales
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The real-window tests also look at the console under a Korean locale.
if ! locale -a 2>/dev/null | grep -qx 'ko_KR.utf8'; then
    echo "Generating the ko_KR.UTF-8 locale"
    "${sudo_cmd[@]}" localedef -i ko_KR -f UTF-8 ko_KR.UTF-8
fi
