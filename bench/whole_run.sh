#!/usr/bin/env bash
# Whole-run figures of the intro, repeatable with public tools:
#   - the fast headless intro with --wav against xmp and openmpt123 rendering the same
#     module to WAV at 44100 Hz: our song, and modules written by bench's dense_module
#     (every cell a note, a volume and an effect) of 32, 4, 8, 16 and 24 channels. The
#     three are timed one after the other in every round, in an order that turns each
#     round, so the shared machine's drift cancels: each round gives one ratio pair.
#     Every case is run pinned (all three on one core, `taskset -c CORE`) and unpinned;
#     for each the medians and the worst pairs (the largest of our / their time) of the
#     processor time (user + system, the whole process) and of the wall time are
#     printed, with the machine's load average before and after;
#   - start-up: process start to the first mode 13h picture, the song loaded and uploaded
#     (the machine is stopped just after it), median of ROUNDS;
#   - peak memory of a fast headless run (maximum resident set, /usr/bin/time);
#   - the no-card run's speed against real time.
# Every WAV goes to a tmpfs folder (/dev/shm) when there is one, so the disk's own
# speed is not measured. The machine and the players' versions are printed first.
# Usage: bench/whole_run.sh [bin-dir]   (default build/release/bin; ROUNDS=11; CORE=the
# last core this process may use; CASES="song 32 4 8 16 24")
set -euo pipefail
bin=$(realpath "${1:-build/release/bin}")
rounds=${ROUNDS:-11}
cases=${CASES:-song 32 4 8 16 24}
song="$bin/MOLK20.S3M"
[[ -f "$song" ]] || { echo "whole_run: no song at $song (build first)" >&2; exit 1; }
[[ -x "$bin/dense_module" ]] || { echo "whole_run: no $bin/dense_module (build the benchmarks)" >&2; exit 1; }
for tool in xmp openmpt123 python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "whole_run: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
core=${CORE:-$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')}
parent=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && parent=/dev/shm
tmp=$(mktemp -d -p "$parent" whole_run.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export ULTRASND=240,3,3,5,5
for c in $cases; do
  mkdir "$tmp/$c"
  if [[ $c == song ]]; then cp "$song" "$tmp/$c/MOLK20.S3M"; else "$bin/dense_module" "$tmp/$c/MOLK20.S3M" "$c"; fi
done
mkdir -p "$tmp/ours"
cp "$song" "$tmp/ours/MOLK20.S3M"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); rounds: $rounds; pinned to core $core; WAV files in $parent"
echo "players: $(xmp --version 2>&1 | head -1); $(openmpt123 --version 2>&1 | head -1 | cut -d'(' -f1)"

python3 - "$bin" "$tmp" "$rounds" "$core" $cases <<'PY'
import os, resource, statistics, subprocess, sys, time, wave

bin_dir, tmp, rounds, core, cases = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5:]

def load():
    return "load average " + " ".join(f"{x:.1f}" for x in os.getloadavg())

