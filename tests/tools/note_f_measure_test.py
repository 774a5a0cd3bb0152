"""The note F-measure of the conversion on the project's generated sung
phrases (tools/sung_phrase, seeds 1 to 6, 44.1 kHz WAV), converted by
build/tools/sangvik_convert with the conversion task's settings and scored
by tools/note_f_measure.py (mir_eval's note measure: onset within 50 ms,
pitch within 50 cents, no offset). The converter's times count from the
first analysed frame, after the leading silence that it trimmed: the
measure is aligned at the trim that the converter itself reports (verbose),
which must also be the phrase's own leading silence. Prints each phrase's
figures and the mean; asserts only that the mean stays above a floor, and
that the measure itself scores the reference against itself as 1.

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
# The mean over the phrases, a little under the 0.855 measured when it was
# set (one note more or less in a phrase moves the mean by about 0.013).
FLOOR = 0.83


def score(reference, estimate, start):
    done = subprocess.run([sys.executable, MEASURE, reference, estimate, "--start", str(start)],
                          capture_output=True, text=True, check=True)
    line = done.stdout.strip()
    return float(re.search(r"F-measure ([0-9.]+)", line).group(1)), line


def leading_silence_line(reference):
    with open(reference) as f:
        for line in f:
            if line.startswith("# leading silence"):
                return float(line.split()[-1])
    return None


def trimmed_silence(report):
    """The leading silence that the converter trimmed, from its verbose
    report, in seconds."""
    found = re.search(r"Measuring silence from the beginning\.\.\.\n\s*([0-9.]+) seconds", report)
    return float(found.group(1)) if found else None


def main():
    figures = []
    failures = []
    with tempfile.TemporaryDirectory(prefix="sangvik-f-measure-") as folder:
        for seed in range(1, 7):
            wav = os.path.join(folder, f"phrase{seed}.wav")
            reference = os.path.join(folder, f"phrase{seed}.ref")
            subprocess.run([SUNG_PHRASE, "--seed", str(seed), wav, reference], check=True)
            done = subprocess.run([CONVERT, "--verbose", wav], check=True, capture_output=True,
                                  text=True)
            start = trimmed_silence(done.stdout)
            own = leading_silence_line(reference)
            if start is None or own is None or abs(start - own) > 1e-6:
                failures.append(f"phrase {seed}: the converter trimmed {start} s, "
                                f"the phrase has {own} s of leading silence")
                start = own if start is None else start
            f, line = score(reference, os.path.join(folder, f"phrase{seed}.mid"), start)
            print(f"phrase {seed}: {line}")
            figures.append(f)
        # The measure itself: the reference shifted to the converter's time
        # base, written as a note list, scores 1.
        with open(reference) as f:
            rows = [l.split() for l in f if not l.startswith("#")]
        own_list = os.path.join(folder, "own.txt")
        with open(own_list, "w") as f:
            for onset, offset, note in rows:
                f.write(f"Note {(float(onset) - start) * 1000:10.3f} "
                        f"{(float(offset) - start) * 1000:10.3f} {int(note):3d} 1.00\n")
        own_f, _ = score(reference, own_list, start)
    mean = sum(figures) / len(figures)
    print("note F-measure per phrase: " + " ".join(f"{f:.3f}" for f in figures))
    print(f"mean note F-measure over {len(figures)} phrases: {mean:.3f} (floor {FLOOR})")
    for failure in failures:
        print(f"FAILED: {failure}")
    if own_f != 1.0:
        print(f"FAILED: the reference scores {own_f} against itself")
        failures.append("self")
    if mean < FLOOR:
        print("FAILED: below the floor")
        failures.append("floor")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
