#!/usr/bin/env python3
"""The browser build against the native one, in Debian's headless Chromium.

Serves the built site on 127.0.0.1, opens it in fast mode and checks that the page reports
the native run's figures (pictures shown, the last picture's CRC, the CRC-32 of the WAV's
samples, the closing text); opens it in normal mode and checks that the intro is drawn; and
checks that neither logs an error.

usage: page_test.py SITE_DIR NATIVE_BIN_DIR
"""
import html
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


def canvas_colours(path):
    """The number of colours inside the canvas (a blank one is black: one colour)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    width = 1000  # --window-size; the canvas sits at its top left, 960 x 720
    rows = [raw[(y * width + 20) * 3:(y * width + 940) * 3] for y in range(20, 700, 4)]
    return len({row[i:i + 3] for row in rows for i in range(0, len(row), 12)})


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

    shot = os.path.join(work, "page.png")
    dom, log = chromium(base + "?run=intro", "--virtual-time-budget=3000", f"--screenshot={shot}")
    colours = canvas_colours(shot) if os.path.exists(shot) else 0
    check(colours > 8, f"normal mode: the intro is drawn on the canvas ({colours} colours)")
    check("Uncaught" not in log, "normal mode: no uncaught exception in the console")
    server.shutdown()

sys.exit(1 if failures else 0)
