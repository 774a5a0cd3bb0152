/* General MIDI name tables: instrument names and families of the General MIDI
   Level 1 Sound Set, the Level 1 Percussion Key Map, and the drum kits and the
   standard drum set of General MIDI Level 2, spelled as the standards list them.
   Every result is a constant text owned by the library: never free or change it.
   An index outside the listed bounds gives the empty text "". No state, no
   allocation, no output: reentrant and safe on the audio thread. */
#ifndef VIMBREL_ENGINE_WRITERS_GENERAL_MIDI_NAMES_H
#define VIMBREL_ENGINE_WRITERS_GENERAL_MIDI_NAMES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Instrument name of a program 0..127 ("Acoustic Grand Piano" for 0). */
const char* gm_1_instrument_name(int32_t program);
/* The instrument-name table's entry at index 0..127: the same text as
   gm_1_instrument_name of that program. */
const char* gm_1_instrument_group_name(uint32_t index);
/* Family of a program, of which only the low 8 bits count: "Piano" for 0..7,
   "Chromatic Percussion" for 8..15, ... "Sound Effects" for 120..127; "" for
   byte values 128..255. */
const char* gm_1_instrument_group_name_by_instrument(int32_t program);
/* Percussion name of a key 35..81 of the Level 1 key map ("Acoustic Bass Drum"
   for 35, "Open Triangle" for 81). */
const char* gm_1_drum_sound_name(int32_t key);
/* Level 2 drum kit of a program: 0 "Standard Kit", 8 "Room Kit", 16 "Power Kit",
   24 "Electronic Kit", 25 "Analog Kit", 32 "Jazz Kit", 40 "Brush Kit",
   48 "Orchestra Kit", 56 "SFX Kit"; "" for every other value. */
const char* gm_2_drum_kit_name(uint32_t program);
/* Drum sound of a key in a Level 2 kit: for kit 0 the standard set's name of the
   key (its low 8 bits as a signed byte, 27..87); "Not Implemented" for any other
   kit. */
const char* gm_2_drum_sound_name(int32_t kit, int32_t key);

#ifdef __cplusplus
}
#endif

#endif
