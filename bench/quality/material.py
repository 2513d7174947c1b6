#!/usr/bin/python3
"""Test material for the quality benchmark: clean originals and degraded copies with known damage.

Music is written here as MIDI and rendered with fluidsynth and a General MIDI soundfont; speech comes
from espeak-ng. Every original starts after one second of digital silence. Each original gets a set of
degraded copies (clicks, crackle, clicks in hiss, white hiss at several levels, pink noise, dropouts,
none) whose damage is listed next to them, so a restored file can be scored against the original.

    material.py OUTDIR            (called by make_material.sh)

Everything is seeded: the same tools give the same files.
"""
import csv
import os
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

import numpy as np

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
LEAD_IN = 1.0  # seconds of digital silence before the material
FORMATS = {"22m": (22050, 1), "44s": (44100, 2)}
TPQ = 480  # MIDI ticks per quarter note


# ---------------------------------------------------------------------------------------------- MIDI


class Song:
    """A format-0 MIDI file assembled from absolute-time events."""

    def __init__(self, bpm):
        self.bpm = bpm
        self.events = []  # (tick, order, bytes)

    def program(self, channel, program):
        self.events.append((0, 0, bytes([0xC0 | channel, program])))

    def control(self, tick, channel, number, value):
        self.events.append((int(tick), 1, bytes([0xB0 | channel, number, value])))

    def note(self, beat, beats, channel, pitch, velocity):
        on = int(round(beat * TPQ))
        off = int(round((beat + beats) * TPQ))
        velocity = int(max(1, min(127, velocity)))
        self.events.append((on, 2, bytes([0x90 | channel, pitch, velocity])))
        self.events.append((max(on + 1, off), 1, bytes([0x80 | channel, pitch, 0])))

    def write(self, path, end_beat):
        def varlen(n):
            out = [n & 0x7F]
            n >>= 7
            while n:
                out.append(0x80 | (n & 0x7F))
                n >>= 7
            return bytes(reversed(out))

        tempo = int(60_000_000 / self.bpm)
        track = bytearray(varlen(0) + b"\xff\x51\x03" + tempo.to_bytes(3, "big"))
        now = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            track += varlen(tick - now) + data
            now = tick
        track += varlen(max(0, int(end_beat * TPQ) - now)) + b"\xff\x2f\x00"
        with open(path, "wb") as f:
            f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TPQ))
            f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def chord_tones(root, kind):
    shapes = {"maj": [0, 4, 7], "min": [0, 3, 7], "7": [0, 4, 7, 10], "m7": [0, 3, 7, 10],
              "maj7": [0, 4, 7, 11], "m7b5": [0, 3, 6, 10]}
    return [root + i for i in shapes[kind]]


def piano_song(rng):
    # A romantic piece: broken-chord left hand, a singing right hand, pedal per bar, one bar of rest.
    s = Song(84)
    s.program(0, 0)
    prog = [(57, "min"), (53, "maj"), (48, "maj"), (55, "maj"), (57, "min"), (50, "min"), (52, "7"),
            (57, "min"), None, (53, "maj"), (55, "maj"), (48, "maj")]
    scale = [0, 2, 3, 5, 7, 8, 11]
    pitch = 69
    for bar, ch in enumerate(prog):
        b0 = bar * 4
        if ch is None:  # a general pause: the pedal lifts and the piano falls silent
            s.control(b0 * TPQ, 0, 64, 0)
            continue
        s.control(b0 * TPQ + 10, 0, 64, 0)
        s.control(b0 * TPQ + 40, 0, 64, 127)
        root, kind = ch
        tones = chord_tones(root - 12, kind)
        pattern = [tones[0], tones[2], tones[1] + 12, tones[2], tones[0] + 12, tones[2], tones[1] + 12, tones[2]]
        for i, p in enumerate(pattern):
            s.note(b0 + i * 0.5, 0.5, 0, p, 52 + rng.integers(-6, 7))
        beat = 0.0
        while beat < 4:
            dur = rng.choice([0.5, 1.0, 1.0, 1.5, 2.0])
            dur = min(dur, 4 - beat)
            step = rng.choice([-2, -1, -1, 0, 1, 1, 2])
            pitch = int(np.clip(pitch + step, 62, 81))
            while (pitch - 57) % 12 not in scale:
                pitch += 1
            s.note(b0 + beat, dur * 0.95, 0, pitch, 72 + rng.integers(-10, 12))
            if rng.random() < 0.3:
                s.note(b0 + beat, dur * 0.95, 0, pitch - 12, 55)
            beat += dur
    s.control(len(prog) * 4 * TPQ, 0, 64, 0)
    return s, len(prog) * 4 + 4


