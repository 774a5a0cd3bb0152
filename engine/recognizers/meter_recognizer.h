/* Meter recognizer: follows the beat and the tempo from one onset value per
   analysis frame. One decoding state per integer tempo from the lowest to the
   highest (161 states for 40 to 200 BPM); each frame, a state looks back
   exactly one beat period and extends the best path ending there, collecting
   the onset at its beat weighted by the mean of the two adjacent periods in
   seconds and paying 0.5 per second of period change beyond 2 ms. Live it
   answers the current tempo; offline, after a whole file, it backtracks the
   best path into beat records (level 2) and gives them metrical levels.

   Modes: offline keeps every frame, growing its buffers by frames_per_minute
   frames when full; live keeps a ring of frames_per_minute frames (one
   minute). Lags: floor(60000 / highest / frame length) and
   ceil(60000 / lowest / frame length) frames (9 and 47 with 32 ms frames);
   every look-back and every forward step of the final-beat search is at least
   one frame, whatever the frame length.

   Every function answers a null record with false, null or nothing, without a
   message. compute and estimate never allocate, lock or print and may run on
   the audio thread; open, initialize, resize, flush_beats, postproc_beats
   (and compute offline, when it grows the buffers) allocate. A failed
   allocation reports with perror ("meter_recognizer_open",
   "meter_recognizer_initialize", "meter_recognizer_resize",
   "meter_recognizer_flush_beats", "add_beat") and exits with status 1. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_METER_RECOGNIZER_H
#define VIMBREL_ENGINE_RECOGNIZERS_METER_RECOGNIZER_H

#include "toolkit/lists/analysis_records.h"
#include "toolkit/lists/list.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct meter_recognizer meter_recognizer;

/* A new recognizer for tempos lowest_tempo to highest_tempo BPM (the engine
   passes 40 and 200), frames of frame_length_ms, with offline and disabled
   flags (nonzero: compute and estimate do nothing); capacity 0, not
   initialised. A lowest tempo below 1 counts as 1, a highest below the
   lowest as the lowest, frames per minute below 1 as 1. Never null. */
meter_recognizer* meter_recognizer_open(int32_t lowest_tempo, int32_t highest_tempo,
                                        int32_t frames_per_minute, int32_t offline,
                                        int32_t disabled, float frame_length_ms);
/* Frame count 0; true unless null. */
bool meter_recognizer_reset(meter_recognizer* recognizer);
/* Allocates one minute of frames and the tempo table; false when already
   initialised. */
bool meter_recognizer_initialize(meter_recognizer* recognizer);
/* Restarts the decoder: first onset 0, first row of scores 0, first row of
   back pointers the identity; the frame count stays. False unless
   initialised. */
bool meter_recognizer_clear(meter_recognizer* recognizer);
/* Sets the capacity in frames, keeping the buffers' contents; a live ring
   that has wrapped moves its rows, so that each frame it holds reads back as
   before. False when not initialised, for 0, or for fewer frames than the
   buffers hold (the frame count offline, the smaller of it and the capacity
   live). The capacity is a size_t, so that no buffer size computed from it
   can wrap. */
bool meter_recognizer_resize(meter_recognizer* recognizer, size_t capacity);
/* Runs one frame with the engine's onset value (stored x 0.01). False,
   doing nothing, when not initialised or disabled, or offline when the
   buffers are full and cannot grow (their size would pass SIZE_MAX). */
bool meter_recognizer_compute(meter_recognizer* recognizer, float onset);
/* Writes the current tempo in BPM: the tempo of the best state over the last
   lag-span frames (the lowest tempo before the first frame). False for a null
   output, not initialised or disabled. */
bool meter_recognizer_estimate(meter_recognizer* recognizer, int32_t* tempo);
/* A new list of beat records (caller owns it) along the best path: time
   frame x frame length, the state's tempo, level 2, note 24, velocity 80.
   Empty in live mode or before the first frame. */
list* meter_recognizer_flush_beats(meter_recognizer* recognizer);
/* Gives the flushed beats their metrical levels in place: subdivisions down
   to fastest_level over the whole span of the key sections, then bars and
   groups of bars up to slowest_level section by section (beat_list.h), from
   the onsets held. False, changing nothing, for a null or empty section list,
   a null beat list or a recognizer that is not initialised. */
bool meter_recognizer_postproc_beats(meter_recognizer* recognizer, const list* sections,
                                     list* beats, int32_t fastest_level, int32_t slowest_level);
/* Frees the buffers and leaves the record opened (not initialised); false in
   every case. */
bool meter_recognizer_finalize(meter_recognizer* recognizer);
/* Finalizes, frees the record and nulls *recognizer; false for a null address
   or record. */
bool meter_recognizer_close(meter_recognizer** recognizer);

#ifdef __cplusplus
}
#endif

#endif
