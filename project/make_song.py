#!/usr/bin/env python3
"""Writes project/fx.fxp: the whole presentation as project text.

The structure (record order, counts, pattern arrangement, oscillator
settings, camera keys, scene schedule and scene blocks) is fixed; this
script holds the song that lives inside it: notes, levels, envelopes and
effect settings.  Run it after changing the song and commit both files:

    python3 project/make_song.py           # writes fx.fxp
    python3 project/make_song.py --check   # exits 1 when fx.fxp is not what it would write
"""
import os
import sys

FPS = 44100            # audio frames per second
STEP = 5512.5          # frames per sixteenth at tempo 120
SONG_END = 128 * FPS   # the last frame any pattern plays

# --------------------------------------------------------------------------
# Pitch: note byte N plays N - 1 semitones above C0 (16.35 Hz).
PC = {"C": 0, "C#": 1, "Db": 1, "D": 2, "D#": 3, "Eb": 3, "E": 4, "F": 5, "F#": 6,
      "Gb": 6, "G": 7, "G#": 8, "Ab": 8, "A": 9, "A#": 10, "Bb": 10, "B": 11}


def note(name):
    """'E2' -> note byte."""
    pitch, octave = name[:-1], int(name[-1])
    return 12 * octave + PC[pitch] + 1


E_MINOR = [4, 6, 7, 9, 11, 0, 2]  # pitch classes of the key


def diatonic(n, k):
    """The note k scale steps above note byte n (n in E minor)."""
    d, up = E_MINOR.index((n - 1) % 12), 0
    for _ in range(k):
        up += (E_MINOR[(d + 1) % 7] - E_MINOR[d]) % 12
        d = (d + 1) % 7
    return n + up


def steps_from(length, hits):
    """A step list of `length` with {position: note name or byte}."""
    out = [0] * length
    for pos, n in hits.items():
        out[pos] = n if isinstance(n, int) else note(n)
    return out


def seq(length, text):
    """Steps from a compact string: names separated by spaces, '.' rests."""
    toks = text.split()
    assert len(toks) == length, (len(toks), length, text)
    return [0 if t == "." else note(t) for t in toks]


def step_starts(count, swing):
    """Start frame (float) of each step with swing, as the player adds them."""
    w = swing * STEP * 0.01
    s, out = 0.0, []
    for k in range(count):
        out.append(s)
        s += STEP - w if k % 2 == 0 else STEP + w
    return out


# --------------------------------------------------------------------------
# Text output.
class Hex(str):
    """Raw bytes written as hex digits."""


class Text:
    def __init__(self):
        self.lines = []

    def rec(self, level, op, comment=None, **fields):
        parts = ["  " * level + op]
        for k, v in fields.items():
            if isinstance(v, Hex):
                v = str(v)
            elif isinstance(v, str) and not v.startswith("@"):
                v = '"' + v + '"'
            parts.append("%s=%s" % (k, v))
        line = " ".join(parts)
        if comment:
            line += "  # " + comment
        self.lines.append(line)

    def comment(self, text, level=0):
        self.lines.append("  " * level + "# " + text)

    def blank(self):
        self.lines.append("")

    def steps(self, level, notes):
        for k in range(0, len(notes), 16):
            chunk = notes[k:k + 16]
            self.lines.append("  " * level + "Steps " + " ".join(str(n) if n else "." for n in chunk))


T = Text()


def envelope(level, slot, points, initial=0, combine=2, trigger=0, relative=0, hold=0,
             loop=0, loop_start=0, loop_end=0, comment=None):
    """An Envelope and its points [(time, value), ...]."""
    values = [initial] + [v for _, v in points]
    T.rec(level, "Envelope", comment, initialValue=initial, trigger=trigger, hold=hold, slot=slot,
          combine=combine, rangeMin=min(values), rangeMax=max(values), relative=relative,
          loop=loop, loopStartIndex=loop_start, loopEndIndex=loop_end)
    times = [t for t, _ in points]
    assert all(a <= b for a, b in zip(times, times[1:])), times
    for t, v in points:
        T.rec(level + 1, "EnvelopePoint", time=int(t), value=int(v))


def note_env(level, slot, points, initial=0, combine=2, comment=None):
    """Envelope whose time runs from the latest note-on."""
    envelope(level, slot, points, initial, combine, trigger=1, relative=1, comment=comment)


