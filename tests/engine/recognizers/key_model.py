"""A model of the key recognizer's decoder in double precision.

24 states: major keys at circle-of-fifths positions 0 to 11, then minor keys.
The profile of a key holds w(d) / 77 at d semitones above its tonic; a frame's
observation of a state is the dot product of that profile with the frame's
pitch-class profile; a change of key costs 15.625. Plain Viterbi sums, as the
programme states them (no normalisation: double has the headroom), first state
on ties. A frame with a value that is not finite observes nothing.

usage: key_model.py PROFILES ESTIMATES SECTIONS
PROFILES holds float32 rows of 12 values; ESTIMATES gets the best state of each
frame as int32, SECTIONS int32 triples (first frame, mode, tonic position) of the
backtracked path's sections.
"""
import sys

import numpy as np

MAJOR = [10, 4, 7, 4, 9, 8, 4, 9, 4, 7, 3, 8]
MINOR = [10, 4, 7, 9, 4, 8, 4, 9, 7, 4, 8, 3]


def circle_position(minor, tonic):
    return (3 * (0 if minor else 1) + 7 * tonic + 2) % 12


def key_profiles():
    profiles = np.zeros((24, 12))
    for tonic in range(12):
        for d in range(12):
            pitch = (tonic + d) % 12
            profiles[circle_position(False, tonic), pitch] = MAJOR[d] / 77.0
            profiles[12 + circle_position(True, tonic), pitch] = MINOR[d] / 77.0
    return profiles


def decode(frames):
    profiles = key_profiles()
    transitions = np.full((24, 24), -15.625)
    np.fill_diagonal(transitions, 0.0)
    count = len(frames)
    back = np.zeros((count, 24), dtype=np.int64)
    estimates = np.zeros(count, dtype=np.int32)
    scores = np.zeros(24)
    for t in range(count):
        frame = frames[t].astype(np.float64)
        observation = profiles @ frame if np.all(np.isfinite(frame)) else np.zeros(24)
        if t == 0:
            scores = observation
            back[t] = np.arange(24)
        else:
            candidates = scores[:, None] + transitions  # [previous, next]
            back[t] = np.argmax(candidates, axis=0)
            scores = observation + candidates[back[t], np.arange(24)]
        estimates[t] = int(np.argmax(scores))
    path = np.zeros(count, dtype=np.int64)
    if count:
        path[-1] = estimates[-1]
        for t in range(count - 1, 0, -1):
            path[t - 1] = back[t, path[t]]
    sections = []
    for t in range(count):
        state = int(path[t])
        if not sections or sections[-1][1:] != (state // 12, state % 12):
            sections.append((t, state // 12, state % 12))
    return estimates, sections


def main():
    frames = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 12)
    estimates, sections = decode(frames)
    estimates.tofile(sys.argv[2])
    np.array(sections, dtype=np.int32).reshape(-1, 3).tofile(sys.argv[3])


if __name__ == "__main__":
    main()
