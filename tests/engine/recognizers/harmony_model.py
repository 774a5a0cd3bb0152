"""A NumPy model of the harmony recognizer in single precision: chord
templates, note-count weights, transitions, the log-domain Viterbi decoder,
the live estimate with its gates and the flush of a decoded path into chords.
It also scores decoded chord lists against a reference with mir_eval.

  harmony_model.py decode INPUT OUTPUT
    INPUT: line 1 the vocabulary (may be empty); line 2 "simple frame_ms
    tempo level first last"; then one line per frame: twelve profile values
    and the no-chord evidence. OUTPUT: one line per frame "type root" of the
    live estimate, a line "chords N", then N lines "onset duration type root
    strength" of the flush.
  harmony_model.py smooth INPUT CHORDS OUTPUT
    computes the frames of INPUT as decode does, then smooths the chords of
    CHORDS (lines "onset duration type root") over the observations at the
    tempo and level of INPUT; OUTPUT as the flush part of decode.
  harmony_model.py score REFERENCE ESTIMATE
    each file lines "start end type root" (type -1: no chord); prints the
    duration-weighted root, majmin and sevenths scores.
"""
import sys

import numpy as np

from statistics_model import mode_filter

f32 = np.float32
SEARCH_START = f32(-87.3365)
FLOOR = f32(-15.9424)

# text, intervals of the 49 chord types in type order
CHORD_TYPES = [
    ("maj", [0, 4, 7]), ("min", [0, 3, 7]), ("7", [0, 4, 7, 10]), ("dim", [0, 3, 6]),
    ("dim7", [0, 3, 6, 9]), ("aug", [0, 4, 8]), ("sus2", [0, 2, 7]), ("sus4", [0, 5, 7]),
    ("maj7", [0, 4, 7, 11]), ("m7", [0, 3, 7, 10]), ("7sus4", [0, 5, 7, 10]),
    ("maj9", [0, 4, 7, 11, 14]), ("maj11", [0, 4, 7, 11, 14, 17]),
    ("maj13", [0, 4, 7, 11, 14, 17, 21]), ("maj9#11", [0, 4, 7, 11, 14, 18]),
    ("maj13#11", [0, 4, 7, 11, 14, 18, 21]), ("add9", [0, 4, 7, 14]),
    ("6add9", [0, 4, 7, 9, 14]), ("maj7b5", [0, 4, 6, 11]), ("maj7#5", [0, 4, 8, 11]),
    ("m6", [0, 3, 7, 9]), ("m9", [0, 3, 7, 10, 14]), ("m11", [0, 3, 7, 10, 14, 17]),
    ("m13", [0, 3, 7, 10, 14, 17, 21]), ("madd9", [0, 3, 7, 14]), ("m6add9", [0, 3, 7, 9, 14]),
    ("mmaj7", [0, 3, 7, 11]), ("mmaj9", [0, 3, 7, 11, 14]), ("m7b5", [0, 3, 6, 10]),
    ("m7#5", [0, 3, 8, 10]), ("6", [0, 4, 7, 9]), ("9", [0, 4, 7, 10, 14]),
    ("11", [0, 4, 7, 10, 14, 17]), ("13", [0, 4, 7, 10, 14, 17, 21]), ("7b5", [0, 4, 6, 10]),
    ("7#5", [0, 4, 8, 10]), ("7b9", [0, 4, 7, 10, 13]), ("7#9", [0, 4, 7, 10, 15]),
    ("7(b5,b9)", [0, 4, 6, 10, 13]), ("7(b5,#9)", [0, 4, 6, 10, 15]),
    ("7(#5,b9)", [0, 4, 8, 10, 13]), ("7(#5,#9)", [0, 4, 8, 10, 15]), ("9b5", [0, 4, 6, 10, 14]),
    ("9#5", [0, 4, 8, 10, 14]), ("13#11", [0, 4, 7, 10, 14, 18, 21]),
    ("13b9", [0, 4, 7, 10, 13, 17, 21]), ("11b9", [0, 4, 7, 10, 13, 17]),
    ("sus2sus4", [0, 2, 5, 7]), ("-5", [0, 4, 6]),
]
SHARP_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FLAT_NAMES = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
HARMONIC = [0.96, 0.08, 0.16, 0.64, 0.72, 0.16, 0.08, 0.72, 0.08, 0.16, 0.16, 0.08] + [0.16] * 11
ROOT_TERMS = [0.0, -1.3863, -0.1054, -0.1054, -0.1054, -0.1054, -1.3863] + [-0.1054] * 5


