#!/usr/bin/env python3
"""The browser build against the native one, in Debian's headless Chromium.

Serves the built site on 127.0.0.1, opens it in fast mode and checks that the page reports
the native run's figures (pictures shown, the last picture's CRC, the CRC-32 of the WAV's
samples, the closing text); then drives it in realtime as people use it (realtime_check.js):
the landing page in three window sizes, a keyboard-only run, the intro with its sound (its
pictures the native ones, paced, heard without running dry, the main thread's share, Stop),
the advert ended by Esc and by the on-screen Esc, the sound from a page opened from the
disk, a hidden tab, the listeners after runs; and that nothing logs an error. The
screenshots of the landing page and of the intro go to SCREENSHOT_DIR (docs/ keeps them).

usage: page_test.py SITE_DIR NATIVE_BIN_DIR [SCREENSHOT_DIR]
"""
import html
import json
import http.server
import os
import re
import socketserver
import subprocess
import sys
import tempfile
import threading
import zlib
from functools import partial

site, native_bin = sys.argv[1], sys.argv[2]
screenshots = sys.argv[3] if len(sys.argv) > 3 else None
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def native_reference(work):
    trace, wav = os.path.join(work, "t.txt"), os.path.join(work, "a.wav")
    env = dict(os.environ, ULTRASND="240,3,3,5,5")
    run = subprocess.run([os.path.join(native_bin, "intro"), "--headless", "--dir", native_bin,
                          "--trace", trace, "--wav", wav], env=env, capture_output=True, timeout=300)
    assert run.returncode == 0, run.stderr
    frames = [line.split() for line in open(trace) if " frame " in line]
    ended_us = int([line for line in open(trace) if " exit " in line][-1].split()[0])
    data = open(wav, "rb").read()
    chunk = data.find(b"data")
    size = int.from_bytes(data[chunk + 4:chunk + 8], "little")
    # The advert's pictures over its first 15 s, for what the page shows of it.
    advert_trace = os.path.join(work, "adscroll.txt")
    subprocess.run([os.path.join(native_bin, "adscroll"), "--headless", "--max-seconds", "15", "--trace",
                    advert_trace], capture_output=True, timeout=300)
    return {
        "frames": f"frames {frames[-1][2]} last-crc {frames[-1][3].upper()}",
        "audio": f"audio-crc32 {zlib.crc32(data[chunk + 8:chunk + 8 + size]):08X}",
        "stdout": run.stdout.replace(b"\r", b"").decode("cp437"),
        "intro_pictures": {f[3] for f in frames},
        "intro_seconds": round(ended_us / 1e6),
        "advert_pictures": {line.split()[3] for line in open(advert_trace) if " frame " in line},
    }


def pre(dom, name):
    m = re.search(r'<pre id="%s"[^>]*>(.*?)</pre>' % name, dom, re.S)
    return html.unescape(m.group(1)) if m else None


def chromium(url, *extra):
    log = tempfile.NamedTemporaryFile("w+", suffix=".log", delete=False)
    out = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--mute-audio",
                          "--enable-logging=stderr", "--v=0", "--window-size=1000,780", *extra, url],
                         stdout=subprocess.PIPE, stderr=log, timeout=300, text=True)
    log.seek(0)
    return out.stdout, log.read()


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


