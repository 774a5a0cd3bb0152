/* Harmony recognizer: names the chord that sounds, frame by frame, from the
   frame's pitch-class profile and a no-chord evidence value (the activation of
   the factorisation's noise atom). A log-domain Viterbi decoder over one
   no-chord state (state 0) and one state per chord type and root (state
   1 + type x 12 + root): 133 states for the simple vocabulary (types 0 to 10),
   589 for all 49 types. The observation of a chord state is the profile
   weighted by the chord's template, times a weight by its note count; the
   transitions favour chords that share pitch classes and roots a fifth or a
   fourth apart, and pass freely through the no-chord state.

   Live (offline flag off) the record keeps a ring of one minute of frames and
   estimate answers the current chord; offline it keeps every frame, growing by
   a minute at a time, and flush or postproc turn the decoded path into chord
   records (toolkit/lists/analysis_records.h). Times are float ms, tempos int
   BPM.

   Thread use: one thread at a time per record. compute (live), estimate and
   the read-outs never allocate, lock, print or do I/O, and may run on the
   audio thread; offline compute grows its history, and open, initialize,
   resize, flush, postproc and smooth_chords allocate (the smoothing filters
   among them), so they are not for the audio thread. A failed allocation
   prints the step ("harmony_recognizer_open", "harmony_recognizer_initialize",
   "harmony_recognizer_resize", "harmony_recognizer_flush_chords",
   "smooth_chords", "add_chord") with perror and exits with status 1. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_HARMONY_RECOGNIZER_H
#define VIMBREL_ENGINE_RECOGNIZERS_HARMONY_RECOGNIZER_H

#include "engine/recognizers/chord_list.h"
#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"
#include "toolkit/theory/music_theory.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct harmony_recognizer harmony_recognizer;

/* A new record, not initialised, with frame count and capacity 0. vocabulary
   is a comma-separated list of chord names without spaces, a root name and a
   chord_type_to_string text ("Dbmaj,C#min"; a lone accidental stands for
   every root whose name ends with it); its first 255 characters are copied;
   null or "" enables every chord. simple_vocabulary: types 0 to 10 only (the
   engine passes true), else all 49. fold_chord_notes is kept for the output
   writer, simplify for encode_chord_factors. frames_per_minute is the live
   ring's size and the offline growth step (below 1 counts as 1); frame_ms the
   duration of one frame (the hop). align_with_beats makes postproc decide one
   chord per beat segment. A disabled record computes and estimates nothing.
   Never null. */
harmony_recognizer* harmony_recognizer_open(const char* vocabulary, bool simple_vocabulary,
                                            bool fold_chord_notes, bool simplify,
                                            int32_t frames_per_minute, bool offline, float frame_ms,
                                            bool align_with_beats, bool disabled);

/* Frame count 0; false for null. */
bool harmony_recognizer_reset(harmony_recognizer* r);

/* Builds the templates, note-count weights, transition matrix and state
   table and the per-frame rows for frames_per_minute frames; false for null
   or an initialised record. */
bool harmony_recognizer_initialize(harmony_recognizer* r);

/* Clears the decoder: no reported chord, every gate off, the first row's
   observations 0, scores at the initial log probability, back pointers the
   identity; the frame count stays. False unless initialised. */
bool harmony_recognizer_clear(harmony_recognizer* r);

/* Reallocates the per-frame rows to capacity frames keeping every frame held
   (a live ring keeps its frames in order). False for null, uninitialised, a
   capacity below 1 or below the frames held. */
bool harmony_recognizer_resize(harmony_recognizer* r, int32_t capacity);

/* One frame: the profile's twelve values (C to B; its count is not read) and
   the no-chord evidence. False, doing nothing, for a null record or profile,
   an uninitialised or a disabled record, and offline when the history is
   full and growing it by frames_per_minute would pass INT32_MAX frames. */
bool harmony_recognizer_compute(harmony_recognizer* r, const pitch_class_profile* profile,
                                float no_chord_evidence);

/* The current chord after the last computed frame: writes {type, root} to
   chord[0] and chord[1] and returns true when a chord is reported, or writes
   {-1, -1} and returns false when none is (also before any frame has been
   computed). False without writing for a null record or chord, an
   uninitialised or a disabled record. */
bool harmony_recognizer_estimate(harmony_recognizer* r, int32_t* chord);

/* A new chord list (the caller's) decoded between two frames, both clamped to
   the frames computed: rests are chords of type -1, the last chord ends at
   the time of the last frame whose best state is a chord. The path is
   smoothed over 2^(2 - level) beats at the tempo (level 2: one beat). Empty
   in live mode, for an uninitialised record, an empty frame range, a tempo
   below 2 or a frame length that is not positive; null for a null record.
   Clears the gates and the reported chord. */
list* harmony_recognizer_flush_chords(harmony_recognizer* r, int32_t first_frame,
                                      int32_t last_frame, int32_t tempo, int32_t level);

/* The final chord list of a file (the caller's): the chords of every key
   section (toolkit/lists/analysis_records.h) flushed at level 2, without
   transition chords shorter than a beat, at most four beats long, with the
   key of their section; with align_with_beats one chord per beat segment of
   level 2 of the beat list, keyed by segment and merged within a bar (a null
   or empty beat list leaves the chords as flushed, keyed by section). Empty
   for a null section list or a tempo below 2; null for a null record. */
list* harmony_recognizer_postproc_chords(harmony_recognizer* r, const list* sections,
                                         const list* beats, int32_t tempo);

/* Frees everything initialize built and clears the initialised flag (the
   record may be initialised again); returns false in every case. */
bool harmony_recognizer_finalize(harmony_recognizer* r);

/* Finalizes and frees the record and nulls *r; false for a null address or
   record. */
bool harmony_recognizer_close(harmony_recognizer** r);

/* Read-outs. */

/* The fold flag given to open, for create_notes_from_chords; false for
   null. */
bool harmony_recognizer_fold_chord_notes(const harmony_recognizer* r);

/* Chord-list smoothing over the recognizer's frames (frame length,
   observations, simplify flag). Replaces *chords by a list re-decided on a
   frame grid: each frame takes the chord that covers it (onsets below 0
   clipped, the grid long enough for the latest end), a running mode filter
   over 2^(2 - level) beats at the tempo decides each frame (frames outside
   every chord vote for none, the filter's padding too), and each new chord's
   strength is the mean-filtered e^observation of its first frame (0 where
   the recognizer holds no frame or has no such chord state). Nothing for a
   null record, address or list, an empty list or a tempo below 2. */
void smooth_chords(const harmony_recognizer* r, list** chords, int32_t tempo, int32_t level);

#ifdef __cplusplus
}
#endif

#endif
