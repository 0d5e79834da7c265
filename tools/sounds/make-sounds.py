#!/usr/bin/env python3
"""Generates every sound of the game with sox and writes the OGG files to assets/sounds/.

The sound effects are sox synthesis recipes (EFFECTS below); the two music loops are
composed from the note patterns in MUSIC and rendered note by note. Effects are brought
to a common loudness (TARGET_PEAK_WINDOW_DB, with a limiter so nothing clips). Loops are rendered
three times in a row, reverb included, and the middle copy is cut out sample-exactly, so
the end runs into the start without a click or a lost reverb tail.

Usage: tools/sounds/make-sounds.py [NAME ...]     (no name: every sound)
"""
import array
import json
import math
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile

RATE = 44100
# Effects are levelled by their loudest 50 ms (their short-term loudness), so a single tick
# and a long rattle sound equally loud; music by its overall RMS.
TARGET_PEAK_WINDOW_DB = -12.0
TARGET_MUSIC_RMS_DB = -18.0
WINDOW = RATE // 20
OUT = pathlib.Path(__file__).resolve().parents[2] / "assets" / "sounds"

# name: (role in the sound manager, loop, list of sox runs). Each run is the argument list
# after `sox -r RATE -c 1 -n part.wav`; the parts of one sound are mixed together.
EFFECTS = {
    # A rattle: the dice hitting the board, quick knocks at uneven times (see rattle()).
    "dice_roll": ("rollSound", False, None),
    "timer_tick": ("timerSound", True, [
        # Two ticks in 0.96 s, so a looping source ticks evenly.
        ["synth", "0.03", "sine", "1800", "fade", "0.004", "0.03", "0.025", "pad", "0", "0.93"],
        ["synth", "0.03", "sine", "1400", "fade", "0.004", "0.03", "0.025", "pad", "0.48", "0.45"],
    ]),
    "capture": ("cutSound", False, [
        ["synth", "0.45", "sine", "900-120", "fade", "0.004", "0.45", "0.2"],
        ["synth", "0.18", "sine", "90-45", "fade", "0.004", "0.18", "0.12", "pad", "0.22", "0",
         "gain", "4"],
        ["synth", "0.3", "whitenoise", "lowpass", "1500", "fade", "0.004", "0.3", "0.28", "gain", "-10"],
    ]),
    "coins_flow": ("coinSound", False, [
        # Ten metallic clinks with small changes of pitch.
        ["synth", "0.09", "sine", "2637", "fade", "0.004", "0.09", "0.08", "repeat", "9",
         "trim", "0", "0.9"],
        ["synth", "0.09", "sine", "3951", "fade", "0.004", "0.09", "0.08", "repeat", "9",
         "trim", "0", "0.9", "gain", "-6"],
        ["synth", "0.09", "sine", "3136", "fade", "0.004", "0.09", "0.08", "pad", "0.045", "0",
         "repeat", "8", "trim", "0", "0.9", "gain", "-3"],
    ]),
    "coins_collected": ("coinsCollected", False, [
        ["synth", "0.12", "pluck", "C6", "fade", "0.004", "0.12", "0.06", "pad", "0", "0.0"],
        ["synth", "0.12", "pluck", "E6", "fade", "0.004", "0.12", "0.06", "pad", "0.08", "0"],
        ["synth", "0.12", "pluck", "G6", "fade", "0.004", "0.12", "0.06", "pad", "0.16", "0"],
        ["synth", "0.5", "pluck", "C7", "fade", "0.004", "0.5", "0.4", "pad", "0.24", "0"],
    ]),
    "button_click": ("buttonSound", False, [
        ["synth", "0.07", "sine", "1300-600", "fade", "0.004", "0.07", "0.05"],
        ["synth", "0.02", "whitenoise", "highpass", "3000", "fade", "0.002", "0.02", "0.015",
         "gain", "-12"],
    ]),
    "connecting": ("connectingSound", True, [
        # Soft rising blips, four per two-second loop.
        ["synth", "0.12", "sine", "660-880", "fade", "0.01", "0.12", "0.08", "pad", "0", "0.38",
         "repeat", "3", "trim", "0", "2.0"],
        ["synth", "0.12", "sine", "1320-1760", "fade", "0.01", "0.12", "0.08", "pad", "0", "0.38",
         "repeat", "3", "trim", "0", "2.0", "gain", "-12"],
    ]),
    "connected": ("connectedSound", False, [
        ["synth", "0.16", "triangle", "E5", "fade", "0.004", "0.16", "0.08"],
        ["synth", "0.45", "triangle", "B5", "fade", "0.004", "0.45", "0.35", "pad", "0.14", "0"],
        ["synth", "0.45", "sine", "E6", "fade", "0.004", "0.45", "0.35", "pad", "0.14", "0",
         "gain", "-8"],
    ]),
    "spinner": ("spinnerSound", True, [
        # Ratchet clicks of the turning wheel, evenly spaced over a one-second loop.
        ["synth", "0.012", "whitenoise", "highpass", "2000", "fade", "0.002", "0.012", "0.009",
         "pad", "0", "0.0713", "repeat", "11", "trim", "0", "1.0"],
        ["synth", "0.02", "sine", "1100", "fade", "0.002", "0.02", "0.016", "pad", "0", "0.0633",
         "repeat", "11", "trim", "0", "1.0", "gain", "-8"],
    ]),
    "pawn_hop": ("jumpSound", False, [
        ["synth", "0.13", "sine", "380-760", "fade", "0.005", "0.13", "0.07"],
        ["synth", "0.13", "triangle", "760-1520", "fade", "0.005", "0.13", "0.07", "gain", "-10"],
    ]),
    "safe_square": ("safeSound", False, [
        ["synth", "0.6", "sine", "E6", "fade", "0.004", "0.6", "0.55"],
        ["synth", "0.55", "sine", "B6", "fade", "0.004", "0.55", "0.5", "pad", "0.05", "0", "gain", "-4"],
        ["synth", "0.5", "sine", "E7", "fade", "0.004", "0.5", "0.45", "pad", "0.1", "0", "gain", "-8"],
    ]),
    "celebration": ("celebration", False, [
        ["synth", "0.14", "square", "C5", "lowpass", "3000", "fade", "0.004", "0.14", "0.05", "gain", "-6"],
        ["synth", "0.14", "square", "E5", "lowpass", "3000", "fade", "0.004", "0.14", "0.05", "pad", "0.14", "0", "gain", "-6"],
        ["synth", "0.14", "square", "G5", "lowpass", "3000", "fade", "0.004", "0.14", "0.05", "pad", "0.28", "0", "gain", "-6"],
        ["synth", "0.5", "square", "C6", "lowpass", "3000", "fade", "0.004", "0.5", "0.35", "pad", "0.42", "0", "gain", "-6"],
        ["synth", "0.5", "sine", "E6", "fade", "0.004", "0.5", "0.35", "pad", "0.42", "0", "gain", "-6"],
    ]),
}

