#!/usr/bin/env bash
# Every output of the whole runs that a refactor must leave byte for byte alone, from the
# executables in BIN, into OUT, with their SHA-256 sums in OUT.sha256: the bus traces
# (frame CRCs, every port write and read, service calls, exits) of the intro with a card
# at 240h and 260h, with --no-gus, without ULTRASND and without the song, and of adscroll
# on a VGA and an EGA; the WAV files and the card's memory; the frame dumps; stdout,
# stderr and the exit codes. Compare two builds with
#   scripts/whole_run_outputs.sh OLD/bin /tmp/old && scripts/whole_run_outputs.sh NEW/bin /tmp/new
#   diff /tmp/old.sha256 /tmp/new.sha256
set -uo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 BIN OUT" >&2; exit 2; }
bin=$(realpath "$1")
out=$2
[[ -x "$bin/intro" && -x "$bin/adscroll" && -f "$bin/MOLK20.S3M" ]] ||
  { echo "whole_run_outputs: no intro, adscroll and MOLK20.S3M in $bin (build first)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out/frames_intro" "$out/frames_adscroll"
song_less=$(mktemp -d)
trap 'rm -rf "$song_less"' EXIT
card=ULTRASND=240,3,3,5,5

# name, environment, then the command; its exit code goes to OUT/exits.
run() {
  local name=$1 environment=$2
  shift 2
  env -u ULTRASND $environment "$@" >"$out/$name.stdout" 2>"$out/$name.stderr"
  echo "$name exit $?" >>"$out/exits"
}
run intro_card "$card" "$bin/intro" --headless --dir "$bin" --trace "$out/intro_card.trace" --trace-reads \
  --wav "$out/intro_card.wav" --dump-card-memory "$out/intro_card.mem"
run intro_card260 ULTRASND=260,3,3,5,5 "$bin/intro" --headless --dir "$bin" --gus-port 260 \
  --trace "$out/intro_card260.trace" --wav "$out/intro_card260.wav"
run intro_nogus "$card" "$bin/intro" --headless --dir "$bin" --no-gus --trace "$out/intro_nogus.trace" --trace-reads
run intro_nocard "" "$bin/intro" --headless --dir "$bin" --trace "$out/intro_nocard.trace" --trace-reads
run intro_nosong "$card" "$bin/intro" --headless --dir "$song_less" --trace "$out/intro_nosong.trace"
# The message names the folder, which is new each time.
sed -i "s|$song_less|SONG_LESS_DIR|g" "$out/intro_nosong.stderr"
run adscroll "" "$bin/adscroll" --headless --keys 5:01,5.05:81 --trace "$out/adscroll.trace" --trace-reads
run adscroll_ega "" "$bin/adscroll" --headless --adapter ega --trace "$out/adscroll_ega.trace" --trace-reads
run frames_intro "$card" "$bin/intro" --headless --dir "$bin" --dump-frames "$out/frames_intro"
run frames_adscroll "" "$bin/adscroll" --headless --keys 3:01,3.05:81 --dump-frames "$out/frames_adscroll"
(cd "$out" && find . -type f | LC_ALL=C sort | xargs sha256sum) >"$out.sha256"
echo "whole_run_outputs: $(wc -l <"$out.sha256") files in $out, sums in $out.sha256"