def first_occurrence_ends(name, part):
    i = name.find(part)
    return i >= 0 and i + len(part) == len(name)


def enabled(vocabulary, t, r):
    if vocabulary == "":
        return True
    text = CHORD_TYPES[t][0]
    for token in vocabulary[:255].split(","):
        i = token.find(text)
        if i < 0 or i + len(text) != len(token):
            continue
        root = token[:i]
        if 1 <= len(root) <= 2 and (first_occurrence_ends(SHARP_NAMES[r], root)
                                    or first_occurrence_ends(FLAT_NAMES[r], root)):
            return True
    return False


class Model:
    def __init__(self, vocabulary, simple):
        self.types = 11 if simple else 49
        self.states = 1 + 12 * self.types
        S = self.states
        self.log_prior = f32(0.009950321) - np.log(f32(S))
        self.templates = np.zeros((S, 12), dtype=f32)
        self.counts = np.zeros(S, dtype=np.int32)
        self.roots = np.full(S, -1)
        self.type_of = np.full(S, -1)
        for t in range(self.types):
            for r in range(12):
                s = 1 + 12 * t + r
                self.roots[s] = r
                self.type_of[s] = t
                if not enabled(vocabulary, t, r):
                    continue
                for k in CHORD_TYPES[t][1]:
                    p = (r + k) % 12
                    self.templates[s, p] = f32(self.templates[s, p] + f32(HARMONIC[k]))
                self.counts[s] = len(CHORD_TYPES[t][1])
        self.weights = np.zeros(12, dtype=f32)
        for n in range(2, 8):
            logistic = f32(3) / (f32(1) + np.exp(f32(-0.1) * (f32(n) - f32(3))))
            self.weights[n] = f32(1) / logistic
        # transitions: row target, column source, plus the root terms
        self.transitions = np.zeros((S, S), dtype=f32)
        self.root_terms = np.zeros((S, S), dtype=f32)
        nonzero = (self.templates != 0).astype(np.int64)
        shared = nonzero @ nonzero.T
        chords = np.arange(S) > 0
        with np.errstate(divide="ignore"):
            ratio = shared.astype(f32) / np.maximum(self.counts, 1).astype(f32)[None, :]
            self.transitions = np.log(ratio.astype(f32)).astype(f32)
        missing = (self.counts[:, None] == 0) | (self.counts[None, :] == 0)
        self.transitions[missing] = -np.inf
        self.transitions[~chords, :] = 0
        self.transitions[:, ~chords] = 0
        terms = np.array(ROOT_TERMS, dtype=f32)
        self.root_terms = terms[(self.roots[:, None] - self.roots[None, :]) % 12]
        self.root_terms[~chords, :] = 0
        self.root_terms[:, ~chords] = 0
        self.scores = []
        self.pointers = []
        self.observations = []
        self.gates = np.zeros(S, dtype=bool)
        self.reported = 0

    def observe(self, profile, evidence):
        obs = np.zeros(self.states, dtype=f32)
        obs[0] = f32(evidence)
        for s in range(1, self.states):
            if self.counts[s] <= 0:
                continue
            total = f32(0)
            for p in range(12):
                total = f32(total + f32(profile[p] * self.templates[s, p]))
            obs[s] = f32(total * self.weights[self.counts[s]])
        return obs

    def compute(self, profile, evidence):
        obs = self.observe(profile, evidence)
        with np.errstate(divide="ignore", invalid="ignore"):
            log_obs = np.log(obs)
            S = self.states
            if not self.scores:
                row = log_obs.copy()
                pointers = np.arange(S)
            else:
                before = self.scores[-1]
                candidates = ((before[None, :] + self.transitions) + self.root_terms) + log_obs[:, None]
                candidates = candidates.astype(f32)
                best = candidates.max(axis=1)
                arg = candidates.argmax(axis=1)
                beats = best > SEARCH_START
                pointers = np.where(beats, arg, 0)
                row = np.where(beats, best, SEARCH_START).astype(f32)
                row = np.maximum(row, FLOOR).astype(f32)
            row = normalise(row)
        self.scores.append(row)
        self.pointers.append(pointers)
        self.observations.append(obs)

    def estimate(self):
        row = self.scores[-1]
        a = best_state(row)
        if a != 0:
            self.gates[a] = schmitt(self.gates[a], self.observations[-1][a])
            if self.gates[a]:
                if self.reported != a:
                    self.gates[self.reported] = False
                self.reported = a
                return int(self.type_of[a]), int(self.roots[a])
        else:
            self.gates[0] = False
        self.gates[self.reported] = False
        self.reported = 0
        return -1, -1

    def flush(self, first, last, tempo, level, frame_ms):
        chords = []
        if tempo < 2:
            return chords
        first = max(first, 0)
        last = min(last, len(self.scores) - 1)
        end = -1
        for k in range(last, first - 1, -1):
            s = best_state(self.scores[k])
            if s != 0 and self.scores[k][s] > self.log_prior:
                end, state = k, s
                break
        if end < 0:
            return chords
        path = [0] * (end - first + 1)
        path[-1] = state
        for k in range(end, first, -1):
            path[k - 1 - first] = int(self.pointers[k][path[k - first]])
        window = beat_window(level, tempo, frame_ms)
        path = mode_filter(mode_filter(path, window, False), window, True)
        self.gates[:] = False
        self.reported = 0
        for k in range(first, end + 1):
            s = path[k - first]
            obs = self.observations[k][s]
            time = f32(f32(k) * f32(frame_ms))
            chord = (-1, -1)
            if s == 0:
                self.gates[0] = False
            else:
                self.gates[s] = schmitt(self.gates[s], obs)
                if self.gates[s]:
                    chord = (int(self.type_of[s]), int(self.roots[s]))
            if chords:
                chords[-1][1] = f32(time - chords[-1][0])
            if not chords or (chords[-1][2], chords[-1][3]) != chord:
                chords.append([time, f32(0), chord[0], chord[1], obs])
            elif obs > chords[-1][4]:
                chords[-1][4] = obs
            if k > first and s != path[k - 1 - first]:
                self.gates[path[k - 1 - first]] = False
        return chords