def rattle():
    """Sox runs for the dice rattle: fourteen knocks of band-passed noise and a wooden
    body, at fixed pseudo-random times, so the sound is the same on every run."""
    rnd = random.Random(3)
    runs, t = [], 0.0
    for i in range(14):
        f = rnd.randint(1800, 3600)
        gain = -2 - i * 0.5 + rnd.uniform(-2, 1)
        runs.append(["synth", "0.035", "pinknoise", "bandpass", str(f), "1.2q", "fade", "0.002",
                     "0.035", "0.03", "pad", f"{t:.3f}", "0", "gain", f"{gain:.1f}"])
        if i % 3 == 0:
            runs.append(["synth", "0.05", "sine", f"{rnd.randint(260, 420)}-180", "fade", "0.002",
                         "0.05", "0.045", "pad", f"{t:.3f}", "0", "gain", f"{gain - 4:.1f}"])
        t += 0.028 + rnd.uniform(0.008, 0.03) * (1 + i / 12)
    return runs


NOTES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def freq(note):
    """'C4', 'F#3', 'Bb2' -> frequency in Hz."""
    name, octave = note[:-1], int(note[-1])
    semis = NOTES[name[0]] + (1 if "#" in name else -1 if "b" in name else 0)
    return 440.0 * 2 ** ((semis + 12 * (octave + 1) - 69) / 12)


