/* The multi-pitch recognizer: for every note of the analysed range on its
   own, whether it sounds, from the note activations. Each note has a
   two-state model (0 off, 1 on) decoded by the Viterbi rule in the
   natural-log domain with the no-note evidence as the off state's
   observation; on top of it a per-note tracker (note_state) smooths the
   activation (Holt's linear smoothing), finds onsets with a Schmitt trigger
   (0.01 / 0.1) and a rising-edge detector (trend above 0.05), and makes
   note-on and note-off events.

   Live, compute takes one frame per hop into a ring of one minute of frames
   and estimate turns the newest frame into live_note_event records, at most
   max_polyphony new notes at a time; neither allocates, locks or prints, so
   both may run on the audio thread, as may polyphony. In file mode (offline)
   every frame is kept, the history growing a minute at a time, and after the
   file postproc decodes the whole file section by section into a list of
   recognized_note records, cleaned up like the melody (transition notes,
   note length, beat alignment). flush, postproc and standard_notes allocate
   (a mode filter, the lists): never on the audio thread.

   Every call takes the record made by multi_pitch_recognizer_open; a null
   record gives false, -1 or null without effect, and nothing here prints. A
   failed allocation reports with perror under the failing step's name
   ("multi_pitch_recognizer_open", "multi_pitch_recognizer_initialize",
   "multi_pitch_recognizer_resize", "multi_pitch_recognizer_flush_notes",
   "add_note") and exits with status 1. Times are ms, notes MIDI note
   numbers. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_MULTI_PITCH_RECOGNIZER_H
#define VIMBREL_ENGINE_RECOGNIZERS_MULTI_PITCH_RECOGNIZER_H

#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The tracker of one note, one per note of the range from the lowest. The
   recognizer owns and writes them; the guitar fingering of the same engine
   instance reads them, on the same thread, after the estimate. */
typedef struct note_state
{
    bool trigger;   /* Schmitt trigger state on the activation */
    bool edge;      /* state of the rising-edge detector */
    bool sounding;  /* a note-on of this note is open */
    bool dropped;   /* the open note-on was removed by the polyphony limit */
    float onset;    /* ms, time of the open note-on */
    float level;    /* smoothed level */
    float trend;    /* smoothed trend */
    float forecast; /* level + trend, the one-step forecast */
} note_state;

typedef struct multi_pitch_recognizer multi_pitch_recognizer;

/* A new recognizer over the notes lowest_note .. highest_note (a reversed
   range has no notes and gives no events). transpose is copied into every
   live event's transposition. max_polyphony, the largest number of note-ons
   kept per frame, counts as 1 when below 1; frames_per_minute (the live ring
   and the growth step) counts as 1 when below 1. log is kept and never
   written. frame_ms is the hop in ms. Not initialised, capacity 0, frame
   count 0. */
multi_pitch_recognizer* multi_pitch_recognizer_open(int8_t lowest_note, int8_t highest_note,
                                                    int32_t transpose, int32_t max_polyphony,
                                                    int32_t frames_per_minute, bool offline,
                                                    bool align_with_beats, bool disabled, FILE* log,
                                                    float frame_ms);

/* Frame count 0; false for a null record. Allocates nothing. */
bool multi_pitch_recognizer_reset(multi_pitch_recognizer* rec);

/* Allocates the histories (one minute of frames), the trackers and the rank
   buffer; false for a null or already initialised record. */
bool multi_pitch_recognizer_initialize(multi_pitch_recognizer* rec);

/* The first row's observations 0, scores at the log prior (ln 0.505) and
   back pointers the identity; every tracker zero; the frame count stays.
   False unless initialised. Allocates nothing. */
bool multi_pitch_recognizer_clear(multi_pitch_recognizer* rec);

/* Makes the histories hold capacity frames, keeping the frames held. False
   for a null or uninitialised record, a capacity below 1 or below the frames
   computed since the reset, and for a live ring that has wrapped (its rows
   no longer run in frame order). Allocates. */
bool multi_pitch_recognizer_resize(multi_pitch_recognizer* rec, size_t capacity);

/* One frame: activations holds count floats, one per note from lowest_note
   (count must be the number of notes), and no_note_evidence is the noise
   atom's activation. False, with nothing done, for a null record or array, a
   wrong count, an uninitialised or a disabled record. Live it allocates
   nothing; offline the history grows by a minute when it is full. */
bool multi_pitch_recognizer_compute(multi_pitch_recognizer* rec, const float* activations,
                                    int32_t count, float no_note_evidence);

/* The newest frame's events into the caller's array, which must have room
   for 2 x the number of notes (a note can end and start again in one
   frame), from the lowest note up, and their number into *event_count_out.
   A note-on removed by the polyphony limit stays in the array as EVENT_NONE
   with level 0, and the note's later note-off is not sent. False, writing
   nothing, for a null argument, an uninitialised or a disabled record, and
   before any frame has been computed. Allocates nothing. */
bool multi_pitch_recognizer_estimate(multi_pitch_recognizer* rec, live_note_event* events,
                                     int32_t* event_count_out);

/* The number of notes sounding (a note-on open and not removed by the
   polyphony limit); -1 for a null, uninitialised or disabled record.
   Allocates nothing. */
int32_t multi_pitch_recognizer_polyphony(const multi_pitch_recognizer* rec);

/* The trackers, one per note from lowest_note, owned by the recognizer and
   valid until it is finalized; null for a null or uninitialised record. */
const note_state* multi_pitch_recognizer_note_states(const multi_pitch_recognizer* rec);

/* The decoded notes between two frames (inclusive, clamped to the frames
   computed), after zeroing every tracker, as a new list of recognized_note
   that the caller owns: note by note from the lowest, each note's records in
   time order. tempo_bpm and level set the mode filter's window, 2^(2 -
   level) beats. Null for a null record; an empty list when the record is not
   offline or not initialised, no frame lies in the range, or the tempo is
   below 2 BPM. Allocates. */
list* multi_pitch_recognizer_flush_notes(multi_pitch_recognizer* rec, int32_t first_frame,
                                         int32_t last_frame, int32_t tempo_bpm, int32_t level);

/* The whole file's notes: each key_section of sections in turn is flushed
   (level 4) and cleaned up (transition notes of a quarter beat, notes of at
   most four beats, beat alignment with the beats of level 4 or less when
   align_with_beats is set), and copies of its records are appended. A new
   list of recognized_note owned by the caller; null for a null record; empty
   for a null sections list or a tempo below 2 BPM. beats may be null.
   Allocates. */
list* multi_pitch_recognizer_postproc_notes(multi_pitch_recognizer* rec, const list* sections,
                                            const list* beats, int32_t tempo_bpm);

/* The output notes of a list of recognized_note: every record that is not a
   rest and whose note + transpose lies in the piano range 21 .. 108 becomes
   a note {note + transpose, onset, duration, strength}, in list order. A new
   list owned by the caller; null for a null list. Allocates. */
list* multi_pitch_recognizer_standard_notes(const list* notes, int32_t transpose);

/* Frees the histories, the trackers and the rank buffer and clears
   initialised (the record can be initialised again); returns false. */
bool multi_pitch_recognizer_finalize(multi_pitch_recognizer* rec);

/* Finalizes, frees the record and nulls *rec; false for a null rec or *rec. */
bool multi_pitch_recognizer_close(multi_pitch_recognizer** rec);

#ifdef __cplusplus
}
#endif

#endif
