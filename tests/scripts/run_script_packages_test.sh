#!/usr/bin/env bash
# scripts/run.sh installs and builds only what running the programs needs: its package
# list holds no test, fuzz or benchmark tool, and its build configures without the test
# and benchmark libraries. scripts/test.sh still installs everything. The other profiles and
# the presets' hints that name them are checked here too.
set -euo pipefail
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mapfile -t run_list < <(bash "$root/scripts/setup.sh" --list run)
mapfile -t all_list < <(bash "$root/scripts/setup.sh" --list)
((${#run_list[@]} > 0)) || fail "the run list is empty"

for tool in clang libclang-rt-14-dev xmp openmpt123 hyperfine time libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth \
    emscripten chromium; do
  for p in "${run_list[@]}"; do [[ $p == "$tool" ]] && fail "the run list holds $tool"; done
done
for needed in g++ cmake ninja-build libsdl2-dev console-data ffmpeg; do
  found=0
  for p in "${run_list[@]}"; do [[ $p == "$needed" ]] && found=1; done
  ((found)) || fail "the run list lacks $needed"
done
for p in "${run_list[@]}" clang xmp openmpt123 hyperfine libgtest-dev libbenchmark-dev; do
  found=0
  for q in "${all_list[@]}"; do [[ $q == "$p" ]] && found=1; done
  ((found)) || fail "the full list lacks $p"
done

# Each other profile holds its own path's tools, and not the tests' or another path's.
holds() {  # holds PROFILE PACKAGE...
  local profile=$1 p q found
  shift
  mapfile -t list < <(bash "$root/scripts/setup.sh" --list "$profile")
  for p in "$@"; do
    found=0
    for q in "${list[@]}"; do [[ $q == "$p" ]] && found=1; done
    ((found)) || fail "the $profile list lacks $p"
  done
}
lacks() {  # lacks PROFILE PACKAGE...
  local profile=$1 p q
  shift
  mapfile -t list < <(bash "$root/scripts/setup.sh" --list "$profile")
  for p in "$@"; do
    for q in "${list[@]}"; do
      if [[ $q == "$p" ]]; then fail "the $profile list holds $p"; fi
    done
  done
}
holds dos cmake clang lld llvm g++-multilib dosbox
lacks dos libgtest-dev emscripten libsdl2-dev
holds web cmake g++ libcli11-dev emscripten python3
lacks web libgtest-dev clang libsdl2-dev
holds test libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xmp
lacks test emscripten dosbox
holds all emscripten dosbox xdotool chromium libgtest-dev ffmpeg

# The DOS and browser presets stop before looking for a compiler, and the release preset
# before its tests, in one line that names the profile, when their tools are missing
# (here: out of the search's reach).
hint() {  # hint PROFILE OUTPUT-FILE
  if ! grep -q "run scripts/setup.sh $1, then configure again" "$2"; then
    cat "$2" >&2
    fail "no one-line hint for $1"
  fi
  # CMake's own errors after a failed project(): "CMake Error: CMake was unable to find a
  # build program corresponding to "Ninja"", "CMAKE_CXX_COMPILER not set".
  if grep -q "^CMake Error: \|Ninja" "$2"; then
    cat "$2" >&2
    fail "the $1 hint comes with CMake's own errors"
  fi
}
(cd "$root" && cmake --preset dos -B "$scratch/dos" -DCMAKE_FIND_ROOT_PATH=/nonexistent \
   -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=ONLY >"$scratch/dos.log" 2>&1) && fail "the dos preset configured without its tools"
hint dos "$scratch/dos.log"
(cd "$root" && cmake --preset wasm -B "$scratch/wasm" -DCMAKE_TOOLCHAIN_FILE=/nonexistent/emscripten/Emscripten.cmake \
   >"$scratch/wasm.log" 2>&1) && fail "the wasm preset configured without emscripten"
hint web "$scratch/wasm.log"
(cd "$root" && cmake --preset release -B "$scratch/release" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
   >"$scratch/release.log" 2>&1) && fail "the release preset configured without GoogleTest"
hint test "$scratch/release.log"

grep -q '^bash scripts/setup.sh run$' "$root/scripts/run.sh" || fail "run.sh does not install the run list alone"
grep -q '^bash scripts/setup.sh$' "$root/scripts/test.sh" || fail "test.sh does not install everything"
grep -q 'scripts/build.sh run' "$root/scripts/run.sh" || fail "run.sh does not build the run preset"
bash "$root/scripts/setup.sh" nonsense 2>/dev/null && fail "an unknown profile was accepted"

# The run preset configures with the test and benchmark libraries out of reach.
if ! (cd "$root" && cmake --preset run -B "$scratch/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/configure.log" 2>&1); then
  cat "$scratch/configure.log" >&2
  fail "the run preset needs a test or benchmark library"
fi

((failures == 0)) && echo "run script packages: ok"
exit $((failures > 0))