# Chords as (root for the bass, notes of the chord), one per bar.
MUSIC = {
    "music_home": {"role": "bgmAudioSource", "bpm": 120, "bars": 16, "seed": 7,
                   "chords": [("C2", ["C4", "E4", "G4"]), ("G2", ["B3", "D4", "G4"]),
                              ("A2", ["C4", "E4", "A4"]), ("F2", ["C4", "F4", "A4"])],
                   "scale": ["C5", "D5", "E5", "G5", "A5", "C6"], "lead": "pluck", "drums": True},
    "music_match": {"role": "matchMusic", "bpm": 100, "bars": 14, "seed": 11,
                    "chords": [("A2", ["C4", "E4", "A4"]), ("F2", ["C4", "F4", "A4"]),
                               ("C2", ["C4", "E4", "G4"]), ("G2", ["B3", "D4", "G4"])],
                    "scale": ["A4", "C5", "D5", "E5", "G5", "A5"], "lead": "triangle", "drums": True},
}


def sox(*args):
    run = subprocess.run(["sox", *map(str, args)], stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"sox {' '.join(map(str, args))}: {run.stderr.strip()}")


def stats(path):
    out = subprocess.run(["sox", str(path), "-n", "stats"], check=True, capture_output=True,
                         text=True).stderr
    # One line per measure: its name, then the overall value and, for more than one
    # channel, one value per channel.
    values = {}
    for line in out.splitlines():
        m = re.match(r"^(\D+?)\s+(-?[\d.]+|-inf)", line)
        if m:
            values[m.group(1).strip()] = m.group(2)
    return values


def make_effect(name, recipe, tmp):
    recipe = recipe if recipe is not None else rattle()
    parts = []
    for i, run in enumerate(recipe):
        part = tmp / f"{name}_{i}.wav"
        sox("-r", RATE, "-c", 1, "-n", part, *run)
        parts.append(part)
    mixed = tmp / f"{name}.wav"
    if len(parts) == 1:
        shutil.copy(parts[0], mixed)
    else:
        sox("-m", *parts, mixed)
    level = tmp / f"{name}_level.wav"
    sox(mixed, level, "gain", "-l", f"{TARGET_PEAK_WINDOW_DB - loudest_window_db(mixed):.2f}")
    return level


