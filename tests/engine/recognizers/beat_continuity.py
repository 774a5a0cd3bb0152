"""The continuity scores of a beat sequence against reference beats, by mir_eval.

usage: beat_continuity.py REFERENCE ESTIMATED
Both files hold float32 beat times in ms. Prints "CMLc CMLt AMLc AMLt" of
mir_eval.beat.continuity (its default 17.5 % tolerances), after mir_eval's usual
trimming of the first five seconds.
"""
import sys

import mir_eval
import numpy as np


def main():
    reference = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64) / 1000.0
    estimated = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64) / 1000.0
    reference = mir_eval.beat.trim_beats(reference)
    estimated = mir_eval.beat.trim_beats(estimated)
    scores = mir_eval.beat.continuity(reference, estimated)
    print(" ".join("%.6f" % value for value in scores))


if __name__ == "__main__":
    main()
