#!/usr/bin/env bash
# The layering check refuses a program file that includes pc/ or host/ in any of the
# forms a compiler takes, and names the file and the line.
# Usage: catches_every_include_form.sh <cmake> <the check's script>
set -euo pipefail
cmake=$1
check=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
forms=(
  '#include "pc/dos.h"'
  '#include <pc/dos.h>'
  '#include <host/run.h>'
  '#  include "host/options.h"'
  '	#	include <pc/cpu.h>'
  '#include "../pc/dos.h"'
  '#include "intro/../../pc/dos.h"'
  '#include_next <pc/dos.h>'
  '#if __has_include(<pc/dos.h>)'
  'int x = pc::full_count;'
)
for form in "${forms[@]}"; do
  rm -rf "$scratch/root"
  mkdir -p "$scratch/root/intro"
  printf '#include "platform/machine.h"\n%s\n' "$form" >"$scratch/root/intro/part.cpp"
  if out=$("$cmake" -DROOT="$scratch/root" -P "$check" 2>&1); then
    echo "FAIL: not caught: $form" >&2
    failures=$((failures + 1))
  elif [[ $out != *"intro/part.cpp: $form"* ]]; then
    echo "FAIL: caught, but the message does not name the file and line: $form" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  fi
done
((failures == 0))