def song_env(level, slot, points, initial=0, combine=2, comment=None):
    """Envelope over song time."""
    envelope(level, slot, points, initial, combine, comment=comment)


def modulator(level, mode, target, source=0, combine=2, amount=0, offset=0, comment=None):
    T.rec(level, "Modulator", comment, mode=mode, source=source, target=target, combine=combine,
          amount=amount, offset=offset)


def key_track_amount(multiple):
    """Modulator amount for a mode-2 curve that, divided into 32767, puts a
    filter corner at `multiple` times the note frequency."""
    k = 32767.0 / (multiple * FPS)
    return round((k - 1) * 255)


# Unit slot numbers.
OSC_VOLUME, OSC_SHAPE, OSC_WIDTH, OSC_HARMONIC, OSC_VIB_DEPTH, OSC_VIB_RATE, OSC_FREQ = 0, 2, 3, 4, 5, 6, 7
FLT_FREQ, FLT_GAIN, FLT_BW, FLT_INGAIN, FLT_DRY = 1, 2, 3, 4, 7
DLY_TIME, DLY_FEEDBACK = 0, 2
SHP_GAIN, SHP_LEVEL = 1, 2
DRV_LEVEL = 3
ADD, REPLACE, DIVIDE = 0, 2, 4
LOWPASS, HIGHPASS, BANDPASS, PEAKING = 0, 1, 2, 4
CLIP, SOFTCLIP = 0, 2

PATTERN_COUNTS = []  # (channel, start, steps, note steps) for the self-check


def pattern(start, steps, repeats, swing, notes, comment=None):
    assert len(notes) == steps, (steps, len(notes))
    assert all(0 <= n < 255 for n in notes)
    PATTERN_COUNTS.append((CHANNEL[0], start, steps, sum(1 for n in notes if n)))
    T.rec(3, "Pattern", comment, start=start, steps=steps, repeats=repeats, tempo=120, swing=swing)
    T.steps(4, notes)


def accent_env(steps, swing, levels, hold):
    """Pattern envelope on pattern slot 32: one level per step (point 0 is
    step 0's level, the 31 or 15 points the later steps)."""
    starts = step_starts(steps, swing)
    pts = [(int(starts[k]), levels[k]) for k in range(1, steps)]
    envelope(4, 32, pts, initial=levels[0], trigger=0, relative=1, hold=hold,
             comment="per-step level on pattern slot 32")


CHANNEL = [None]


def channel(name, volume, pan, comment):
    CHANNEL[0] = name
    T.blank()
    T.comment(comment, 2)
    T.rec(2, "Channel", name=name, volume=volume, pan=pan)


# ==========================================================================
# The song: E minor, tempo 120, sixteenth-note steps, 2-second bars.
#   0-14 s   guitar intro (arpeggio over Em | C D)
#   14 s     bass pickup, 15 s ride, 16 s kick on the half notes
#   32-48    everything: the lead holds E5, the rhythm guitar riffs
#   48-64    lift to G | D
#   64-80    breakdown Em | C | Am | B (bass and quarter-note kick; rhythm
#            guitar back at 72)
#   80-112   main theme, lead melody, full band
#   112-128  the intro guitar alone, fading out
# ==========================================================================

