#!/usr/bin/env python3
"""The page's fast mode against the native headless run with its trace, all pinned to the
same core, in interleaved rounds (native, page, page, native, ...).

The page's figures are its own: the time its status line reports for the whole intro
(every picture and the sound CRC'd), measured inside the page from the start of the run.
"Just launched" opens the page at once in a browser just launched, whose own start-up (its
processes and threads coming up) still runs on the same core and takes turns with the run;
"settled" opens it after the browser has shown a blank page for SETTLE_MS, as in a browser
that was already open. The page loads, compiles its module and starts the run the same way
in both. The native figure is the whole process's wall time, its processor time beside it.

With --page-unpinned the browser runs on every core instead; the native run stays on one.

usage: fast_vs_native.py SITE_DIR NATIVE_BIN_DIR [PAIRS [CORE [SETTLE_MS]]] [--page-unpinned]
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
settle_ms = args[4] if len(args) > 4 else "2000"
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


def page(*settle):
    pin = [] if page_unpinned else ["taskset", "-c", core]
    out = subprocess.run(pin + ["node", os.path.join(here, "fast_mode_time.js"), page_url, *settle],
                         check=True, capture_output=True, text=True).stdout
    return float(re.search(r"fast run done in (\d+) ms", out).group(1))


with tempfile.TemporaryDirectory() as work:
    rows = []
    for _ in range(pairs):
        wall, cpu = native(os.path.join(work, "t.txt"))
        rows.append((wall, cpu, page(), page(settle_ms)))
print(f"load average {os.getloadavg()[0]:.2f}, {pairs} rounds, native on core {core}, "
      f"{'the page on every core' if page_unpinned else 'the page on the same core'}")
print(f"native --trace: wall median {statistics.median(r[0] for r in rows):.0f} ms, "
      f"user+sys median {statistics.median(r[1] for r in rows):.0f} ms")
for column, name in ((2, "page ?fast, browser just launched"), (3, f"page ?fast, browser settled {settle_ms} ms")):
    ratios = sorted(r[column] / r[0] for r in rows)
    print(f"{name}: median {statistics.median(r[column] for r in rows):.0f} ms; page / native wall: "
          f"median {statistics.median(ratios):.2f}, worst {ratios[-1]:.2f}, best {ratios[0]:.2f}")
