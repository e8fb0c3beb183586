#!/usr/bin/env bash
# Installs what is missing for building and running (no test tools), builds the programs
# and the song alone, and runs the intro with the card at 240 and the song beside it: in
# a window with sound where a display exists, otherwise headless with a capture of
# picture and sound written to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
bash scripts/build.sh run >&2  # stdout carries only the program's own bytes
bin=build/run/bin
export ULTRASND=240,3,3,5,5
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec "$bin/intro" --dir "$bin" "$@"
fi
mkdir -p out
capture=out/intro.mp4
# The capture's identity before the run: a file left by an earlier run, or none, is
# not this run's, and is never named as if it were.
identity() { stat -c '%d:%i:%Y.%y' "$capture" 2>/dev/null || true; }
before=$(identity)
echo "run: no display; running headless and recording picture and sound to $capture" >&2
status=0
"$bin/intro" --headless --dir "$bin" --record "$capture" "$@" || status=$?
if [[ -s $capture && $(identity) != "$before" ]]; then
  echo "run: intro ended with exit code $status; the capture is $(pwd)/$capture" >&2
else
  echo "run: intro ended with exit code $status; no capture was written" >&2
fi
exit "$status"
