# shellcheck shell=bash
# What the DOSBox scripts share: their two folders, a drive per run, its dosbox.conf,
# a virtual display, a DOSBox run with a time limit, and the run's exit code. Sourced;
# the caller sets work.

# take_bin_dirs MIN USAGE ARG...: at least MIN arguments, or USAGE on stderr and status
# 2; sets dos_bin and host_bin from the first two.
take_bin_dirs() {
  local min=$1 usage=$2
  shift 2
  if (($# < min)); then
    echo "usage: $0 $usage" >&2
    exit 2
  fi
  dos_bin=$(realpath "$1")
  host_bin=$(realpath "$2")
}

# make_drive NAME: a DOS drive with the programs and the song, in $work/NAME.
make_drive() {
  local drive=$work/$1
  mkdir -p "$drive/capture"
  cp "$dos_bin"/{INTRO.EXE,ADSCROLL.EXE,PROBE.EXE,MOLK20.S3M} "$drive/"
  write_exit_code_batch "$drive"
  echo "$drive"
}

# write_conf DRIVE MACHINE GUS AUTOEXEC-LINE...: DRIVE/dosbox.conf for a run that mounts
# DRIVE as C: and runs the lines, then leaves DOSBox. The processor runs at $cycles
# (DOSBox's own words: max, or fixed N), max when unset; with $mapperfile set, DOSBox's
# keys are those of that file instead of its own.
write_conf() {
  local drive=$1 machine=$2 gus=$3
  shift 3
  {
    printf '[sdl]\noutput=surface\nusescancodes=false\n'
    [[ -z ${mapperfile:-} ]] || printf 'mapperfile=%s\n' "$mapperfile"
    printf '[dosbox]\nmachine=%s\nmemsize=16\ncaptures=%s\n' "$machine" "$drive/capture"
    printf '[cpu]\ncore=normal\ncycles=%s\n' "${cycles:-max}"
    printf '[mixer]\nnosound=false\nrate=44100\n'
    printf '[gus]\ngus=%s\ngusrate=44100\ngusbase=240\ngusirq=5\ngusdma=3\nultradir=C:\\ULTRASND\n' "$gus"
    printf '[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n'
    printf '[sblaster]\nsbtype=none\noplmode=none\n'
    printf '[autoexec]\n@echo off\nmount c "%s"\nc:\n' "$drive"
    printf '%s\n' "$@"
    printf 'exit\n'
  } > "$drive/dosbox.conf"
}

# start_display NAME: a virtual X display for runs that need keys; sets display to its
# number and remembers the server's id to stop it with stop_displays.
display_pids=()
start_display() {
  local file=$work/$1.display
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$file" > "$work/$1.xvfb.log" 2>&1 &
  display_pids+=($!)
  for _ in $(seq 50); do [[ -s $file ]] && break; sleep 0.1; done
  display=$(head -1 "$file")
  [[ -n $display ]] || { echo "$(basename "$0"): Xvfb did not start" >&2; exit 2; }
}
stop_displays() {
  local pid
  for pid in "${display_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}

key() { DISPLAY=:$display xdotool "$@"; }

# run_dosbox DRIVE SECONDS [KEYS-FUNCTION]: runs DOSBox on the drive's configuration;
# with a keys function, on $display, calling it with the window's id.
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
      echo "$(basename "$0"): no DOSBox window appeared" >&2
    fi
    wait "$pid" || status=$?
  fi
  if ((status == 124)); then
    echo "$(basename "$0"): DOSBox ran past its time limit of $seconds s ($drive)" >&2
  fi
  return $status
}

# The batch line that writes the last program's exit code into NAME.EC, with EC.BAT
# (make_drive puts it on every drive). DOSBox makes the file of a redirection even where
# the IF before it is false, so no IF redirects: the IFs only set EC, the last true one
# to the code itself, and one ECHO writes it. (The chain is too long for an autoexec,
# which DOSBox cuts at 4 KB.)
exit_code_lines() {
  echo "call EC.BAT $1"
}
write_exit_code_batch() {
  local code
  {
    echo 'set EC=none'
    for code in $(seq 0 255); do echo "if errorlevel $code set EC=$code"; done
    echo 'echo %EC%> %1.EC'
  } | sed 's/$/\r/' > "$1/EC.BAT"
}

# exit_code_is DRIVE NAME CODE: whether the run on DRIVE wrote CODE into NAME.EC; says
# what it found otherwise.
exit_code_is() {
  local found
  found=$(tr -d '\r\n' < "$1/$2.EC" 2>/dev/null) || found="no $2.EC"
  [[ $found == "$3" ]] && return 0
  echo "exit code: $found, expected $3" >&2
  return 1
}
