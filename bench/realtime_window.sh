#!/usr/bin/env bash
# A whole realtime run in a window under Xvfb, with SDL's dummy audio driver (a device
# with a callback clock of its own): prints the audio device's underruns and dropped
# frames, how the window drew and how often, and the CPU use of the whole process from
# /usr/bin/time (user + system over wall, to a tenth of a per cent).
#
#   [PROGRAM=adscroll] bench/realtime_window.sh [build/release/bin] [machine options, e.g. --scale 1]
#
# PROGRAM is intro (the default) or adscroll. A --max-seconds among the options replaces
# the whole run's (a shorter run while iterating). Xvfb has no GPU: the window draws into
# its surface by default; --video renderer measures Mesa's llvmpipe instead (its threads
# are this process's; LP_NUM_THREADS limits them).
set -euo pipefail
bin=${1:-build/release/bin}
shift || true
program=${PROGRAM:-intro}
# The song ends its run at about 46.5 s of virtual time; stopping just short of it leaves
# the window nothing to wait for. The advert, which never ends, runs as long.
limit=(--max-seconds 46.4)
for a in "$@"; do [[ $a == --max-seconds* ]] && limit=(); done
# The advert makes no sound: it has no audio statistics to give.
stats=(--window-stats)
[[ $program == intro ]] && stats=(--audio-stats --window-stats)
times=$(mktemp)
trap 'rm -f "$times"' EXIT
SDL_AUDIODRIVER=dummy ULTRASND=240 xvfb-run -a -s "-screen 0 1280x1024x24" \
  /usr/bin/time -o "$times" -f "%U %S %e" \
  "$bin/$program" --dir "$bin" "${stats[@]}" "${limit[@]}" "$@" >/dev/null || status=$?
read -r user system wall < <(tail -n 1 "$times")
awk -v u="$user" -v s="$system" -v w="$wall" \
  'BEGIN { printf "%s s user, %s s system, %s s wall: %.1f %% of one core\n", u, s, w, (u + s) / w * 100 }'
[[ ${status:-0} == 124 ]]
