#!/usr/bin/env python3
"""The browser build against the native one, in Debian's headless Chromium.

Serves the built site on 127.0.0.1, opens it in fast mode and checks that the page reports
the native run's figures (pictures shown, the last picture's CRC, the CRC-32 of the WAV's
samples, the closing text); then drives it in realtime as a user would (realtime_check.js):
the intro drawn with its sound, Stop, the advert ended by Esc; and that nothing logs an
error.

usage: page_test.py SITE_DIR NATIVE_BIN_DIR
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
    data = open(wav, "rb").read()
    chunk = data.find(b"data")
    size = int.from_bytes(data[chunk + 4:chunk + 8], "little")
    return {
        "frames": f"frames {frames[-1][2]} last-crc {frames[-1][3].upper()}",
        "audio": f"audio-crc32 {zlib.crc32(data[chunk + 8:chunk + 8 + size]):08X}",
        "stdout": run.stdout.replace(b"\r", b"").decode("cp437"),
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

    # Realtime, driven as a user would (playwright-core from npm; see tests/web/package.json).
    shot = os.path.join(work, "page.png")
    driver = os.path.join(os.path.dirname(os.path.abspath(__file__)), "realtime_check.js")
    out = subprocess.run(["node", driver, base, shot], capture_output=True, text=True, timeout=300)
    found = json.loads(out.stdout or '{"errors": ["no output: %s"]}' % out.stderr.strip().replace('"', "'"))
    intro, adscroll = found.get("intro", {}), found.get("adscroll", {})
    check(found["errors"] == [], f"realtime: no error on the page {found['errors']}")
    check(intro.get("colours", 0) > 8, f"realtime: the intro is drawn ({intro.get('colours')} colours)")
    wall, virtual = intro.get("wallSeconds", 0), intro.get("virtualSeconds", 0)
    check(wall - 3 <= virtual <= wall + 0.5, f"realtime: paced, {virtual:.2f} s of machine time in {wall:.2f} s")
    delay = int(intro.get("soundDelayMs", 10**6))
    check(delay <= 250, f"realtime: the card is heard, {delay} ms from machine to ear, the picture held as long")
    check(int(intro.get("soundRanDry", 99)) <= 3, f"realtime: the sound ran dry {intro.get('soundRanDry')} times")
    check("exit 130" in intro.get("stopped", ""), f"realtime: Stop ends the intro as a user stop ({intro.get('stopped')})")
    check(adscroll.get("colours", 0) > 8, f"realtime: the advert is drawn ({adscroll.get('colours')} colours)")
    check("exit 0" in adscroll.get("ended", ""), f"realtime: Esc ends the advert ({adscroll.get('ended')})")
    server.shutdown()

sys.exit(1 if failures else 0)
