#!/usr/bin/env python3
"""The page's fast mode against the native headless run with its trace, both pinned to one
core, in interleaved pairs (native, page, native, page, ...).

The page's figure is its own: the time its status line reports for the whole intro (every
picture and the sound CRC'd), measured inside the page, so the browser's start-up is not
in it. The native figure is the whole process's wall time, and its processor time beside it.

usage: fast_vs_native.py SITE_DIR NATIVE_BIN_DIR [PAIRS [CORE]]
"""
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

site, native_bin = sys.argv[1], sys.argv[2]
pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 11
core = sys.argv[4] if len(sys.argv) > 4 else "3"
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
    out = subprocess.run(["taskset", "-c", core, "node", os.path.join(here, "fast_mode_time.js"), page_url],
                         check=True, capture_output=True, text=True).stdout
    return float(re.search(r"fast run done in (\d+) ms", out).group(1))


with tempfile.TemporaryDirectory() as work:
    rows = []
    for _ in range(pairs):
        wall, cpu = native(os.path.join(work, "t.txt"))
        rows.append((wall, cpu, page()))
ratios = sorted(p / w for w, _, p in rows)
print(f"load average {os.getloadavg()[0]:.2f}, {pairs} pairs on core {core}")
print(f"native --trace: wall median {statistics.median(r[0] for r in rows):.0f} ms, "
      f"user+sys median {statistics.median(r[1] for r in rows):.0f} ms")
print(f"page ?fast:     median {statistics.median(r[2] for r in rows):.0f} ms")
print(f"page / native wall: median {statistics.median(ratios):.2f}, worst {ratios[-1]:.2f}, best {ratios[0]:.2f}")