def jazz_song(rng):
    # A swing combo: walking bass, ride and hi-hat, piano comping, tenor sax melody.
    s = Song(152)
    bass, pno, sax, drums = 1, 0, 2, 9
    s.program(bass, 32)
    s.program(pno, 0)
    s.program(sax, 66)
    prog = [(50, "m7"), (55, "7"), (48, "maj7"), (48, "maj7"), (52, "m7b5"), (57, "7"), (50, "m7"), (55, "7")] * 2
    prog += [(50, "m7"), (55, "7"), (48, "maj7"), (48, "maj7")]
    swing = 2 / 3
    for bar, (root, kind) in enumerate(prog):
        b0 = bar * 4
        tones = chord_tones(root, kind)
        # walking bass: root, chord tones, chromatic approach to the next root
        nxt = prog[(bar + 1) % len(prog)][0]
        walk = [root - 24, tones[1] - 24 + rng.choice([0, 12]) * 0, tones[2] - 24, nxt - 24 + rng.choice([-1, 1])]
        for i, p in enumerate(walk):
            s.note(b0 + i, 0.9, bass, p, 92 + rng.integers(-8, 8))
        # ride: ding, ding-a-ding; hi-hat foot on 2 and 4
        for beat in range(4):
            s.note(b0 + beat, 0.3, drums, 51, 70 + rng.integers(-8, 8))
            if beat in (1, 3):
                s.note(b0 + beat + swing, 0.2, drums, 51, 58 + rng.integers(-8, 8))
                s.note(b0 + beat, 0.2, drums, 44, 60)
        if rng.random() < 0.5:
            s.note(b0 + rng.integers(0, 4) + swing, 0.2, drums, 38, 45 + rng.integers(0, 30))
        if bar % 4 == 3:
            s.note(b0 + 3 + swing, 0.2, drums, 38, 80)
            s.note(b0 + 3 + swing, 0.2, drums, 36, 85)
        # piano comping: shell voicings on offbeats
        voicing = [tones[1], tones[-1] if len(tones) > 3 else tones[2] + 12, tones[2] + 12]
        for hit in rng.choice([[0 + swing, 2 + swing], [1 + swing, 3], [0, 2 + swing]]):
            for p in voicing:
                s.note(b0 + hit, 0.6, pno, p, 58 + rng.integers(-6, 8))
        # sax: eighth-note lines from the chord and its scale, with rests
        if bar >= 2:
            beat = 0.0
            pitch = tones[rng.integers(0, len(tones))] + 12
            while beat < 4:
                if rng.random() < 0.25:
                    beat += 1
                    continue
                dur = rng.choice([1.0, 1.0, 2.0]) if rng.random() < 0.3 else 1.0
                first, second = beat, beat + swing
                for t in ([first, second] if dur == 1.0 and rng.random() < 0.7 else [first]):
                    pitch = int(np.clip(pitch + rng.choice([-3, -2, -1, 1, 2, 3, 4]), 55, 79))
                    s.note(b0 + t, (swing if t == first else 1 - swing) * 0.9 if dur == 1.0 else dur * 0.9,
                           sax, pitch, 80 + rng.integers(-10, 12))
                beat += dur
    return s, len(prog) * 4 + 4


def strings_song(rng):
    # A slow string orchestra: sustained ensemble chords, cello line, violin melody, horn and timpani.
    s = Song(66)
    ens, cello, violin, horn, timp = 0, 1, 2, 3, 4
    s.program(ens, 48)
    s.program(cello, 42)
    s.program(violin, 40)
    s.program(horn, 60)
    s.program(timp, 47)
    prog = [(50, "min"), (46, "maj"), (53, "maj"), (48, "maj"), (50, "min"), (43, "min"), (45, "7"), (50, "min")]
    for bar, (root, kind) in enumerate(prog):
        b0 = bar * 4
        tones = chord_tones(root, kind)
        for p in tones[:3]:
            s.note(b0, 3.9, ens, p + 12, 62 + rng.integers(-5, 5))
        s.note(b0, 1.9, cello, root - 12, 78)
        s.note(b0 + 2, 1.9, cello, tones[2] - 12, 72)
        beat = 0.0
        while beat < 4:
            dur = float(min(rng.choice([1.0, 2.0, 1.5, 0.5]), 4 - beat))
            p = tones[rng.integers(0, len(tones))] + 24 + rng.choice([0, 2, -1, 0])
            s.note(b0 + beat, dur, violin, p, 82 + rng.integers(-8, 8))
            beat += dur
        if bar in (3, 7):
            s.note(b0, 3.5, horn, tones[1] + 12, 75)
            for k in range(4):
                s.note(b0 + 3 + k * 0.25, 0.25, timp, root - 12, 70 + 10 * k)
    return s, len(prog) * 4 + 3