def song():
    T.rec(1, "SongNode", unused=120)

    # ---------------------------------------------------------------- snare
    channel("snare", 185, 8, "snare: a saw burst through a jittered delay (noise), gated per step")
    # Every step is a note so the burst restarts each sixteenth; the pattern
    # envelope decides which steps are heard (backbeat, ghosts, the fill).
    back = [0] * 32
    for k in (4, 12, 20, 28):
        back[k] = 255
    lv1 = list(back)
    for k, v in ((7, 40), (10, 30), (15, 45), (23, 40), (26, 35), (29, 90), (30, 150), (31, 210)):
        lv1[k] = v
    lv2 = list(back)
    for k, v in ((2, 30), (7, 45), (14, 35), (15, 60), (18, 30), (23, 45), (27, 70), (29, 120),
                 (30, 170), (31, 230)):
        lv2[k] = v
    body = note("G3")
    for start, lv in ((1411200, lv1), (3528000, lv2)):
        pattern(start, 32, 8, 0, [body] * 32)
        accent_env(32, 0, lv, hold=1)
    T.rec(3, "Oscillator", volume=255, waveform=3, shape=3, width=0, harmonic=0, vibratoDepth=255,
          vibratoRate=0)
    note_env(4, OSC_VOLUME, [(15, 255), (700, 120), (2600, 30), (5300, 0)], comment="hit")
    T.rec(3, "Filter", type=HIGHPASS, frequency=160, bandwidth=0, curve=CLIP)
    T.rec(3, "Delay", "jitter smears the burst into noise", delayTime=2, feedback=44, jitter=420,
          spread=37)
    T.rec(3, "Filter", type=BANDPASS, frequency=1900, bandwidth=300, curve=CLIP, dry=70)
    T.rec(3, "Shaper", curve=SOFTCLIP, gain=160, outputLevel=255)
    modulator(4, 1, SHP_LEVEL, source=0, comment="level per step from pattern slot 32")
    T.rec(3, "Delay", "small room", delayTime=1433, feedback=22, sweepDepth=30, sweepRate=3, spread=211)
    T.rec(3, "Filter", type=LOWPASS, frequency=9500, bandwidth=0, curve=CLIP)
    T.rec(3, "Filter", type=PEAKING, frequency=210, gain=5, bandwidth=100, curve=CLIP)

    # ----------------------------------------------------------------- kick
    channel("kick", 150, 0, "kick: a round pulse whose frequency falls from 170 Hz to 42 Hz")
    def kick_levels(hits):
        lv, cur = [], 0
        for k in range(32):
            if k in hits:
                cur = hits[k]
            lv.append(cur)
        return lv
    groove1 = {0: 255, 1: 150, 2: 170, 3: 160, 6: 215, 8: 245, 9: 150, 10: 170, 11: 160, 14: 205}
    bar = {k + 16: v for k, v in groove1.items()}
    k1 = {**groove1, **bar}
    # the second phrase ends in a sixteenth run and two silent steps, so the
    # last hit has died away when the pattern stops at 112 s
    groove2b = {16: 255, 18: 170, 19: 160, 22: 215, 24: 245, 25: 150, 26: 175, 27: 185, 28: 200,
                29: 215}
    k2 = {**groove1, **groove2b}
    k3 = {k: (255 if k % 8 == 0 else 215) for k in range(0, 32, 4)}
    k4 = {0: 255, 8: 225, 16: 255, 24: 225}
    for start, repeats, hits in ((1411200, 8, k1), (3528000, 8, k2), (2822400, 4, k3), (705600, 4, k4)):
        pattern(start, 32, repeats, -28, steps_from(32, {k: "E1" for k in hits}))
        accent_env(32, -28, kick_levels(hits), hold=0)
    T.rec(3, "Oscillator", volume=255, waveform=4, shape=2, width=0, harmonic=0, vibratoDepth=255,
          vibratoRate=0, unused=-60)
    note_env(4, OSC_FREQ, [(60, 150), (220, 112), (520, 84), (1000, 66), (2000, 54), (4000, 47),
                           (8000, 43), (30000, 42)], initial=170, comment="pitch drop in Hz")
    note_env(4, OSC_VOLUME, [(10, 230), (700, 205), (2500, 110), (6000, 30), (9000, 0)],
             comment="body")
    T.rec(3, "Drive", preGain=45, bias=0, exponent=0, outputLevel=215, blend=40)
    T.rec(3, "Filter", type=LOWPASS, frequency=3200, bandwidth=0, curve=CLIP)
    T.rec(3, "Shaper", curve=SOFTCLIP, gain=12, outputLevel=255)
    modulator(4, 1, SHP_LEVEL, source=0, comment="accent per hit from pattern slot 32")

    # ----------------------------------------------------------------- bass
    channel("bass4", 185, 0, "bass: a pulse with a plucked low-pass, gallop sixteenths")
    def gallop(chords, extra=()):
        """Two bars of x x x . per beat; chords: 8 beat roots (note names)."""
        hits = {}
        for beat, root in enumerate(chords):
            for off in (0, 1, 2):
                hits[beat * 4 + off] = root
        for pos, n in extra:
            hits[pos] = n
        return steps_from(32, hits)
    def octave_up(name):
        return name[:-1] + str(int(name[-1]) + 1)
    def gallop_oct(chords, end_early=False):
        """The same gallop with the third note an octave up; end_early moves
        the last beat's third note onto the rest before it, so the phrase is
        silent over its last two steps."""
        hits = {}
        for beat, root in enumerate(chords):
            hits[beat * 4] = root
            hits[beat * 4 + 1] = root
            hits[beat * 4 + 2] = octave_up(root)
        if end_early:
            del hits[30]
            hits[27] = chords[6]
        return steps_from(32, hits)
    EmCD = ["E1", "E1", "E1", "E1", "C2", "C2", "D2", "D2"]
    GD = ["G1", "G1", "G1", "G1", "D2", "D2", "D2", "D2"]
    # 64-80: dense sixteenths over Em | C | Am | B, a rest before each beat 1.
    def breakdown(roots, variant):
        out = []
        for b, root in enumerate(roots):
            r = note(root)
            third, fifth, seventh = (diatonic(r, k) for k in (2, 4, 6))
            bar = [r, r, r + 12, r, r, r, fifth, r, r, r, r + 12, r, r, fifth, seventh, 0]
            if variant and b % 2 == 1:
                bar = [r, r + 12, r, r, fifth, r, r + 12, r, r, fifth, r, r + 12, seventh, fifth, third, 0]
            out += bar
        # 4 rests in a 64-step pattern is 60 notes; five more rests make it 55
        for pos in (5, 21, 37, 53, 45) if not variant else (7, 23, 39, 55, 29):
            out[pos] = 0
        return out
    B4 = ["E1", "C2", "A1", "B1"]
    bass = [
        (617400, 16, 1, seq(16, "C2 . C2 . C2 C2 . C2 D2 . D2 . E2 . F#2 .") ,"pickup into 16 s"),
        (705600, 32, 2, gallop(EmCD), None),
        (3528000, 32, 4, gallop_oct(EmCD), None),
        (1411200, 32, 4, gallop_oct(EmCD), None),
        (2116800, 32, 4, gallop_oct(GD), None),
        (2822400, 64, 1, breakdown(B4, False), None),
        (3175200, 64, 1, breakdown(B4, True), None),
        (4586400, 32, 2, gallop_oct(EmCD, end_early=True), "ends before 112 s"),
        (4233600, 32, 1, gallop(EmCD), "hidden by the next, which plays the same bars"),
        (4233600, 32, 1, gallop(["E1", "E1", "G1", "A1", "C2", "C2", "D2", "D2"]), None),
        (1058400, 32, 1, gallop(EmCD), None),
        (1234800, 32, 1, gallop(EmCD, extra=[(27, "A1"), (31, "D#2")]), "fill into 32 s"),
        (4410000, 32, 1, gallop(["E1", "E1", "B1", "B1", "C2", "C2", "D2", "F#1"]), None),
    ]
    for start, n, rep, notes, c in bass:
        pattern(start, n, rep, 0, notes, c)
    T.rec(3, "Oscillator", volume=255, waveform=4, shape=13, width=0, harmonic=0, vibratoDepth=4,
          vibratoRate=204)
    song_env(4, OSC_WIDTH, [(SONG_END, 36)], initial=0, comment="the pulse narrows over the song")
    song_env(4, OSC_HARMONIC, [(SONG_END, 70)], initial=10, comment="and grows its buzz")
    note_env(4, OSC_VOLUME, [(10, 215), (300, 190), (3000, 150), (9000, 110), (12000, 60), (16000, 0)])
    note_env(4, OSC_SHAPE, [(200, 18), (1500, 13), (5000, 9), (12000, 7), (30000, 7)], initial=24)
    note_env(4, OSC_VIB_DEPTH, [(4000, 0), (6000, 3), (8000, 6), (11000, 8), (14000, 10), (20000, 10),
                                (30000, 8), (50000, 4), (80000, 0), (100000, 0)], comment="late vibrato")
    T.rec(3, "Drive", preGain=60, bias=0, exponent=0, outputLevel=225, blend=60)
    T.rec(3, "Filter", type=LOWPASS, frequency=400, bandwidth=-100, curve=SOFTCLIP)
    note_env(4, FLT_FREQ, [(20, 3000), (600, 1700), (3000, 850), (8000, 500), (20000, 380)],
             initial=320, comment="pluck")
    T.rec(3, "Delay", "short comb, slowly swept", delayTime=441, feedback=14, sweepDepth=60, sweepRate=3,
          spread=30)
    T.rec(3, "Delay", "slap", delayTime=2205, feedback=9, spread=90)
    T.rec(3, "Shaper", curve=SOFTCLIP, gain=32, outputLevel=250)

    # ------------------------------------------------------------------ hat
    channel("hat", 200, 34, "hat: a short noise burst every sixteenth, high-passed")
    hat_lv = [200, 70, 130, 80, 200, 70, 130, 90, 200, 70, 130, 80, 200, 70, 150, 100]
    pattern(1411200, 16, 40, -8, [note("C7")] * 16)
    accent_env(16, -8, hat_lv, hold=0)  # swung steps: held copies would overtake the next point
    T.rec(3, "Oscillator", volume=255, waveform=1, shape=255, width=0, harmonic=0, vibratoDepth=0,
          vibratoRate=0)
    note_env(4, OSC_VOLUME, [(5, 255), (60, 215), (150, 160), (400, 90), (800, 50), (1500, 25),
                             (2500, 10), (3500, 3), (4500, 0)])
    T.rec(3, "Drive", preGain=20, bias=0, exponent=0, outputLevel=200, blend=180)
    # The pattern envelope has no reader among the hat's units; the accents
    # come from the Drive's level, which follows the bar: 8th-note pulses.
    hat_steps = step_starts(16, -8)
    envelope(4, DRV_LEVEL, [(int(hat_steps[k]), 80 if k % 4 == 0 else 140) for k in (2, 4, 6, 8, 10, 12)],
             initial=80, trigger=0, relative=1, comment="offbeat eighths open up")
    T.rec(3, "Filter", type=HIGHPASS, frequency=7000, bandwidth=0, curve=CLIP)
    T.rec(3, "Shaper", "tames the attack", curve=SOFTCLIP, gain=16, outputLevel=150)

    # ---------------------------------------------------------------- crash
    channel("crash", 55, -36, "ride/crash: a metallic pulse on every beat, smeared into a wash")
    pattern(661500, 4, 195, 0, [note("C8"), 0, 0, 0])
    T.rec(3, "Oscillator", volume=255, waveform=4, shape=22, width=54, harmonic=200, vibratoDepth=220,
          vibratoRate=145)
    note_env(4, OSC_VOLUME, [(5, 255), (1200, 120), (8000, 50), (21900, 12)])
    T.rec(3, "Filter", type=HIGHPASS, frequency=3000, bandwidth=0, curve=CLIP)
    T.rec(3, "Delay", "diffuse tail", delayTime=3307, feedback=30, jitter=220, spread=290)
    T.rec(3, "Chorus", "metallic comb", voices=2, spread=30, gain=0)
    T.rec(3, "Chorus", "shimmer", voices=4, spread=400, gain=20)
    T.rec(3, "Filter", type=LOWPASS, frequency=12000, bandwidth=0, curve=CLIP)

    # -------------------------------------------------------- lead guitar (5)
    channel("guit_r0", 85, -22, "lead guitar: driven pulse, key-tracked low-pass, wah, echo")
    lead = [
        (4939200, 32, 4, seq(32, "E4 . G4 . B4 . E5 . E5 . . . B4 . G4 . "
                                 "C5 . G4 . E4 . E5 . D5 . A4 . F#4 . D4 ."), "outro"),
        (4228087, 64, 2, seq(64, "D5 "  # pickup: step 0 is the last sixteenth before the bar
                                 "E5 . G5 F#5 E5 D5 B4 . D5 E5 . B4 . G4 A4 B4 "
                                 "C5 D5 E5 D5 C5 B4 G4 . A4 B4 . D5 . F#5 . E5 "
                                 "E5 . G5 A5 B5 A5 G5 . F#5 G5 . E5 . B4 . D5 "
                                 "C5 . E5 G5 A5 F#5 E5 D5 . C5 . D5 . F#5 A5"),
         "lead from one step before 96 s"),
        (3528000, 64, 2, seq(64, "B4 . G4 . G4 . A4 B4 . D5 E5 . D5 . B4 . "
                                 "C5 . . . B4 . G4 . A4 . B4 . F#4 . D4 . "
                                 "E4 . G4 . B4 . E5 . G5 . F#5 . E5 . D5 . "
                                 "E5 . D5 C5 . . B4 . A4 . B4 . C5 . D5 F#5"), "main theme"),
        (0, 32, 8, seq(32, "E4 . B3 . G4 . B3 E4 . B4 . G4 . F#4 G4 . "
                           "C4 . G4 . E4 G4 . C5 D4 . A4 . F#4 A4 D5 ."), "intro arpeggio"),
        (2116800, 32, 4, seq(32, "D5 . . . . . . . B4 . . . G4 . . . "
                                 "A4 . . . . . . . F#4 . . . D5 . . A4"), None),
        (1411200, 47, 1, [note("E5")] + [0] * 46, "one long E5 as the band comes in"),
    ]
    for start, n, rep, notes, c in lead:
        pattern(start, n, rep, -14, notes, c)
    T.rec(3, "Oscillator", volume=255, waveform=4, shape=13, width=0, harmonic=0, vibratoDepth=1,
          vibratoRate=1)
    note_env(4, OSC_VOLUME, [(30, 190), (8000, 165), (240000, 0)], comment="a held note dies in 5.4 s")
    note_env(4, OSC_SHAPE, [(100, 20), (5000, 13), (20000, 10)], initial=8)
    song_env(4, OSC_WIDTH, [(2822400, 22), (SONG_END, -8)], initial=0)
    note_env(4, OSC_VIB_RATE, [(10000, 85), (30000, 95), (60000, 100)], initial=75,
             comment="vibrato rate (Hz x 16)")
    note_env(4, OSC_HARMONIC, [(20, 170), (1000, 120), (5000, 60), (15000, 30), (40000, 20), (80000, 10)])
    note_env(4, OSC_VIB_DEPTH, [(8000, 0), (20000, 8), (40000, 18), (80000, 22), (150000, 22)],
             comment="vibrato grows on held notes")
    T.rec(3, "Drive", preGain=120, bias=0, exponent=-60, outputLevel=150, blend=220)
    T.rec(3, "Filter", type=LOWPASS, frequency=32767, bandwidth=0, curve=SOFTCLIP)
    modulator(4, 2, FLT_FREQ, combine=DIVIDE, amount=key_track_amount(16),
              comment="corner at about 16 times the note")
    note_env(4, FLT_BW, [(40, -60), (1500, -30), (3000, 0), (12000, 40), (40000, 60)], initial=-140,
             comment="resonant at the pick, opening later")
    song_env(4, FLT_DRY, [(600000, 60), (617400, 20), (1411200, 20), (2116800, 40), (3528000, 10),
                          (4939200, 30), (5300000, 60), (SONG_END, 60)], initial=60)
    T.rec(3, "Shaper", curve=SOFTCLIP, gain=16, outputLevel=210)
    T.rec(3, "Filter", type=HIGHPASS, frequency=120, bandwidth=0, curve=CLIP)
    song_env(4, FLT_FREQ, [(617400, 130), (SONG_END, 130)], initial=900,
             comment="thin at first, opening over the intro")
    T.rec(3, "Drive", preGain=20, bias=0, exponent=0, outputLevel=230, blend=0)
    T.rec(3, "Filter", type=PEAKING, frequency=900, gain=8, bandwidth=0, curve=CLIP)
    note_env(4, FLT_FREQ, [(800, 1400), (3000, 2200), (6000, 1600), (10000, 1150), (15000, 950),
                           (22000, 850), (30000, 900), (45000, 1000), (70000, 1100), (100000, 1100)],
             initial=500, comment="wah per note")
    T.rec(3, "Delay", "dotted-eighth echo", delaySteps=3, feedback=28, sweepDepth=20, sweepRate=2,
          spread=400)
    song_env(4, DLY_FEEDBACK, [(1411200, 36), (1411201, 18), (3528000, 18), (4939200, 26),
                               (5300000, 40), (SONG_END, 40)], initial=36, comment="more echo alone")
    T.rec(3, "Shaper", curve=SOFTCLIP, gain=0, outputLevel=255)
    song_env(4, SHP_LEVEL, [(88200, 255), (5380000, 255), (SONG_END, 0)], initial=0,
             comment="fade in and out")

    # ------------------------------------------------------ rhythm guitar (6)
    channel("guit_r0", 98, 26, "rhythm guitar: string resonators tuned to the note and its fifth")
    def riff(roots, extra=()):
        """Two bars: x . x x . . x . x . x x . . x . with a root per half bar."""
        hits = {}
        for half, root in enumerate(roots):
            for off in (0, 2, 3, 6):
                hits[half * 8 + off] = root
        for pos, n in extra:
            hits[pos] = n
        return hits
    def riff_ending(roots):
        """The riff with a sixteenth run on the last half bar and its last
        three steps silent."""
        hits = riff(roots[:3], extra=[(12, roots[0]), (15, roots[1])])
        for pos in (24, 26, 27, 28):
            hits[pos] = roots[3]
        return hits
    r1 = riff(["E2", "E2", "C3", "D3"])
    r1b = {k + 32: v for k, v in riff(["E2", "E2", "C3", "D3"], extra=[(12, "E2"), (15, "D3")]).items()}
    rhythm = [
        (1411200, 64, 2, steps_from(64, {**r1, **r1b}), None),
        (2116800, 32, 4, steps_from(32, riff(["G2", "G2", "D3", "D3"], extra=[(12, "G2")])), None),
        (3528000, 32, 8, steps_from(32, riff_ending(["E2", "E2", "C3", "D3"])), "silent at its end"),
        (3175200, 64, 1, steps_from(64, {b * 16 + o: r for b, r in enumerate(["E2", "C3", "A2", "B2"])
                                         for o in (0, 3, 6, 8, 12)}), "Em | C | Am | B"),
    ]
    for start, n, rep, notes, c in rhythm:
        pattern(start, n, rep, -14, notes, c)
    T.rec(3, "Oscillator", volume=255, waveform=4, shape=13, width=0, harmonic=0, vibratoDepth=1,
          vibratoRate=200)
    song_env(4, OSC_HARMONIC, [(SONG_END, 80)], initial=20)
    song_env(4, OSC_WIDTH, [(SONG_END, 20)], initial=-10)
    note_env(4, OSC_SHAPE, [(300, 16), (4000, 9), (20000, 7)], initial=30)
    note_env(4, OSC_VOLUME, [(20, 40), (500, 30), (4000, 22), (10000, 12), (18000, 0)])
    T.rec(3, "Filter", type=LOWPASS, frequency=32767, bandwidth=0, curve=CLIP)
    modulator(4, 2, FLT_FREQ, combine=DIVIDE, amount=key_track_amount(24),
              comment="corner at about 24 times the note")
    T.rec(3, "Delay", "string at the note", feedback=56, spread=1)
    modulator(4, 2, DLY_TIME, comment="delay = the note's period")
    T.rec(3, "Delay", "string a fifth above", feedback=46, spread=1)
    modulator(4, 2, DLY_TIME, amount=-85, comment="two thirds of the period")
    T.rec(3, "Shaper", curve=SOFTCLIP, gain=480, outputLevel=90)
    T.rec(3, "Filter", type=HIGHPASS, frequency=140, bandwidth=0, curve=CLIP)
    T.rec(3, "Delay", "stereo slap", delayTime=882, feedback=20, sweepDepth=40, sweepRate=4, spread=300)
    T.rec(3, "Chorus", voices=3, spread=12, gain=0)
    T.rec(3, "Filter", "presence", type=PEAKING, frequency=2800, gain=12, bandwidth=200, curve=CLIP)

    T.blank()
    T.rec(2, "Mixer", gain=0)


