#!/usr/bin/env python3
"""Draws the first version of the scroller's text pictures: the 160 x 25 wide picture and
the 22-cell signature, each as UTF-8 text (code page 437 characters) with a colour layer
of one hex digit per cell. The text files are the editable sources from then on; run
this again only to start over:

    python3 assets/art/draw_text.py assets
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_art import GLYPHS  # noqa: E402  the intro's own letter designs, reused big

W, H = 160, 25


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.ch = [[" "] * w for _ in range(h)]
        self.col = [["f"] * w for _ in range(h)]

    def put(self, x, y, c, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.ch[y][x] = c
            self.col[y][x] = colour

    def text(self, x, y, s, colour):
        for i, c in enumerate(s):
            self.put(x + i, y, c, colour)

    def get(self, x, y):
        return self.ch[y][x] if 0 <= x < self.w and 0 <= y < self.h else " "

    def lines(self):
        return ["".join(r).rstrip() for r in self.ch], ["".join(r) for r in self.col]


def big_word(cv, word, left, top, colours, gap=2):
    """Each glyph pixel of the intro's letter designs becomes two full-block cells, so a
    letter is 14 cells wide and 7 rows tall; a shade falls one row down, one cell right."""
    x = left
    cells = set()
    for letter in word:
        rows = GLYPHS[letter]
        for gy in range(7):
            for gx in range(7):
                if rows[gy][gx] == "#":
                    for k in range(2):
                        cells.add((x + gx * 2 + k, top + gy))
        x += 14 + gap
    for (cx, cy) in cells:
        sx, sy = cx + 1, cy + 1
        if (sx, sy) not in cells:
            cv.put(sx, sy, "\u2592", "8")
    for (cx, cy) in cells:
        cv.put(cx, cy, "\u2588", colours[cy - top])
    return x


def box(cv, left, top, right, bottom, colour, double=False, clear=True):
    h, v = ("\u2550", "\u2551") if double else ("\u2500", "\u2502")
    tl, tr, bl, br = ("\u2554", "\u2557", "\u255A", "\u255D") if double else ("\u250C", "\u2510", "\u2514", "\u2518")
    if clear:
        for y in range(top + 1, bottom):
            for x in range(left + 1, right):
                cv.put(x, y, " ", "f")
    for x in range(left + 1, right):
        cv.put(x, top, h, colour)
        cv.put(x, bottom, h, colour)
    for y in range(top + 1, bottom):
        cv.put(left, y, v, colour)
        cv.put(right, y, v, colour)
    cv.put(left, top, tl, colour)
    cv.put(right, top, tr, colour)
    cv.put(left, bottom, bl, colour)
    cv.put(right, bottom, br, colour)


def clear(cv, left, top, right, bottom):
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            cv.put(x, y, " ", "f")


def draw_wide():
    rnd = random.Random(20)
    cv = Canvas(W, H)

    # night sky: small stars, a few bright ones
    for _ in range(260):
        x, y = rnd.randrange(1, W - 1), rnd.randrange(1, 18)
        c, colour = rnd.choice([("\u00B7", "8"), ("\u00B7", "f"), ("\u00B7", "7"), ("\u2219", "f"),
                                ("\u2219", "f"), ("*", "b"), ("\u00B7", "3")])
        cv.put(x, y, c, colour)

    # a crescent moon high on the right, drawn in half cells: a cell is 9 x 16 pixels,
    # so two half-cell rows make one square-ish step of the outline
    for y in range(1, 13):
        for x in range(112, 152):
            lit = []
            for half in (0.25, 0.75):
                dx, dy = (x + 0.5 - 132) * 9.0, (y + half - 6.5) * 16.0
                body = dx * dx + dy * dy <= 80.0 ** 2
                shadow = (dx + 38.0) ** 2 + (dy + 14.0) ** 2 <= 74.0 ** 2
                lit.append(body and not shadow)
            if lit[0] and lit[1]:
                cv.put(x, y, "\u2588", "e")
            elif lit[0]:
                cv.put(x, y, "\u2580", "e")
            elif lit[1]:
                cv.put(x, y, "\u2584", "e")
            else:
                dx, dy = (x + 0.5 - 132) * 9.0, (y + 0.5 - 6.5) * 16.0
                if dx * dx + dy * dy <= 80.0 ** 2:
                    cv.put(x, y, " ", "f")
    # its glow: a faint halo of dots
    for a in range(0, 360, 12):
        gx = int(round(132 + 12.5 * math.cos(math.radians(a))))
        gy = int(round(6.5 + 7.0 * math.sin(math.radians(a))))
        if cv.get(gx, gy) in (" ", "\u00B7", "\u2219", "*"):
            cv.put(gx, gy, "\u00B7", "7")

    # rolling hills across the whole width, snow on their ridges under the moon
    for x in range(W):
        hill = 19.0 + 1.5 * math.sin(x / 9.0) + 0.8 * math.sin(x / 3.7 + 1.0)
        top = int(hill)
        for y in range(top, 24):
            depth = y - hill
            if y == top:
                cv.put(x, y, "\u2584" if hill - top > 0.5 else "\u2588", "f")
            elif y == top + 1:
                cv.put(x, y, "\u2593", "f")
            else:
                cv.put(x, y, "\u2591" if depth < 3 else ("\u2592" if depth < 4 else "\u2593"), "8" if depth < 3 else "7")

    # a small town in the valley on the left, windows lit
    x = 3
    while x < 92:
        width = rnd.randrange(3, 7)
        height = rnd.randrange(2, 5)
        for y in range(23 - height, 24):
            for k in range(width):
                lit = y > 23 - height and 0 < k < width - 1 and rnd.random() < 0.35
                cv.put(x + k, y, "\u25A0" if lit else "\u2588", "e" if lit else "8")
        for k in range(width):
            cv.put(x + k, 22 - height, "\u2584", "f" if 0 < k < width - 1 else "7")  # snow on the roofs
        x += width + rnd.randrange(1, 4)

    # the big logo: white to magenta, then a yellow to red "20"
    clear(cv, 3, 3, 110, 11)
    end = big_word(cv, "MOLK", 5, 3, ["f", "f", "d", "d", "d", "5", "5"])
    big_word(cv, "20", end + 4, 3, ["f", "e", "e", "e", "c", "c", "4"])

    # the instruction, hung from the frame
    cv.text(68, 1, "\u2524 ", "8")
    cv.text(70, 1, "press [ESC] to exit...", "f")
    cv.text(92, 1, " \u251C", "8")

    clear(cv, 4, 12, 98, 14)
    cv.text(5, 12, "\u2500\u2500\u2500\u2500 ", "5")
    cv.text(10, 12, "a gravis ultrasound intro for molk's twentieth birthday", "b")
    cv.text(66, 12, " \u2500\u2500\u2500\u2500", "5")
    cv.text(10, 13, "code \u00B7 graphics \u00B7 music by", "3")
    cv.text(37, 13, "pelunor", "e")

    # the advert box on the right, over the hills
    box(cv, 100, 12, 156, 20, "3")
    cv.text(102, 13, "\u00AB MOLK\u00B7\u00B2o \u00BB", "e")
    cv.text(114, 13, "\u2500 the birthday production", "f")
    cv.text(102, 15, "\u2022 256 colours of vga, 14 voices of gus", "7")
    cv.text(102, 16, "\u2022 letters that fall and swing into place", "7")
    cv.text(102, 17, "\u2022 an original tune, scream tracker 3 style", "7")
    cv.text(102, 19, "needs a 386, a vga and ULTRASND set", "c")

    # frame round the whole picture marks the ends of each sweep
    box(cv, 0, 0, W - 1, H - 1, "8", double=True, clear=False)
    cv.text(4, 24, "\u2561 ", "8")
    cv.text(6, 24, "\u00AB greetings to all who keep the scene alive \u00BB", "d")
    cv.text(6 + 45, 24, " \u255E", "8")
    return cv


def draw_signature():
    cv = Canvas(22, 1)
    line = "\u2500\u2500 pelunor \u2219 molk\u00B7\u00B2o \u2500"
    assert len(line) == 22, len(line)
    cv.text(0, 0, line, "3")
    cv.text(3, 0, "pelunor", "f")
    cv.text(13, 0, "molk\u00B7\u00B2o", "d")
    cv.text(0, 0, "\u2500\u2500", "5")
    cv.text(21, 0, "\u2500", "5")
    return cv


def write(cv, out, name):
    text, colours = cv.lines()
    with open(os.path.join(out, name + ".txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(text) + "\n")
    with open(os.path.join(out, name + "_colours.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(colours) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets"
    write(draw_wide(), out, "wide_picture")
    write(draw_signature(), out, "signature")


if __name__ == "__main__":
    main()
