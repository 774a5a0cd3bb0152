/* The clean-up steps that turn a decoded path of notes and rests into a
   playable note list (the melody and multi-pitch recognizers run them in the
   order: transition notes, note length, beat alignment; the melody then
   joins the halves of a split register), the melody's conversion into output
   notes, and the test of whether a scale changed. The lists carry
   recognized_note records (rests included, note -1) unless said otherwise.
   Durations from a tempo use the beat length 60000 / tempo ms in float; a
   tempo below 2 BPM leaves every list unchanged. Null lists make every step
   return without effect. The list steps allocate (not for the audio thread);
   a failed allocation ends the process as the list functions do.
   is_different_scale allocates nothing and may run anywhere. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_MELODY_NOTES_H
#define VIMBREL_ENGINE_RECOGNIZERS_MELODY_NOTES_H

#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"
#include "toolkit/theory/music_theory.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces *notes by a new list without the records shorter than the given
   beats less the difference of the beat lengths at tempo - 1 and tempo
   (120.798 ms for 0.25 beats at 120 BPM); a dropped record lengthens the kept
   record before it when that ends exactly where it begins. Nothing for a
   null address or list. */
void remove_transition_notes(list** notes, int32_t tempo_bpm, float beats);

/* Caps every duration at the given beats, in place; a NaN duration becomes
   the cap. */
void limit_note_length(list* notes, int32_t tempo_bpm, float beats);

/* Moves each onset, in place, onto the nearest beat of level max_level or
   less, and its end (the old onset + duration) onto the beat nearest to it;
   a record with no such beat stays. Nothing when either list is null. */
void align_notes_with_beats(list* notes, const list* beats, int32_t max_level);

/* Where two records start at exactly the same time with the notes boundary
   and boundary - 1 (the two models of a split register doubling one note),
   deletes the weaker, the lower one on equal strengths; in place. */
void clean_up_notes_at_boundary(list* notes, int8_t boundary);

/* Replaces *notes by a new list without the records whose strength is below
   threshold (a NaN strength is kept). Nothing for a null address or list. */
void remove_soft_notes(list** notes, float threshold);

/* A new list of note records (onset, duration, note + transpose, strength)
   for the records that are not rests and whose transposed note lies in the
   piano range 21 .. 108, in order; the caller owns it. Null for a null
   list. */
list* create_notes_from_melody(const list* melody, int32_t transpose);

/* True when the modes differ or, the modes equal, the tonics differ; false
   when either is null. */
bool is_different_scale(const diatonic_scale* a, const diatonic_scale* b);

#ifdef __cplusplus
}
#endif

#endif
