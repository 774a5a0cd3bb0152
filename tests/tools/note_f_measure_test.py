"""The note F-measure of the conversion on the project's generated sung
phrases (tools/sung_phrase, seeds 1 to 6, 44.1 kHz WAV), converted by
build/tools/sangvik_convert with the conversion task's settings and scored
by tools/note_f_measure.py (mir_eval's note measure: onset within 50 ms,
pitch within 50 cents, no offset). Prints each phrase's figures and the
mean; asserts only that the mean stays above a floor, and that the measure
itself scores the reference against itself as 1.

Run by ctest as: /usr/bin/python3 note_f_measure_test.py BUILD_FOLDER
"""
import os
import re
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUNG_PHRASE = os.path.join(BUILD, "tools", "sung_phrase")
CONVERT = os.path.join(BUILD, "tools", "sangvik_convert")
MEASURE = os.path.join(SOURCE, "tools", "note_f_measure.py")
FLOOR = 0.45  # the mean over the phrases; 0.60 when this test was written


def score(reference, estimate):
    done = subprocess.run([sys.executable, MEASURE, reference, estimate],
                          capture_output=True, text=True, check=True)
    line = done.stdout.strip()
    return float(re.search(r"F-measure ([0-9.]+)", line).group(1)), line


def main():
    figures = []
    with tempfile.TemporaryDirectory(prefix="sangvik-f-measure-") as folder:
        for seed in range(1, 7):
            wav = os.path.join(folder, f"phrase{seed}.wav")
            reference = os.path.join(folder, f"phrase{seed}.ref")
            subprocess.run([SUNG_PHRASE, "--seed", str(seed), wav, reference], check=True)
            subprocess.run([CONVERT, wav], check=True, capture_output=True)
            f, line = score(reference, os.path.join(folder, f"phrase{seed}.mid"))
            print(f"phrase {seed}: {line}")
            figures.append(f)
        # The measure itself: the reference shifted to the converter's time
        # base, written as a note list, scores 1.
        with open(reference) as f:
            rows = [l.split() for l in f if not l.startswith("#")]
        own = os.path.join(folder, "own.txt")
        with open(own, "w") as f:
            for onset, offset, note in rows:
                f.write(f"Note {(float(onset) - 0.5) * 1000:10.3f} "
                        f"{(float(offset) - 0.5) * 1000:10.3f} {int(note):3d} 1.00\n")
        own_f, _ = score(reference, own)
    mean = sum(figures) / len(figures)
    print(f"mean note F-measure over {len(figures)} phrases: {mean:.3f} (floor {FLOOR})")
    if own_f != 1.0:
        print(f"FAILED: the reference scores {own_f} against itself")
        return 1
    if mean < FLOOR:
        print("FAILED: below the floor")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
