#!/usr/bin/env bash
# How INTRO.EXE keeps time in DOSBox at several processor speeds: for each cycles
# setting a run with a GUS whose screen and sound DOSBox records as a video (its
# Ctrl-Alt-F5 key, in emulated time), then
#   pictures  every picture of our own run (intro --dump-frames) found in the video,
#             and how late it comes against ours (tests/dos/picture_lag.py)
#   music     the video's sound against our own --wav: when the music ends
#             (tests/dos/compare_envelopes.py)
# The runs go side by side, each on a virtual display of its own, in DOSBox's real
# time: about as long as the slowest run.
#
# Usage: tests/dos/dosbox_timing.sh DOS_BIN_DIR HOST_BIN_DIR [CYCLES...]
#   CYCLES   DOSBox's settings, as its cycles= takes them (default: "fixed 3000"
#            "fixed 6000" "fixed 8000" "fixed 16000" max)
# Prints one line per setting; leaves its files in $DOSBOX_TIMING_KEEP when that names
# a folder. Exit status 1 when a setting of 6000 fixed cycles or more does not keep time.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/dos/dosbox_lib.sh
source "$here/dosbox_lib.sh"
take_bin_dirs 2 "DOS_BIN_DIR HOST_BIN_DIR [CYCLES...]" "$@"
shift 2
settings=("$@")
((${#settings[@]} > 0)) || settings=("fixed 3000" "fixed 6000" "fixed 8000" "fixed 16000" max)
for tool in dosbox Xvfb xdotool python3 ffmpeg ffprobe timeout; do
  command -v $tool >/dev/null || { echo "$0: $tool is not installed (scripts/setup.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
cleanup() {
  if [[ -n ${DOSBOX_TIMING_KEEP:-} ]]; then
    mkdir -p "$DOSBOX_TIMING_KEEP" && cp -r "$work"/. "$DOSBOX_TIMING_KEEP"/
  fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$dos_bin" && ULTRASND=240,3,3,5,5 "$host_bin/intro" --headless --dir "$dos_bin" \
  --dump-frames "$work/ours" --wav "$work/ours.wav") > /dev/null

# DOSBox's video key, Ctrl-Alt-F5, does not reach it from xdotool; F12 does, with the
# keys the batch needs, when a mapper file binds them.
printf 'hand_video "key 293"\nkey_enter "key 13"\n' > "$work/keys.map"
start_recording() {
  sleep 1
  key key --window "$1" F12     # DOSBox starts recording screen and sound
  sleep 0.5
  key key --window "$1" Return  # and the batch goes on
}

names=()
for setting in "${settings[@]}"; do
  name=${setting// /_}
  names+=("$name")
  (
    drive=$(make_drive "$name")
    cycles=$setting mapperfile=$work/keys.map write_conf "$drive" svga_s3 true 'pause > NUL' 'INTRO.EXE > OUT.TXT'
    start_display "$name"
    run_dosbox "$drive" 400 start_recording || true
    stop_displays
  ) &
done
wait

status=0
printf '%-12s  %-88s  %s\n' cycles "pictures' lag" music
for i in "${!settings[@]}"; do
  drive=$work/${names[$i]}
  # A change of video mode starts a new file: the intro's is the largest.
  capture=$(ls -S "$drive"/capture/*.avi 2>/dev/null | head -1)
  pictures="no video"
  music="no video"
  if [[ -n $capture ]]; then
    ffmpeg -v error -i "$capture" -vn -acodec pcm_s16le "$drive/sound.wav"
    python3 "$here/picture_lag.py" "$work/ours" "$capture" > "$drive/pictures.txt" || true
    python3 "$here/compare_envelopes.py" "$work/ours.wav" "$drive/sound.wav" --max-end-s 0.1 \
      > "$drive/music.txt" || true
    pictures="$(sed -n 2p "$drive/pictures.txt" | sed 's/^lag: //'); $(grep -o '[0-9.]* %' "$drive/pictures.txt") seen"
    music=$(grep -o 'music ends [^(]*' "$drive/music.txt" || echo "no music found")
    grep -q 'pictures in time' "$drive/pictures.txt" || pictures="$pictures (LATE)"
    grep -q 'levels agree' "$drive/music.txt" || music="$music (DIFFERS)"
  fi
  printf '%-12s  %-88s  %s\n' "${settings[$i]}" "$pictures" "$music"
  case ${settings[$i]} in
    "fixed "*)
      n=${settings[$i]#fixed }
      if ((n >= 6000)) && [[ $pictures == *LATE* || $music == *DIFFERS* || $pictures == "no video" ]]; then
        status=1
      fi
      ;;
  esac
done
exit $status
