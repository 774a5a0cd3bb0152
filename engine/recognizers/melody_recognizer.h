/* The melody recognizer: one sung line followed through the note activations,
   frame by frame, as a hidden Markov model with a no-note state (state 0) and
   one state per note, decoded by the Viterbi rule in the natural-log domain.
   Moving between two notes costs the squared distance in semitones over 8;
   moving through the no-note state is free. With the models option 2 the
   register splits at MIDI 60 into two independent models: model 0 the notes
   from 60 up, model 1 those below (live, the engine reads model 0 only).

   Live, compute takes one frame per hop into a ring of one minute of frames
   and estimate gives the current note through a Schmitt trigger on the best
   state's activation (0.01 / 0.01), gated by voicing when asked; neither
   allocates, locks or prints, so both may run on the audio thread. In file
   mode (offline) every frame is kept, the history growing a minute at a
   time, and after the file postproc backtracks the best path section by
   section into a list of recognized_note records, cleaned up by the steps of
   melody_notes.h. flush and postproc allocate (a mode filter, the lists):
   never on the audio thread.

   Every call takes the record made by melody_recognizer_open; a null record
   gives false or null without effect, and nothing here prints. A failed
   allocation reports with perror under the failing step's name and exits
   with status 1. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_MELODY_RECOGNIZER_H
#define VIMBREL_ENGINE_RECOGNIZERS_MELODY_RECOGNIZER_H

#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"
#include "toolkit/theory/scale_mask.h"

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct melody_recognizer melody_recognizer;

/* A new recognizer over the notes lowest_note .. highest_note (the
   instrument's range; a reversed range leaves both models without notes).
   models_option 2 splits the models at MIDI 60, any other value gives one
   model. scale is the restriction the backtracking enforces (the kind, mode
   and tonic in one record, as compute_scale_mask takes them, in place of a
   separate kind-and-mode and tonic); scale_mask is the caller's mask of one
   byte per note from lowest_note, which postproc rewrites when it follows
   the key sections; a null mask makes the recognizer keep one of its own,
   filled from scale. frames_per_minute (the live ring and the growth step)
   below 1 counts as 1. voicing_gate: a frame counts as voiced only when
   speech_voicing says so. log is kept and never written. frame_ms is the
   hop in ms. Not initialised, capacity 0. */
melody_recognizer* melody_recognizer_open(int8_t lowest_note, int8_t highest_note,
                                          int32_t models_option, scale_setting scale,
                                          uint8_t* scale_mask, int32_t frames_per_minute,
                                          bool voicing_gate, bool offline, bool align_with_beats,
                                          bool disabled, FILE* log, float frame_ms);

/* Frame count 0; false for a null record. */
bool melody_recognizer_reset(melody_recognizer* rec);

/* Allocates the histories (one minute of frames) and the tables of each model
   that has notes; false for a null or already initialised record. */
bool melody_recognizer_initialize(melody_recognizer* rec);

/* For each model: no current note, every trigger off, the first row's scores
   at the log prior, its observations 0 and its back pointers the identity;
   the frame count stays. False unless initialised. Allocates nothing. */
bool melody_recognizer_clear(melody_recognizer* rec);

/* Makes the histories hold capacity frames, keeping the frames held. False
   for a null or uninitialised record, a capacity below 1 or below the frames
   computed since the reset, and for a live ring that has wrapped (its rows
   no longer run in frame order). Allocates. */
bool melody_recognizer_resize(melody_recognizer* rec, size_t capacity);

/* One frame: activations holds count floats, one per note from lowest_note
   (count must be the number of notes), and no_note_evidence is the noise
   atom's activation. False, with nothing done, for a null record or array, a
   wrong count, an uninitialised or a disabled record. Live it allocates
   nothing; offline the history grows by a minute when it is full. */
bool melody_recognizer_compute(melody_recognizer* rec, const float* activations, int32_t count,
                               float no_note_evidence);

/* The current note of model 0 or 1 into *note (255 for none) and true when a
   note is sounding. No note (255, false) also before any frame has been
   computed, for a model index other than 0 and 1, a model without notes, a
   disabled or uninitialised record; a null note is not written. Allocates
   nothing. */
bool melody_recognizer_estimate(melody_recognizer* rec, int32_t model, uint8_t* note);

/* The decoded notes and rests of one model between two frames (inclusive,
   clamped to the frames computed), as a new list of recognized_note that the
   caller owns; file mode only. tempo_bpm and level set the mode filter's
   window, 2^(2 - level) beats. Null for a null record; an empty list when
   the record is not offline, the model has no notes or is not 0 or 1, no
   frame lies in the range, or the tempo is below 2 BPM. Allocates. */
list* melody_recognizer_flush_notes(melody_recognizer* rec, int32_t first_frame, int32_t last_frame,
                                    int32_t model, int32_t tempo_bpm, int32_t level);

/* The whole melody: each key_section of sections in turn sets the scale (when
   the scale kind follows the key), is flushed per model and cleaned up
   (transition notes of a quarter beat, notes of at most four beats, beat
   alignment with the beats of level 4 or less when asked); with two models
   the doubled notes at their boundary are removed. A new list of
   recognized_note owned by the caller; null for a null record; empty for a
   null sections list or a tempo below 2 BPM. beats may be null. Allocates. */
list* melody_recognizer_postproc_notes(melody_recognizer* rec, const list* sections,
                                       const list* beats, int32_t tempo_bpm);

/* Frees the tables and clears initialised (the record can be initialised
   again); returns false. */
bool melody_recognizer_finalize(melody_recognizer* rec);

/* Finalizes, frees the record and nulls *rec; false for a null rec or *rec. */
bool melody_recognizer_close(melody_recognizer** rec);

#ifdef __cplusplus
}
#endif

#endif
