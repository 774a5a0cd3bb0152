/* The multi-pitch recognizer's record, shared by its frame work and its
   whole-file pass; internal to the recognizer (not in the umbrella header). */
#ifndef VIMBREL_ENGINE_RECOGNIZERS_MULTI_PITCH_RECOGNIZER_RECORD_H
#define VIMBREL_ENGINE_RECOGNIZERS_MULTI_PITCH_RECOGNIZER_RECORD_H

#include "engine/recognizers/multi_pitch_recognizer.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct multi_pitch_recognizer
{
    float frame_ms;
    int8_t lowest_note;
    int8_t highest_note;
    int32_t transpose;
    int32_t max_polyphony;
    int32_t frames_per_minute;
    bool offline;
    bool align_with_beats;
    bool disabled;
    bool initialised;
    int32_t metrical_level;
    float alpha;
    float beta;
    float trigger_low;
    float trigger_high;
    float edge_threshold;
    float transition_beats;
    float length_cap_beats;
    int32_t horizon;
    size_t capacity; /* rows the histories hold; 0 until initialised */
    int32_t notes;
    int32_t states;
    float log_prior;
    float* observations;   /* capacity x notes x 2: no-note evidence, activation */
    float* scores;         /* capacity x notes x 2: normalised log scores */
    int32_t* backpointers; /* capacity x notes x 2: best predecessor state */
    note_state* note_states;
    float* rank_buffer; /* 2 x notes: levels ranked by the polyphony limit */
    int32_t frame_count;
    FILE* log;
};

#endif
