#!/usr/bin/env python3
"""Compares the course of an S3M module in the intro's player with xmp's and openmpt123's.

usage: compare_courses.py MODULE [--position-log PATH] [--keep DIR]

Each player gives the rows it reaches, with the time it reaches them: ours through
position_log (every player tick, on the machine's clock), xmp and openmpt123 through the
progress lines they print on a terminal (run here under script(1), which gives them one;
xmp prints a line per row at 0.1 s resolution, openmpt123 one per 5 ms of output). The
three lists are reduced to rows as (order, pattern, row, seconds) and compared:

- first pass: where each player's song ends or comes back to a row it has played;
- course: the first row where the sequence of (order, pattern, row) differs;
- timing: the rows where the time difference to ours steps by more than that player's
  resolution, each reported with the length of the row before it in both players.

Our own times are compared at the players' nominal tick rate (2.5 / tempo s a tick), so
that the timer's integer divisor (at tempo 125, 50.02 ticks a second instead of 50)
does not show as a slow drift; the first pass is given on both clocks.

Exits 1 when a player cannot be run or prints nothing we can read, 2 on a usage error.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

XMP_STATUS = re.compile(
    r"Pos\[([0-9A-F]{2})/[0-9A-F]{2}\] Pat\[([0-9A-F]{2})/[0-9A-F]{2}\] Row\[([0-9A-F]{2})/[0-9A-F]{2}\]"
    r".*?(\d+):(\d\d):(\d\d)\.(\d)")
XMP_DURATION = re.compile(r"Duration\s*:\s*(?:(\d+)min)?(\d+)s")
OPENMPT_PLAYER = re.compile(r"Ord:*(\d+)/:*\d+ Pat:*(\d+) Row:*(\d+)\s+Spd:*(\d+) Tmp:*(\d+)")
OPENMPT_POSITION = re.compile(r"Position\.*: (\d+):(\d+\.\d+)")
OPENMPT_DURATION = re.compile(r"Duration\.*: (\d+):(\d+\.\d+)")

# How far apart two players' times may be for one row before we call it a step: the
# resolution of what they print, plus a tick of ours.
RESOLUTION_S = {"xmp": 0.125, "openmpt123": 0.03}


def on_a_terminal(command, transcript):
    """Runs command under script(1) so it prints its progress lines; returns their text."""
    subprocess.run(["script", "-qec", " ".join(command), transcript], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with open(transcript, encoding="latin-1") as f:
        return f.read()


def terminal_lines(text):
    """The states of the cursor's line each time it is about to be overwritten: xmp moves
    back with backspaces and carriage returns to redraw its status line in place."""
    line, col, prev = [], 0, ""
    for ch in text:
        if ch in "\r\n" or (ch == "\b" and prev != "\b"):
            yield "".join(line)
        if ch == "\r":
            col = 0
        elif ch == "\n":
            line, col = [], 0
        elif ch == "\b":
            col = max(0, col - 1)
        else:
            if col < len(line):
                line[col] = ch
            else:
                line.append(ch)
            col += 1
        prev = ch


def first_of_each_row(samples):
    """(seconds, order, pattern, row) samples, kept where the position changes."""
    rows = []
    for s in samples:
        if not rows or rows[-1][1:] != s[1:]:
            rows.append(s)
    return rows


def xmp_course(module, folder):
    text = on_a_terminal(["xmp", "-d", "null", module], os.path.join(folder, "xmp.txt"))
    samples = []
    for line in terminal_lines(text):
        m = XMP_STATUS.search(line)
        if m:
            order, pattern, row = (int(m.group(i), 16) for i in (1, 2, 3))
            seconds = int(m.group(4)) * 3600 + int(m.group(5)) * 60 + int(m.group(6)) + int(m.group(7)) / 10
            samples.append((seconds, order, pattern, row))
    d = XMP_DURATION.search(text)
    length = int(d.group(1) or 0) * 60 + int(d.group(2)) if d else None
    return first_of_each_row(samples), length, "s, its own rounding"


def openmpt_course(module, folder):
    text = on_a_terminal(["openmpt123", "--batch", "--progress", "--update", "1", "--period", "5", "-o",
                          os.path.join(folder, "openmpt123.wav"), "--force", module],
                         os.path.join(folder, "openmpt123.txt"))
    samples, at, last_s = [], None, None
    for line in text.replace("\n", "\r").split("\r"):
        m = OPENMPT_PLAYER.search(line)
        if m:
            at = tuple(int(m.group(i)) for i in (1, 2, 3))
            continue
        m = OPENMPT_POSITION.search(line)
        if m and at is not None:
            last_s = int(m.group(1)) * 60 + float(m.group(2))
            samples.append((last_s,) + at)
    d = OPENMPT_DURATION.search(text)
    length = int(d.group(1)) * 60 + float(d.group(2)) if d else last_s
    return first_of_each_row(samples), f"{length:.3f}" if length is not None else "?", "s"


def our_course(module, position_log):
    run = subprocess.run([position_log, module], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"compare_courses: position_log failed: {run.stderr.strip()}")
    samples, nominal_s, machine_end, nominal_end = [], 0.0, None, None
    previous_tempo = None
    for line in run.stdout.splitlines():
        if line.startswith("#"):
            continue
        seconds, order, pattern, row, tick, _speed, tempo = line.split()
        if previous_tempo is not None:
            nominal_s += 2.5 / previous_tempo
        previous_tempo = int(tempo) or 125
        machine_end, nominal_end = float(seconds), nominal_s
        if int(tick) == 0:
            samples.append((nominal_s, int(order), int(pattern), int(row), float(seconds)))
    return samples, machine_end, nominal_end, "first pass" in run.stderr


def row_name(r):
    return f"order {r[1]} pattern {r[2]} row {r[3]}"


def compare(name, ours, theirs):
    n = min(len(ours), len(theirs))
    parted = next((i for i in range(n) if ours[i][1:4] != theirs[i][1:4]), None)
    if parted is None:
        print(f"  course: the same rows in the same order as {name} for all {n} rows both played")
        parted = n
    else:
        print(f"  course: parts from {name} at row {parted}: ours {row_name(ours[parted])}, "
              f"{name} {row_name(theirs[parted])}")
    tolerance = RESOLUTION_S[name]
    base = theirs[0][0] - ours[0][0]
    steps = []  # (row index, step in seconds)
    for i in range(1, parted):
        delta = theirs[i][0] - ours[i][0]
        if abs(delta - base) > tolerance:
            steps.append((i, delta - base))
            base = delta
    if not steps:
        print(f"  timing: every row within {tolerance} s of {name}'s")
        return
    # Steps a few rows apart are one stretch of rows that last longer (or shorter).
    groups = []
    for i, step in steps:
        if groups and i - groups[-1][-1][0] <= 8:
            groups[-1].append((i, step))
        else:
            groups.append([(i, step)])
    for group in groups:
        i, step = group[0]
        before = ours[i - 1]
        print(f"  timing: steps by {step:+.3f} s at {row_name(ours[i])} "
              f"(ours {ours[i][0]:.3f} s, {name} {theirs[i][0]:.3f} s); "
              f"the row before, {row_name(before)}, lasts {ours[i][0] - before[0]:.3f} s in ours, "
              f"{theirs[i][0] - theirs[i - 1][0]:.3f} s in {name}")
        if len(group) > 1:
            last = group[-1][0]
            print(f"          then {len(group) - 1} more steps up to {row_name(ours[last])}: "
                  f"{sum(s for _, s in group):+.3f} s over {last - i + 1} rows")
    print(f"  timing: {name} ends {theirs[parted - 1][0] - ours[parted - 1][0]:+.3f} s from ours")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_log = os.path.join(here, "..", "..", "build", "release", "tools", "position_log", "position_log")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("module")
    parser.add_argument("--position-log", default=default_log)
    parser.add_argument("--keep", help="keep the players' transcripts in this folder")
    args = parser.parse_args()
    for tool in ("xmp", "openmpt123", "script"):
        if shutil.which(tool) is None:
            sys.exit(f"compare_courses: {tool} is not installed")
    if not os.access(args.position_log, os.X_OK):
        sys.exit(f"compare_courses: no position_log at {args.position_log} (build the project first)")

    folder = args.keep or tempfile.mkdtemp(prefix="compare_courses.")
    os.makedirs(folder, exist_ok=True)
    try:
        ours, machine_end, nominal_end, repeats = our_course(args.module, args.position_log)
        players = {"xmp": xmp_course(args.module, folder), "openmpt123": openmpt_course(args.module, folder)}
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)

    print(f"module: {args.module}")
    print(f"first pass: ours {machine_end:.3f} s ({nominal_end:.3f} s at the players' tick rate)"
          + ("" if repeats else ", no repeat within the log"))
    for name, (rows, length, unit) in players.items():
        if not rows:
            sys.exit(f"compare_courses: {name} printed no position we can read")
        print(f"first pass: {name} {length} {unit}")
    for name, (rows, _, _) in players.items():
        print(f"{name}:")
        compare(name, ours, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