def loudest_window_db(path):
    """RMS level in dBFS of the loudest 50 ms window of a sound."""
    raw = subprocess.run(["sox", str(path), "-b", "16", "-e", "signed", "-c", "1", "-t", "raw", "-"],
                         check=True, capture_output=True).stdout
    samples = array.array("h", raw)
    best = 1e-9
    for start in range(0, max(1, len(samples) - WINDOW + 1), WINDOW // 4):
        chunk = samples[start:start + WINDOW]
        if chunk:
            best = max(best, sum(x * x for x in chunk) / len(chunk))
    return 10 * math.log10(best / (32768.0 ** 2))


def note_file(tmp, key, kind, f, samples, length_s, gain):
    """One note (or, for kind "chord", several sine notes at once) of exact length."""
    path = tmp / f"{key}.wav"
    if not path.exists():
        decay = max(0.02, length_s * 0.9)
        if kind == "chord":
            tones = [a for x in f for a in ("sine", f"{x:.3f}")]
            sox("-r", RATE, "-c", len(f), "-n", path, "synth", f"{samples}s", *tones,
                "remix", "-", "fade", "0.01", f"{samples}s", f"{decay:.3f}", "gain", gain)
        else:
            sox("-r", RATE, "-c", 1, "-n", path, "synth", f"{samples}s", kind, f"{f:.3f}",
                "fade", "0.004", f"{samples}s", f"{decay:.3f}", "gain", gain)
    return path


def render_voice(tmp, name, events, total, kind_for):
    """events: list of (start sample, length in samples, kind, frequency, gain dB)."""
    events.sort()
    files, pos = [], 0
    for i, (start, length, kind, f, gain) in enumerate(events):
        if start > pos:
            gap = tmp / f"gap_{start - pos}.wav"
            if not gap.exists():
                sox("-r", RATE, "-c", 1, "-n", gap, "trim", "0", f"{start - pos}s")
            files.append(gap)
        length = min(length, total - start)
        tag = "-".join(f"{x:.2f}" for x in f) if isinstance(f, tuple) else f"{f:.2f}"
        files.append(note_file(tmp, f"{kind}_{tag}_{length}_{gain}", kind, f, length,
                               length / RATE, gain))
        pos = start + length
    if pos < total:
        gap = tmp / f"gap_{total - pos}.wav"
        if not gap.exists():
            sox("-r", RATE, "-c", 1, "-n", gap, "trim", "0", f"{total - pos}s")
        files.append(gap)
    out = tmp / f"{name}.wav"
    # Long lists go through sox in chunks to stay within argument limits.
    chunks = [files[i:i + 200] for i in range(0, len(files), 200)]
    pieces = []
    for k, chunk in enumerate(chunks):
        piece = tmp / f"{name}_chunk{k}.wav"
        sox(*chunk, piece)
        pieces.append(piece)
    sox(*pieces, out) if len(pieces) > 1 else shutil.copy(pieces[0], out)
    return out


def drum_file(tmp, kind, samples):
    path = tmp / f"drum_{kind}.wav"
    if path.exists():
        return path
    if kind == "kick":
        sox("-r", RATE, "-c", 1, "-n", path, "synth", f"{samples}s", "sine", "150-45",
            "fade", "0.004", f"{samples}s", "0.12", "gain", "-2")
    elif kind == "hat":
        sox("-r", RATE, "-c", 1, "-n", path, "synth", f"{samples}s", "whitenoise",
            "highpass", "7000", "fade", "0.004", f"{samples}s", f"{samples * 0.5 / RATE:.3f}", "gain", "-22")
    else:  # clap
        sox("-r", RATE, "-c", 1, "-n", path, "synth", f"{samples}s", "pinknoise",
            "bandpass", "1500", "1q", "fade", "0.004", f"{samples}s", f"{samples * 0.8 / RATE:.3f}", "gain", "-8")
    return path


def make_music(name, spec, tmp):
    beat = RATE * 60 // spec["bpm"]
    assert RATE * 60 % spec["bpm"] == 0, "a beat must be a whole number of samples"
    bar = 4 * beat
    total = spec["bars"] * bar
    rnd = random.Random(spec["seed"])
    bass, chords, lead = [], [], []
    motif = [rnd.choice(range(len(spec["scale"]))) for _ in range(8)]
    for b in range(spec["bars"]):
        root, notes = spec["chords"][b % len(spec["chords"])]
        t0 = b * bar
        for q in range(4):
            octave_up = q % 2 == 1
            f = freq(root) * (2 if octave_up else 1)
            bass.append((t0 + q * beat, beat - 2000, "triangle", f, "-4"))
        for q in (1, 3):
            chords.append((t0 + q * beat, beat // 2 + beat // 4, "chord",
                           tuple(freq(n) for n in notes), "-9"))
        # The lead plays the motif with variations; every fourth bar rests on a long note.
        if b % 4 == 3:
            lead.append((t0, 2 * beat, spec["lead"], freq(spec["scale"][motif[0] % 3 * 2]), "-6"))
        else:
            for e in range(8):
                if rnd.random() < 0.25 and e % 2:
                    continue
                idx = (motif[e] + (b % 4)) % len(spec["scale"])
                lead.append((t0 + e * beat // 2, beat // 2 - 1500, spec["lead"],
                             freq(spec["scale"][idx]), "-7"))
    voices = [render_voice(tmp, f"{name}_bass", bass, total, None),
              render_voice(tmp, f"{name}_chords", chords, total, None),
              render_voice(tmp, f"{name}_lead", lead, total, None)]
    if spec["drums"]:
        drums = []
        for b in range(spec["bars"]):
            for e in range(8):
                t = b * bar + e * beat // 2
                drums.append((t, "hat"))
                if e in (0, 4):
                    drums.append((t, "kick"))
                if e in (2, 6):
                    drums.append((t, "clap"))
        for kind in ("kick", "hat", "clap"):
            events = [(t, beat // 2 - 100, kind) for t, k in drums if k == kind]
            files, pos = [], 0
            for t, length, k in events:
                if t > pos:
                    gap = tmp / f"gap_{t - pos}.wav"
                    if not gap.exists():
                        sox("-r", RATE, "-c", 1, "-n", gap, "trim", "0", f"{t - pos}s")
                    files.append(gap)
                files.append(drum_file(tmp, k, length))
                pos = t + length
            if pos < total:
                gap = tmp / f"gap_{total - pos}.wav"
                if not gap.exists():
                    sox("-r", RATE, "-c", 1, "-n", gap, "trim", "0", f"{total - pos}s")
                files.append(gap)
            chunks = [files[i:i + 200] for i in range(0, len(files), 200)]
            pieces = []
            for k, chunk in enumerate(chunks):
                piece = tmp / f"{name}_{kind}_chunk{k}.wav"
                sox(*chunk, piece)
                pieces.append(piece)
            out = tmp / f"{name}_{kind}.wav"
            sox(*pieces, out) if len(pieces) > 1 else shutil.copy(pieces[0], out)
            voices.append(out)
    # Stereo mix: bass and drums in the middle, chords a little left, lead a little right.
    pans = {"bass": "1,1", "chords": "1,0.7", "lead": "0.7,1"}
    stereo = []
    for v in voices:
        key = v.stem.split("_")[-1]
        left, right = pans.get(key, "1,1").split(",")
        s = tmp / f"{v.stem}_st.wav"
        sox(v, "-c", 2, s, "remix", f"1v{left}", f"1v{right}")
        stereo.append(s)
    mixed = tmp / f"{name}_mix.wav"
    sox("-m", *stereo, mixed)
    triple = tmp / f"{name}_triple.wav"
    sox(mixed, mixed, mixed, triple, "reverb", "30", "50", "60", "gain", "-l", "0")
    loop = tmp / f"{name}_loop.wav"
    sox(triple, loop, "trim", f"{total}s", f"{total}s")
    rms = float(stats(loop)["RMS lev dB"])
    level = tmp / f"{name}_level.wav"
    sox(loop, level, "gain", "-l", f"{TARGET_MUSIC_RMS_DB - rms:.2f}")
    return level


def encode(wav, name, quality):
    OUT.mkdir(parents=True, exist_ok=True)
    sox(wav, "-C", quality, OUT / f"{name}.ogg")


def main():
    wanted = set(sys.argv[1:])
    catalogue = {}
    with tempfile.TemporaryDirectory() as d:
        tmp = pathlib.Path(d)
        for name, (role, loop, recipe) in EFFECTS.items():
            catalogue[name] = {"file": f"sounds/{name}.ogg", "role": role, "loop": loop}
            if wanted and name not in wanted:
                continue
            encode(make_effect(name, recipe, tmp), name, 3)
        for name, spec in MUSIC.items():
            catalogue[name] = {"file": f"sounds/{name}.ogg", "role": spec["role"], "loop": True}
            if wanted and name not in wanted:
                continue
            encode(make_music(name, spec, tmp), name, 1)
    (OUT / "sounds.json").write_text(json.dumps({"sounds": catalogue}, indent=1) + "\n")
    print(f"make-sounds: {len(catalogue)} sounds in assets/sounds/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
