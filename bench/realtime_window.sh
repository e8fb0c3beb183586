#!/usr/bin/env bash
# A whole realtime run of intro in a window under Xvfb, with SDL's dummy audio driver
# (a device with a callback clock of its own): prints the audio device's underruns and
# dropped frames, and the CPU use of the whole run from /usr/bin/time.
#
#   bench/realtime_window.sh [build/release/bin] [extra machine options, e.g. --scale 1]
#
# A --max-seconds among the options replaces the whole run's (a shorter run while
# iterating).
#
# Under Xvfb the window is drawn by Mesa's software rasteriser (llvmpipe threads in this
# process), which costs far more CPU than the emulator itself; LP_NUM_THREADS limits it.
set -euo pipefail
bin=${1:-build/release/bin}
shift || true
# The song ends its run at about 87.7 s of virtual time; stopping just short of it leaves
# the window nothing to wait for.
limit=(--max-seconds 87.7)
for a in "$@"; do [[ $a == --max-seconds* ]] && limit=(); done
SDL_AUDIODRIVER=dummy ULTRASND=240 xvfb-run -a -s "-screen 0 1280x1024x24" \
  /usr/bin/time -f "%U s user, %S s system, %e s wall: %P of one core" \
  "$bin/intro" --dir "$bin" --audio-stats --window-stats "${limit[@]}" "$@" >/dev/null || status=$?
[[ ${status:-0} == 124 ]]
