#!/usr/bin/python3
"""The quality benchmark: Velt's restoration tools and their peers on material with a clean original.

Runs DeClick, DeNoise, DeHiss, DeDurev and the equalizer with their defaults, and ffmpeg adeclick,
ffmpeg afftdn and sox noisered on the same files in the same run, scores every result against the
clean original and writes OUTDIR/quality.md with spectrogram pictures. Called by run.sh.

    run.py --velt PATH --material DIR --out DIR [--jobs N] [--sources a,b] [--formats 22m,44s]
"""
import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave
from concurrent.futures import ThreadPoolExecutor

import numpy as np

LEAD_NOISE = 0.9  # seconds of the 1 s lead-in taken as the noise-only block
CLICKS = ("clicks", "crackle", "clickhiss")
NOISES = ("hiss30", "hiss20", "hiss10", "pink20")
# Before/after pictures: a file of each kind, the tools shown, where the excerpt starts (None: at a gap).
EXAMPLES = [("jazz_22m_clicks", ("DeClick", "DeClick plain", "adeclick"), 10.0),
            ("speech1_22m_crackle", ("DeClick", "adeclick"), 1.0),
            ("speech1_22m_hiss20", ("DeNoise", "afftdn", "noisered", "DeHiss"), 1.0),
            ("strings_44s_hiss20", ("DeNoise", "afftdn", "noisered", "DeHiss"), 8.0),
            ("piano_22m_dropout", ("DeDurev",), None),
            ("guitar_44s_clean", ("EQ flat", "EQ flat linear"), 8.0)]
PEERS = ("adeclick", "afftdn", "noisered", "sox 10-band eq")


# ---------------------------------------------------------------------------------------------- files


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: not 16-bit")
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        return data.reshape(-1, w.getnchannels()), w.getframerate()


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


# ---------------------------------------------------------------------------------------------- runs


class Runner:
    """Runs the tools, each in its own scratch folder, and keeps their CPU time."""

    def __init__(self, velt, work, jobs):
        self.velt = velt
        self.work = work
        self.jobs = jobs
        self.lock = threading.Lock()
        self.failures = []

    def run(self, argv, cwd, env=None):
        """CPU seconds of the run (children included), or None when it failed."""
        with open(os.path.join(cwd, "log.txt"), "ab") as log:
            log.write((" ".join(argv) + "\n").encode())
            log.flush()
            p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=log, stderr=log, stdin=subprocess.DEVNULL)
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            with self.lock:
                tail = open(os.path.join(cwd, "log.txt"), errors="replace").read().strip().splitlines()[-1:]
                self.failures.append((" ".join(argv), p.returncode, tail[0] if tail else ""))
            return None
        return usage.ru_utime + usage.ru_stime


def velt_env(folder):
    env = dict(os.environ)
    env["VELT_DATA_DIR"] = os.path.join(folder, "data")
    env["HOME"] = folder
    os.makedirs(env["VELT_DATA_DIR"], exist_ok=True)
    return env


def lead_in_dbfs(path):
    """The noise level of the lead-in, as afftdn's noise floor (its sampled profile is a shape only)."""
    x, rate = read_wav(path)
    level = 20 * np.log10(max(np.sqrt(np.mean(x[:int(LEAD_NOISE * rate)] ** 2)), 1e-9) / 32768)
    return float(np.clip(level, -80, -20))