def guitar_song(rng):
    # A fingerpicked nylon guitar with a steel guitar strumming now and then, and a pause.
    s = Song(100)
    nylon, steel = 0, 1
    s.program(nylon, 24)
    s.program(steel, 25)
    prog = [(45, "min"), (41, "maj"), (48, "maj"), (43, "maj"), (45, "min"), (50, "min"), None, (40, "7"),
            (45, "min"), (41, "maj"), (43, "maj"), (45, "min")]
    for bar, ch in enumerate(prog):
        b0 = bar * 4
        if ch is None:
            continue
        root, kind = ch
        t = chord_tones(root, kind)
        voicing = [t[0], t[2], t[0] + 12, t[1] + 12, t[2] + 12, t[0] + 24]
        pattern = [0, 3, 2, 4, 1, 3, 2, 5]
        for i, k in enumerate(pattern):
            s.note(b0 + i * 0.5 + rng.uniform(0, 0.02), 1.2, nylon, voicing[k], 70 + rng.integers(-10, 10))
        if bar % 2 == 1:
            for beat in (0, 1.5, 2, 3):
                for j, p in enumerate(voicing):
                    s.note(b0 + beat + j * 0.012, 0.4, steel, p, 52 + rng.integers(-6, 6))
    return s, len(prog) * 4 + 3


MUSIC = {"piano": piano_song, "jazz": jazz_song, "strings": strings_song, "guitar": guitar_song}

SPEECH = {
    "speech1": ("en-us", 150, ["The quick brown fox jumps over the lazy dog near the river bank.",
                               "Restoration should never make a recording sound worse than it was.",
                               "Please call Stella, and ask her to bring these things with her from the store.",
                               "Six spoons of fresh snow peas, five thick slabs of blue cheese.",
                               "Old records crackle, hiss and sometimes skip."]),
    "speech2": ("en-gb+f3", 140, ["Good evening. Here is the news for the twenty third of May.",
                                  "A sudden storm has closed the harbour for the rest of the week.",
                                  "The museum will reopen its sound archive on Monday morning.",
                                  "Listeners are asked to send in their oldest recordings.",
                                  "That is the end of the news."]),
}


# ---------------------------------------------------------------------------------------------- I/O


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, path
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        return data.reshape(-1, w.getnchannels()), w.getframerate()