# ==========================================================================
CAMERA = [
    (0, 106, 0, 0, 0, 11, 1), (946, -20, 0, 0, 0, 20, 20), (1923, 130, 0, 0, 0, 0, 0),
    (2325, -180, 160, 0, 0, 0, 0), (2880, 90, 0, 0, 0, 0, 0), (3358, -20, 0, 0, 0, 0, 19),
    (3841, -10, 0, -20, 0, 8, -7), (4080, 0, -190, 10, 10, 10, -10), (4297, -140, -70, 130, 0, 8, 0),
    (4805, -90, 0, 0, 0, -4, 0), (5277, -210, 100, 170, 0, 3, -23), (5757, -10, 140, -30, 0, 3, 0),
    (6257, 200, 110, -150, 0, 6, -24), (6717, -20, 0, 0, 0, -4, 60), (7187, 90, 186, 0, 0, -4, 140),
    (7438, -30, -10, 30, 0, 10, 140),
]
SCHEDULE = [(2, 0, 1926), (3, 1923, 957), (1, 2880, 1925), (4, 4805, 3001)]
SHADERS = ["test", "out", "moto", "land", "gear", "chain", "scull", "land2"]
# The mesh texts share one block (constant buffers, texture and sampler,
# structs, the corners table, rotations, hash and noise): each is its own
# first lines, that block, and its own remaining lines.
MESHES = ["moto", "land", "gear", "chain", "scull", "land2"]


