#!/usr/bin/env python3
"""Levels, clipping and silences of a 44.1 kHz 16-bit stereo WAV.

    analyse_audio.py SONG.wav [--sections] [--seconds] [--check]

Prints the level of each section of the presentation (RMS and peak in dB
below full scale, the clipped samples, a rough brightness), and with
--seconds one line per second.  --check also tests what a sound mix of the
presentation needs and exits 1 when a test fails:
  * no silent stretch (0.25 s below -60 dBFS) from 0.5 s to 127.5 s, where
    channels play;
  * no run of more than 4 consecutive clipped samples (|x| = 32767) on a side,
    and under 0.05 % clipped samples overall;
  * the RMS of each section within its range below;
  * the arrangement builds and releases: each step of BUILDS is louder (or
    quieter) than the section before by the margin given.
Standard library only.
"""
import array
import math
import struct
import sys

RATE = 44100
FULL = 32767.0

# (name, from s, to s, lowest RMS dBFS, highest RMS dBFS)
SECTIONS = [
    ("guitar intro", 2.0, 14.0, -36.0, -8.0),
    ("bass, ride, half-note kick", 16.0, 32.0, -30.0, -6.0),
    ("full band", 32.0, 48.0, -26.0, -5.0),
    ("lift G | D", 48.0, 64.0, -26.0, -5.0),
    ("breakdown", 64.0, 80.0, -28.0, -5.0),
    ("main theme", 80.0, 112.0, -26.0, -5.0),
    ("guitar outro", 112.0, 124.0, -36.0, -8.0),
]
# (section, earlier section, at least this many dB louder; negative: quieter)
BUILDS = [
    ("bass, ride, half-note kick", "guitar intro", 2.0),
    ("full band", "bass, ride, half-note kick", 1.0),
    ("breakdown", "lift G | D", -1.0),
    ("main theme", "breakdown", 1.0),
    ("guitar outro", "main theme", -4.0),
]
SILENCE_DB = -60.0
WINDOW = 0.25
MAX_CLIP_RUN = 4
MAX_CLIP_SHARE = 0.0005


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: not a WAV file" % path)
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        kind, size = struct.unpack("<4sI", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            samples = array.array("h")
            samples.frombytes(body[:len(body) - len(body) % 4])
            if sys.byteorder != "little":
                samples.byteswap()
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("%s: no fmt or data chunk" % path)
    if fmt[0] != 1 or fmt[1] != 2 or fmt[2] != RATE or fmt[5] != 16:
        raise ValueError("%s: expected 16-bit stereo PCM at 44100 Hz" % path)
    return samples


def db(x):
    return 20.0 * math.log10(x / FULL) if x > 0 else -200.0


class Span:
    """Statistics of frames [a, b)."""

    def __init__(self, s, a, b):
        a, b = max(a, 0), min(b, len(s) // 2)
        n = max(b - a, 1)
        left, right = s[2 * a:2 * b:2], s[2 * a + 1:2 * b:2]
        self.rms = [math.sqrt(sum(x * x for x in side) / n) for side in (left, right)]
        self.peak = [max((abs(x) for x in side), default=0) for side in (left, right)]
        self.clipped = sum(1 for x in s[2 * a:2 * b] if x >= 32767 or x <= -32767)
        # brightness: RMS of the first difference against the RMS (0 for DC, ~1.4 for noise)
        diff = [math.sqrt(sum((side[i] - side[i - 1]) ** 2 for i in range(1, len(side))) / n)
                for side in (left, right)]
        self.bright = max(diff[k] / self.rms[k] if self.rms[k] else 0 for k in (0, 1))

    def rms_db(self):
        return db(math.sqrt((self.rms[0] ** 2 + self.rms[1] ** 2) / 2))


def clip_runs(s):
    """Longest run of consecutive clipped samples on either side, and its time."""
    best, at = 0, 0
    for side in (0, 1):
        run = 0
        for i in range(side, len(s), 2):
            if s[i] >= 32767 or s[i] <= -32767:
                run += 1
                if run > best:
                    best, at = run, i // 2
            else:
                run = 0
    return best, at / RATE


def silences(s, start, end):
    """Windows of WINDOW seconds from start to end whose RMS is below SILENCE_DB."""
    out, w = [], int(WINDOW * RATE)
    t = int(start * RATE)
    limit = min(int(end * RATE), len(s) // 2)
    floor = FULL * 10 ** (SILENCE_DB / 20)
    while t + w <= limit:
        seg = s[2 * t:2 * (t + w)]
        if math.sqrt(sum(x * x for x in seg) / len(seg)) < floor:
            out.append(t / RATE)
        t += w
    return out


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    try:
        s = read_wav(args[0])
    except (OSError, ValueError) as e:
        print(e, file=sys.stderr)
        sys.exit(2)
    frames = len(s) // 2
    print("%s: %.2f s" % (args[0], frames / RATE))
    failures = []
    if "--seconds" in args:
        print("  second   rms L/R dBFS    peak L/R dBFS  clipped  bright")
        for sec in range(int(frames / RATE)):
            sp = Span(s, sec * RATE, (sec + 1) * RATE)
            print("  %5d  %6.1f %6.1f   %6.1f %6.1f  %6d  %5.2f" % (
                sec, db(sp.rms[0]), db(sp.rms[1]), db(sp.peak[0]), db(sp.peak[1]), sp.clipped,
                sp.bright))
    print("  section                      rms dBFS  peak dBFS  clipped  bright")
    levels = {}
    for name, a, b, lo, hi in SECTIONS:
        sp = Span(s, int(a * RATE), int(b * RATE))
        level = levels[name] = sp.rms_db()
        mark = ""
        if not lo <= level <= hi:
            mark = "  <-- outside %.0f to %.0f" % (lo, hi)
            failures.append("%s: RMS %.1f dBFS outside %.0f to %.0f" % (name, level, lo, hi))
        print("  %-26s %8.1f  %9.1f  %7d  %6.2f%s" % (
            name, level, db(max(sp.peak)), sp.clipped, sp.bright, mark))
    for name, before, margin in BUILDS:
        step = levels[name] - levels[before]
        ok = step >= margin if margin > 0 else step <= margin
        print("  %-26s %+5.1f dB against %s%s" % (name, step, before, "" if ok else "  <-- expected %+.0f" % margin))
        if not ok:
            failures.append("%s is %+.1f dB against %s, expected %+.0f" % (name, step, before, margin))
    run, when = clip_runs(s)
    clipped = sum(1 for x in s if x >= 32767 or x <= -32767)
    share = clipped / float(max(len(s), 1))
    print("  clipped samples: %d (%.4f %%), longest run %d at %.3f s" % (clipped, 100 * share, run, when))
    if run > MAX_CLIP_RUN:
        failures.append("a run of %d clipped samples at %.3f s" % (run, when))
    if share > MAX_CLIP_SHARE:
        failures.append("%.4f %% of the samples are clipped" % (100 * share))
    quiet = silences(s, 0.5, 127.5)
    print("  silent %.2f s windows between 0.5 s and 127.5 s: %s" % (
        WINDOW, ", ".join("%.2f" % t for t in quiet[:20]) or "none"))
    if quiet:
        failures.append("silent stretch at %.2f s" % quiet[0])
    if "--check" in args:
        for f in failures:
            print("FAIL: " + f)
        sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