with tempfile.TemporaryDirectory() as work:
    expected = native_reference(work)
    server = socketserver.TCPServer(("127.0.0.1", 0), partial(Quiet, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}/index.html"

    dom, log = chromium(base + "?fast", "--virtual-time-budget=120000", "--dump-dom")
    report = (pre(dom, "report") or "").splitlines()
    check(expected["frames"] in report, f"fast mode: {expected['frames']} (page: {report[:1]})")
    check(expected["audio"] in report, f"fast mode: {expected['audio']} (page: {report[1:2]})")
    check("exit 0" in report, "fast mode: exit 0")
    check(pre(dom, "stdout") == expected["stdout"], "fast mode: the closing text, character for character")
    check(pre(dom, "errors") == "", "fast mode: no error on the page")
    check("Uncaught" not in log, "fast mode: no uncaught exception in the console")

    # Realtime, driven as people use it (playwright-core from npm; see tests/web/package.json).
    shots = screenshots or work
    driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "realtime_check.js")
    file_url = "file://" + os.path.abspath(os.path.join(site, "index.html"))
    out = subprocess.run(["node", driver, base, file_url, shots], capture_output=True, text=True, timeout=600)
    found = json.loads(out.stdout or '{"errors": ["no output: %s"]}' % out.stderr.strip().replace('"', "'"))
    check(found["errors"] == [], f"realtime: no error on the page {found['errors']}")

    for size, seen in found.get("landing", {}).items():
        check(seen["title"] == "MOLK20" and seen["still"] and seen["play"],
              f"landing {size}: the title, the intro's still and the start control on it")
        check(seen["controlsInView"], f"landing {size}: every control in view before scrolling")
        check(seen["length"] == f"{expected['intro_seconds']} seconds",
              f"landing {size}: the intro's length, {seen['length']} (native run: {expected['intro_seconds']} s)")
        check("Pelunor" in seen["credits"], f"landing {size}: the credits")

    keyboard = found.get("keyboard", {})
    check(keyboard.get("tabs", 99) <= 3 and keyboard.get("started"),
          f"keyboard: Tab reaches the start control ({keyboard.get('tabs')} presses), Enter starts the intro")
    held = keyboard.get("seconds") or 99
    check("exit 130" in keyboard.get("status", "") and 1.0 <= held <= 1.5,
          f"keyboard: Esc held a second stops it, {held:.2f} s after the press ({keyboard.get('status')})")
    check(keyboard.get("focus") == "start-intro", f"keyboard: the focus back on the start control ({keyboard.get('focus')})")

    intro, adscroll = found.get("intro", {}), found.get("adscroll", {})
    grabs = intro.get("grabs", [])
    check(len(grabs) == 3 and all(g["crc"] in expected["intro_pictures"] and g["colours"] > 8 for g in grabs),
          f"realtime: the canvas holds native pictures of the intro {grabs}")
    wall, virtual = intro.get("wallSeconds", 0), intro.get("virtualSeconds", 0)
    check(wall - 3 <= virtual <= wall + 0.5, f"realtime: paced, {virtual:.2f} s of machine time in {wall:.2f} s")
    delay = int(intro.get("soundDelayMs", 10**6))
    check(delay <= 250, f"realtime: the card is heard, {delay} ms from machine to ear, the picture held as long")
    check(intro.get("soundRanDry") == "0", f"realtime: the sound ran dry {intro.get('soundRanDry')} times in 32 s")
    print(f"     main thread over {intro.get('measuredSeconds', 0):.0f} s of the intro: "
          f"{100 * intro.get('busyShare', 0):.1f} % busy in tasks, {100 * intro.get('threadShare', 0):.1f} % "
          f"of a core, {100 * intro.get('scriptShare', 0):.1f} % script (thread time; load {os.getloadavg()[0]:.1f})")
    stop = intro.get("stop", {})
    check("exit 130" in stop.get("status", "") and (stop.get("seconds") or 99) <= 0.5,
          f"realtime: Stop ends the intro in {stop.get('seconds')} s ({stop.get('status')})")

    drawn = adscroll.get("drawn", {})
    check(drawn.get("crc") in expected["advert_pictures"] and drawn.get("colours", 0) > 8,
          f"realtime: the canvas holds a native picture of the advert {drawn}")
    check(adscroll.get("escShown"), "realtime: the on-screen Esc shown while the advert runs")
    for how, ended in (("Esc", adscroll.get("esc", {})), ("the on-screen Esc", adscroll.get("touchEsc", {}))):
        check("exit 0" in ended.get("status", "") and (ended.get("seconds") or 99) <= 2.5,
              f"realtime: {how} ends the advert (with the card) in {ended.get('seconds')} s ({ended.get('status')})")

    from_disk = found.get("file", {})
    check(from_disk.get("flowing") and from_disk.get("errors") == "",
          f"file://: the worklet loads and the sound flows ({from_disk.get('errors')!r})")
    hidden = found.get("hidden", {})
    check("exit 130" in hidden.get("status", "") and (hidden.get("seconds") or 99) <= 0.5,
          f"hidden tab: the run ends in {hidden.get('seconds')} s ({hidden.get('status')})")
    counts = found.get("listeners", [])
    check(len(counts) == 5 and len(set(counts[1:])) == 1, f"listeners: none added by a run after the first {counts}")
    server.shutdown()

sys.exit(1 if failures else 0)
