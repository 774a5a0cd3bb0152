/* Chord encoding and chord lists: chord types to interval masks and back, and
   the clean-up, alignment, summary and conversion of lists of chord records
   (toolkit/lists/analysis_records.h). Chord lists run in time order; a rest
   is a chord of type -1 and root -1. Times are float ms, tempos int BPM,
   lengths in beats.

   The encoding functions allocate nothing and may run on the audio thread.
   The list functions allocate (not for the audio thread); a failed
   allocation ends the process (perror under "create_chords_from_segments"
   for its histogram; list nodes as the list functions say). Every list
   function does nothing, or returns an empty result, for a null or empty
   list unless its line says otherwise. Chords whose type lies outside 0..48
   or whose root lies outside 0..11 (rests aside) are skipped wherever a type
   or root indexes a table. A tempo below 2 BPM leaves every list unchanged:
   the thresholds divide by tempo and tempo - 1. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_CHORD_LIST_H
#define VIMBREL_ENGINE_RECOGNIZERS_CHORD_LIST_H

#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"
#include "toolkit/theory/music_theory.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encoding. */

/* The quality of a chord type (g_chord_qualities); QUALITY_NONE for a type
   outside 0..48, CHORD_NONE included. */
chord_quality chord_quality_from_type(chord_type type);

/* Writes the pitch-class mask of the chord to *mask: bit p for every pitch
   class p that it sounds, (root + interval) mod 12. Returns true; writes 0
   and returns false for a type outside 0..48 or a root outside 0..11; false
   without writing for a null mask. */
bool encode_chord(chord_type type, pitch_class root, int32_t* mask);

/* Writes the number of intervals of the type and its interval mask (bit i
   for i semitones above the root, i = 0 to 22). With simplify, a chord of
   more than three notes loses its fifth (bit 7), the types "7", "9", "11"
   and "13" also lose the root and "11" also its major third; the count
   stays the full chord's. CHORD_NONE writes 0 and 0 and returns true; a
   type outside -1..48 writes 0 and 0 and returns false; false without
   writing when either address is null. */
bool encode_chord_factors(chord_type type, bool simplify, int32_t* note_count,
                          int32_t* interval_mask);

/* The first chord type among 0 to types - 1 whose interval set equals the
   mask exactly, or CHORD_NONE. types above 49 search all 49. */
chord_type chord_type_from_factors(int32_t types, int32_t interval_mask);

/* Keys, beats and segments. */

/* For each section in order, every chord whose onset lies in [start, end)
   takes the section's key; the harmonic function is not changed. */
void assign_key_to_chords(const list* sections, list* chords);

/* Moves each chord's onset to the nearest beat of level <= max_level (kept
   when there is none), then gives each chord but the last the duration up to
   the next chord's onset. Nothing for a null beat list. */
void align_chords_with_beats(list* chords, const list* beats, int32_t max_level);

/* A new list with at most one chord per beat segment: the type and root of
   the largest total duration of the segment's non-rest chords (the first
   type, then root, on ties; none when no total is above 0), spanning the
   segment, with the largest strength among those chords, the segment's level
   and key, the root's harmonic function in that key, and count and mask from
   encode_chord_factors(type, simplify). Types at or above types (at most 49)
   and roots outside 0..11 are skipped. Empty for a null list; the caller
   owns the result. */
list* create_chords_from_segments(const list* segments, int32_t types, bool simplify);

/* Notes (toolkit/lists/records.h), the caller's to delete. */

/* A note at MIDI root + 60 with the chord's onset, duration and strength as
   amplitude, for every chord that is not a rest and whose duration is not 0.
   Empty for a null list. */
list* create_roots_from_chords(const list* chords);

/* For every chord that is not a rest and whose duration is not 0, a note per
   bit i of its interval mask, at C of the octave (octave_to_pitch) plus
   (root + i) mod 12 with fold, or plus root + i without; only MIDI 21 to 108
   give notes. Null for a null list. */
list* create_notes_from_chords(const list* chords, bool fold, int32_t octave);

/* Summary. */

/* Fills histogram (types x 12 floats, bin type x 12 + root) with the share of
   [start, end] ms that each chord covers: zeroed, then the part of every
   non-rest chord inside the span, the walk stopping at the first chord that
   begins at or after end; divided by the total when it is not 0. Types at or
   above types and roots outside 0..11 are skipped. Nothing for a null
   histogram or types below 1 (types above 49 count as 49). */
void compute_chord_histogram(const list* chords, int32_t types, float* histogram, float start,
                             float end);

/* Clean-up. The functions that take the address of a list replace *chords by
   a new list and delete the old one; a null address or list does nothing. */

/* Drops the chords that end at or before the bar-1 time of the first
   section and starts the one spanning it at that time. Nothing when the
   section list is null or empty. */
void remove_chords_before_bar_1(list** chords, const list* sections);

/* Drops every chord shorter than 60000 / T x beats - (60000 / (T - 1) -
   60000 / T) ms (T the tempo); a dropped chord that starts exactly where the
   last kept one ends lengthens that one by its duration. Nothing for a
   tempo below 2. */
void remove_transition_chords(list** chords, int32_t tempo, float beats);

/* In place: every duration becomes at most 60000 / tempo x beats ms (a NaN
   duration becomes the limit). Nothing for a tempo below 2. */
void limit_chord_length(list* chords, int32_t tempo, float beats);

/* Joins each chord to the last kept one when both have the same type and
   root and the chord's level is not below level; any other chord starts a
   new entry. */
void merge_chords(list** chords, int32_t level);

#ifdef __cplusplus
}
#endif

#endif