def best_state(row):
    b = int(np.argmax(row))
    return b if row[b] > SEARCH_START else 0


def normalise(row):
    b = best_state(row)
    m = row[b] if row[b] > SEARCH_START else SEARCH_START
    others = np.exp((row - m).astype(f32)).astype(f32)
    others[b] = f32(0)
    total = np.add.accumulate(others, dtype=f32)[-1]
    return (row - f32(m + np.log1p(total))).astype(f32)


def schmitt(state, x):
    if state and x <= f32(0.01):
        return False
    return bool(state or x > f32(0.01))


def beat_window(level, tempo, frame_ms):
    beats = np.floor(f32(2.0 ** (2 - level)) * f32(60000) / f32(tempo))
    return int(f32(beats) / f32(frame_ms)) | 1


def decode(input_path, output_path):
    with open(input_path) as f:
        lines = f.read().split("\n")
    vocabulary = lines[0]
    simple, frame_ms, tempo, level, first, last = lines[1].split()
    frames = [np.array(l.split(), dtype=f32) for l in lines[2:] if l.strip()]
    model = Model(vocabulary, simple == "1")
    out = []
    for frame in frames:
        model.compute(frame[:12], frame[12])
        t, r = model.estimate()
        out.append("%d %d" % (t, r))
    chords = model.flush(int(first), int(last), int(tempo), int(level), f32(frame_ms))
    out.append("chords %d" % len(chords))
    for c in chords:
        out.append("%.9g %.9g %d %d %.9g" % (c[0], c[1], c[2], c[3], c[4]))
    with open(output_path, "w") as f:
        f.write("\n".join(out) + "\n")


def round_half_away(x):
    return float(np.sign(x) * np.floor(np.abs(x) + 0.5))


