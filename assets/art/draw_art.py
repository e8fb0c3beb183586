#!/usr/bin/env python3
"""Draws the first versions of the intro's editable images: the logo panel, the glyph
sheet and the background ring, as indexed PNGs carrying the palette of palette.txt.

The PNGs it writes are the editable sources from then on: touch them up in any editor
that keeps colour indices, or change the drawing here and run it again:

    python3 assets/art/draw_art.py assets

Needs nothing beyond the Python standard library (the PNG writer is below).
"""

import math
import os
import struct
import sys
import zlib

# --------------------------------------------------------------------------------------
# Palette. 1-6: the letters' gold ramp (also 2, 3, 5 in the panel); 8-13: the panel's
# night blue; 14-18: the logo's chrome violet. 7 and 19-21 are drawn by nothing.

PALETTE = {
    0: (11, 11, 11),   # ground
    1: (10, 4, 2),     # letter outline and shadow
    2: (30, 12, 2),    # deep amber
    3: (44, 22, 4),    # amber
    4: (54, 34, 6),    # gold
    5: (61, 47, 16),   # light gold
    6: (63, 61, 42),   # highlight
    7: (32, 32, 36),   # unused
    8: (2, 2, 9),      # night, darkest
    9: (4, 5, 17),
    10: (7, 10, 26),
    11: (11, 17, 36),
    12: (19, 28, 47),
    13: (36, 46, 60),  # ice highlight
    14: (14, 4, 20),   # violet, darkest
    15: (28, 8, 36),
    16: (44, 16, 50),
    17: (57, 32, 60),
    18: (63, 54, 63),  # chrome shine
    19: (20, 20, 24),  # unused
    20: (40, 40, 44),  # unused
    21: (52, 52, 56),  # unused
    22: (14, 14, 14),  # background figure (the flash takes it over)
}


def palette_text():
    lines = [
        "# The intro's palette: entry red green blue, 6-bit DAC values (0 to 63).",
        "# 0 and 22 are the background's ground and figure greys; 23 to 255 are unused white.",
        "# 1-6 letter gold ramp, 8-13 panel night blue, 14-18 logo chrome violet;",
        "# 7 and 19-21 are drawn by no picture.",
    ]
    for i in range(23):
        r, g, b = PALETTE[i]
        lines.append(f"{i:<7} {r:2} {g:2} {b:2}")
    lines.append("23-255  63 63 63")
    return "\n".join(lines) + "\n"


