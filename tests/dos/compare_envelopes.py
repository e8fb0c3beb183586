#!/usr/bin/env python3
"""Compares the loudness over time of two recordings of the same music: our own
--wav of the intro and what DOSBox's GUS made of INTRO.EXE. DOSBox's card has faults of
its own (a gain that depends on the level, quiet notes coming out relatively louder,
and clipping), so neither samples nor absolute levels are compared. Each recording
becomes a level in dB per 20 ms window, and then:
  - rhythm: the levels less their one-second average (each note's attack and decay)
    must correlate closely, and in every 10-second stretch best within 40 ms of the same
    lag, so no note comes early or late and the tempo does not drift;
  - shape: the one-second averages (the build-up and the fade-out) must correlate;
  - length: the music must end at the same moment after its onset.
Prints the figures; exit status 1 when they do not agree."""

import argparse
import array
import math
import sys
import warnings
import wave

WINDOW_S = 0.020
FLOOR_DB = -70.0   # silence, and the level below which windows are not compared


def levels_db(path):
    try:
        with wave.open(path, "rb") as w:
            channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
            if width != 2:
                sys.exit(f"{path}: 16-bit samples expected, got {8 * width}-bit")
            frames = w.readframes(w.getnframes())
    except (OSError, EOFError, wave.Error) as e:
        sys.exit(f"{path}: cannot read it as a WAV file ({e})")
    window = int(rate * WINDOW_S) * channels * width
    full_scale = 32768.0
    levels = []
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            import audioop
        for at in range(0, len(frames) - window + 1, window):
            rms = audioop.rms(frames[at:at + window], width)
            levels.append(20 * math.log10(rms / full_scale) if rms > 0 else FLOOR_DB)
    except ImportError:
        samples = array.array("h", frames)
        n = window // width
        for at in range(0, len(samples) - n + 1, n):
            chunk = samples[at:at + n]
            rms = math.sqrt(sum(s * s for s in chunk) / n)
            levels.append(20 * math.log10(rms / full_scale) if rms > 0 else FLOOR_DB)
    return [max(FLOOR_DB, v) for v in levels]


def active_span(levels):
    loud = [i for i, v in enumerate(levels) if v > FLOOR_DB + 10]
    return (loud[0], loud[-1]) if loud else (0, 0)


def correlation(a, b):
    n = len(a)
    if n < 2:
        return 0.0
    ma, mb = sum(a) / n, sum(b) / n
    sa = math.sqrt(sum((x - ma) ** 2 for x in a))
    sb = math.sqrt(sum((y - mb) ** 2 for y in b))
    if sa == 0 or sb == 0:
        return 0.0
    return sum((x - ma) * (y - mb) for x, y in zip(a, b)) / (sa * sb)


def high_pass(levels, span):
    """Each level less the mean of the `span` windows around it."""
    prefix = [0.0]
    for v in levels:
        prefix.append(prefix[-1] + v)
    out = []
    for i, v in enumerate(levels):
        a, b = max(0, i - span // 2), min(len(levels), i + span // 2)
        out.append(v - (prefix[b] - prefix[a]) / (b - a))
    return out


def means(levels, span):
    return [sum(levels[i:i + span]) / len(levels[i:i + span]) for i in range(0, len(levels), span)]


def best_lag(reference, recording, start, around, reach):
    """The lag (in windows, from `around`) at which recording matches reference best."""
    best, best_r = 0, -2.0
    for d in range(-reach, reach + 1):
        at = around + d
        if at < 0 or at + len(reference) > len(recording):
            continue
        r = correlation(reference, recording[at:at + len(reference)])
        if r > best_r:
            best, best_r = d, r
    return best, best_r


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("reference", help="our own --wav of the intro")
    parser.add_argument("recording", help="DOSBox's capture of INTRO.EXE")
    parser.add_argument("--min-rhythm", type=float, default=0.8, help="correlation of the whole music")
    parser.add_argument("--min-stretch-rhythm", type=float, default=0.5, help="correlation of each 10 s")
    parser.add_argument("--min-shape", type=float, default=0.85)
    parser.add_argument("--max-end-s", type=float, default=0.5)
    args = parser.parse_args()

    second = int(1 / WINDOW_S)
    ref, rec = levels_db(args.reference), levels_db(args.recording)
    ref_start, ref_end = active_span(ref)
    rec_start, _ = active_span(rec)
    if ref_end == ref_start or rec_start == 0 and max(rec) <= FLOOR_DB:
        print("silence in one of the recordings")
        return 1
    ref_fine, rec_fine = high_pass(ref, second), high_pass(rec, second)

    # Onsets first, then the lag that fits the first 20 s best, within a second.
    head = ref_fine[ref_start:ref_start + 20 * second]
    lag, _ = best_lag(head, rec_fine, 0, rec_start, second)
    offset = rec_start + lag - ref_start  # recording window = reference window + offset
    music = range(ref_start, ref_end + 1)
    aligned = [rec[i + offset] if 0 <= i + offset < len(rec) else FLOOR_DB for i in music]
    aligned_fine = [rec_fine[i + offset] if 0 <= i + offset < len(rec) else 0.0 for i in music]
    ref_music, ref_music_fine = ref[ref_start:ref_end + 1], ref_fine[ref_start:ref_end + 1]

    rhythm = correlation(ref_music_fine, aligned_fine)
    stretches_ok = True
    report = []
    for at in range(0, len(ref_music_fine) - 2 * second, 10 * second):
        part = ref_music_fine[at:at + 10 * second]
        d, r = best_lag(part, rec_fine, 0, ref_start + at + offset, 5)
        report.append(f"{at // second}s:{r:.2f}{'' if d == 0 else f'@{d:+d}'}")
        stretches_ok = stretches_ok and abs(d) <= 2 and r >= args.min_stretch_rhythm
    shape = correlation(means(ref_music, second), means(aligned, second))

    # The end: the last window less than 25 dB below the recording's own median level
    # (DOSBox's card is not quite silent at volume 0, so an absolute floor will not do).
    def last_loud(levels, span):
        part = sorted(levels[span.start:span.stop])
        threshold = part[len(part) // 2] - 25
        return max(i for i in span if levels[i] >= threshold)

    ref_last = last_loud(ref, range(ref_start, ref_end + 1))
    rec_last = last_loud(rec, range(ref_start + offset, min(len(rec), ref_end + offset + 10 * second)))
    end_difference = (rec_last - offset - ref_last) * WINDOW_S
    print(f"aligned {(offset) * WINDOW_S:+.2f} s")
    print(f"rhythm correlation {rhythm:.3f}; per 10 s: {' '.join(report)}")
    print(f"shape correlation {shape:.3f}; music ends {end_difference:+.2f} s from ours "
          f"(after {(ref_last - ref_start) * WINDOW_S:.1f} s)")
    ok = (rhythm >= args.min_rhythm and stretches_ok and shape >= args.min_shape and
          abs(end_difference) <= args.max_end_s)
    print("levels agree" if ok else "levels DIFFER")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