def seconds_of(command):
    """Wall seconds and processor seconds (user and system, all threads) of one command,
    its output discarded. A run that fails stops the benchmark: a failed run is not a
    fast one."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.stderr.write(f"whole_run: {' '.join(command)} exited {done.returncode}\n")
        sys.stderr.write(done.stderr.decode(errors="replace"))
        sys.exit(1)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return elapsed, cpu

def wav_seconds(path):
    with wave.open(path) as w:
        return w.getnframes() / w.getframerate()

def renderers(folder):
    module = os.path.join(folder, "MOLK20.S3M")
    return {
        "ours": [f"{bin_dir}/intro", "--headless", "--dir", folder, "--wav", f"{folder}/ours.wav"],
        "xmp": ["xmp", "-q", "-i", "linear", "-f", "44100", "-o", f"{folder}/xmp.wav", module],
        "openmpt123": ["openmpt123", "--batch", "-q", "--filter", "2", "--samplerate", "44100", "--no-float",
                       "--force", "-o", f"{folder}/openmpt123.wav", module],
    }

names = ["ours", "xmp", "openmpt123"]
for case in cases:
    folder = f"{tmp}/{case}"
    label = "our song (the whole intro)" if case == "song" else f"dense {case}-channel module"
    commands = renderers(folder)
    print(f"{label}: {load()}")
    for pinned in (True, False):
        times = {n: [] for n in names}
        cpus = {n: [] for n in names}
        for r in range(rounds):
            order = names[r % 3:] + names[:r % 3]
            for n in order:
                command = (["taskset", "-c", core] if pinned else []) + commands[n]
                wall, cpu = seconds_of(command)
                times[n].append(wall)
                cpus[n].append(cpu)
        lengths = {n: wav_seconds(f"{folder}/{n}.wav") for n in names}
        where = f"pinned to core {core}" if pinned else "unpinned"
        print(f"  {where}:")
        for n in names:
            print(f"    {n:<11} processor {statistics.median(cpus[n]) * 1000:6.1f} ms, wall {statistics.median(times[n]) * 1000:6.1f} ms"
                  f" (medians) for {lengths[n]:.1f} s of sound")
        for other in ("xmp", "openmpt123"):
            cpu_ratios = [o / t for o, t in zip(cpus["ours"], cpus[other])]
            wall_ratios = [o / t for o, t in zip(times["ours"], times[other])]
            print(f"    ours / {other:<11} processor time: median {statistics.median(cpu_ratios):.2f}, worst pair {max(cpu_ratios):.2f};"
                  f" wall time: median {statistics.median(wall_ratios):.2f}, worst pair {max(wall_ratios):.2f} ({rounds} pairs)")
    print(f"  after: {load()}")
PY

# Start-up: the first mode 13h picture comes after the BIOS mode set to 13h (the
# trace's "int 10" line with AX 0013) and follows the song's load and upload; the
# machine is stopped just after it and the whole process is timed.
EXPECT=124
"$bin/intro" --headless --dir "$tmp/ours" --trace "$tmp/t.trace" --max-seconds 2 >/dev/null 2>&1 || [[ $? == "$EXPECT" ]]
first_us=$(awk '$2 == "int" && $3 == "10" && $4 == "0013" { seen = 1 } seen && $2 == "frame" { print $1; exit }' "$tmp/t.trace")
[[ -n "$first_us" ]] || { echo "whole_run: no mode 13h picture in the first 2 s of the intro" >&2; exit 1; }
python3 - "$bin" "$tmp/ours" "$rounds" "$first_us" <<'PY'
import resource, statistics, subprocess, sys, time
bin_dir, folder, rounds, first_us = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
command = [f"{bin_dir}/intro", "--headless", "--dir", folder, "--max-seconds", str((first_us + 1) / 1e6)]
starts, cpus = [], []
for _ in range(rounds):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    code = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    starts.append(time.perf_counter() - start)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpus.append((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime))
    if code != 124:
        sys.exit(f"whole_run: the start-up run exited {code}, not 124")
print(f"start-up to the first mode 13h picture (at {first_us} us of virtual time, song loaded and uploaded):"
      f" median {statistics.median(starts) * 1000:.1f} ms, fastest {min(starts) * 1000:.1f} ms,"
      f" processor {statistics.median(cpus) * 1000:.1f} ms ({rounds} runs)")
PY

/usr/bin/time -o "$tmp/peak" -f "%x %M" "$bin/intro" --headless --dir "$tmp/ours" --wav "$tmp/peak.wav" >/dev/null 2>&1 || true
read -r peak_code peak_kb <"$tmp/peak"
[[ $peak_code == 0 ]] || { echo "whole_run: the peak-memory run exited $peak_code" >&2; exit 1; }
echo "peak memory of a fast headless run with --wav: $((peak_kb / 1024)) MB ($peak_kb KB)"

python3 - "$bin" "$tmp" "$rounds" <<'PY'
import os, statistics, subprocess, sys, time, wave
bin_dir, tmp, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
env = {k: v for k, v in os.environ.items() if k != "ULTRASND"}
command = [f"{bin_dir}/intro", "--headless", "--dir", tmp, "--wav", f"{tmp}/nocard.wav"]
times = []
for _ in range(rounds):
    start = time.perf_counter()
    code = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env).returncode
    times.append(time.perf_counter() - start)
    if code != 0:
        sys.exit(f"whole_run: the no-card run exited {code}")
with wave.open(f"{tmp}/nocard.wav") as w:
    seconds = w.getnframes() / w.getframerate()
t = statistics.median(times)
print(f"no-card intro, fast headless: {t:.4f} s for {seconds:.1f} s = {seconds / t:.0f} x real time")
PY
