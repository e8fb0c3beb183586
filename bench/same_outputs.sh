#!/usr/bin/env bash
# Whether two builds give the same bytes: the bus trace (every port write, service call,
# interrupt and frame CRC; with and without traced reads), the WAV, the frame dump's PNGs
# and standard output, for the whole intro with a card, without one, without ULTRASND,
# and adscroll. For a refactor that must change none of them.
# Usage: bench/same_outputs.sh BEFORE-BIN-DIR AFTER-BIN-DIR
set -uo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 BEFORE-BIN-DIR AFTER-BIN-DIR" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

runs() {
  local bin=$1 out=$2
  mkdir -p "$out" && cd "$out" || exit 1
  export ULTRASND=240,3,3,5,5
  "$bin/intro" --headless --dir "$bin" --trace card.trace --wav card.wav > card.stdout
  "$bin/intro" --headless --dir "$bin" --trace card-reads.trace --trace-reads > /dev/null
  "$bin/intro" --headless --dir "$bin" --no-gus --trace nocard.trace --trace-reads > nocard.stdout
  env -u ULTRASND "$bin/intro" --headless --dir "$bin" --trace noenv.trace --wav noenv.wav > noenv.stdout
  "$bin/intro" --headless --dir "$bin" --max-seconds 3 --dump-frames frames > /dev/null 2>&1
  "$bin/adscroll" --headless --dir "$bin" --trace ad.trace --trace-reads --keys 20:01,20.05:81 --max-seconds 60 > ad.stdout
  find . -type f | sort | xargs md5sum
}

before=$(runs "$(realpath "$1")" "$tmp/before")
after=$(runs "$(realpath "$2")" "$tmp/after")
if [[ "$before" == "$after" ]]; then
  echo "same bytes in all $(wc -l <<<"$after") files"
else
  diff <(echo "$before") <(echo "$after")
  exit 1
fi
