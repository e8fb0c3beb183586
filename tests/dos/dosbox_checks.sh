#!/usr/bin/env bash
# Runs the genuine DOS executables in DOSBox, headless, and checks them against the
# emulated PC's runs of the same programs:
#   PROBE.EXE            the DOS layer itself (memory, files, timer hook, frame buffer)
#   INTRO.EXE, GUS       standard output is the closing text, exit code 0, and the sound
#                        follows our own --wav (levels over time)
#   INTRO.EXE, no card   the notice, then the closing text
#   ADSCROLL.EXE, EGA    exactly its VGA message
#   ADSCROLL.EXE, VGA    a real Esc press ends it; it leaves the signature on a normal
#                        80-column screen with the palette as it was
# Every DOSBox run has a time limit. Runs that need keys (and the sound capture, started
# with DOSBox's own Ctrl-F6 key) run on a virtual X display; the others on SDL's dummy
# video driver.
#
# Usage: tests/dos/dosbox_checks.sh DOS_BIN_DIR HOST_BIN_DIR
#   DOS_BIN_DIR   INTRO.EXE, ADSCROLL.EXE, PROBE.EXE and MOLK20.S3M (cmake --preset dos)
#   HOST_BIN_DIR  the emulated PC's intro and adscroll (the release preset)
# Leaves its files in $DOSBOX_CHECKS_KEEP when that names a folder.
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 DOS_BIN_DIR HOST_BIN_DIR" >&2
  exit 2
fi
dos_bin=$(realpath "$1")
host_bin=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
for f in INTRO.EXE ADSCROLL.EXE PROBE.EXE MOLK20.S3M; do
  [[ -f $dos_bin/$f ]] || { echo "dosbox checks: $dos_bin/$f is missing" >&2; exit 2; }
done
for f in intro adscroll; do
  [[ -x $host_bin/$f ]] || { echo "dosbox checks: $host_bin/$f is missing" >&2; exit 2; }
done
for tool in dosbox Xvfb xdotool python3 timeout; do
  command -v $tool >/dev/null || { echo "dosbox checks: $tool is not installed (scripts/setup.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  if [[ -n ${DOSBOX_CHECKS_KEEP:-} ]]; then
    mkdir -p "$DOSBOX_CHECKS_KEEP" && cp -r "$work"/. "$DOSBOX_CHECKS_KEEP"/
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "PASS $1"; }
fail() {
  echo "FAIL $1" >&2
  failures=$((failures + 1))
}

# One DOS drive per run, with the programs and the song.
make_drive() {
  local drive=$work/$1
  mkdir -p "$drive/capture"
  cp "$dos_bin"/{INTRO.EXE,ADSCROLL.EXE,PROBE.EXE,MOLK20.S3M} "$drive/"
  echo "$drive"
}

# write_conf DRIVE MACHINE GUS AUTOEXEC-LINE...: DRIVE/dosbox.conf for a run that mounts
# DRIVE as C: and runs the lines, then leaves DOSBox.
write_conf() {
  local drive=$1 machine=$2 gus=$3
  shift 3
  {
    printf '[sdl]\noutput=surface\nusescancodes=false\n'
    printf '[dosbox]\nmachine=%s\nmemsize=16\ncaptures=%s\n' "$machine" "$drive/capture"
    printf '[cpu]\ncore=normal\ncycles=max\n'
    printf '[mixer]\nnosound=false\nrate=44100\n'
    printf '[gus]\ngus=%s\ngusrate=44100\ngusbase=240\ngusirq=5\ngusdma=3\nultradir=C:\\ULTRASND\n' "$gus"
    printf '[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n'
    printf '[sblaster]\nsbtype=none\noplmode=none\n'
    printf '[autoexec]\n@echo off\nmount c "%s"\nc:\n' "$drive"
    printf '%s\n' "$@"
    printf 'exit\n'
  } > "$drive/dosbox.conf"
}

# The batch lines that leave NAME.OK behind exactly when the last program's exit code
# was CODE.
exit_code_is() {
  local name=$1 code=$2
  echo "if errorlevel $code if not errorlevel $((code + 1)) echo exit code $code> $name.OK"
}

