#!/usr/bin/env bash
# Whole-run figures of the intro with our song, repeatable with public tools:
#   - fast headless intro with --wav against xmp and openmpt123 rendering the same song
#     to WAV at 44100 Hz with linear interpolation, timed in turn in every round so the
#     machine's drift cancels (medians over ROUNDS rounds);
#   - start-up: process start to the first shown frame, song loading and upload included;
#   - peak memory of a fast headless run (maximum resident set, /usr/bin/time);
#   - the no-card run's speed against real time.
# The machine and the players' versions are printed first, for the README.
# Usage: bench/whole_run.sh [bin-dir]   (default build/release/bin; ROUNDS=7)
set -euo pipefail
bin=$(realpath "${1:-build/release/bin}")
rounds=${ROUNDS:-7}
song="$bin/MOLK20.S3M"
[[ -f "$song" ]] || { echo "whole_run: no song at $song (build first)" >&2; exit 1; }
for tool in xmp openmpt123 python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_run: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export ULTRASND=240,3,3,5,5

# Wall seconds of one command, output discarded, timed inside one process so no helper's
# start-up is counted. A run that ends with another exit code than the one expected
# (0 unless given as EXPECT=N) stops the benchmark: a failed run is not a fast one.
seconds_of() {
  python3 - "${EXPECT:-0}" "$@" <<'PY'
import subprocess, sys, time
expected, command = int(sys.argv[1]), sys.argv[2:]
start = time.perf_counter()
done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
elapsed = time.perf_counter() - start
if done.returncode != expected:
    sys.stderr.write(f"whole_run: {' '.join(command)} exited {done.returncode}, not {expected}\n")
    sys.stderr.write(done.stderr.decode(errors="replace"))
    sys.exit(1)
print(elapsed)
PY
}
median() { python3 -c "import sys,statistics; print('%.4f' % statistics.median(float(x) for x in sys.argv[1:]))" "$@"; }
wav_seconds() { python3 -c "import wave,sys; w=wave.open(sys.argv[1]); print(w.getnframes()/w.getframerate())" "$1"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); rounds: $rounds"
echo "players: $(xmp --version 2>&1 | head -1); $(openmpt123 --version 2>&1 | head -1 | cut -d'(' -f1)"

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
EXPECT=124 seconds_of "$bin/intro" --headless --dir "$bin" --trace "$tmp/t.trace" --max-seconds 2 >/dev/null
first_us=$(awk '$2 == "frame" { print $1; exit }' "$tmp/t.trace")
if [[ -z "$first_us" ]]; then
  echo "whole_run: no frame in the first 2 s of the intro" >&2
  exit 1
else
  stop_s=$(python3 -c "print(($first_us + 1) / 1e6)")
  starts=()
  for ((r = 0; r < rounds; ++r)); do starts+=("$(EXPECT=124 seconds_of "$bin/intro" --headless --dir "$bin" --max-seconds "$stop_s")"); done
    python3 -c "import sys; print(f'start-up to the first frame (at {sys.argv[1]} us of virtual time): {float(sys.argv[2]) * 1000:.1f} ms')" \
    "$first_us" "$(median "${starts[@]}")"
fi

/usr/bin/time -o "$tmp/peak" -f "%x %M" "$bin/intro" --headless --dir "$bin" --wav "$tmp/peak.wav" >/dev/null 2>&1 || true
read -r peak_code peak_kb <"$tmp/peak"
[[ $peak_code == 0 ]] || { echo "whole_run: the peak-memory run exited $peak_code" >&2; exit 1; }
echo "peak memory of a fast headless run with --wav: $((peak_kb / 1024)) MB ($peak_kb KB)"

nocard=()
for ((r = 0; r < rounds; ++r)); do nocard+=("$(seconds_of env -u ULTRASND "$bin/intro" --headless --dir "$tmp" --wav "$tmp/nocard.wav")"); done
nocard_run_s=$(wav_seconds "$tmp/nocard.wav")
python3 -c "import sys; t=float(sys.argv[1]); s=float(sys.argv[2]); print(f'no-card intro, fast headless: {t:.4f} s for {s:.1f} s = {s/t:.0f} x real time')" "$(median "${nocard[@]}")" "$nocard_run_s"
