/* Internal to the engine (not in the umbrella header): the metrical-level
   passes of beat_list.h over an onset history of history_frames frames, which
   they read only at frames 0 to history_frames - 1 (others read as 0). The
   meter recognizer passes the frames it holds; the public functions an
   unbounded history. */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_BEAT_LIST_LEVELS_H
#define VIMBREL_ENGINE_RECOGNIZERS_BEAT_LIST_LEVELS_H

#include "toolkit/lists/list.h"

#include <stdint.h>

/* compute_division_levels over a bounded history. */
void divide_beat_levels(list* beats, int32_t fastest_level, const float* onset_history,
                        int64_t history_frames, float start_ms, float end_ms,
                        float frame_length_ms);
/* compute_multiple_levels over a bounded history. */
void group_beat_levels(list* beats, int32_t slowest_level, const float* onset_history,
                       int64_t history_frames, float start_ms, float end_ms, float frame_length_ms);

#endif