def mean_filter(values, w, backward):
    out = list(values)
    window = [f32(0)] * w
    order = range(len(values) - 1, -1, -1) if backward else range(len(values))
    for i in order:
        window = window[1:] + [values[i]]
        total = f32(0)
        for entry in window:
            total = f32(total + entry)
        out[i] = f32(total / f32(w))
    return out


def smooth(input_path, chords_path, output_path):
    with open(input_path) as f:
        lines = f.read().split("\n")
    simple, frame_ms, tempo, level = lines[1].split()[:4]
    frame_ms, tempo, level = f32(frame_ms), int(tempo), int(level)
    model = Model(lines[0], simple == "1")
    for l in lines[2:]:
        if l.strip():
            frame = np.array(l.split(), dtype=f32)
            model.compute(frame[:12], frame[12])
    chords = []
    with open(chords_path) as f:
        for l in f:
            if l.strip():
                onset, duration, t, r = l.split()
                chords.append((f32(onset), f32(duration), int(t), int(r)))
    window = beat_window(level, tempo, frame_ms)
    latest = max([f32(0)] + [f32(c[0] + c[1]) for c in chords])
    frames = int(np.ceil(f32(latest / frame_ms))) + window
    grid = [0] * frames  # codes plus one: 0 is no chord
    for onset, duration, t, r in chords:
        if t < 0 or r < 0 or t > 48 or r > 11:
            continue
        first = max(int(round_half_away(f32(onset / frame_ms))), 0)
        last = min(int(round_half_away(f32(f32(onset + duration) / frame_ms))), frames - 1)
        for k in range(first, last + 1):
            grid[k] = t * 12 + r + 1
    grid = mode_filter(mode_filter(grid, window, False), window, True)
    strengths = []
    for k in range(frames):
        state = grid[k]
        if state == 0 or state >= model.states or k >= len(model.observations):
            strengths.append(f32(0))
        else:
            strengths.append(f32(np.exp(model.observations[k][state])))
    strengths = mean_filter(mean_filter(strengths, window, False), window, True)
    out = []
    for k in range(frames):
        if grid[k] == 0:
            continue
        time = f32(f32(k) * frame_ms)
        t, r = (grid[k] - 1) // 12, (grid[k] - 1) % 12
        if out:
            out[-1][1] = f32(time - out[-1][0])
        if not out or (out[-1][2], out[-1][3]) != (t, r):
            out.append([time, f32(0), t, r, strengths[k]])
    with open(output_path, "w") as f:
        f.write("chords %d\n" % len(out))
        for c in out:
            f.write("%.9g %.9g %d %d %.9g\n" % tuple(c))


MIR_EVAL_TYPES = ["maj", "min", "7", "dim", "dim7", "aug", "sus2", "sus4", "maj7", "min7",
                  "sus4(b7)"]


def read_labels(path):
    intervals, labels = [], []
    with open(path) as f:
        for line in f:
            if not line.strip():
                continue
            start, end, t, r = line.split()
            start, end, t, r = float(start), float(end), int(t), int(r)
            if end <= start:
                continue
            intervals.append([start / 1000.0, end / 1000.0])
            labels.append("N" if t < 0 else "%s:%s" % (SHARP_NAMES[r], MIR_EVAL_TYPES[t]))
    return np.array(intervals), labels


def score(reference_path, estimate_path):
    import mir_eval

    ref_intervals, ref_labels = read_labels(reference_path)
    est_intervals, est_labels = read_labels(estimate_path)
    est_intervals, est_labels = mir_eval.util.adjust_intervals(
        est_intervals, est_labels, ref_intervals.min(), ref_intervals.max(),
        mir_eval.chord.NO_CHORD, mir_eval.chord.NO_CHORD)
    intervals, ref, est = mir_eval.util.merge_labeled_intervals(
        ref_intervals, ref_labels, est_intervals, est_labels)
    durations = mir_eval.util.intervals_to_durations(intervals)
    figures = [mir_eval.chord.weighted_accuracy(comparison(ref, est), durations)
               for comparison in (mir_eval.chord.root, mir_eval.chord.majmin,
                                  mir_eval.chord.sevenths)]
    print("%.6f %.6f %.6f" % tuple(figures))


if __name__ == "__main__":
    if sys.argv[1] == "decode":
        decode(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "smooth":
        smooth(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        score(sys.argv[2], sys.argv[3])
