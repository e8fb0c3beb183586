#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the capture need, only those
# that are missing. Run as root or with sudo available.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libsdl2-dev libpng-dev zlib1g-dev libsndfile1-dev libsamplerate0-dev
  console-data
  ffmpeg xvfb xauth
  clang libclang-rt-14-dev
  xmp openmpt123 hyperfine time
  lld llvm g++-multilib dosbox xdotool python3
  emscripten chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then as_root=(sudo); fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
