"""A model of the meter recognizer's decoder in double precision.

One state per integer tempo; a state looks back one beat period, rounded to
frames (halves away from zero), and extends the best path ending there:

    S(t, k) = max_j S(t', j) + (P_k + P_j) / 2000 o_t - max(|P_j - P_k| - 2, 0) / 2000

with P the period in ms and o_t the onset x 0.01; a state whose period is longer
than the time so far starts its path: S(t, k) = P_k / 1000 o_t. Ties take the
first candidate; values within a relative 1e-9 of each other count as equal,
so that the exact ties of the real-number programme (regular pulses give many:
readings of the pulse at 114 and at 57 BPM can score the same) follow its tie
rules instead of the rounding of one precision or another. The estimate is the best state over the last lag-span frames
(a later frame only when strictly better); the flush backtracks from the best
frame near the end, stepping forward while a shortest lag of frames follows.

usage: meter_model.py ONSETS LOWEST HIGHEST FRAME_MS ESTIMATES BEATS
ONSETS holds float32 onset values; ESTIMATES gets one int32 tempo per frame,
BEATS int32 pairs (frame, tempo) of the flushed beats.
"""
import math
import sys

import numpy as np


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def first_best(values):
    """Index of the first value that equals the maximum within the tolerance."""
    top = np.max(values)
    return int(np.argmax(values >= top - 1e-9 * max(1.0, abs(top))))


def decode(onsets, lowest, highest, frame_ms):
    lowest = max(lowest, 1)
    highest = max(highest, lowest)
    tempos = np.arange(lowest, highest + 1)
    periods = 60000.0 / tempos
    states = len(tempos)
    shortest = max(1, math.floor(60000.0 / highest / frame_ms))
    longest = max(shortest, math.ceil(60000.0 / lowest / frame_ms))
    span = longest - shortest

    weights = (periods[:, None] + periods[None, :]) / 1000.0 * 0.5
    penalties = np.maximum(np.abs(periods[None, :] - periods[:, None]) - 2.0, 0.0) / 1000.0 * 0.5

    def look_back(t, period):
        return min(round_half_away((t * frame_ms - period) / frame_ms), t - 1)

    frames = len(onsets)
    scores = np.zeros((frames, states))
    back = np.zeros((frames, states), dtype=np.int64)
    estimates = np.zeros(frames, dtype=np.int32)
    every_state = np.arange(states)
    for t in range(frames):
        o = float(onsets[t]) * 0.01
        now = t * frame_ms
        first = periods > now
        scores[t, first] = (periods[first] + periods[first]) / 1000.0 * 0.5 * o
        back[t, first] = every_state[first]
        later = every_state[~first]
        if len(later):
            rows = np.array([look_back(t, periods[k]) for k in later])
            candidates = scores[rows] + weights[later] * o - penalties[later]
            tops = np.max(candidates, axis=1, keepdims=True)
            tolerance = 1e-9 * np.maximum(1.0, np.abs(tops))
            chosen = np.argmax(candidates >= tops - tolerance, axis=1)
            scores[t, later] = candidates[np.arange(len(later)), chosen]
            back[t, later] = chosen
        # Latest frame first: an earlier frame must be better beyond the tolerance.
        recent = scores[max(t - span, 0):t + 1][::-1]
        row_tops = np.max(recent, axis=1, keepdims=True)
        best_of_frame = np.argmax(recent >= row_tops - 1e-9 * np.maximum(1.0, np.abs(row_tops)),
                                  axis=1)
        frame_scores = recent[np.arange(len(recent)), best_of_frame]
        chosen_frame = first_best(frame_scores)
        estimates[t] = tempos[best_of_frame[chosen_frame]]

    beats = []
    if frames > 0:
        def best_from(first):
            flat = first_best(scores[first:frames].ravel())
            return first + flat // states, flat % states

        n, s = best_from(max(frames - 1 - span, 0))
        while n + shortest < frames:
            n, s = best_from(n + shortest)
        marks = {}
        h = n
        while True:
            marks[h] = s
            if periods[s] > h * frame_ms:
                break
            previous = look_back(h, periods[s])
            s = int(back[h, s])
            if previous < 0:
                break
            h = previous
        beats = [(frame, int(tempos[marks[frame]])) for frame in sorted(marks)]
    return estimates, beats


def main():
    onsets = np.fromfile(sys.argv[1], dtype=np.float32)
    lowest, highest = int(sys.argv[2]), int(sys.argv[3])
    frame_ms = float(sys.argv[4])
    estimates, beats = decode(onsets, lowest, highest, frame_ms)
    estimates.astype(np.int32).tofile(sys.argv[5])
    np.array(beats, dtype=np.int32).reshape(-1, 2).tofile(sys.argv[6])


if __name__ == "__main__":
    main()