def job_list(material, rows, velt):
    """Every (name, input row, tool, commands) of the run."""
    jobs = []
    for row in rows:
        kind = row["degradation"]
        rate = int(row["rate"])
        src = os.path.join(material, row["file"])
        block = f"0:{int(LEAD_NOISE * rate)}"
        tools = []
        if kind in CLICKS or kind == "clean":
            tools += [("DeClick", [[velt, "declick", src, "out.wav", "-y"]]),
                      ("DeClick plain", [[velt, "declick", src, "out.wav", "-y", "--no-smoothing",
                                          "--no-postfilter"]]),
                      ("adeclick", [["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-af", "adeclick",
                                     "-c:a", "pcm_s16le", "out.wav"]])]
        if kind in NOISES or kind == "hiss70":
            tools += [("DeNoise", [[velt, "noiseprint", "take", src, "--block", block],
                                   [velt, "denoise", src, "out.wav", "-y"]]),
                      ("afftdn", [["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", src, "-af",
                                   f"asendcmd=c='0.0 afftdn sn start; {LEAD_NOISE} afftdn sn stop',"
                                   f"afftdn=nf={lead_in_dbfs(src):.1f}", "-c:a", "pcm_s16le", "out.wav"]]),
                      ("noisered", [["sox", src, "-n", "trim", "0", str(LEAD_NOISE), "noiseprof", "noise.prof"],
                                    ["sox", src, "out.wav", "noisered", "noise.prof"]])]
        if kind in NOISES or kind == "hiss70":
            tools += [("DeHiss", [[velt, "dehiss", src, "out.wav", "-y"]])]
        if kind == "clean":
            flat = ",".join(["0"] * (8 if rate <= 11025 else 9 if rate <= 22050 else 10))  # bands by rate
            tools += [("DeHiss gain 0", [[velt, "dehiss", src, "out.wav", "-y", "--gain", "0"]]),
                      ("EQ flat", [[velt, "eq", src, "out.wav", "--gains", flat]]),
                      ("EQ flat linear", [[velt, "eq", src, "out.wav", "--gains", flat, "--linear-phase"]]),
                      # sox leaves out an equalizer band at 0 dB, so its bands get 1 dB: a speed reference.
                      ("sox 10-band eq", [["sox", src, "out.wav"] + sum(
                          (["equalizer", str(f), "1o", "1"] for f in
                           (31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000)[:len(flat) // 2 + 1]), [])])]
        if kind == "dropout":
            gaps = read_csv(os.path.join(material, row["truth"]))
            marks = "manual-left" if int(row["channels"]) == 1 else "manual-left,manual-right"
            cmds = [["cp", src, "out.wav"], [velt, "bits", "create", "out.wav", "out.det"]]
            cmds += [[velt, "bits", "set", "out.det", "--bits", marks, "--range",
                      f"{g['start']}:{int(g['start']) + int(g['length'])}"] for g in gaps]
            cmds += [[velt, "dedurev", src, "out.wav", "--no-detection"]]
            tools += [("DeDurev", cmds)]
        for tool, cmds in tools:
            jobs.append((row, tool, cmds))
    return jobs


def run_job(runner, job):
    row, tool, cmds = job
    folder = os.path.join(runner.work, row["file"][:-4], tool.replace(" ", "_"))
    os.makedirs(folder, exist_ok=True)
    env = velt_env(folder)
    cpu = None
    for cmd in cmds:
        cpu = runner.run(cmd, folder, env)
        if cpu is None:
            return row, tool, None, None
    # The time is the last command's: the restoring run, not taking a profile, copying or marking.
    return row, tool, os.path.join(folder, "out.wav"), cpu


# ---------------------------------------------------------------------------------------------- scores


def db(signal, error):
    if error <= 0:
        return 99.0
    if signal <= 0:
        return -99.0
    return 10 * np.log10(signal / error)


def snr(ref, x):
    return db(np.sum(ref ** 2), np.sum((x - ref) ** 2))


def lag_of(ref, x, limit=4096):
    """The delay of x behind ref, in samples (by cross-correlation of the first channel)."""
    a, b = ref[:, 0], x[:, 0]
    n = 1
    while n < 2 * len(a):
        n *= 2
    c = np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)
    c = np.concatenate([c[-limit:], c[:limit + 1]])
    return int(np.argmax(np.abs(c))) - limit


def click_scores(clean, degraded, out, clicks):
    inside = np.zeros(clean.shape, dtype=bool)
    before_all = after_all = 0.0
    reduced = counted = 0
    for c in clicks:
        ch, s, n = int(c["channel"]), int(c["start"]), int(c["length"])
        before = np.sum((degraded[s:s + n, ch] - clean[s:s + n, ch]) ** 2)
        after = np.sum((out[s:s + n, ch] - clean[s:s + n, ch]) ** 2)
        inside[s:s + n, ch] = True
        if before <= 0:
            continue
        counted += 1
        before_all += before
        after_all += after
        if after * 10 <= before:
            reduced += 1
    outside = ~inside
    return {"click_db": db(before_all, after_all),
            "share10": reduced / counted if counted else float("nan"),
            "outside_snr": db(np.sum(clean[outside] ** 2), np.sum((out[outside] - clean[outside]) ** 2))}


def band_deviation(x, y, rate):
    """Largest |gain| in dB of y against x over third-octave bands from 25 Hz to 20 kHz that x fills."""
    n = 1 << 15
    window = np.hanning(n)
    px = np.zeros(n // 2 + 1)
    pxy = np.zeros(n // 2 + 1, dtype=complex)
    for s in range(0, len(x) - n, n // 2):
        for c in range(x.shape[1]):
            fx = np.fft.rfft(x[s:s + n, c] * window)
            fy = np.fft.rfft(y[s:s + n, c] * window)
            px += np.abs(fx) ** 2
            pxy += fy * np.conj(fx)
    f = np.fft.rfftfreq(n, 1 / rate)
    worst = 0.0
    centres = 1000 * 2 ** (np.arange(-16, 14) / 3)
    strongest = max(px[(f >= c / 2 ** (1 / 6)) & (f < c * 2 ** (1 / 6))].sum() for c in centres if c < rate / 2.2)
    for c in centres:
        if c < 25 or c > min(20000, rate / 2.2):
            continue
        band = (f >= c / 2 ** (1 / 6)) & (f < c * 2 ** (1 / 6))
        if px[band].sum() < strongest * 1e-6:
            continue
        gain = 20 * np.log10(abs(pxy[band].sum()) / px[band].sum())
        if abs(gain) > abs(worst):
            worst = gain
    return worst


def score(material, row, tool, out):
    clean, rate = read_wav(os.path.join(material, row["original"]))
    degraded, _ = read_wav(os.path.join(material, row["file"]))
    y, r = read_wav(out)
    result = {"lag": lag_of(degraded, y) if np.any(y) else 0, "frames": len(y)}
    if result["lag"] > 0 and tool in PEERS:
        # A peer's delay is its filter's latency: take it out so that the peer is judged on its sound.
        y = y[result["lag"]:]
    if len(y) != len(clean):
        m = min(len(y), len(clean))
        y = np.pad(y[:m], ((0, len(clean) - m), (0, 0)))
    kind = row["degradation"]
    result["snr_in"] = snr(clean, degraded)
    result["snr_out"] = snr(clean, y)
    # With nothing to remove the reference is the input itself.
    if kind in ("clean", "hiss70"):
        result["snr_self"] = snr(degraded, y)
    if kind in CLICKS:
        result.update(click_scores(clean, degraded, y, read_csv(os.path.join(material, row["truth"]))))
    if kind == "dropout":
        gaps = read_csv(os.path.join(material, row["truth"]))
        for g in gaps:
            s, n = int(g["start"]), int(g["length"])
            result[f"gap{n}"] = snr(clean[s:s + n], y[s:s + n])
    if tool.startswith("EQ"):
        result["deviation"] = band_deviation(degraded, y, rate)
    result["seconds"] = len(clean) / rate
    result["length"] = len(clean)
    result["channels"] = clean.shape[1]
    return result


# ---------------------------------------------------------------------------------------------- pictures


def spectrogram(path, png, start, length, title):
    subprocess.run(["sox", path, "-n", "remix", "1", "trim", str(start), str(length), "spectrogram", "-x", "480",
                    "-y", "257", "-z", "90", "-t", title, "-o", png], check=False, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


# ---------------------------------------------------------------------------------------------- report


def f1(v, signed=False):
    if v is None or (isinstance(v, float) and np.isnan(v)):
        return "–"
    return f"{v:+.1f}" if signed else f"{v:.1f}"


def pct(v):
    return "–" if v is None or np.isnan(v) else f"{100 * v:.0f} %"


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out) + "\n"


def mean_gains(by, rows, tools):
    """Mean SNR gain of each tool, on music and on speech."""
    lines = []
    for material in ("music", "speech"):
        parts = []
        for t in tools:
            g = [by[(r["file"], t)]["snr_out"] - by[(r["file"], t)]["snr_in"] for r in rows
                 if r["material"] == material and by.get((r["file"], t))]
            if g:
                parts.append(f"{t} {np.mean(g):+.1f} dB")
        if parts:
            lines.append(f"Mean SNR gain on {material}: " + ", ".join(parts) + ".")
    return "\n".join(lines) + "\n"


def summary(by, rows):
    """Means by material and degradation: the figures the detailed tables below add up to."""

    def mean(kind, material, tool, f):
        v = [f(by[(r["file"], tool)]) for r in rows if r["degradation"] == kind and r["material"] == material
             and by.get((r["file"], tool))]
        v = [x for x in v if x is not None and not np.isnan(x)]
        return (np.mean(v), len(v)) if v else (None, 0)

    def cell(kind, material, tool, f, fmt="{:+.1f}"):
        m, n = mean(kind, material, tool, f)
        total = sum(1 for r in rows if r["degradation"] == kind and r["material"] == material)
        return ("–" if m is None else fmt.format(m)) + ("" if n == total else f" ({n} of {total})")

    gain = lambda s: s["snr_out"] - s["snr_in"]  # noqa: E731
    out = ["## Summary\n",
           "Means over the files of each kind (the music sources, or the speech sources, in both formats); a "
           "tool that failed on some files shows how many it was scored on.\n"]
    lines = []
    for kind in CLICKS:
        for material in ("music", "speech"):
            if not any(r["degradation"] == kind and r["material"] == material for r in rows):
                continue
            lines.append([f"{kind}, {material}", cell(kind, material, "DeClick", gain),
                          cell(kind, material, "adeclick", gain),
                          cell(kind, material, "DeClick", lambda s: s["share10"], "{:.0%}"),
                          cell(kind, material, "adeclick", lambda s: s["share10"], "{:.0%}"),
                          cell(kind, material, "DeClick plain", lambda s: s["outside_snr"], "{:.1f}"),
                          cell(kind, material, "adeclick", lambda s: s["outside_snr"], "{:.1f}")])
    if lines:
        out.append(table(["clicks", "DeClick gain", "adeclick gain", "DeClick ≥10 dB", "adeclick ≥10 dB",
                          "outside SNR, DeClick plain", "outside SNR, adeclick"], lines))
    lines = []
    for kind in NOISES:
        for material in ("music", "speech"):
            if not any(r["degradation"] == kind and r["material"] == material for r in rows):
                continue
            lines.append([f"{kind}, {material}"] + [cell(kind, material, t, gain) for t in
                                                     ("DeNoise", "afftdn", "noisered", "DeHiss")])
    if lines:
        out.append(table(["noise", "DeNoise gain", "afftdn gain", "noisered gain", "DeHiss gain"], lines))
    lines = []
    for tool, kind in (("DeClick", "clean"), ("DeClick plain", "clean"), ("adeclick", "clean"),
                       ("DeHiss gain 0", "clean"), ("DeNoise", "hiss70"), ("afftdn", "hiss70"),
                       ("noisered", "hiss70"), ("EQ flat", "clean"), ("EQ flat linear", "clean")):
        v = [by[(r["file"], tool)]["snr_self"] for r in rows if r["degradation"] == kind and by.get((r["file"], tool))]
        if v:
            lines.append([tool, kind, f"{min(v):.1f}", f"{np.median(v):.1f}"])
    if lines:
        out.append(table(["nothing to remove", "on", "lowest SNR against the input", "median"], lines))
    lines = []
    for tool in ("EQ flat", "EQ flat linear"):
        v = [by[(r["file"], tool)]["deviation"] for r in rows if by.get((r["file"], tool))]
        if v:
            lines.append([tool, f"{max(v, key=abs):+.1f}"])
    if lines:
        out.append(table(["equalizer at 0 dB", "worst third-octave band, dB"], lines))
    lines = []
    for material in ("music", "speech"):
        cells = [cell("dropout", material, "DeDurev", lambda s, n=n: s[f"gap{n}"], "{:.1f}") for n in (100, 300, 1000)]
        if any(c != "–" for c in cells):
            lines.append([material] + cells)
    if lines:
        out.append(table(["dropouts (DeDurev)", "SNR over gap 100", "gap 300", "gap 1000"], lines))
    return "\n".join(out)


def report(results, rows, outdir, material, pictures, failures, elapsed, velt):
    by = {key: s for key, (_, s) in results.items()}
    md = ["# Quality benchmark\n",
          f"Velt: `{velt}`; material: `{material}` (see its README). {len(rows)} degraded files, "
          f"run in {elapsed:.0f} s. SNR in dB against the clean original over the whole file (lead-in "
          "included); *gain* is output SNR minus input SNR. Every tool runs with its defaults. "
          "Made by `bench/quality/run.sh`.\n"]
    worse = []
    lags = []
    lengths = []
    for (file, tool), s in by.items():
        if s is None:
            continue
        if s.get("lag"):
            lags.append((tool, file[:-4], s["lag"]))
        if s["frames"] != s["length"]:
            lengths.append((tool, file[:-4], s["frames"], s["length"]))
        kind = file.rsplit("_", 1)[1][:-4]
        if tool in ("DeClick", "adeclick", "DeNoise", "afftdn", "noisered", "DeHiss", "DeDurev") and \
                kind != "clean" and s["snr_out"] < s["snr_in"] - 0.05:
            worse.append((tool, file, s["snr_in"], s["snr_out"]))

    def pick(kinds):
        return [r for r in rows if r["degradation"] in kinds]

    md.append(summary(by, rows))
    # DeClick
    md.append("## Clicks and crackle\n")
    md.append("SNR in → out. *Click error*: how far the error inside the true clicks fell (dB); *≥10 dB*: share of "
              "clicks whose own error fell by 10 dB or more; *outside*: SNR over the samples outside the "
              "clicks. *plain*: DeClick with `--no-smoothing --no-postfilter`.\n")
    out = []
    for r in pick(CLICKS):
        v, p, a = (by.get((r["file"], t)) for t in ("DeClick", "DeClick plain", "adeclick"))
        base = v or p or a
        out.append([r["file"][:-4], f1(base and base["snr_in"]),
                    f1(v and v["snr_out"]), f1(p and p["snr_out"]), f1(a and a["snr_out"]),
                    f1(v and v["click_db"]), f1(p and p["click_db"]), f1(a and a["click_db"]),
                    pct(v and v["share10"]), pct(p and p["share10"]), pct(a and a["share10"]),
                    f1(v and v["outside_snr"]), f1(p and p["outside_snr"]), f1(a and a["outside_snr"])])
    md.append(table(["file", "SNR in", "DeClick", "plain", "adeclick", "click error DeClick", "plain", "adeclick",
                     "≥10 dB DeClick", "plain", "adeclick", "outside DeClick", "plain", "adeclick"], out))
    md.append(mean_gains(by, pick(CLICKS), ("DeClick", "DeClick plain", "adeclick")))

    # DeNoise
    md.append("## Hiss and noise\n")
    md.append("SNR gain in dB. DeNoise uses a NoisePrint taken from the first "
              f"{LEAD_NOISE} s (`velt noiseprint take FILE --block 0:N`), noise only; afftdn samples its noise "
              "profile over the same stretch (`asendcmd` `sn start`/`sn stop`) and gets that stretch's level "
              "as its noise floor (`nf`; the sampled profile sets only the shape), sox `noiseprof` over it "
              "too, `noisered` at its default amount; DeHiss needs no profile (default gain).\n")
    out = []
    for r in pick(NOISES):
        ss = [by.get((r["file"], t)) for t in ("DeNoise", "afftdn", "noisered", "DeHiss")]
        base = next((s for s in ss if s), None)
        out.append([r["file"][:-4], f1(base and base["snr_in"])] +
                   [f1(s and s["snr_out"] - s["snr_in"], True) for s in ss])
    md.append(table(["file", "SNR in", "DeNoise", "afftdn", "noisered", "DeHiss"], out))
    md.append(mean_gains(by, pick(NOISES), ("DeNoise", "afftdn", "noisered", "DeHiss")))

    # nothing to remove
    md.append("## Nothing to remove\n")
    md.append("SNR of the output against the tool's own input (above 60 dB is transparent; 99 = identical). "
              "`clean`: the original itself; `hiss70`: white hiss 70 dB below the signal, NoisePrint and "
              "profiles from its lead-in.\n")
    out = []
    for r in pick(("clean",)):
        out.append([r["file"][:-4]] + [f1(by.get((r["file"], t)) and by[(r["file"], t)]["snr_self"]) for t in
                                       ("DeClick", "DeClick plain", "adeclick", "DeHiss gain 0")])
    md.append(table(["file", "DeClick", "plain", "adeclick", "DeHiss gain 0"], out))
    out = []
    for r in pick(("hiss70",)):
        out.append([r["file"][:-4]] + [f1(by.get((r["file"], t)) and by[(r["file"], t)]["snr_self"]) for t in
                                       ("DeNoise", "afftdn", "noisered", "DeHiss")])
    md.append(table(["file", "DeNoise", "afftdn", "noisered", "DeHiss (default gain)"], out))

    # equalizer
    md.append("## Equalizer set flat\n")
    md.append("`velt eq --gains 0,0,…` (9 bands at 22.05 kHz, 10 at 44.1 kHz) with and without `--linear-phase`: SNR against the "
              "input, and the largest deviation of a third-octave band's gain (25 Hz–20 kHz, bands the "
              "material fills). sox's `equalizer` bands at the same centres (one octave wide, at +1 dB: sox drops a band "
              "at 0 dB) only give the speed reference below.\n")
    out = []
    for r in pick(("clean",)):
        row = [r["file"][:-4]]
        for t in ("EQ flat", "EQ flat linear"):
            s = by.get((r["file"], t))
            row += [f1(s and s["snr_self"]), f1(s and s["deviation"], True)]
        out.append(row)
    md.append(table(["file", "EQ SNR", "EQ worst band dB", "linear-phase SNR", "linear-phase worst band dB"],
                    out))

    # dropouts
    md.append("## Dropouts marked by hand\n")
    md.append("The zeroed stretches are marked as manual blocks (`velt bits set out.det --bits manual-left"
              "[,manual-right]`) and rebuilt with `velt dedurev SRC out.wav --no-detection`. SNR over each "
              "gap (the zeros themselves score 0 dB) and over the whole file.\n")
    out = []
    for r in pick(("dropout",)):
        s = by.get((r["file"], "DeDurev"))
        out.append([r["file"][:-4], f1(s and s["gap100"]), f1(s and s["gap300"]), f1(s and s["gap1000"]),
                    f1(s and s["snr_in"]), f1(s and s["snr_out"])])
    md.append(table(["file", "gap 100", "gap 300", "gap 1000", "file SNR in", "file SNR out"], out))

    # speed
    md.append("## Speed\n")
    md.append("CPU time (user + system, all threads) of the restoring run per second of sound and per channel, "
              "median over the files (taking a profile, copying and marking not counted).\n")
    out = []
    tools = sorted({t for (_, t) in by})
    for t in tools:
        ratios = [s["cpu"] / s["seconds"] / s["channels"] for (f, tt), s in by.items() if tt == t and s and
                  s.get("cpu") is not None]
        if ratios:
            out.append([t, f"{np.median(ratios):.4f}", len(ratios)])
    md.append(table(["tool", "CPU s per s per channel", "files"], out))

    # goals
    md.append("## Worse than the input\n")
    if worse:
        md.append("Files where a tool's default left the SNR against the original below the input's "
                  "(DeClick, DeNoise, DeHiss and DeDurev at their defaults, and the peers; hiss 70 dB down "
                  "counts, the clean originals do not):\n")
        groups = {}
        for tool, file, a_in, a_out in worse:
            groups.setdefault(tool, []).append((a_out - a_in, file[:-4], a_in, a_out))
        ran = {}
        for (_, tool), s in by.items():
            ran[tool] = ran.get(tool, 0) + 1
        md.append(table(["tool", "files worse", "the worst (SNR in → out)"],
                        [[t, f"{len(w)} of {ran[t]}", ", ".join(f"{f} ({a:.1f} → {b:.1f})"
                                                                 for _, f, a, b in sorted(w)[:4])]
                         for t, w in sorted(groups.items())]))
    else:
        md.append("None.\n")
    md.append("## Alignment\n")
    md.append("The delay of each output against its input is where their cross-correlation peaks (a filter "
              "that is not flat can move the peak without delaying). A peer's delay is taken out before "
              "scoring; Velt's outputs are scored as they are.\n")
    if lags:
        groups = {}
        for tool, file, lag in lags:
            groups.setdefault(tool, []).append((lag, file))
        md.append(table(["tool", "files", "delay (samples)", "for example"],
                        [[t, len(v), f"{min(v)[0]}–{max(v)[0]}" if min(v)[0] != max(v)[0] else min(v)[0],
                          ", ".join(f"{f} {d}" for d, f in sorted(v)[-2:])] for t, v in sorted(groups.items())]))
    else:
        md.append("No output is delayed.\n")
    if lengths:
        groups = {}
        for tool, file, got, want in lengths:
            groups.setdefault(tool, []).append(got - want)
        md.append("Outputs whose length differs from the input's (the missing end is scored as silence):\n")
        md.append(table(["tool", "files", "frames"],
                        [[t, len(v), f"{min(v):+d} … {max(v):+d}"] for t, v in sorted(groups.items())]))
    if failures:
        md.append("## Failed runs\n")
        md.append(table(["command", "exit", "last message"], [[f"`{c}`", e, m] for c, e, m in failures]))
    if pictures:
        md.append("## Spectrograms\n")
        for title, pngs in pictures:
            md.append(f"### {title}\n")
            md.append(" ".join(f"![{os.path.basename(p)}]({os.path.relpath(p, outdir)})" for p in pngs) + "\n")
    with open(os.path.join(outdir, "quality.md"), "w") as f:
        f.write("\n".join(md))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velt", default="")
    ap.add_argument("--material", default="")
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--sources", default="")
    ap.add_argument("--formats", default="")
    ap.add_argument("--keep", action="store_true", help="keep every output under OUT/work")
    ap.add_argument("--report-only", action="store_true", help="write quality.md again from OUT/results.json")
    a = ap.parse_args()
    started = time.time()
    os.makedirs(a.out, exist_ok=True)
    if a.report_only:
        with open(os.path.join(a.out, "results.json")) as f:
            saved = json.load(f)
        rows = saved["rows"]
        row_of = {r["file"]: r for r in rows}
        scored = {(e["file"], e["tool"]): (row_of[e["file"]], e["scores"]) for e in saved["results"]}
        report(scored, rows, a.out, saved["material"], saved["pictures"], saved["failures"], saved["elapsed"],
               saved["velt"])
        return
    rows = read_csv(os.path.join(a.material, "manifest.csv"))
    if a.sources:
        rows = [r for r in rows if r["source"] in a.sources.split(",")]
    if a.formats:
        rows = [r for r in rows if r["file"].split("_")[1] in a.formats.split(",")]
    work = os.path.join(a.out, "work") if a.keep else tempfile.mkdtemp(prefix="velt-quality-")
    runner = Runner(os.path.abspath(a.velt), work, a.jobs)
    jobs = job_list(a.material, rows, runner.velt)
    print(f"{len(jobs)} runs on {len(rows)} files", flush=True)
    results = {}
    done = [0]

    def one(job):
        row, tool, out, cpu = run_job(runner, job)
        s = None
        if out and os.path.exists(out):
            try:
                s = score(a.material, row, tool, out)
                s["cpu"] = cpu
            except Exception as e:  # a result that cannot be read counts as a failed run
                with runner.lock:
                    runner.failures.append((f"score {row['file']} {tool}", "-", str(e)))
        if out and not a.keep and not any(row["file"] == e[0] + ".wav" and tool in e[1] for e in EXAMPLES):
            shutil.rmtree(os.path.dirname(out), ignore_errors=True)
        with runner.lock:
            results[(row["file"], tool)] = (row, s, out)
            done[0] += 1
            if done[0] % 50 == 0:
                print(f"  {done[0]}/{len(jobs)}", flush=True)

    with ThreadPoolExecutor(a.jobs) as pool:
        list(pool.map(one, jobs))
    # Pictures: a before/after excerpt per tool on one file of each kind.
    pictures = []
    pics = os.path.join(a.out, "spectrograms")
    os.makedirs(pics, exist_ok=True)
    for base, tools, start in EXAMPLES:
        key = base + ".wav"
        row = next((r for r in rows if r["file"] == key), None)
        if not row:
            continue
        length = 3.0
        if start is None:  # around the longest gap
            g = read_csv(os.path.join(a.material, row["truth"]))[-1]
            start, length = max(0.0, int(g["start"]) / int(row["rate"]) - 0.25), 0.6
        pngs = []
        for label, path in [("original", os.path.join(a.material, row["original"])),
                            ("input", os.path.join(a.material, row["file"]))] + \
                [(t, results[(key, t)][2]) for t in tools if (key, t) in results and results[(key, t)][1]]:
            png = os.path.join(pics, f"{base}_{label.replace(' ', '_')}.png")
            spectrogram(path, png, start, length, f"{base} {label} (from {start:.2f} s)")
            if os.path.exists(png):
                pngs.append(png)
        pictures.append((f"{base}, {start:.2f}–{start + length:.2f} s", pngs))
    scored = {(f, t): (r, sc) for (f, t), (r, sc, _) in results.items()}
    elapsed = time.time() - started
    # Everything the report needs, so that it can be written again (--report-only) or compared.
    with open(os.path.join(a.out, "results.json"), "w") as f:
        json.dump({"velt": a.velt, "material": a.material, "elapsed": elapsed, "rows": rows,
                   "pictures": pictures, "failures": sorted(runner.failures),
                   "results": [{"file": k[0], "tool": k[1], "scores": sc} for k, (_, sc) in scored.items()]},
                  f, indent=1)
    report(scored, rows, a.out, a.material, pictures, sorted(runner.failures), elapsed, a.velt)
    if not a.keep:
        shutil.rmtree(work, ignore_errors=True)
    print(f"wrote {os.path.join(a.out, 'quality.md')} in {time.time() - started:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
