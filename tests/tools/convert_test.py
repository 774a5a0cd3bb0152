"""tools/convert's converter (build/tools/sangvik_convert) on generated files:
the output named as the conversion task names it, the MIDI file read back by
mido, the metadata text, --force, the exit codes that name the result, Ctrl-C
cancelling with nothing written, and a full disk (RLIMIT_FSIZE with SIGXFSZ
ignored) giving a failure and no output.

Run by ctest as: /usr/bin/python3 convert_test.py BUILD_FOLDER
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import mido
import numpy as np

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
CONVERT = os.path.join(BUILD, "tools", "sangvik_convert")
SUNG_PHRASE = os.path.join(BUILD, "tools", "sung_phrase")


def write_wav(path, samples, rate=44100):
    """samples: frames x channels floats in -1..1, written as 16-bit PCM."""
    samples = np.atleast_2d(np.asarray(samples, dtype=float).T).T
    with wave.open(path, "wb") as out:
        out.setnchannels(samples.shape[1])
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes((np.clip(samples, -1, 1) * 32767).astype("<i2").tobytes())


def tone(seconds, rate=44100, f0=440.0, silence=0.5):
    t = np.arange(int(seconds * rate)) / rate
    voiced = sum(np.sin(2 * np.pi * k * f0 * t) / k for k in range(1, 9)) * 0.1
    pad = np.zeros(int(silence * rate))
    return np.concatenate([pad, voiced, pad])


def run(*arguments, **options):
    return subprocess.run([CONVERT, *arguments], capture_output=True, text=True, **options)


class ConvertTool(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="sangvik-convert-")
        self.path = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def file(self, name):
        return os.path.join(self.path, name)

    def test_converts_into_the_task_name_with_its_metadata(self):
        os.mkdir(self.file("out"))
        write_wav(self.file("take 3.final.wav"), tone(1.0))
        done = run(self.file("take 3.final.wav"), self.file("out"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(self.file("out"))),
                         ["take 3.final.mid", "take 3.final.txt"])
        midi = mido.MidiFile(self.file("out/take 3.final.mid"))
        self.assertEqual(midi.type, 1)
        self.assertEqual(midi.ticks_per_beat, 960)
        self.assertEqual([t.name for t in midi.tracks], ["Time signature", "Tempo", "Melody"])
        notes = [m.note for m in midi.tracks[2] if m.type == "note_on" and m.velocity > 0]
        self.assertEqual(notes, [69])
        with open(self.file("out/take 3.final.txt")) as f:
            self.assertEqual(f.read().splitlines(), [
                "Tempo:  120 (default)", "Key:     (default)", "Beats:  excluded",
                "Notes:  excluded", "Chords: excluded", "Melody: included"])
        for text in ("Reading audio file...", "Processing audio data...",
                     "Post-processing... Please wait", "Writing MIDI file..."):
            self.assertIn(text, done.stderr)
        self.assertIn("take 3.final.mid", done.stdout)

    def test_custom_key_adds_the_key_signature_track(self):
        write_wav(self.file("take"), tone(1.0))  # a name without a dot
        done = run("--scale", "custom", "--tonic", "G", "--mode", "minor", self.file("take"))
        self.assertEqual(done.returncode, 0, done.stderr)
        midi = mido.MidiFile(self.file("take.mid"))
        self.assertEqual(midi.tracks[2].name, "Key signature")
        keys = [m.key for m in midi.tracks[2] if m.type == "key_signature"]
        self.assertEqual(keys, ["Em"])
        with open(self.file("take.txt")) as f:
            self.assertEqual(f.read().splitlines()[1], "Key:    Em (default)")

    def test_existing_files_are_replaced_only_with_force(self):
        write_wav(self.file("take.wav"), tone(0.5))
        for existing in ("take.mid", "take.txt"):
            with open(self.file(existing), "w") as f:
                f.write("keep")
            done = run(self.file("take.wav"))
            self.assertEqual(done.returncode, 73)
            self.assertIn("--force", done.stderr)
            with open(self.file(existing)) as f:
                self.assertEqual(f.read(), "keep")
        done = run("--force", self.file("take.wav"))
        self.assertEqual(done.returncode, 0, done.stderr)
        mido.MidiFile(self.file("take.mid"))

    def test_a_metadata_text_that_cannot_be_written_is_not_claimed(self):
        write_wav(self.file("take.wav"), tone(0.5))
        os.mkdir(self.file("take.txt"))
        done = run("--force", self.file("take.wav"))
        self.assertEqual(done.returncode, 0, done.stderr)
        mido.MidiFile(self.file("take.mid"))
        self.assertIn("take.mid", done.stdout)
        self.assertNotIn("take.txt", done.stdout)
        self.assertIn("the metadata text %s was not written" % self.file("take.txt"),
                      done.stderr)
        self.assertTrue(os.path.isdir(self.file("take.txt")))
        os.rmdir(self.file("take.txt"))
        done = run("--force", self.file("take.wav"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("take.txt", done.stdout)
        self.assertNotIn("not written", done.stderr)

    def test_failures_exit_with_the_result_and_write_nothing(self):
        write_wav(self.file("three.wav"), np.zeros((16000, 3)), rate=16000)
        with open(self.file("text.wav"), "w") as f:
            f.write("not audio\n")
        cases = [("three.wav", 6, "VIMBREL_BAD_CHANNELS"),
                 ("text.wav", 8, "VIMBREL_INPUT_ERROR"),
                 ("missing.wav", 8, "VIMBREL_INPUT_ERROR")]
        for name, code, text in cases:
            done = run(self.file(name))
            self.assertEqual(done.returncode, code, name)
            self.assertIn(text, done.stderr)
        self.assertEqual(sorted(os.listdir(self.path)), ["text.wav", "three.wav"])
        self.assertEqual(run().returncode, 64)
        self.assertEqual(run("--scale", "lydian", self.file("three.wav")).returncode, 64)
        self.assertEqual(run("--dynamics", "nan", self.file("three.wav")).returncode, 64)
        self.assertEqual(run(self.file("three.wav"), self.file("nowhere")).returncode, 73)

    def test_ctrl_c_cancels_and_writes_nothing(self):
        with open(self.file("long.mid"), "w") as f:
            f.write("old")
        write_wav(self.file("long.wav"), tone(600.0, rate=16000), rate=16000)
        child = subprocess.Popen([CONVERT, "--force", self.file("long.wav")],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Wait for the analysis to begin, then interrupt.
        seen = ""
        while "Processing audio data..." not in seen:
            line = child.stderr.readline()
            self.assertNotEqual(line, "", "the converter ended before the analysis")
            seen += line
        child.send_signal(signal.SIGINT)
        start = time.monotonic()
        _, errors = child.communicate(timeout=60)
        self.assertEqual(child.returncode, 12, errors)
        self.assertIn("VIMBREL_CANCELLED", errors)
        self.assertLess(time.monotonic() - start, 10.0)
        with open(self.file("long.mid")) as f:
            self.assertEqual(f.read(), "old")
        self.assertEqual(sorted(os.listdir(self.path)), ["long.mid", "long.wav"])

    def test_full_disk_gives_a_failure_and_no_output(self):
        write_wav(self.file("take.wav"), tone(1.0))

        def limit_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))

        done = run(self.file("take.wav"), preexec_fn=limit_files)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("VIMBREL_", done.stderr)
        self.assertEqual(os.listdir(self.path), ["take.wav"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
