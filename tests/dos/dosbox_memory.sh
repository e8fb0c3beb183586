#!/usr/bin/env bash
# How much free conventional memory INTRO.EXE needs: for each size a DOSBox run with a
# GUS in which DOSBox's own LOADFIX takes that many KB away while MEM says what is left,
# and again while the intro runs; the run passes when it prints exactly the closing text of
# our own run and ends with exit code 0 (with too little memory it ends with 0 at once,
# having printed nothing, or with 255).
#
# Usage: tests/dos/dosbox_memory.sh DOS_BIN_DIR HOST_BIN_DIR KB...
#   KB   sizes for LOADFIX to take (DOSBox's 16 MB machine starts with about 630 KB free)
# Prints one line per size; the runs go side by side, each as long as the song.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/dos/dosbox_lib.sh
source "$here/dosbox_lib.sh"
take_bin_dirs 3 "DOS_BIN_DIR HOST_BIN_DIR KB..." "$@"
shift 2
work=$(mktemp -d)
trap '[[ -z ${DOSBOX_MEMORY_KEEP:-} ]] || cp -r "$work"/. "$DOSBOX_MEMORY_KEEP"/; rm -rf "$work"' EXIT

(cd "$dos_bin" && ULTRASND=240,3,3,5,5 "$host_bin/intro" --headless --dir "$dos_bin") > "$work/closing.txt"

for kb in "$@"; do
  drive=$(make_drive "kb$kb")
  write_conf "$drive" svga_s3 true "loadfix -$kb mem > MEM.TXT" "loadfix -$kb INTRO.EXE > OUT.TXT" \
    "$(exit_code_lines INTRO)"
  # No upper memory and no EMS, as on a PC without a memory manager: DOS could
  # otherwise give the song's blocks from upper memory.
  sed -i 's/^\[autoexec\]/[dos]\nxms=true\nems=false\numb=false\n[autoexec]/' "$drive/dosbox.conf"
  run_dosbox "$drive" 200 || true &
done
wait

printf '%-10s %-16s %s\n' taken free result
for kb in "$@"; do
  drive=$work/kb$kb
  free=$(grep -i -o '[0-9]* Kb free conventional' "$drive/MEM.TXT" 2>/dev/null | grep -o '^[0-9]*') ||
    free=unknown
  code=$(tr -d '\r\n' < "$drive/INTRO.EC" 2>/dev/null) || code=none
  # LOADFIX says what it took before the program runs and what it gave back after.
  { printf '%s kb allocated.\r\n' "$kb"; cat "$work/closing.txt"; printf '%s kb freed.\r\n' "$kb"; } \
    > "$drive/expected.txt"
  if cmp -s "$drive/OUT.TXT" "$drive/expected.txt" && [[ $code == 0 ]]; then
    result="runs: the closing text, exit code 0"
  else
    result="does not run: exit code $code"
  fi
  printf '%-10s %-16s %s\n' "${kb} KB" "${free} KB" "$result"
done
