#!/usr/bin/env bash
# Installs the Debian packages that are missing, only those. Run as root or with sudo
# available.
#   scripts/setup.sh          everything: building, running, the tests, benchmarks and fuzzers
#   scripts/setup.sh run      only what building and running the programs needs
#   scripts/setup.sh --list [run]   prints the packages, one a line, and installs nothing
set -euo pipefail

# Building the programs and the song (the VGA font comes from console-data), the
# window and its sound, and ffmpeg for the capture scripts/run.sh makes without a display.
run_packages=(
  g++ cmake ninja-build pkg-config
  libcli11-dev libsdl2-dev libpng-dev zlib1g-dev
  console-data
  ffmpeg
)
# The tests, the benchmarks and the fuzzers on top.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev libsamplerate0-dev
  xvfb xauth
  clang libclang-rt-14-dev
  xmp openmpt123 hyperfine time
  lld llvm g++-multilib dosbox xdotool python3
  emscripten chromium
)

list_only=0
if [[ ${1:-} == --list ]]; then
  list_only=1
  shift
fi
case ${1:-all} in
  run) packages=("${run_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "setup: unknown profile '$1' (give run, or nothing for everything)" >&2; exit 64 ;;
esac
if ((list_only)); then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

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
