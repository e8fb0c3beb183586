#!/usr/bin/env bash
# scripts/run.sh installs and builds only what running the programs needs: its package
# list holds no test, fuzz or benchmark tool, and its build configures without the test
# and benchmark libraries. scripts/test.sh still installs everything.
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
