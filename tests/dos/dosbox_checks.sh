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
for f in INTRO.EXE ADSCROLL.EXE PROBE.EXE MOLK20.S3M DOSBOX.CONF README.TXT; do
  [[ -f $dos_bin/$f ]] || { echo "dosbox checks: $dos_bin/$f is missing" >&2; exit 2; }
done
for f in intro adscroll; do
  [[ -x $host_bin/$f ]] || { echo "dosbox checks: $host_bin/$f is missing" >&2; exit 2; }
done
for tool in dosbox Xvfb xdotool python3 timeout; do
  command -v $tool >/dev/null || { echo "dosbox checks: $tool is not installed (scripts/setup.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
cleanup() {
  stop_displays
  if [[ -n ${DOSBOX_CHECKS_KEEP:-} ]]; then
    mkdir -p "$DOSBOX_CHECKS_KEEP" && cp -r "$work"/. "$DOSBOX_CHECKS_KEEP"/
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/dos/dosbox_lib.sh
source "$here/dosbox_lib.sh"

failures=0
pass() { echo "PASS $1"; }
fail() {
  echo "FAIL $1" >&2
  failures=$((failures + 1))
}

# A virtual display for the runs that need keys.
start_display keys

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
write_conf "$probe" svga_s3 false 'PROBE.EXE > OUT.TXT' "$(exit_code_lines PROBE)"

# The run with a card at the speed the folder's DOSBOX.CONF gives.
shipped_cycles=$(sed -n 's/^cycles=\([^\r]*\)\r*$/\1/p' "$dos_bin/DOSBOX.CONF")
intro_card=$(make_drive intro_card)
cycles=$shipped_cycles write_conf "$intro_card" svga_s3 true 'pause > NUL' 'INTRO.EXE > OUT.TXT' "$(exit_code_lines INTRO)"
intro_card_keys() {
  sleep 1
  key key --window "$1" ctrl+F6   # DOSBox starts recording its sound
  sleep 0.5
  key key --window "$1" Return    # and the batch goes on
}

intro_no_card=$(make_drive intro_no_card)
write_conf "$intro_no_card" svga_s3 false 'set ULTRASND=' 'INTRO.EXE > OUT.TXT' "$(exit_code_lines INTRO)"

ega=$(make_drive adscroll_ega)
write_conf "$ega" ega false 'ADSCROLL.EXE > OUT.TXT' "$(exit_code_lines ADSCROLL)"

esc=$(make_drive adscroll_esc)
write_conf "$esc" svga_s3 false 'PROBE.EXE SCREEN > BEFORE.TXT' 'pause > NUL' 'ADSCROLL.EXE > OUT.TXT' \
  "$(exit_code_lines ADSCROLL)" 'PROBE.EXE SCREEN > AFTER.TXT'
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
if [[ $(cat "$probe/OUT.TXT" 2>/dev/null) == "$expected_probe" ]] && exit_code_is "$probe" PROBE 7; then
  pass "PROBE.EXE: memory, files, timer hook, frame buffer and exit code"
else
  fail "PROBE.EXE: its report differs (see $probe/OUT.TXT)"
  diff <(echo "$expected_probe") "$probe/OUT.TXT" >&2 || true
fi

if cmp -s "$intro_card/OUT.TXT" "$work/intro_card.txt" && exit_code_is "$intro_card" INTRO 0; then
  pass "INTRO.EXE with a GUS at cycles=$shipped_cycles: exactly the closing text, exit code 0"
else
  fail "INTRO.EXE with a GUS: output or exit code differs"
fi

capture=$(ls "$intro_card"/capture/*.wav 2>/dev/null | head -1)
if [[ -n $capture ]] && python3 "$here/compare_envelopes.py" "$work/reference.wav" "$capture"; then
  pass "INTRO.EXE with a GUS: DOSBox's sound follows our own --wav"
else
  fail "INTRO.EXE with a GUS: the sound does not follow our own --wav"
fi

if cmp -s "$intro_no_card/OUT.TXT" "$work/intro_no_card.txt" && exit_code_is "$intro_no_card" INTRO 0 &&
  head -c 16 "$intro_no_card/OUT.TXT" | grep -q 'Ooops... no GUS.'; then
  pass "INTRO.EXE without ULTRASND: the notice, then the closing text, exit code 0"
else
  fail "INTRO.EXE without ULTRASND: output or exit code differs"
fi

if cmp -s "$ega/OUT.TXT" "$work/adscroll_ega.txt" && exit_code_is "$ega" ADSCROLL 0; then
  pass "ADSCROLL.EXE on an EGA: exactly its VGA message, exit code 0"
else
  fail "ADSCROLL.EXE on an EGA: output or exit code differs"
fi

after=$esc/AFTER.TXT
before=$esc/BEFORE.TXT
if cmp -s "$esc/OUT.TXT" "$work/adscroll_esc.txt" && exit_code_is "$esc" ADSCROLL 0 &&
  grep -q '^crtc offset, start high, start low 280000' "$after" && grep -q '^panning 08' "$after" &&
  grep -q "^first cells $signature" "$after" && grep -q '^rest blank' "$after" &&
  [[ $(grep '^dac ' "$after") == "$(grep '^dac ' "$before")" ]]; then
  pass "ADSCROLL.EXE on a VGA: Esc ends it; signature on a normal screen, palette as before"
else
  fail "ADSCROLL.EXE on a VGA: it did not end on Esc with its final screen (see $after)"
fi

# The exit-code check itself must tell a wrong code apart: PROBE.EXE ended with 7.
if ! exit_code_is "$probe" PROBE 6 2> "$work/wrong_code.txt"; then
  pass "the exit-code check rejects a wrong expectation (6 for PROBE.EXE: $(cat "$work/wrong_code.txt"))"
else
  fail "the exit-code check takes 6 for PROBE.EXE's exit code 7"
fi

# The folder's own files: the settings run the intro as the runs above do, the text is
# a DOS text (CR LF, under 80 columns, printable ASCII, which code page 437 shares).
conf=$dos_bin/DOSBOX.CONF
if grep -q '^gus=true' "$conf" && grep -q '^gusbase=240' "$conf" && [[ $shipped_cycles =~ ^(max|fixed\ [0-9]+)$ ]] &&
  grep -q '^INTRO.EXE' "$conf"; then
  pass "DOSBOX.CONF: a GUS at 240h, cycles=$shipped_cycles, starts INTRO.EXE"
else
  fail "DOSBOX.CONF does not set up the GUS at 240h, the cycles and the intro ($conf)"
fi
if python3 - "$dos_bin/README.TXT" <<'EOF'
import sys
lines = open(sys.argv[1], "rb").read().split(b"\r\n")
ok = lines[-1] == b"" and all(len(l) < 80 and all(32 <= c < 127 for c in l) for l in lines)
sys.exit(0 if ok and len(lines) > 10 else 1)
EOF
then
  pass "README.TXT: a DOS text, CR LF, under 80 columns"
else
  fail "README.TXT is not a DOS text of lines under 80 columns"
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
