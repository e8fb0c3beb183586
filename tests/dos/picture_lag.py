#!/usr/bin/env python3
"""Finds each picture of our own run (intro --dump-frames) in DOSBox's video capture of
INTRO.EXE and says how late it appears there. Both time lines start at the first of our
pictures that the capture shows (the capture starts in mode 13h, so it misses the
screens before the palette), so the lag of a picture is its moment in the capture less
its moment in our run, from that start on. DOSBox's
capture has a frame per refresh of its VGA, in emulated time. Colours are compared at
the DAC's 6 bits, as the two sides widen them to 8 bits in their own ways.
Prints the figures; exit status 1 when a picture is later than --max-lag-s or fewer
than --min-found of ours are seen."""

import argparse
import json
import os
import re
import subprocess
import sys

REACH = 100
SIX_BITS = bytes(v >> 2 for v in range(256))


def frames(args_in, width, height):
    """The rgb24 frames ffmpeg decodes from its input arguments, one bytes object each."""
    size = width * height * 3
    command = ["ffmpeg", "-v", "error", *args_in, "-vf", f"scale={width}:{height}:flags=neighbor",
               "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    with subprocess.Popen(command, stdout=subprocess.PIPE) as decoder:
        while True:
            frame = decoder.stdout.read(size)
            if len(frame) < size:
                break
            yield frame.translate(SIX_BITS)
    if decoder.returncode != 0:
        sys.exit(f"ffmpeg could not decode {args_in[-1]}")


def capture_rate(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=r_frame_rate", "-of", "json", path], capture_output=True, text=True, check=True)
    num, den = json.loads(out.stdout)["streams"][0]["r_frame_rate"].split("/")
    return int(num) / int(den)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ours", help="the folder of intro --dump-frames (INDEX-MICROSECONDS.png)")
    parser.add_argument("capture", help="DOSBox's AVI of INTRO.EXE")
    parser.add_argument("--max-lag-s", type=float, default=0.15)
    parser.add_argument("--min-found", type=float, default=0.95, help="share of our pictures seen")
    args = parser.parse_args()

    names = sorted(n for n in os.listdir(args.ours) if re.fullmatch(r"\d+-\d+\.png", n))
    if not names:
        sys.exit(f"{args.ours}: no pictures")
    moments = [int(n.split("-")[1].split(".")[0]) / 1e6 for n in names]
    # Pictures are told apart by their hashes alone: 64000 pixels each, a few thousand.
    ours, start = [], None
    for i, f in enumerate(frames(["-pattern_type", "glob", "-i", os.path.join(args.ours, "*.png")], 320, 200)):
        ours.append(hash(f))
        # The first picture with more than one colour starts both time lines.
        if start is None and f.count(f[:3]) * 3 != len(f):
            start = i
    if len(ours) != len(names):
        sys.exit(f"{args.ours}: decoded {len(ours)} of {len(names)} pictures")
    if start is None:
        sys.exit(f"{args.ours}: every picture is one colour")
    wanted = {}
    for i in range(start, len(ours)):
        wanted.setdefault(ours[i], []).append(i)

    rate = capture_rate(args.capture)
    seen = {}  # our picture -> the capture's moment of its first appearance
    next_wanted = 0
    for k, frame in enumerate(frames(["-i", args.capture], 320, 200)):
        for i in wanted.get(hash(frame), ()):
            # A picture stays for several refreshes, and a few come back much later in
            # the sequence: only the next ones in order count.
            if next_wanted <= i < next_wanted + REACH:
                seen[i] = k / rate
                next_wanted = i + 1
                break
    if not seen:
        print("none of our pictures is in the capture")
        return 1
    start = min(seen)

    lags = [(seen[i] - seen[start]) - (moments[i] - moments[start]) for i in sorted(seen)]
    worst = max(range(len(lags)), key=lambda j: abs(lags[j]))
    last = sorted(seen)[-1]
    found = len(seen) / (len(ours) - start)
    print(f"pictures seen {len(seen)} of {len(ours) - start} ({100 * found:.1f} %); "
          f"capture at {rate:.3f} per second")
    print(f"lag: largest {lags[worst]:+.2f} s (picture {sorted(seen)[worst] + 1}), "
          f"last picture {lags[-1]:+.2f} s (picture {last + 1}, {moments[last] - moments[start]:.1f} s in)")
    ok = found >= args.min_found and abs(lags[worst]) <= args.max_lag_s
    print("pictures in time" if ok else "pictures LATE")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
