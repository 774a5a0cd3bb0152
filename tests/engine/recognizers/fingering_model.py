"""A model of the guitar fingering choice: candidates, pair costs, shortest
paths, the search over whole fingerings and the placement, with the chooser's
state carried from frame to frame.

Usage: fingering_model.py INPUT OUTPUT

INPUT: "strings frets", the open strings from low to high, then one frame a
line: "time count note onset note onset ...".
OUTPUT: one line a frame: "result error position" and the six frets.
"""
import math
import sys

import numpy as np

IMPOSSIBLE = 1000000


def choose(state, tuning, frets, time, sounding):
    strings = len(tuning)
    state["error"] = 0
    n = len(sounding)
    if n == 0 or n > strings:
        return False
    cands = []  # (order, string, fret, onset, note)
    for order, (note, onset) in enumerate(sorted(sounding)):
        for t, open_note in enumerate(tuning):
            for k in range(frets + 1):
                if open_note + k == note:
                    cands.append((order, strings - t, k, onset, note))
                    break
    c = len(cands)
    cost = [[IMPOSSIBLE] * c for _ in range(c)]
    succ = [[k for k in range(c)] for _ in range(c)]
    for j, a in enumerate(cands):
        for k, b in enumerate(cands):
            if a[4] == b[4]:
                cost[j][k] = 0 if j == k else IMPOSSIBLE
            elif abs(b[0] - a[0]) == 1:
                if b[1] < a[1]:
                    cost[j][k] = 0 if a[2] == 0 or b[2] == 0 else abs(b[1] - a[1]) + abs(b[2] - a[2])
                elif n <= 2 and b[1] == a[1] and abs(b[2] - a[2]) < 4:
                    cost[j][k] = abs(b[2] - a[2])
    for m in range(c):
        for j in range(c):
            for k in range(c):
                if cost[j][m] + cost[m][k] < cost[j][k]:
                    cost[j][k] = cost[j][m] + cost[m][k]
                    succ[j][k] = succ[j][m]
    decay = np.exp(-np.float32(np.float32(time) - np.float32(state["last_time"])) / np.float32(1000))

    def placement_of(path):
        frets_of = [-1] * 6
        latest = [-math.inf] * 6
        for p in path:
            _, s, f, onset, _ = cands[p]
            if onset > latest[s - 1]:
                latest[s - 1] = onset
                frets_of[s - 1] = f
        return frets_of

    low, high = min(sounding)[0], max(sounding)[0]
    best, best_path = IMPOSSIBLE, None
    for d in range(c):
        if cands[d][4] != low:
            continue
        for k in range(c):
            if cands[k][4] != high:
                continue
            path, total, at = [d], cost[d][d], d
            while at != k and len(path) <= n:
                nxt = succ[at][k]
                total += cost[at][nxt]
                at = nxt
                path.append(at)
            if at != k or len(path) != n:
                continue
            f = placement_of(path)
            fretted = [(s, x) for s, x in enumerate(f[:strings]) if x > 0]
            f_min = min(x for _, x in fretted) if fretted else -1
            if fretted:
                f_max = max(x for _, x in fretted)
                i_min, i_max = fretted[0][0], fretted[-1][0]
                total += len(fretted) + f_min + i_min
                if len(fretted) > 1:
                    if f_max - f_min > 3 or (i_max - i_min) + (f_max - f_min) > strings + 2:
                        continue
                    total += (i_max - i_min) + (f_max - f_min)
            hand = np.float32(np.float32(10) * np.float32(abs(f_min - state["position"]))) * decay
            total += int(math.floor(abs(float(hand)) + 0.5))
            if total < best:
                best, best_path = total, path
    if best_path is None:
        state["error"] = 1
        return False
    state["placement"] = placement_of(best_path)
    above = [x for x in state["placement"] if x > 0]
    state["position"] = min(above) if above else -1
    state["last_time"] = time
    return True


def main():
    with open(sys.argv[1]) as source:
        strings, frets = map(int, source.readline().split())
        tuning = list(map(int, source.readline().split()))
        assert len(tuning) == strings
        frames = [line.split() for line in source if line.strip()]
    state = {"placement": [-1] * 6, "position": -1, "last_time": 0.0, "error": 0}
    out = []
    for fields in frames:
        time, count = float(fields[0]), int(fields[1])
        sounding = [(int(fields[2 + 2 * i]), float(fields[3 + 2 * i])) for i in range(count)]
        result = choose(state, tuning, frets, time, sounding)
        out.append("%d %d %d %s" % (result, state["error"], state["position"],
                                     " ".join(str(x) for x in state["placement"])))
    with open(sys.argv[2], "w") as sink:
        sink.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
