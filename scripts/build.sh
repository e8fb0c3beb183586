#!/usr/bin/env bash
# Configures and builds one preset (default: release).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
extra=()
[[ -n "${CI:-}" ]] && extra+=(-DMOLK_WERROR=ON)
cmake --preset "$preset" "${extra[@]}" "$@" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
