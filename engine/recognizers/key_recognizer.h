/* Key recognizer: follows the key, one of 12 major and 12 minor keys, from a
   pitch-class profile per analysis frame. A Viterbi decoder with one state
   per key: the observation is the dot product of the key's fixed profile
   (weights w(d) / 77 at d semitones above the tonic) with the frame's
   profile, and any change of key costs 15.625. Live it answers the current
   key; offline, after a whole file, it backtracks the best path into
   key_section records.

   States: state s < 12 is the major key at circle-of-fifths position s, state
   12 + s the minor key at s; ties go to the lower state (major first). The
   scores are kept relative to each frame's best, so that they stay bounded
   however long the recognizer runs (the decisions are those of the plain
   sums). Modes as for the meter recognizer: offline grows by
   frames_per_minute frames, live keeps a ring of frames_per_minute frames.

   Every function answers a null record with false, null or nothing, without a
   message. compute and estimate never allocate, lock or print and may run on
   the audio thread; open, initialize, resize, flush_sections,
   postproc_sections (and compute offline, when it grows the buffers)
   allocate. A failed allocation reports with perror ("key_recognizer_open",
   "key_recognizer_initialize", "key_recognizer_resize",
   "key_recognizer_flush_sections", "add_section") and exits with status 1. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_KEY_RECOGNIZER_H
#define VIMBREL_ENGINE_RECOGNIZERS_KEY_RECOGNIZER_H

#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"
#include "toolkit/theory/music_theory.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct key_recognizer key_recognizer;

/* A new recognizer for frames of frame_length_ms with offline,
   align-with-beats and disabled flags (nonzero: compute and estimate do
   nothing); 24 states, capacity 0, not initialised. Frames per minute below
   1 count as 1. Never null. */
key_recognizer* key_recognizer_open(int32_t frames_per_minute, int32_t offline,
                                    int32_t align_with_beats, int32_t disabled,
                                    float frame_length_ms);
/* Frame count 0; true unless null. */
bool key_recognizer_reset(key_recognizer* recognizer);
/* Builds the 24 key profiles and allocates one minute of frames; false when
   already initialised. */
bool key_recognizer_initialize(key_recognizer* recognizer);
/* First row of scores 0, first row of back pointers the identity; the frame
   count stays. False unless initialised. */
bool key_recognizer_clear(key_recognizer* recognizer);
/* Sets the capacity in frames, keeping the buffers' contents; a live ring
   that has wrapped moves its rows, so that each frame it holds reads back as
   before. False when not initialised, for 0, or for fewer frames than the
   buffers hold (the frame count offline, the smaller of it and the capacity
   live). The capacity is a size_t, so that no buffer size computed from it
   can wrap. */
bool key_recognizer_resize(key_recognizer* recognizer, size_t capacity);
/* Runs one frame (the profile's count is not read). A profile with a value
   that is not finite adds no evidence: the frame is decoded as if the
   profile were zero, so frame times stay in step. False, doing nothing, for
   a null profile, not initialised or disabled, or offline when the buffers
   are full and cannot grow (their size would pass SIZE_MAX). */
bool key_recognizer_compute(key_recognizer* recognizer, const pitch_class_profile* profile);
/* Writes the key of the best state of the last frame computed. False for a
   null output, not initialised, disabled, or before the first frame. */
bool key_recognizer_estimate(key_recognizer* recognizer, musical_key* key);
/* A new list of key_section records (caller owns it) along the best path:
   a section opens at frame k (time k x frame length) whenever the key
   changes, and each ends where the next begins, the last at the time of the
   last frame. Empty in live mode or before the first frame. */
list* key_recognizer_flush_sections(key_recognizer* recognizer);
/* The flushed sections, their bounds moved to the nearest beats of level
   <= 2 when the align flag is set, and their bar-1 times set to the nearest
   such beat (key_sections.h); beats may be null (no beats). Caller owns it. */
list* key_recognizer_postproc_sections(key_recognizer* recognizer, const list* beats);
/* Frees the buffers and leaves the record opened (not initialised); false in
   every case. */
bool key_recognizer_finalize(key_recognizer* recognizer);
/* Finalizes, frees the record and nulls *recognizer; false for a null address
   or record. */
bool key_recognizer_close(key_recognizer** recognizer);

#ifdef __cplusplus
}
#endif

#endif
