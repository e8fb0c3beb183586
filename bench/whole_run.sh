#!/usr/bin/env bash
# Whole-run figures of the intro with our song, repeatable with public tools:
#   - fast headless intro with --wav against xmp and openmpt123 rendering the same song
#     to WAV at 44100 Hz with linear interpolation, timed in turn in every round so the
#     machine's drift cancels (medians over ROUNDS rounds);
#   - start-up: process start to the first shown frame, song loading and upload included;
#   - peak memory of a fast headless run (/usr/bin/time -v);
#   - the no-card run's speed against real time.
# Usage: bench/whole_run.sh [bin-dir]   (default build/release/bin; ROUNDS=7)
set -euo pipefail
bin=$(realpath "${1:-build/release/bin}")
rounds=${ROUNDS:-7}
song="$bin/MOLK20.S3M"
[[ -f "$song" ]] || { echo "whole_run: no song at $song (build first)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ULTRASND=240,3,3,5,5

seconds_of() {  # wall seconds of one command, output discarded
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  python3 -c "print($end - $start)"
}
median() { python3 -c "import sys,statistics; print('%.4f' % statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }
wav_seconds() { python3 -c "import wave,sys; w=wave.open(sys.argv[1]); print(w.getnframes()/w.getframerate())" "$1"; }

ours=() xmps=() mpts=()
for ((r = 0; r < rounds; ++r)); do
  ours+=("$(seconds_of "$bin/intro" --headless --dir "$bin" --wav "$tmp/ours.wav")")
  xmps+=("$(seconds_of xmp -q -i linear -f 44100 -o "$tmp/xmp.wav" "$song")")
  mpts+=("$(seconds_of openmpt123 --batch -q --filter 2 --samplerate 44100 --no-float --force -o "$tmp/mpt.wav" "$song")")
done
run_s=$(wav_seconds "$tmp/ours.wav")
song_xmp_s=$(wav_seconds "$tmp/xmp.wav")
song_mpt_s=$(wav_seconds "$tmp/mpt.wav")
m_ours=$(median "${ours[@]}"); m_xmp=$(median "${xmps[@]}"); m_mpt=$(median "${mpts[@]}")
python3 - "$m_ours" "$run_s" "$m_xmp" "$song_xmp_s" "$m_mpt" "$song_mpt_s" <<'PY'
import sys
o, ors, x, xs, m, ms = map(float, sys.argv[1:])
print(f"intro --headless --wav : {o:.4f} s for {ors:.1f} s of intro  = {ors/o:7.0f} x real time")
print(f"xmp -i linear          : {x:.4f} s for {xs:.1f} s of song   = {xs/x:7.0f} x real time")
print(f"openmpt123 --filter 2  : {m:.4f} s for {ms:.1f} s of song   = {ms/m:7.0f} x real time")
PY

# Start-up: stop the machine just after the first picture and time the whole process.
"$bin/intro" --headless --dir "$bin" --trace "$tmp/t.trace" --max-seconds 2 >/dev/null 2>&1 || true
first_us=$(awk '$2 == "frame" { print $1; exit }' "$tmp/t.trace")
if [[ -n "$first_us" ]]; then
  stop_s=$(python3 -c "print(($first_us + 1) / 1e6)")
  starts=()
  for ((r = 0; r < rounds; ++r)); do starts+=("$(seconds_of "$bin/intro" --headless --dir "$bin" --max-seconds "$stop_s")"); done
  echo "start-up to the first frame (at $first_us us of virtual time): $(median "${starts[@]}") s"
fi

peak_kb=$(/usr/bin/time -f %M "$bin/intro" --headless --dir "$bin" --wav "$tmp/peak.wav" 2>&1 >/dev/null | tail -1)
echo "peak memory of a fast headless run with --wav: $((peak_kb / 1024)) MB ($peak_kb KB)"

nocard=()
for ((r = 0; r < rounds; ++r)); do nocard+=("$(seconds_of env -u ULTRASND "$bin/intro" --headless --dir "$tmp" --wav "$tmp/nocard.wav")"); done
nocard_run_s=$(wav_seconds "$tmp/nocard.wav")
python3 -c "import sys; t=float(sys.argv[1]); s=float(sys.argv[2]); print(f'no-card intro, fast headless: {t:.4f} s for {s:.1f} s = {s/t:.0f} x real time')" "$(median "${nocard[@]}")" "$nocard_run_s"
