"""A float32 numpy model of the multi-pitch recognizer: the two-state decoder
of every note, the live events with the polyphony limit, and the path
decoding of a flush.

Usage: multi_pitch_model.py INPUT OUTPUT

INPUT: a first line "lowest highest max_polyphony frame_ms tempo level",
then one line per frame: the no-note evidence, then one activation per note.
OUTPUT: for every frame "F frame polyphony", then its events
"E type note time level"; after the frames the flushed notes of the whole
file, "N note onset duration strength".
"""
import sys

import numpy as np

from statistics_model import mode_filter

f32 = np.float32
SEARCH_FLOOR = f32(-87.3365)
SCORE_FLOOR = f32(-15.9424)
LOG_PRIOR = f32(0.009950321) - np.log(f32(2))


def alpha_of(tau, dt):
    return f32(1) - np.exp(-f32(dt) / f32(tau))


class Tracker:
    def __init__(self):
        self.trigger = False
        self.edge = False
        self.sounding = False
        self.dropped = False
        self.onset = f32(0)
        self.level = f32(0)
        self.trend = f32(0)
        self.forecast = f32(0)

    def smooth(self, frame, h, alpha, beta):
        if frame == 0:
            self.level = h
        elif frame == 1:
            self.trend = f32(h - self.level)
        else:
            e = f32(self.level + self.trend)
            level = f32(e + f32(alpha * f32(h - e)))
            self.trend = f32(self.trend + f32(beta * f32(level - e)))
            self.level = level
            self.forecast = f32(level + self.trend)


def schmitt(state, x, low, high):
    if state and x <= low:
        return False
    return state or x > high


def rising(tracker, trig, condition):
    x = trig and condition
    result = x and not tracker.edge
    tracker.edge = x
    return result


def decode(evidence, activations):
    """Scores and back pointers, frames x notes x 2."""
    frames, notes = activations.shape
    scores = np.zeros((frames, notes, 2), dtype=f32)
    back = np.zeros((frames, notes, 2), dtype=np.int32)
    for t in range(frames):
        for k in range(notes):
            start = [np.log(evidence[t]), np.log(activations[t, k])]
            if t == 0:
                row = start
                back[t, k] = (0, 1)
            else:
                row = []
                for j in range(2):
                    best, arg = SEARCH_FLOOR, 0
                    for i in range(2):
                        c = f32(scores[t - 1, k, i] + start[j])
                        if c > best:
                            best, arg = c, i
                    row.append(best if best > SCORE_FLOOR else SCORE_FLOOR)
                    back[t, k, j] = arg
            top = 1 if row[1] > row[0] else 0
            m = row[top]
            total = f32(m + np.log1p(np.exp(f32(row[1 - top] - m))))
            scores[t, k] = (f32(row[0] - total), f32(row[1] - total))
    return scores, back


def live_events(evidence, activations, scores, lowest, max_polyphony, frame_ms, out):
    frames, notes = activations.shape
    alpha, beta = alpha_of(5, frame_ms), alpha_of(1, frame_ms)
    trackers = [Tracker() for _ in range(notes)]
    for t in range(frames):
        w = f32(f32(t) * f32(frame_ms))
        events = []
        ons = 0
        for k in range(notes):
            s = trackers[k]
            h = activations[t, k]
            s.smooth(t, h, alpha, beta)

            def end():
                s.sounding = False
                if s.dropped:
                    s.dropped = False
                else:
                    events.append([1, lowest + k, w, h])

            if not scores[t, k, 1] > scores[t, k, 0]:
                if s.sounding:
                    end()
                s.trigger = s.edge = False
                continue
            trig = schmitt(s.trigger, h, 0.01, 0.1)
            rise = rising(s, trig, s.trend > 0.05)
            if s.sounding and (rise or not trig):
                end()
            if not s.sounding and trig:
                s.sounding, s.dropped, s.onset = True, False, w
                events.append([2, lowest + k, w, s.forecast])
                ons += 1
            s.trigger = trig
        if ons > max_polyphony:
            ranked = sorted(e[3] for e in events)
            threshold = ranked[len(events) - max_polyphony]
            for e in events:
                if e[0] == 2 and e[3] < threshold:
                    e[0], e[3] = 0, f32(0)
                    trackers[e[1] - lowest].dropped = True
        polyphony = sum(1 for s in trackers if s.sounding and not s.dropped)
        out.append("F %d %d" % (t, polyphony))
        for e in events:
            out.append("E %d %d %.9g %.9g" % (e[0], e[1], e[2], e[3]))


def flush(activations, scores, back, lowest, frame_ms, tempo, level, out):
    frames, notes = activations.shape
    alpha, beta = alpha_of(5, frame_ms), alpha_of(1, frame_ms)
    first, last = 0, frames - 1
    window = int(np.trunc(np.floor(f32(f32(2.0 ** (2 - level)) * f32(60000)) / f32(tempo))
                          / f32(frame_ms))) | 1
    for k in range(notes):
        end = None
        for t in range(last, first - 1, -1):
            if scores[t, k, 1] > scores[t, k, 0] and scores[t, k, 1] > LOG_PRIOR:
                end = t
                break
        if end is None:
            continue
        path = [0] * (end - first + 1)
        path[-1] = 1
        for t in range(end, first, -1):
            path[t - 1 - first] = back[t, k, path[t - first]]
        mode_filter(path, window, False)
        mode_filter(path, window, True)
        s = Tracker()
        records = []
        open_record = None
        for b in range(first, end + 1):
            v = f32(f32(b) * f32(frame_ms))
            h = activations[b, k]
            s.smooth(b, h, alpha, beta)
            if path[b - first] == 1:
                trig = schmitt(s.trigger, h, 0.01, 0.1)
                rise = rising(s, trig, s.trend > 0.05)
                if s.sounding and (rise or not trig):
                    open_record[2] = f32(v - open_record[1])
                    open_record, s.sounding = None, False
                if not s.sounding and trig:
                    s.sounding = True
                    open_record = [lowest + k, v, f32(0), h]
                    records.append(open_record)
                s.trigger = trig
            elif s.sounding:
                open_record[2] = f32(v - open_record[1])
                open_record, s.sounding = None, False
                s.trigger = s.edge = False
            if open_record is not None and h > open_record[3]:
                open_record[3] = h
        if open_record is not None:
            open_record[2] = f32(f32(f32(end) * f32(frame_ms)) - open_record[1])
        for r in records:
            out.append("N %d %.9g %.9g %.9g" % tuple(r))


def main():
    with open(sys.argv[1]) as source:
        header = source.readline().split()
        lowest, highest, max_polyphony = int(header[0]), int(header[1]), int(header[2])
        frame_ms, tempo, level = float(header[3]), int(header[4]), int(header[5])
        rows = [[f32(x) for x in line.split()] for line in source if line.strip()]
    data = np.array(rows, dtype=f32)
    evidence, activations = data[:, 0], data[:, 1:]
    assert activations.shape[1] == highest - lowest + 1
    scores, back = decode(evidence, activations)
    out = []
    live_events(evidence, activations, scores, lowest, max(max_polyphony, 1), f32(frame_ms), out)
    flush(activations, scores, back, lowest, f32(frame_ms), tempo, level, out)
    with open(sys.argv[2], "w") as sink:
        sink.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