def png_palette():
    out = []
    for i in range(256):
        r, g, b = PALETTE.get(i, (63, 63, 63))
        out.append(tuple((v * 255 + 31) // 63 for v in (r, g, b)))
    return out


def write_png(path, width, height, pixels, palette):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw.extend(pixels[y * width:(y + 1) * width])
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    data += chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


# --------------------------------------------------------------------------------------
# Glyphs: a bold 7 x 7 design per character, doubled to 14 x 14, then shaded: lit from the
# top left (6 on upper and left edges), a gold gradient down the body, a dark lower-right
# edge and a two-pixel drop shadow in 1 that keeps the letters readable on any ground.

GLYPHS = {
    "0": [".#####.", "##...##", "##..###", "##.#.##", "###..##", "##...##", ".#####."],
    "1": ["..##...", ".###...", "####...", "..##...", "..##...", "..##...", "######."],
    "2": [".#####.", "##...##", ".....##", "..####.", ".##....", "##.....", "#######"],
    "3": ["######.", ".....##", ".....##", "..####.", ".....##", ".....##", "######."],
    "4": ["...###.", "..####.", ".##.##.", "##..##.", "#######", "....##.", "....##."],
    "5": ["#######", "##.....", "######.", ".....##", ".....##", "##...##", ".#####."],
    "6": [".#####.", "##.....", "##.....", "######.", "##...##", "##...##", ".#####."],
    "7": ["#######", ".....##", "....##.", "...##..", "..##...", "..##...", "..##..."],
    "8": [".#####.", "##...##", "##...##", ".#####.", "##...##", "##...##", ".#####."],
    "9": [".#####.", "##...##", "##...##", ".######", ".....##", ".....##", ".#####."],
    ":": [".......", "..##...", "..##...", ".......", "..##...", "..##...", "......."],
    ";": [".......", "..##...", "..##...", ".......", "..##...", "..##...", ".##...."],
    "<": ["....##.", "...##..", "..##...", ".##....", "..##...", "...##..", "....##."],
    "=": [".......", ".......", "######.", ".......", "######.", ".......", "......."],
    ">": [".##....", "..##...", "...##..", "....##.", "...##..", "..##...", ".##...."],
    "?": [".#####.", "##...##", ".....##", "...###.", "..##...", ".......", "..##..."],
    "@": [".#####.", "##...##", "##.####", "##.#.##", "##.####", "##.....", ".######"],
    "A": [".#####.", "##...##", "##...##", "#######", "##...##", "##...##", "##...##"],
    "B": ["######.", "##...##", "##...##", "######.", "##...##", "##...##", "######."],
    "C": [".#####.", "##...##", "##.....", "##.....", "##.....", "##...##", ".#####."],
    "D": ["#####..", "##..##.", "##...##", "##...##", "##...##", "##..##.", "#####.."],
    "E": ["#######", "##.....", "##.....", "#####..", "##.....", "##.....", "#######"],
    "F": ["#######", "##.....", "##.....", "#####..", "##.....", "##.....", "##....."],
    "G": [".#####.", "##...##", "##.....", "##.####", "##...##", "##...##", ".######"],
    "H": ["##...##", "##...##", "##...##", "#######", "##...##", "##...##", "##...##"],
    "I": ["######.", "..##...", "..##...", "..##...", "..##...", "..##...", "######."],
    "J": ["..#####", "....##.", "....##.", "....##.", "##..##.", "##..##.", ".####.."],
    "K": ["##...##", "##..##.", "##.##..", "####...", "##.##..", "##..##.", "##...##"],
    "L": ["##.....", "##.....", "##.....", "##.....", "##.....", "##.....", "#######"],
    "M": ["##...##", "###.###", "#######", "##.#.##", "##...##", "##...##", "##...##"],
    "N": ["##...##", "###..##", "####.##", "##.####", "##..###", "##...##", "##...##"],
    "O": [".#####.", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."],
    "P": ["######.", "##...##", "##...##", "######.", "##.....", "##.....", "##....."],
    "Q": [".#####.", "##...##", "##...##", "##...##", "##.#.##", "##..##.", ".####.#"],
    "R": ["######.", "##...##", "##...##", "######.", "##.##..", "##..##.", "##...##"],
    "S": [".#####.", "##...##", "##.....", ".#####.", ".....##", "##...##", ".#####."],
    "T": ["######.", "..##...", "..##...", "..##...", "..##...", "..##...", "..##..."],
    "U": ["##...##", "##...##", "##...##", "##...##", "##...##", "##...##", ".#####."],
    "V": ["##...##", "##...##", "##...##", "##...##", ".##.##.", "..###..", "...#..."],
    "W": ["##...##", "##...##", "##...##", "##.#.##", "#######", "###.###", "##...##"],
    "X": ["##...##", ".##.##.", "..###..", "..###..", ".##.##.", "##...##", "##...##"],
    "Y": ["##..##.", "##..##.", "##..##.", ".####..", "..##...", "..##...", "..##..."],
    "Z": ["#######", "....##.", "...##..", "..##...", ".##....", "##.....", "#######"],
    "\\": ["##.....", ".##....", "..##...", "...##..", "....##.", ".....##", "......."],
    "`": ["...##..", "...##..", "..##...", ".......", ".......", ".......", "......."],
}

# "[", "]" and "^" stand for small pictures in the message, drawn at full resolution with
# the ramp's indices: "]" a birthday cake (the age of 20), "^" a clenched fist (the
# threat on page 2), "[" a grinning face (the joke on page 4). '.' is transparent.
PICTURES = {
    "]": [
        "......6..6......",
        ".....656.656....",
        "......5...5.....",
        "......4...4.....",
        ".....14..14.....",
        "..666666666666..",
        ".65555555555556.",
        ".64646464646464.",
        ".63333333333333.",
        ".62222222222222.",
        ".66666666666666.",
        ".65555555555555.",
        ".64444444444444.",
        ".63333333333333.",
        "..222222222222..",
        "...1111111111...",
    ],
    "^": [
        "................",
        "...11.11.11.11..",
        "..1661661661661.",
        "..1551551551551.",
        "..1451451451451.",
        "..1441441441441.",
        "..1331331331331.",
        "..1111111111111.",
        ".16666666655531.",
        ".15555555544431.",
        ".14444444433321.",
        "..1111111333321.",
        "....13333333221.",
        "....1222222221..",
        ".....11111111...",
        "................",
    ],
    "[": [
        ".....666666.....",
        "...6655555566...",
        "..655555555556..",
        ".65551555515556.",
        ".65511555511556.",
        "6555555555555556",
        "6555555555555556",
        "6541111111111456",
        "6541666666661456",
        "6544166666614456",
        ".54441111114445.",
        ".44444444444444.",
        "..444444444444..",
        "...3344444433...",
        ".....333333.....",
        "......1111......",
    ],
}

SHEET_W, SHEET_H = 256, 64


def glyph_pixels(rows):
    body = [[False] * 16 for _ in range(16)]
    for gy, line in enumerate(rows):
        for gx, c in enumerate(line):
            if c == "#":
                for dy in range(2):
                    for dx in range(2):
                        body[gy * 2 + dy][gx * 2 + dx] = True
    out = [[0] * 16 for _ in range(16)]
    for y in range(16):
        for x in range(16):
            if body[y][x]:
                up = y > 0 and body[y - 1][x]
                left = x > 0 and body[y][x - 1]
                down = y < 15 and body[y + 1][x]
                right = x < 15 and body[y][x + 1]
                # gold gradient from top (5) to bottom (3) of the 14 rows
                shade = 5 if y < 5 else (4 if y < 10 else 3)
                if not up or not left:
                    shade = 6 if not up else min(6, shade + 1)
                elif not down or not right:
                    shade = 2
                out[y][x] = shade
    # drop shadow, one then two pixels down and right, only on empty pixels
    for y in range(16):
        for x in range(16):
            if out[y][x] == 0:
                for d in (1, 2):
                    sy, sx = y - d, x - d
                    if sy >= 0 and sx >= 0 and body[sy][sx]:
                        out[y][x] = 1
                        break
    return out


def check_pictures():
    for ch, rows in PICTURES.items():
        assert len(rows) == 16 and all(len(r) == 16 for r in rows), ch


def draw_font():
    check_pictures()
    sheet = bytearray(SHEET_W * SHEET_H)
    for slot in range(49):
        ch = chr(0x30 + slot)
        if ch == "_":
            continue  # the blank cell stays empty
        if ch in PICTURES:
            g = [[0 if c == "." else int(c) for c in line] for line in PICTURES[ch]]
        else:
            g = glyph_pixels(GLYPHS[ch])
        ox, oy = (slot % 16) * 16, (slot // 16) * 16
        for y in range(16):
            for x in range(16):
                sheet[(oy + y) * SHEET_W + ox + x] = g[y][x]
    return sheet


# --------------------------------------------------------------------------------------
# Background ring. The ring is read as rows of 320 from any offset, so its picture is any
# pattern that repeats under every shift (dx, dy) with dx + 320 * dy a multiple of 65536,
# among them (256, 204) and (-64, 205). Both motif lattices below contain that lattice,
# so the picture has no seam anywhere: neither where a row runs on into the next nor where
# the ring closes, and each pass shows it moved 64 pixels sideways exactly as the motif
# itself repeats.

RING = 65536
RING_W = 320


def reduced_basis(modulus):
    """A short basis of {(x, y): x + 320 y = 0 mod modulus}."""
    a = (modulus, 0)
    b = (-(320 % modulus), 1)
    def norm(v):
        return v[0] * v[0] + v[1] * v[1]
    while True:
        if norm(a) < norm(b):
            a, b = b, a
        m = round((a[0] * b[0] + a[1] * b[1]) / norm(b))
        if m == 0:
            return b, a
        a = (a[0] - m * b[0], a[1] - m * b[1])


def lattice_offset(x, y, basis):
    """The offset of (x, y) from its nearest lattice point."""
    (ax, ay), (bx, by) = basis
    det = ax * by - ay * bx
    u = (x * by - y * bx) / det
    v = (ax * y - ay * x) / det
    best = None
    for du in (0, 1):
        for dv in (0, 1):
            iu, iv = math.floor(u) + du, math.floor(v) + dv
            px, py = iu * ax + iv * bx, iu * ay + iv * by
            d = (x - px, y - py)
            if best is None or d[0] * d[0] + d[1] * d[1] < best[0] * best[0] + best[1] * best[1]:
                best = d
    return best


def draw_background():
    big = reduced_basis(4096)  # one emblem per 4096 pixels: columns 64 apart, 13 rows of slant
    ring = bytearray(RING)
    for o in range(RING):
        x, y = o % RING_W, o // RING_W
        # emblem: a two-pixel diamond outline round a solid core
        dx, dy = lattice_offset(x, y, big)
        m = abs(dx) + abs(dy)
        on = m in (9, 10) or m <= 3
        if not on:
            # between the emblems, a small four-pointed star; any shift of the emblem
            # lattice repeats under the ring's own shifts too, so it is just as seamless
            sx, sy = lattice_offset(x - 32, y - 26, big)
            on = (sx == 0 and abs(sy) <= 3) or (sy == 0 and abs(sx) <= 3)
            on = on and not (abs(sx) == 1 and sy == 0) and not (sx == 0 and abs(sy) == 1)
        ring[o] = 22 if on else 0
    image = bytearray(RING_W * 205)
    image[:RING] = ring
    return image


# --------------------------------------------------------------------------------------
# Logo panel, 100 x 200: a night-blue plate with a bevelled frame, the letters M O L K
# stacked in slanted violet chrome, a gold "20" below them, a few stars. The letters are
# thick strokes with round ends, lit from the upper left.

PANEL_W, PANEL_H = 100, 200

# Stroke paths per letter in a 60 x 28 box (poly-lines).
STROKES = {
    "M": [[(0, 28), (0, 0), (30, 17), (60, 0), (60, 28)]],
    "O": [[(0, 6), (6, 0), (54, 0), (60, 6), (60, 22), (54, 28), (6, 28), (0, 22), (0, 6)]],
    "L": [[(0, 0), (0, 28), (60, 28)]],
    "K": [[(0, 0), (0, 28)], [(58, 0), (8, 15)], [(24, 11), (60, 28)]],
    "2": [[(0, 4), (4, 0), (34, 0), (38, 4), (38, 11), (34, 14), (4, 14), (0, 18), (0, 28), (38, 28)]],
    "0": [[(0, 5), (5, 0), (33, 0), (38, 5), (38, 23), (33, 28), (5, 28), (0, 23), (0, 5)]],
}

BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dither(level, x, y, ramp):
    """level 0..1 over the ramp, ordered-dithered between neighbouring entries."""
    level = min(1.0, max(0.0, level))
    pos = level * (len(ramp) - 1)
    i = int(pos)
    frac = pos - i
    if i >= len(ramp) - 1:
        return ramp[-1]
    return ramp[i + 1] if frac * 16 > BAYER[y % 4][x % 4] + 0.5 else ramp[i]


def nearest_on_paths(px, py, paths):
    best = (1e9, 0.0, 0.0)
    for path in paths:
        for (ax, ay), (bx, by) in zip(path, path[1:]):
            vx, vy = bx - ax, by - ay
            t = ((px - ax) * vx + (py - ay) * vy) / float(vx * vx + vy * vy)
            t = min(1.0, max(0.0, t))
            qx, qy = ax + t * vx, ay + t * vy
            d = math.hypot(px - qx, py - qy)
            if d < best[0]:
                best = (d, px - qx, py - qy)
    return best


def draw_panel():
    px = [[0] * PANEL_W for _ in range(PANEL_H)]
    night = [8, 9, 10, 11, 12]
    for y in range(PANEL_H):
        for x in range(PANEL_W):
            cx = (x - 50) / 50
            cy = (y - 92) / 110
            glow = max(0.0, 1.0 - math.sqrt(cx * cx * 0.8 + cy * cy))
            px[y][x] = dither(0.05 + 0.55 * glow, x, y, night)
    stars = [(12, 14), (86, 8), (72, 45), (8, 76), (92, 66), (14, 118), (90, 122), (8, 184), (92, 176),
             (48, 5), (30, 47), (80, 150)]
    for sx, sy in stars:
        px[sy][sx] = 13
        for ddx, ddy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            px[sy + ddy][sx + ddx] = 12

    def letter(paths, left, top, scale, radius, ramp, shine, outline):
        slant = 0.22
        # box of influence
        for y in range(top - 10, top + int(28 * scale) + 14):
            for x in range(left - 10, left + int(60 * scale) + 20):
                if not (0 <= x < PANEL_W and 0 <= y < PANEL_H):
                    continue
                ly = (y - top) / scale
                lx = (x - left) / scale + slant * (ly - 28)
                d, nx, ny = nearest_on_paths(lx, ly, paths)
                d *= scale
                if d <= radius:
                    # light from the upper left on the rounded stroke, over a chrome sky
                    n = math.hypot(nx, ny) or 1.0
                    bulge = (d / radius)
                    light = (-(nx / n) * 0.55 - (ny / n) * 0.8) * bulge
                    t = ly / 28.0
                    sky = 1.0 - t * 0.8 if t < 0.5 else 0.15 + (t - 0.5) * 1.1
                    level = 0.55 * sky + 0.45 * (0.5 + 0.5 * light)
                    c = dither(level, x, y, ramp)
                    if light > 0.55 and bulge > 0.45:
                        c = shine
                    px[y][x] = c
                elif d <= radius + 1.2:
                    px[y][x] = outline
        # drop shadow where the plate still shows
        for y in range(PANEL_H - 1, top - 12, -1):
            for x in range(PANEL_W - 1, left - 12, -1):
                if 0 <= y < PANEL_H and 0 <= x < PANEL_W and px[y][x] in night and y >= 3 and x >= 3:
                    if px[y - 3][x - 3] in ramp or px[y - 3][x - 3] == shine:
                        px[y][x] = 8

    violet = [14, 15, 16, 17]
    for i, ch in enumerate("MOLK"):
        letter(STROKES[ch], 20, 14 + i * 37, 0.95, 5.2, violet, 18, 8)
    gold = [2, 3, 5]
    letter(STROKES["2"], 13, 166, 0.85, 4.0, gold, 5, 8)
    letter(STROKES["0"], 51, 166, 0.85, 4.0, gold, 5, 8)

    for y in range(PANEL_H):
        for x in range(PANEL_W):
            edge = min(x, y, PANEL_W - 1 - x, PANEL_H - 1 - y)
            lit = (x <= 2 or y <= 2) and x < PANEL_W - 1 - edge and y < PANEL_H - 1 - edge
            if edge == 0:
                px[y][x] = 13 if lit else 8
            elif edge == 1:
                px[y][x] = 12 if lit else 9
            elif edge == 3:
                px[y][x] = 3
    return bytearray(v for row in px for v in row)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets"
    pal = png_palette()
    with open(os.path.join(out, "palette.txt"), "w") as f:
        f.write(palette_text())
    write_png(os.path.join(out, "font.png"), SHEET_W, SHEET_H, draw_font(), pal)
    write_png(os.path.join(out, "panel.png"), PANEL_W, PANEL_H, draw_panel(), pal)
    write_png(os.path.join(out, "background.png"), RING_W, 205, draw_background(), pal)


if __name__ == "__main__":
    main()