# run_dosbox DRIVE SECONDS [KEYS-FUNCTION]: runs DOSBox on the drive's configuration;
# with a keys function, on the virtual display, calling it with the window's id.
run_dosbox() {
  local drive=$1 seconds=$2 keys=${3:-}
  local status=0
  if [[ -z $keys ]]; then
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout "$seconds" \
      dosbox -conf "$drive/dosbox.conf" -noconsole > "$drive/dosbox.log" 2>&1 || status=$?
  else
    DISPLAY=:$display SDL_AUDIODRIVER=dummy timeout "$seconds" \
      dosbox -conf "$drive/dosbox.conf" -noconsole > "$drive/dosbox.log" 2>&1 &
    local pid=$!
    local window
    window=$(DISPLAY=:$display timeout 20 xdotool search --sync --name DOSBox | head -1) || true
    if [[ -n $window ]]; then
      DISPLAY=:$display xdotool windowfocus --sync "$window" 2>/dev/null || true
      "$keys" "$window"
    else
      echo "dosbox checks: no DOSBox window appeared" >&2
    fi
    wait "$pid" || status=$?
  fi
  if ((status == 124)); then
    echo "dosbox checks: DOSBox ran past its time limit of $seconds s ($drive)" >&2
  fi
  return $status
}

key() { DISPLAY=:$display xdotool "$@"; }

# A virtual display for the runs that need keys.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
display=$(head -1 "$work/display")
[[ -n $display ]] || { echo "dosbox checks: Xvfb did not start" >&2; exit 2; }

# --- What the emulated PC says the programs print. --------------------------------
(cd "$dos_bin" && ULTRASND=240,3,3,5,5 "$host_bin/intro" --headless --dir "$dos_bin" --wav "$work/reference.wav") \
  > "$work/intro_card.txt"
# (its hint about the unset variable goes to a file: only standard output is compared)
(cd "$dos_bin" && env -u ULTRASND "$host_bin/intro" --headless --dir "$dos_bin") > "$work/intro_no_card.txt" \
  2> "$work/intro_no_card.stderr"
"$host_bin/adscroll" --headless --adapter ega > "$work/adscroll_ega.txt"
"$host_bin/adscroll" --headless --keys 3:01,3.2:81 > "$work/adscroll_esc.txt"
# The signature's bytes, from the scroller's converted screen data in the same build.
screen_data=$(find "$dos_bin/.." -name adscroll_screen_data.cpp | head -1)
[[ -n $screen_data ]] || { echo "dosbox checks: no adscroll_screen_data.cpp beside $dos_bin" >&2; exit 2; }
signature=$(python3 - "$screen_data" <<'EOF'
import re, sys
blocks = re.findall(r"\{\{(.*?)\}\}", open(sys.argv[1]).read(), re.S)
print("".join(f"{int(b, 16):02x}" for b in re.findall(r"0x[0-9a-fA-F]{2}", blocks[-1])))
EOF
)

# --- The runs. The two intro runs take the song's length, so they run side by side. ---
probe=$(make_drive probe)
python3 -c "import sys; open(sys.argv[1], 'wb').write(bytes((i * 7) % 251 for i in range(70000)))" "$probe/PROBE.DAT"
write_conf "$probe" svga_s3 false 'PROBE.EXE > OUT.TXT' "$(exit_code_is PROBE 7)"

intro_card=$(make_drive intro_card)
write_conf "$intro_card" svga_s3 true 'pause > NUL' 'INTRO.EXE > OUT.TXT' "$(exit_code_is INTRO 0)"
intro_card_keys() {
  sleep 1
  key key --window "$1" ctrl+F6   # DOSBox starts recording its sound
  sleep 0.5
  key key --window "$1" Return    # and the batch goes on
}

intro_no_card=$(make_drive intro_no_card)
write_conf "$intro_no_card" svga_s3 false 'set ULTRASND=' 'INTRO.EXE > OUT.TXT' "$(exit_code_is INTRO 0)"

ega=$(make_drive adscroll_ega)
write_conf "$ega" ega false 'ADSCROLL.EXE > OUT.TXT' "$(exit_code_is ADSCROLL 0)"

esc=$(make_drive adscroll_esc)
write_conf "$esc" svga_s3 false 'PROBE.EXE SCREEN > BEFORE.TXT' 'pause > NUL' 'ADSCROLL.EXE > OUT.TXT' \
  "$(exit_code_is ADSCROLL 0)" 'PROBE.EXE SCREEN > AFTER.TXT'
adscroll_esc_keys() {
  sleep 1
  key key --window "$1" Return
  sleep 3
  # Held for a while: the scroller looks at the keyboard once a frame.
  key keydown --window "$1" Escape
  sleep 0.3
  key keyup --window "$1" Escape
}

