#!/usr/bin/env bash
# Installs the build and test dependencies that are missing. Quiet and quick when all are there.
set -euo pipefail

pkgs=(cmake ninja-build g++ pkg-config make qt6-base-dev libgl-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev
  libjpeg-dev libgif-dev libasound2-dev libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg sox fonts-dejavu-core fonts-liberation2 xvfb xauth
  # the icon sizes drawn from the SVG, the menu entry's check, the package's dependencies
  librsvg2-bin desktop-file-utils dpkg-dev
  # the formatting check among the tests
  clang-format)

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
