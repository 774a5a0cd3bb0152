/* The two divisions of a whole file's time: key sections (stretches of
   constant key, key_section records) and beat segments (stretches between
   successive beats of a chosen level, beat_segment records, each owning its
   chord list), and the main key of a piece from sections, segments or chords.
   Times in ms. Lists returned are owned by the caller; segment lists are
   deleted with delete_segments. Nothing here runs on the audio thread: the
   constructors and fills allocate, and a failed allocation reports with
   perror ("create_segments_from_beats", "add_section", "add_chord") and exits
   with status 1. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_KEY_SECTIONS_H
#define VIMBREL_ENGINE_RECOGNIZERS_KEY_SECTIONS_H

#include "engine/recognizers/key_recognizer.h"
#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"
#include "toolkit/theory/music_theory.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Key sections. */

/* A new list of one section {start_ms, end_ms, bar_1_time_ms, key}. */
list* create_single_section(musical_key key, float start_ms, float end_ms, float bar_1_time_ms);
/* Moves each section's start and end to the nearest beat of level <= 2, when
   there is one. Nothing when either list is null. */
void align_sections_with_beats(list* sections, const list* beats);
/* Moves each section's bar-1 time to the nearest beat of level <= 2, when
   there is one. Nothing when either list is null. */
void set_bar_1_time_in_sections(list* sections, const list* beats);

/* Main key: the first bin with the largest total duration of 24 (major keys
   by circle position, then minor), weighing sections and segments by
   end - start and chords by duration. Records without a key, or with a mode
   other than major or minor or a tonic outside 0 to 11, are left out. {-1, -1}
   for a null list or when no bin is above 0. */
musical_key main_key_from_sections(const list* sections);
musical_key main_key_from_segments(const list* segments);
musical_key main_key_from_chords(const list* chords);

/* Beat segments. */

/* A new list of segments between the successive beats of level <=
   maximum_level, from the list's first beat (of any level) to its last: each
   opens with a beat's time and level, key {-1, -1}, a zero profile and no
   chord list. When the list's last beat is not a kept beat, the last segment
   keeps start = end. Empty for an empty list, null for a null one. */
list* create_segments_from_beats(const list* beats, int32_t maximum_level);
/* Gives each segment the pitch-class profile of the note activations of its
   frames floor(start / frame length) to floor(end / frame length): the sum
   over those frames of each frame's profile (compute_pitch_class_profile,
   not normalised, over notes lowest_note to highest_note, one row of
   highest_note - lowest_note + 1 activations per frame), count 12; and a new
   empty chord list (replacing one it had). Frames outside 0 ..
   frame_count - 1 add nothing. Nothing for a null list or matrix. */
void fill_segments(list* segments, const float* activations, int32_t frame_count,
                   int8_t lowest_note, int8_t highest_note, float frame_length_ms);
/* Gives each segment a new list (replacing one it had) of copies of the
   chords that overlap it, clipped to it; with profile set, also the profile
   (count 12) in which each copied chord's tones (root + interval bits 0 to 22,
   modulo 12) take its strength, a later chord overwriting. Nothing when
   either list is null. */
void fill_segments_with_chords(list* segments, const list* chords, bool profile);
/* Every segment that overlaps a section takes the section's key (the later
   section's for a segment across two). Nothing when either list is null. */
void assign_key_to_segments(const list* sections, list* segments);
/* A new list of copies of every segment's chords, segment by segment; null
   for a null list. */
list* flush_chords_from_segments(const list* segments);
/* Empties each segment's chord list; the lists stay. */
void empty_segments(list* segments);
/* Deletes each segment's chord list, then the segment list; null is
   ignored. */
void delete_segments(list* segments);

/* Key sections decided over the segments by a private offline key
   recognizer, one frame per segment with the segment's profile: each section
   runs from the start of its first segment to the end of its last, and its
   bar-1 time is the nearest beat of level <= 2 to its start (its start when
   there is none). recognizer is the caller's key recognizer (not read beyond
   being there). Empty for an empty segment list; null when any argument is
   null. */
list* create_sections_from_segments(const key_recognizer* recognizer, const list* beats,
                                    const list* segments);

#ifdef __cplusplus
}
#endif

#endif
