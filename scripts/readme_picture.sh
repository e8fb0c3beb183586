#!/usr/bin/env bash
# Makes docs/intro.png, the README's picture: four moments of a headless run of the
# intro from its own frame dump (the dedication, letters falling, a later page, the
# closing credits), tiled two by two by ffmpeg at 640 x 400 each.
#   scripts/readme_picture.sh [BUILD_BIN_DIR]    (default build/release/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/bin}
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT
ULTRASND=240,3,3,5,5 "$bin/intro" --headless --dir "$bin" --dump-frames "$frames" >/dev/null
# The first picture shown at or after each time (in microseconds of virtual time), and
# the last picture of all.
pick() { ls "$frames" | awk -F'[-.]' -v t="$1" '!done && $2 >= t { print; done = 1 }'; }
inputs=()
for t in 7500000 22500000 30000000; do inputs+=(-i "$frames/$(pick "$t")"); done
inputs+=(-i "$frames/$(ls "$frames" | tail -1)")
ffmpeg -v error -y "${inputs[@]}" -filter_complex \
  "[0:v]scale=640:400:flags=neighbor[a];[1:v]scale=640:400:flags=neighbor[b];[2:v]scale=640:400:flags=neighbor[c];[3:v]scale=640:400:flags=area[d];[a][b][c][d]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0[out]" \
  -map "[out]" -frames:v 1 docs/intro.png
echo "readme_picture: wrote docs/intro.png" >&2
