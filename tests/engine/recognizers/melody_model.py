"""Float32 numpy model of the melody decoder: a no-note state and one state
per note, transitions of minus the squared semitone distance over 8 between
notes and free through the no-note state, a log-domain Viterbi pass with the
maximum searches from -87.3365, the score floor -15.9424 and log-sum-exp
normalisation; the live estimate with its Schmitt triggers and voicing gate;
the backtracking with the forward-backward mode filter and scale correction.

Usage: melody_model.py FOLDER. Every FOLDER/case_* holds params.txt
("lowest highest option voicing_gate frame_ms tempo level first last"),
activations.f32 (frames x notes), no_note.f32 (frames) and mask.u8 (one byte
per note from lowest). The model writes estimates.i32 (the note estimated
for model 0 after each frame, 255 for none) and flush0.f32, flush1.f32
(onset, duration, note, strength per record)."""
import pathlib
import sys

import numpy as np

from statistics_model import mode_filter

f32 = np.float32
START = f32(-87.3365)
FLOOR = f32(-15.9424)
NO_NOTE = 255


def first_max(values, start=START):
    best, index = start, -1
    for k, value in enumerate(values):
        if value > best:
            best, index = value, k
    return index


def normalise(row):
    b = first_max(row)
    m = row[b] if b >= 0 else START
    others = np.array([row[k] - m for k in range(len(row)) if k != b], dtype=f32)
    total = f32(m + np.log1p(np.sum(np.exp(others), dtype=f32)))
    return (row - total).astype(f32)


class Model:
    def __init__(self, lowest, highest, offset):
        self.notes = max(highest - lowest + 1, 0)
        self.states = self.notes + 1 if self.notes > 0 else 0
        self.lowest, self.highest, self.offset = lowest, highest, offset
        self.log_prior = f32(f32(0.009950321) - np.log(f32(self.states))) if self.states else START
        self.state_notes = [NO_NOTE] + [lowest + k for k in range(self.notes)]
        d = np.arange(self.states, dtype=f32)
        self.transitions = -(((d[:, None] - d[None, :]) / f32(2)) ** 2) / f32(2)  # [i, j]
        if self.states:
            self.transitions[0, :] = 0
            self.transitions[:, 0] = 0
        self.scores, self.observations, self.pointers = [], [], []
        self.triggers = [False] * self.states
        self.current = 0

    def compute(self, activations, no_note):
        obs = np.concatenate(([no_note], activations[self.offset:self.offset + self.notes]))
        obs = obs.astype(f32)
        log_obs = np.log(obs).astype(f32)
        if not self.scores:
            row, pointers = normalise(log_obs), list(range(self.states))
        else:
            previous = self.scores[-1]
            candidates = (previous[None, :] + self.transitions) + log_obs[:, None]
            row = np.empty(self.states, dtype=f32)
            pointers = []
            for i in range(self.states):
                j = first_max(candidates[i])
                best = candidates[i][j] if j >= 0 else START
                row[i] = max(best, FLOOR)
                pointers.append(max(j, 0))
            row = normalise(row)
        self.scores.append(row)
        self.observations.append(obs)
        self.pointers.append(pointers)

    def estimate(self, voiced):
        a = max(first_max(self.scores[-1]), 0)
        if a > 0:
            if voiced:
                self.triggers[a] = schmitt(self.triggers[a], self.observations[-1][a])
                if self.triggers[a]:
                    if self.current not in (0, a):
                        self.triggers[self.current] = False
                    self.current = a
                    return self.state_notes[a]
            else:
                self.triggers[a] = False
        if self.current:
            self.triggers[self.current] = False
        self.current = 0
        return NO_NOTE


def schmitt(state, x):
    if state and x <= f32(0.01):
        return False
    return state or x > f32(0.01)


