#!/usr/bin/env python3
"""The page's fast mode against the native headless run with its trace, both pinned to one
core, in interleaved pairs (native, page, native, page, ...).

The page's figure is its own: the time its status line reports for the whole intro (every
picture and the sound CRC'd), measured inside the page, so the browser's start-up is not
in it. The native figure is the whole process's wall time, and its processor time beside it.

With --page-unpinned the browser runs on every core, as a visitor's does; the native run
stays on one.

usage: fast_vs_native.py SITE_DIR NATIVE_BIN_DIR [PAIRS [CORE]] [--page-unpinned]
"""
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

page_unpinned = "--page-unpinned" in sys.argv
args = [a for a in sys.argv[1:] if a != "--page-unpinned"]
site, native_bin = args[0], args[1]
pairs = int(args[2]) if len(args) > 2 else 11
core = args[3] if len(args) > 3 else "3"
here = os.path.dirname(os.path.abspath(__file__))
page_url = "file://" + os.path.abspath(os.path.join(site, "index.html")) + "?fast"


def native(trace):
    env = dict(os.environ, ULTRASND="240,3,3,5,5")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    subprocess.run(["taskset", "-c", core, os.path.join(native_bin, "intro"), "--headless", "--dir", native_bin,
                    "--trace", trace], env=env, check=True, stdout=subprocess.DEVNULL)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall * 1000, (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000


def page():
    pin = [] if page_unpinned else ["taskset", "-c", core]
    out = subprocess.run(pin + ["node", os.path.join(here, "fast_mode_time.js"), page_url],
                         check=True, capture_output=True, text=True).stdout
    return float(re.search(r"fast run done in (\d+) ms", out).group(1))


with tempfile.TemporaryDirectory() as work:
    rows = []
    for _ in range(pairs):
        wall, cpu = native(os.path.join(work, "t.txt"))
        rows.append((wall, cpu, page()))
ratios = sorted(p / w for w, _, p in rows)
print(f"load average {os.getloadavg()[0]:.2f}, {pairs} pairs on core {core}"
      f"{' (the page on every core)' if page_unpinned else ''}")
print(f"native --trace: wall median {statistics.median(r[0] for r in rows):.0f} ms, "
      f"user+sys median {statistics.median(r[1] for r in rows):.0f} ms")
print(f"page ?fast:     median {statistics.median(r[2] for r in rows):.0f} ms")
print(f"page / native wall: median {statistics.median(ratios):.2f}, worst {ratios[-1]:.2f}, best {ratios[0]:.2f}")
