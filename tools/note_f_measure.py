#!/usr/bin/python3
"""Note F-measure of a converted file against the reference notes of a sung
phrase: mir_eval's note transcription measure with a 50 ms onset tolerance, a
50 cent pitch tolerance and no offset criterion.

    note_f_measure.py REFERENCE ESTIMATE [--start SECONDS] [--track NAME]

REFERENCE is the note list that tools/sung_phrase writes ("onset offset note"
in seconds and MIDI notes, "#" comments). ESTIMATE is a Standard MIDI File
(.mid, read with mido; the "Melody" track, else "Notes", else every track but
"Beats") or a note list text (.txt, "Note onset_ms offset_ms note strength").
The converter's times count from the first analysed frame, after the leading
silence it trimmed; --start gives that moment in the reference's time (by
default the reference's "# leading silence" line, 0 without one). The trim
is measured in blocks of 100 ms, so it equals the phrase's leading silence
only when that silence is whole blocks and the first note is not too soft to
count; the converter's verbose report ("Measuring silence from the
beginning...") gives the trim itself.

Prints one line: "precision P recall R F-measure F (N reference notes, M
estimated)" and exits 0, or 2 with a message when a file cannot be read.
Runs under Debian's /usr/bin/python3 (numpy, mido, mir_eval).
"""
import argparse
import sys

import mido
import mir_eval
import numpy as np


def midi_to_hz(notes):
    return 440.0 * 2.0 ** ((np.asarray(notes, dtype=float) - 69.0) / 12.0)


def read_reference(path):
    leading = 0.0
    rows = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("# leading silence"):
                leading = float(line.split()[-1])
            if not line or line.startswith("#"):
                continue
            onset, offset, note = line.split()[:3]
            rows.append((float(onset), float(offset), int(note)))
    return rows, leading


def read_note_list(path):
    rows = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 4 and fields[0] == "Note" and int(fields[3]) >= 0:
                rows.append((float(fields[1]) / 1000.0, float(fields[2]) / 1000.0,
                             int(fields[3])))
    return rows


def track_name(track):
    for message in track:
        if message.type == "track_name":
            return message.name
    return ""


def read_midi(path, wanted=None):
    midi = mido.MidiFile(path)
    tempo = 500000
    for track in midi.tracks:
        for message in track:
            if message.type == "set_tempo":
                tempo = message.tempo
    names = [track_name(t) for t in midi.tracks]
    if wanted is not None:
        chosen = [i for i, n in enumerate(names) if n == wanted]
    elif "Melody" in names:
        chosen = [names.index("Melody")]
    elif "Notes" in names:
        chosen = [names.index("Notes")]
    else:
        chosen = [i for i, n in enumerate(names) if n != "Beats"]
    rows = []
    for i in chosen:
        ticks = 0
        sounding = {}
        for message in midi.tracks[i]:
            ticks += message.time
            seconds = mido.tick2second(ticks, midi.ticks_per_beat, tempo)
            if message.type == "note_on" and message.velocity > 0:
                sounding[message.note] = seconds
            elif message.type in ("note_off", "note_on") and message.note in sounding:
                rows.append((sounding.pop(message.note), seconds, message.note))
    return sorted(rows)


def intervals_and_pitches(rows, shift=0.0):
    if not rows:
        return np.zeros((0, 2)), np.zeros(0)
    intervals = np.array([(on + shift, max(off, on + 1e-3) + shift) for on, off, _ in rows])
    return intervals, midi_to_hz([n for _, _, n in rows])


def f_measure(reference_rows, estimate_rows, shift):
    ref_intervals, ref_pitches = intervals_and_pitches(reference_rows)
    est_intervals, est_pitches = intervals_and_pitches(estimate_rows, shift)
    if len(ref_pitches) == 0 or len(est_pitches) == 0:
        return 0.0, 0.0, 0.0
    precision, recall, f, _ = mir_eval.transcription.precision_recall_f1_overlap(
        ref_intervals, ref_pitches, est_intervals, est_pitches,
        onset_tolerance=0.05, pitch_tolerance=50.0, offset_ratio=None)
    return precision, recall, f


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("reference")
    parser.add_argument("estimate")
    parser.add_argument("--start", type=float, default=None,
                        help="reference time of the estimate's time 0, in seconds")
    parser.add_argument("--track", default=None, help="MIDI track to read, by name")
    arguments = parser.parse_args()
    try:
        reference, leading = read_reference(arguments.reference)
        if arguments.estimate.lower().endswith(".txt"):
            estimate = read_note_list(arguments.estimate)
        else:
            estimate = read_midi(arguments.estimate, arguments.track)
    except (OSError, ValueError, EOFError) as error:
        print(f"note_f_measure: {error}", file=sys.stderr)
        return 2
    shift = leading if arguments.start is None else arguments.start
    precision, recall, f = f_measure(reference, estimate, shift)
    print(f"precision {precision:.3f} recall {recall:.3f} F-measure {f:.3f} "
          f"({len(reference)} reference notes, {len(estimate)} estimated)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
