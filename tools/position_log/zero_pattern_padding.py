#!/usr/bin/env python3
"""Writes a copy of an S3M module with the bytes after each packed pattern's length, up
to the next block of the file, set to zero.

usage: zero_pattern_padding.py MODULE OUT

The intro's loader never reads those bytes; players that read a pattern on until its
64th end-of-row byte, whatever its length says, then meet end-of-row bytes at once
instead of padding and the next block. Running compare_courses.py on the copy shows how
much of a difference in course those bytes make. Prints each pattern whose length ends
before its 64th end-of-row byte. Exits 1 on a file it cannot take, 2 on a usage error.
"""

import struct
import sys


def blocks(data):
    """The file offsets of the instrument headers, patterns and samples, sorted."""
    orders, instruments, patterns = struct.unpack_from("<3H", data, 0x20)
    table = 0x60 + orders
    ins = struct.unpack_from(f"<{instruments}H", data, table)
    pats = struct.unpack_from(f"<{patterns}H", data, table + 2 * instruments)
    starts = {p * 16 for p in ins + pats if p}
    for p in ins:
        if p and data[p * 16] == 1:
            high, low = data[p * 16 + 0x0D], struct.unpack_from("<H", data, p * 16 + 0x0E)[0]
            starts.add(((high << 16) | low) * 16)
    return [p * 16 for p in pats], sorted(starts)


def row_ends_within(data, at, length):
    """End-of-row bytes met before the packed length runs out."""
    i, end, rows = at + 2, at + length, 0
    while i < end and rows < 64:
        w = data[i]
        i += 1
        if w == 0:
            rows += 1
            continue
        i += (2 if w & 0x20 else 0) + (1 if w & 0x40 else 0) + (2 if w & 0x80 else 0)
    return rows


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = bytearray(f.read())
    if len(data) < 0x60 or data[0x1D] != 16:
        print(f"zero_pattern_padding: {sys.argv[1]} is not an S3M module", file=sys.stderr)
        return 1
    patterns, starts = blocks(data)
    for number, at in enumerate(patterns):
        if at == 0:
            continue
        length = struct.unpack_from("<H", data, at)[0]
        rows = row_ends_within(data, at, length)
        if rows < 64:
            following = min([s for s in starts if s > at] + [len(data)])
            padding = max(0, following - (at + length))
            data[at + length:at + length + padding] = bytes(padding)
            print(f"pattern {number}: {rows} row ends within its length {length}, {padding} bytes zeroed")
    with open(sys.argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