def enforce(note, previous, mask, lowest, highest):
    if mask[note - lowest]:
        return note
    prev = previous if previous != NO_NOTE else -1
    below = note - 1 if note - 1 >= lowest and mask[note - 1 - lowest] else None
    above = note + 1 if note + 1 <= highest and mask[note + 1 - lowest] else None
    if below is None and above is None:
        return -1
    if below is None:
        return above
    if above is None:
        return below
    return above if abs(above - prev) < abs(below - prev) else below


def flush(model, first, last, tempo, level, frame_ms, mask, lowest, highest):
    if model.states == 0 or tempo < 2:
        return []
    last = min(last, len(model.scores) - 1)
    first = max(first, 0)
    end, end_state = -1, 0
    for t in range(last, first - 1, -1):
        b = first_max(model.scores[t])
        if b > 0 and model.scores[t][b] > model.log_prior:
            end, end_state = t, b
            break
    if end < 0:
        return []
    path = [0] * (end - first + 1)
    path[-1] = end_state
    for t in range(end, first, -1):
        path[t - 1 - first] = model.pointers[t][path[t - first]]
    window = int(np.floor(f32(2.0 ** (2 - level)) * f32(60000) / f32(tempo)) / f32(frame_ms))
    window = max(window, 1) | 1
    path = mode_filter(mode_filter(path, window, False), window, True)
    triggers = [False] * model.states
    previous = NO_NOTE
    records = []
    for t in range(first, end + 1):
        state = path[t - first]
        level_value = model.observations[t][state]
        note = NO_NOTE
        if state > 0:
            triggers[state] = schmitt(triggers[state], level_value)
            if triggers[state]:
                note = enforce(model.state_notes[state], previous, mask, lowest, highest) % 256
        time = f32(t) * f32(frame_ms)
        if records:
            records[-1][1] = time - records[-1][0]
            if records[-1][2] % 256 == note:
                if np.isnan(records[-1][3]) or level_value > records[-1][3]:
                    records[-1][3] = level_value
                continue
        records.append([time, f32(0), note, level_value])
        if previous != NO_NOTE and previous != note and model.lowest <= previous <= model.highest:
            triggers[previous - model.lowest + 1] = False
        previous = note
    return [[r[0], r[1], -1 if r[2] == NO_NOTE else r[2], r[3]] for r in records]


def run(case):
    p = (case / "params.txt").read_text().split()
    lowest, highest, option, gate = (int(v) for v in p[:4])
    frame_ms = f32(p[4])
    tempo, level, first, last = (int(v) for v in p[5:9])
    notes = highest - lowest + 1
    activations = np.fromfile(case / "activations.f32", dtype=f32).reshape(-1, notes)
    no_note = np.fromfile(case / "no_note.f32", dtype=f32)
    mask = np.fromfile(case / "mask.u8", dtype=np.uint8)
    if option == 2:
        h = max(lowest, 60)
        models = [Model(h, highest, h - lowest), Model(lowest, min(highest, h - 1), 0)]
    else:
        models = [Model(lowest, highest, 0), Model(1, 0, 0)]
    estimates = []
    voiced = True
    for frame, evidence in zip(activations, no_note):
        for model in models:
            if model.states:
                model.compute(frame, evidence)
        if gate:
            peak = first_max(frame, f32(-3.4028235e38))
            voiced = peak >= 0 and f32(20) * np.log10(f32(frame[peak] / evidence)) > f32(20)
        estimates.append(models[0].estimate(voiced) if models[0].states else NO_NOTE)
    np.array(estimates, dtype=np.int32).tofile(case / "estimates.i32")
    for k, model in enumerate(models):
        records = flush(model, first, last, tempo, level, frame_ms, mask, lowest, highest)
        np.array(records, dtype=f32).reshape(-1, 4).tofile(case / f"flush{k}.f32")


def main():
    for case in sorted(pathlib.Path(sys.argv[1]).glob("case_*")):
        run(case)


if __name__ == "__main__":
    main()