def write_wav(path, x, rate):
    pcm = np.clip(np.round(x), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(pcm.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
    return pcm.astype(np.float64)


def seed_of(*parts):
    return zlib.crc32("/".join(parts).encode())


# ---------------------------------------------------------------------------------------------- sources


def finish(x, rate, channels, peak, seconds):
    """Trim leading silence, fit to length with a fade, scale, and put the silent lead-in in front."""
    if channels == 1:
        x = x.mean(axis=1, keepdims=True)
    nz = np.nonzero(np.abs(x).max(axis=1) > 0)[0]
    x = x[nz[0]:] if len(nz) else x
    n = int(seconds * rate)
    if len(x) > n:
        x = x[:n].copy()
        fade = int(0.8 * rate)
        x[-fade:] *= np.linspace(1, 0, fade)[:, None] ** 2
    x = x * (peak * 32767 / np.abs(x).max())
    lead = np.zeros((int(LEAD_IN * rate), channels))
    return np.concatenate([lead, x])


def render_music(name, rate, channels, tmp):
    rng = np.random.default_rng(seed_of("song", name))
    song, end = MUSIC[name](rng)
    mid = os.path.join(tmp, f"{name}.mid")
    song.write(mid, end)
    out = os.path.join(tmp, f"{name}_{rate}.wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-O", "s16", "-T", "wav", "-F", out, "-r", str(rate),
                    SOUNDFONT, mid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    x, r = read_wav(out)
    assert r == rate
    peak = {"piano": 0.7, "jazz": 0.8, "strings": 0.6, "guitar": 0.75}[name]
    return finish(x, rate, channels, peak, 26.0)


def render_speech(name, rate, channels, tmp):
    voice, speed, sentences = SPEECH[name]
    rng = np.random.default_rng(seed_of("speech", name))
    parts = []
    for i, text in enumerate(sentences):
        raw = os.path.join(tmp, f"{name}_{i}.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-w", raw, text], check=True)
        out = os.path.join(tmp, f"{name}_{i}_{rate}.wav")
        subprocess.run(["sox", "-D", raw, "-r", str(rate), out, "rate", "-v"], check=True)  # no dither: pauses stay digital silence
        y, r = read_wav(out)
        nz = np.nonzero(np.abs(y[:, 0]) > 8)[0]
        y = y[nz[0]:nz[-1] + 1, 0]
        y[np.abs(y) <= 1] = 0  # the resampler's faint ringing left in espeak's silences
        parts.append(y)
        parts.append(np.zeros(int(rng.uniform(0.5, 1.4) * rate)))  # a pause of digital silence
    x = np.concatenate(parts[:-1])
    if channels == 2:
        # A near-mono stereo image: the right channel a little later and quieter.
        d = int(0.0004 * rate)
        x = np.stack([x, 0.8 * np.concatenate([np.zeros(d), x[:-d]])], axis=1)
    else:
        x = x[:, None]
    x = finish(x, rate, channels, 0.7, 28.0)
    return x


# ---------------------------------------------------------------------------------------------- damage


def local_level(x, rate):
    """RMS over ±10 ms around each sample, all channels together."""
    e = (x ** 2).mean(axis=1)
    w = int(0.01 * rate)
    c = np.concatenate([[0], np.cumsum(e)])
    idx = np.arange(len(e))
    lo = np.maximum(idx - w, 0)
    hi = np.minimum(idx + w + 1, len(e))
    return np.sqrt((c[hi] - c[lo]) / (hi - lo))


def click_shape(rng, width):
    """A click as a stylus meets a scratch: a sharp asymmetric attack, a decaying, ringing tail."""
    t = np.arange(width, dtype=np.float64)
    kind = rng.integers(0, 3)
    if width <= 2:
        shape = np.array([1.0, rng.uniform(-0.6, 0.8)])[:width]
    elif kind == 0:  # decaying impulse with ringing
        tau = width / rng.uniform(2.5, 5)
        period = rng.uniform(3, max(4, width / 2))
        shape = np.exp(-t / tau) * np.cos(2 * np.pi * t / period + rng.uniform(-0.3, 0.3))
    elif kind == 1:  # asymmetric bipolar: a fast lobe, a slower undershoot
        split = max(1, int(width * rng.uniform(0.15, 0.4)))
        up = np.sin(np.pi * (t[:split] + 0.5) / split)
        down = -rng.uniform(0.2, 0.6) * np.sin(np.pi * (t[split:] - split + 0.5) / (width - split))
        shape = np.concatenate([up, down])
    else:  # ragged decaying burst
        shape = np.exp(-3 * t / width) * (0.5 + 0.5 * rng.standard_normal(width))
        shape[0] = 1.0
    return shape / np.abs(shape).max()


def add_clicks(x, rate, rng, per_second, widths, level_db, floor):
    """Clicks at random places; amplitude relative to the local level (with a floor for silence)."""
    y = x.copy()
    level = local_level(x, rate)
    n, channels = x.shape
    count = int(per_second * n / rate)
    rows = []
    starts = np.sort(rng.integers(0, n - widths[1] - 1, count))
    last_end = -1
    for start in starts:
        start = int(start)
        if start <= last_end + 2:  # keep clicks apart so each has its own region
            continue
        width = int(np.exp(rng.uniform(np.log(widths[0]), np.log(widths[1] + 1))))
        width = max(widths[0], min(widths[1], width))
        local = max(level[start:start + width].max() * np.sqrt(2), floor)
        amplitude = local * 10 ** (rng.uniform(*level_db) / 20) * rng.choice([-1, 1])
        shape = click_shape(rng, width)
        # On a record both channels carry the click, with their own size.
        gains = [1.0] if channels == 1 else [1.0, rng.uniform(0.3, 1.0)]
        if channels == 2 and rng.random() < 0.5:
            gains.reverse()
        for c in range(channels):
            y[start:start + width, c] += gains[c] * amplitude * shape
            rows.append((c, start, width, int(round(gains[c] * amplitude))))
        last_end = start + width
    return y, rows


def signal_rms(x):
    """RMS of the material where it sounds (lead-in and pauses excluded)."""
    e = (x ** 2).mean(axis=1)
    return np.sqrt(e[e > 0].mean())


def white(rng, n, channels):
    return rng.standard_normal((n, channels))


def pink(rng, n, channels):
    out = np.empty((n, channels))
    for c in range(channels):
        spectrum = np.fft.rfft(rng.standard_normal(n))
        f = np.fft.rfftfreq(n)
        f[0] = f[1]
        spectrum /= np.sqrt(f)
        v = np.fft.irfft(spectrum, n)
        out[:, c] = v / v.std()
    return out


def add_noise(x, rng, kind, below_db):
    noise = (white if kind == "white" else pink)(rng, *x.shape)
    return x + noise * signal_rms(x) * 10 ** (-below_db / 20)


def add_dropouts(x, rate, rng):
    """Zero stretches of 100, 300 and 1000 samples where the material is loud."""
    y = x.copy()
    level = local_level(x, rate)
    n = len(x)
    rows = []
    thirds = [(int(LEAD_IN * rate) + int(1.5 * rate) + k * (n - int(4 * rate)) // 3) for k in range(3)]
    for k, length in enumerate([100, 300, 1000]):
        lo = thirds[k]
        hi = lo + (n - int(4 * rate)) // 3 - length
        cand = rng.integers(lo, hi, 400)
        start = int(max(cand, key=lambda s: level[s:s + length].min()))
        y[start:start + length] = 0
        rows.append((start, length))
    return y, rows


def degrade(name, fmt, clean, rate, outdir, manifest):
    base = f"{name}_{fmt}"
    rng = lambda what: np.random.default_rng(seed_of(base, what))  # noqa: E731
    rms_db = 20 * np.log10(signal_rms(clean) / 32768)

    def emit(kind, y, note, clicks=None, gaps=None, noise_db=""):
        path = f"{base}_{kind}.wav"
        write_wav(os.path.join(outdir, path), y, rate)
        truth = ""
        if clicks is not None:
            truth = f"{base}_{kind}.clicks.csv"
            with open(os.path.join(outdir, truth), "w", newline="") as f:
                w = csv.writer(f)
                w.writerow(["channel", "start", "length", "peak"])
                w.writerows(clicks)
        if gaps is not None:
            truth = f"{base}_{kind}.gaps.csv"
            with open(os.path.join(outdir, truth), "w", newline="") as f:
                w = csv.writer(f)
                w.writerow(["start", "length"])
                w.writerows(gaps)
        manifest.append([path, f"{base}_orig.wav", name, "speech" if name.startswith("speech") else "music",
                         rate, clean.shape[1], kind, note, truth, f"{rms_db:.1f}", noise_db])

    emit("clean", clean, "nothing to remove")
    y, rows = add_clicks(clean, rate, rng("clicks"), 20, (1, 100), (-6, 12), 600)
    emit("clicks", y, "20 clicks/s, 1-100 samples, -6..+12 dB re local peak", clicks=rows)
    y, rows = add_clicks(clean, rate, rng("crackle"), 250, (1, 8), (-20, -4), 150)
    emit("crackle", y, "250 small clicks/s, 1-8 samples, -20..-4 dB re local peak", clicks=rows)
    y, rows = add_clicks(clean, rate, rng("clickhiss"), 20, (1, 100), (-6, 12), 600)
    y = add_noise(y, rng("clickhiss-noise"), "white", 30)
    emit("clickhiss", y, "clicks as above + white hiss 30 dB below", clicks=rows,
         noise_db=f"{rms_db - 30:.1f}")
    for below in (30, 20, 10):
        y = add_noise(clean, rng(f"hiss{below}"), "white", below)
        emit(f"hiss{below}", y, f"white hiss {below} dB below the signal", noise_db=f"{rms_db - below:.1f}")
    y = add_noise(clean, rng("pink20"), "pink", 20)
    emit("pink20", y, "pink noise 20 dB below the signal", noise_db=f"{rms_db - 20:.1f}")
    y = add_noise(clean, rng("hiss70"), "white", 70)
    emit("hiss70", y, "white hiss 70 dB below (nothing to remove)", noise_db=f"{rms_db - 70:.1f}")
    y, rows = add_dropouts(clean, rate, rng("dropout"))
    emit("dropout", y, "dropouts of 100, 300, 1000 samples (zeroed)", gaps=rows)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    manifest = []
    with tempfile.TemporaryDirectory() as tmp:
        for fmt, (rate, channels) in FORMATS.items():
            for name in list(MUSIC) + list(SPEECH):
                render = render_music if name in MUSIC else render_speech
                clean = render(name, rate, channels, tmp)
                clean = write_wav(os.path.join(outdir, f"{name}_{fmt}_orig.wav"), clean, rate)
                degrade(name, fmt, clean, rate, outdir, manifest)
                print(f"{name}_{fmt}: {len(clean) / rate:.1f} s", flush=True)
    with open(os.path.join(outdir, "manifest.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["file", "original", "source", "material", "rate", "channels", "degradation", "description",
                    "truth", "signal_rms_dbfs", "noise_rms_dbfs"])
        w.writerows(manifest)


if __name__ == "__main__":
    main()
