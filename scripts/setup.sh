#!/usr/bin/env bash
# Installs the Debian packages that are missing, only those. Run as root or with sudo
# available.
#   scripts/setup.sh          everything: all the builds, the tests, benchmarks, fuzzers and CI's checks
#   scripts/setup.sh run      building and running the programs (what scripts/run.sh installs)
#   scripts/setup.sh test     that, and the test suite's libraries and tools
#   scripts/setup.sh dos      building the genuine DOS executables, and DOSBox to run them
#   scripts/setup.sh web      building the browser page, and python3 to serve it
#   scripts/setup.sh --list [PROFILE]   prints the packages, one a line, and installs nothing
# apt's own output goes to build/setup.log; the terminal gets a line a step.
set -euo pipefail

# Configuring and building anything of the tree: the compiler, the tools' libraries, the
# VGA font from console-data. The browser build makes its data with a native build too.
build_packages=(
  g++ cmake ninja-build pkg-config
  libcli11-dev libpng-dev zlib1g-dev
  console-data
)
# The window and its sound, and ffmpeg for the capture scripts/run.sh makes without a display.
run_packages=(libsdl2-dev ffmpeg)
# The tests, the benchmarks and the fuzzers.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev libsamplerate0-dev
  xvfb xauth
  clang libclang-rt-14-dev
  xmp openmpt123 hyperfine time python3
)
# clang for the 386 with its linker and objcopy, and libstdc++'s 32-bit headers.
dos_packages=(clang lld llvm g++-multilib dosbox)
web_packages=(emscripten python3)
# CI's checks of the DOS executables in DOSBox and of the page in a browser.
check_packages=(xdotool chromium)

list_only=0
if [[ ${1:-} == --list ]]; then
  list_only=1
  shift
fi
profile=${1:-all}
case $profile in
  run) wanted=("${build_packages[@]}" "${run_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}") ;;
  dos) wanted=("${build_packages[@]}" "${dos_packages[@]}") ;;
  web) wanted=("${build_packages[@]}" "${web_packages[@]}") ;;
  all)
    wanted=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}" "${dos_packages[@]}"
            "${web_packages[@]}" "${check_packages[@]}")
    ;;
  *) echo "setup: unknown profile '$profile' (give run, test, dos, web, or nothing for everything)" >&2; exit 64 ;;
esac
# Each package once, in the order first named.
packages=()
declare -A seen=()
for p in "${wanted[@]}"; do
  [[ -n ${seen[$p]:-} ]] && continue
  seen[$p]=1
  packages+=("$p")
done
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

# sudo resets the environment, so the front end is given on apt-get's own command line.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: ${#missing[@]} packages are missing (${missing[*]}); installing them needs root, and there is no sudo: run 'scripts/setup.sh $profile' as root" >&2
    exit 77
  fi
  as_root=(sudo "${as_root[@]}")
fi

log="$(cd "$(dirname "$0")/.." && pwd)/build/setup.log"
mkdir -p "$(dirname "$log")"
: >"$log"
# One line a step; on failure the end of apt's log, which says why.
step() {
  local what=$1
  shift
  echo "setup: $what" >&2
  if ! "$@" >>"$log" 2>&1 </dev/null; then
    echo "setup: that failed; the end of $log:" >&2
    tail -n 15 "$log" >&2
    exit 1
  fi
}
echo "setup: ${#missing[@]} of the ${#packages[@]} packages for '$profile' to install (apt's output goes to $log)" >&2
step "updating the package lists" "${as_root[@]}" apt-get update
step "installing ${missing[*]}, with what they need" \
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: done" >&2