def shader_source(name):
    if name in MESHES:
        return "@shaders/%s-head.hlsli + @shaders/mesh-common.hlsli + @shaders/%s-body.hlsli" % (name, name)
    return "@shaders/%s.hlsl" % name


def scene(name, body):
    T.rec(0, "BlockBegin", name=name)
    for rec in body:
        op, fields = rec[0], rec[1] if len(rec) > 1 else {}
        T.rec(1, op, **fields)


def mesh(shader):
    return ("DrawMesh", dict(shader=shader, a=512, b=512))


def blend(g):
    return ("BlendMode", dict(group=g, operation=0))


def depth(m):
    return ("DepthMode", dict(mode=m))


OPEN = [blend(2), ("SetTarget", dict(target=0)), ("ResetTarget",), ("DrawQuad", dict(shader=0)),
        depth(1), blend(1)]
CLOSE = [("ResetTarget",), ("BindTexture", dict(slot=1, target=0, sampler=0, stage=0, mode=0))]

SCENES = [
    ("moto", OPEN + [depth(2), mesh(3), blend(1), depth(1), mesh(2), mesh(4), depth(0)] + CLOSE),
    ("gear", OPEN + [depth(1), mesh(3), blend(1), depth(1), depth(0)] + CLOSE),
    ("chain", OPEN + [depth(0), mesh(7), blend(2), depth(1), mesh(5), depth(0)] + CLOSE),
    ("scull", OPEN + [depth(1), mesh(3), blend(2), depth(1), mesh(6), depth(1)] + CLOSE),
]