run_dosbox "$intro_no_card" 200 &
no_card_pid=$!
run_dosbox "$probe" 60 || true
run_dosbox "$ega" 60 || true
run_dosbox "$esc" 60 adscroll_esc_keys || true
run_dosbox "$intro_card" 200 intro_card_keys || true
wait "$no_card_pid" || true

# --- The checks. --------------------------------------------------------------------
expected_probe=$'probe start\r
psp agrees 1\r
resize ok\r
block paragraphs 4376\r
block above image\r
read bytes 70000\r
wrong bytes 0\r
seek to 65537\r
read after seek ok\r
read at end 4460\r
missing file error 2\r
free ok\r
break ignored while hooked\r
timer ok\r
timer given back\r
frame buffer wrong bytes 0\r
display combination 6664\r
dollar text\r'
if [[ $(cat "$probe/OUT.TXT" 2>/dev/null) == "$expected_probe" && -f $probe/PROBE.OK ]]; then
  pass "PROBE.EXE: memory, files, timer hook, frame buffer and exit code"
else
  fail "PROBE.EXE: its report differs (see $probe/OUT.TXT)"
  diff <(echo "$expected_probe") "$probe/OUT.TXT" >&2 || true
fi

if cmp -s "$intro_card/OUT.TXT" "$work/intro_card.txt" && [[ -f $intro_card/INTRO.OK ]]; then
  pass "INTRO.EXE with a GUS: exactly the closing text, exit code 0"
else
  fail "INTRO.EXE with a GUS: output or exit code differs"
fi

capture=$(ls "$intro_card"/capture/*.wav 2>/dev/null | head -1)
if [[ -n $capture ]] && python3 "$here/compare_envelopes.py" "$work/reference.wav" "$capture"; then
  pass "INTRO.EXE with a GUS: DOSBox's sound follows our own --wav"
else
  fail "INTRO.EXE with a GUS: the sound does not follow our own --wav"
fi

if cmp -s "$intro_no_card/OUT.TXT" "$work/intro_no_card.txt" && [[ -f $intro_no_card/INTRO.OK ]] &&
  head -c 16 "$intro_no_card/OUT.TXT" | grep -q 'Ooops... no GUS.'; then
  pass "INTRO.EXE without ULTRASND: the notice, then the closing text, exit code 0"
else
  fail "INTRO.EXE without ULTRASND: output or exit code differs"
fi

if cmp -s "$ega/OUT.TXT" "$work/adscroll_ega.txt" && [[ -f $ega/ADSCROLL.OK ]]; then
  pass "ADSCROLL.EXE on an EGA: exactly its VGA message, exit code 0"
else
  fail "ADSCROLL.EXE on an EGA: output or exit code differs"
fi

after=$esc/AFTER.TXT
before=$esc/BEFORE.TXT
if cmp -s "$esc/OUT.TXT" "$work/adscroll_esc.txt" && [[ -f $esc/ADSCROLL.OK ]] &&
  grep -q '^crtc offset, start high, start low 280000' "$after" && grep -q '^panning 08' "$after" &&
  grep -q "^first cells $signature" "$after" && grep -q '^rest blank' "$after" &&
  [[ $(grep '^dac ' "$after") == "$(grep '^dac ' "$before")" ]]; then
  pass "ADSCROLL.EXE on a VGA: Esc ends it; signature on a normal screen, palette as before"
else
  fail "ADSCROLL.EXE on a VGA: it did not end on Esc with its final screen (see $after)"
fi

# The comparison itself must tell a wrong recording apart: ours played 1 % slower.
python3 - "$work/reference.wav" "$work/slower.wav" <<'EOF'
import array, sys, wave
with wave.open(sys.argv[1], "rb") as w:
    params, frames = w.getparams(), array.array("i", w.readframes(w.getnframes()))  # a stereo frame each
slower = array.array("i")
for at in range(0, len(frames), 100):
    slower.extend(frames[at:at + 100])
    slower.append(frames[min(at + 99, len(frames) - 1)])
with wave.open(sys.argv[2], "wb") as w:
    w.setparams(params)
    w.writeframes(slower.tobytes())
EOF
if [[ -n $capture ]] && ! python3 "$here/compare_envelopes.py" "$work/slower.wav" "$capture" > "$work/slower.txt"; then
  pass "the sound comparison rejects our own recording played 1 % slower"
else
  fail "the sound comparison does not tell a 1 % slower recording apart"
fi

if ((failures > 0)); then
  echo "dosbox checks: $failures failed" >&2
  exit 1
fi
echo "dosbox checks: all passed"
