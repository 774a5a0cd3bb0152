#!/usr/bin/python3
"""Prints the notes of a Standard MIDI File, read back with mido, one line per
note of each track that has notes: track name, onset and duration in seconds,
MIDI note, note name and velocity.

    show_midi_notes.py FILE.mid
"""
import sys

import mido

NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    midi = mido.MidiFile(sys.argv[1])
    tempo = 500000
    for track in midi.tracks:
        for message in track:
            if message.type == "set_tempo":
                tempo = message.tempo
    print(f"{sys.argv[1]}: format {midi.type}, {len(midi.tracks)} tracks, "
          f"{midi.ticks_per_beat} ticks per quarter note")
    for track in midi.tracks:
        ticks, sounding, notes = 0, {}, []
        for message in track:
            ticks += message.time
            if message.type == "note_on" and message.velocity > 0:
                sounding[message.note] = (ticks, message.velocity)
            elif message.type in ("note_on", "note_off") and message.note in sounding:
                start, velocity = sounding.pop(message.note)
                notes.append((start, ticks, message.note, velocity))
        if not notes:
            continue
        print(f"  track \"{track.name}\": {len(notes)} notes")
        for start, end, note, velocity in notes:
            onset = mido.tick2second(start, midi.ticks_per_beat, tempo)
            length = mido.tick2second(end - start, midi.ticks_per_beat, tempo)
            name = f"{NAMES[note % 12]}{note // 12 - 1}"
            print(f"    {onset:7.3f} s  {length:6.3f} s  note {note:3d} {name:4s} velocity {velocity}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
