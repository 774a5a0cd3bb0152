"""tools/sung_phrase (build/tools/sung_phrase), the generator of the sung
lines on which the conversion is measured: the steps kind's reference notes,
a legato line sung without a break in level, a note repeated in one breath
sung again, a phrase whose reference starts after its leading silence, and
the options that it refuses.

Run by ctest as: /usr/bin/python3 sung_phrase_test.py BUILD_FOLDER
"""
import os
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
SUNG_PHRASE = os.path.join(BUILD, "tools", "sung_phrase")
RATE = 44100


def read_wav(path):
    with wave.open(path, "rb") as f:
        frames = f.readframes(f.getnframes())
    return np.frombuffer(frames, dtype="<i2").astype(float) / 32768.0


def read_reference(path):
    leading, rows = None, []
    with open(path) as f:
        for line in f:
            if line.startswith("# leading silence"):
                leading = float(line.split()[-1])
            elif line.strip() and not line.startswith("#"):
                onset, offset, note = line.split()
                rows.append((float(onset), float(offset), int(note)))
    return leading, rows


def level(samples, seconds, width=0.005):
    """RMS level in dB of the width seconds from seconds on."""
    first = int(round(seconds * RATE))
    block = samples[first:first + int(width * RATE)]
    return 10.0 * np.log10(np.mean(block ** 2) + 1e-20)


class SungPhrase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="sangvik-sung-phrase-")

    def tearDown(self):
        self.folder.cleanup()

    def sing(self, *options):
        wav = os.path.join(self.folder.name, "line.wav")
        reference = os.path.join(self.folder.name, "line.ref")
        subprocess.run([SUNG_PHRASE, *options, wav, reference], check=True)
        return read_wav(wav), *read_reference(reference)

    def test_steps_alternate_two_notes_legato_or_with_rests(self):
        for interval, staccato, rest in ((7, False, 0.0), (12, True, 0.16), (1, True, 0.16)):
            options = ["--kind", "steps", "--interval", str(interval)]
            if staccato:
                options.append("--staccato")
            _, leading, rows = self.sing(*options)
            self.assertEqual(leading, 0.5)
            self.assertEqual([n for _, _, n in rows], [55, 55 + interval] * 6)
            for i, (onset, offset, _) in enumerate(rows):
                self.assertAlmostEqual(onset, 0.5 + i * (0.41 + rest), places=4)
                self.assertAlmostEqual(offset - onset, 0.41, places=4)

    def test_a_legato_line_keeps_its_level_through_every_step(self):
        for glide in ("50", "0"):
            samples, _, rows = self.sing("--kind", "steps", "--interval", "5", "--glide", glide,
                                         "--no-vibrato")
            for onset, _, _ in rows[1:]:
                held = level(samples, onset - 0.1, 0.05)
                # Every 5 ms around the step stays within 6 dB of the held
                # level: no fade before the step, no fresh attack after it.
                for t in np.arange(onset - 0.045, onset + 0.04, 0.005):
                    self.assertGreater(level(samples, t), held - 6.0, (glide, onset, t))

    def test_a_note_after_a_rest_is_attacked_and_the_one_before_it_released(self):
        samples, _, rows = self.sing("--kind", "steps", "--staccato", "--no-vibrato")
        for (onset, offset, _), (following, _, _) in zip(rows, rows[1:]):
            held = level(samples, onset + 0.2, 0.05)
            self.assertLess(level(samples, offset - 0.005), held - 12.0)
            self.assertLess(level(samples, following), held - 12.0)
            self.assertLess(level(samples, (offset + following) / 2), -90.0)

    def test_a_note_repeated_in_one_breath_is_sung_again(self):
        # Seed 6's phrase repeats B3 without a rest (reference notes 2 and 3).
        samples, _, rows = self.sing("--seed", "6")
        repeats = [(a, b) for a, b in zip(rows, rows[1:]) if a[2] == b[2] and a[1] >= b[0] - 1e-6]
        self.assertTrue(repeats)
        for first, second in repeats:
            held = level(samples, first[0] + 0.2, 0.05)
            self.assertLess(level(samples, second[0] - 0.005), held - 12.0)

    def test_a_phrase_starts_with_its_leading_silence(self):
        samples, leading, rows = self.sing("--seed", "1")
        self.assertEqual(leading, 0.5)
        self.assertAlmostEqual(rows[0][0], 0.5, places=4)
        self.assertEqual(np.count_nonzero(samples[:int(0.5 * RATE)]), 0)
        self.assertGreater(np.abs(samples[int(0.5 * RATE):int(0.52 * RATE)]).max(), 0.0)

    def test_refuses_bad_options(self):
        out = os.path.join(self.folder.name, "bad.wav")
        for options in (["--glide", "-1"], ["--glide", "500"], ["--kind", "steps", "--interval",
                                                                "0"], ["--interval", "25"],
                        ["--kind", "chant"], ["--seed", "abc"], ["--seed", "1x"], ["--seed", ""],
                        ["--seed", "-1"], ["--rate", "44.1k"]):
            done = subprocess.run([SUNG_PHRASE, *options, out], capture_output=True, text=True)
            self.assertEqual(done.returncode, 2, options)
            self.assertIn("usage", done.stderr)
            self.assertFalse(os.path.exists(out))
        for name in ("x.flac", "x", "x.wav.txt"):
            path = os.path.join(self.folder.name, name)
            done = subprocess.run([SUNG_PHRASE, path], capture_output=True, text=True)
            self.assertEqual(done.returncode, 2, name)
            self.assertIn("usage", done.stderr)
            self.assertFalse(os.path.exists(path))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
