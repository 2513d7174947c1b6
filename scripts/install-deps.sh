#!/usr/bin/env bash
# Installs what Velt needs to build, test and benchmark on Debian 12.
# Idempotent: packages already present are not touched, and nothing runs apt-get when all are there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libfmt-dev
  libasound2-dev
  # a private sound server with a null sink paces the timing tests of playing and recording
  pulseaudio libasound2-plugins
  qt6-base-dev xvfb xauth x11-utils imagemagick
  sox ffmpeg libfftw3-dev
  cdrdao cd-paranoia libcdio-paranoia-dev
  python3-numpy fluidsynth fluid-soundfont-gm espeak-ng
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    echo "install-deps: these packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