def project():
    T.comment("The presentation: generated by project/make_song.py; edit that script, not this file.")
    T.comment("Two spaces of indentation per tree level.")
    T.comment("The song: E minor at 120 bpm, sixteenth-note steps. Intro guitar over Em | C D;")
    T.comment("bass, ride and kick from 14-16 s; full band from 32 s; G | D from 48 s; breakdown")
    T.comment("Em | C | Am | B from 64 s; main theme over Em | C D from 80 s; guitar alone 112-128 s.")
    T.rec(0, "ProjectHeader")
    T.rec(1, "CallBlock", "precalc: compile the shaders, make the target", block=0)
    T.rec(1, "LoopStart")
    song()
    T.rec(1, "EmptyNode")
    T.blank()
    T.rec(0, "SequenceNode", unused=Hex("00c5ae1300b0d90100"))
    for t, ax, ay, az, tx, ty, tz in CAMERA:
        T.rec(1, "CameraKey", time=t, angleX=ax, angleY=ay, angleZ=az, translateX=tx, translateY=ty,
              translateZ=tz)
    for block, start, length in SCHEDULE:
        T.rec(1, "CallBlock", SCENES[block - 1][0], block=block, windowed=1, windowStart=start,
              windowLength=length)
    T.rec(0, "TimelineEnd")
    T.blank()
    T.rec(0, "BlockBegin", name="precalc")
    T.rec(1, "CreateTarget", name="t1", sizeExponent=6, format=0)
    for name in SHADERS:
        T.rec(1, "Shader", name=name, source=shader_source(name))
    T.rec(0, "BlockEnd")
    for name, body in SCENES:
        scene(name, body)
    T.rec(0, "BlockEnd")


def main():
    project()
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "fx.fxp")
    text = "\n".join(T.lines) + "\n"
    if "--check" in sys.argv:
        with open(out) as f:
            if f.read() != text:
                sys.exit("%s differs from what make_song.py writes: run python3 project/make_song.py" % out)
        return
    with open(out, "w") as f:
        f.write(text)
    expected = [32, 32, 20, 20, 8, 4, 9, 24, 24, 24, 24, 55, 55, 24, 24, 24, 24, 26, 24, 16, 1,
                15, 47, 33, 19, 7, 1, 34, 17, 18, 20]
    got = [row[3] for row in PATTERN_COUNTS]
    if got != expected:
        for row, want in zip(PATTERN_COUNTS, expected):
            print(*row, "want", want, "" if row[3] == want else "<-- differs")
        sys.exit("note-step counts differ from the arrangement")


if __name__ == "__main__":
    main()
