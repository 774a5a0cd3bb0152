/* Low-cut filter: one or two cascaded first-order RC high-pass stages that
   remove rumble and DC below the sung range; the first unit of the engine's
   conditioning chain. Follows the common unit verbs of amplifier.h. The
   stages are plain recursions: one NaN or infinite input sample stays in
   their state, and every later output is NaN, until low_cut_filter_clear
   (the engine cleans its samples before the chain). */
#ifndef VIMBREL_TOOLKIT_UNITS_LOW_CUT_FILTER_H
#define VIMBREL_TOOLKIT_UNITS_LOW_CUT_FILTER_H

#include "toolkit/units/amplifier.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct low_cut_filter low_cut_filter;

typedef enum low_cut_filter_key
{
    LOW_CUT_BYPASS = 0, /* flag; default off */
    /* float Hz, default 20; set refuses NaN and negative cutoffs (false, no
       message); 0 gives the coefficient 1, which passes the input unchanged. */
    LOW_CUT_CUTOFF = 1,
    LOW_CUT_STAGES = 2, /* integer 1 or 2, other values refused (false, no message); default 2 */
} low_cut_filter_key;

/* A filter at sample_rate Hz with the defaults of reset and zeroed stages. Never null. */
low_cut_filter* low_cut_filter_open(int64_t sample_rate);
/* Frees the filter and its stage state and nulls *filter. */
void low_cut_filter_close(low_cut_filter** filter);
/* Defaults: cutoff 20 Hz, two stages with zeroed state, bypass off. */
void low_cut_filter_reset(low_cut_filter* filter);
/* Zeroes every stage's previous input and output. */
void low_cut_filter_clear(low_cut_filter* filter);
/* Changing the cutoff keeps the state; changing the stage count reallocates
   the state zeroed (not for the audio thread). */
bool low_cut_filter_set(low_cut_filter* filter, int32_t key, parameter_value value);
bool low_cut_filter_get(low_cut_filter* filter, int32_t key, parameter_value* out);
/* Per stage: y = (x - previous input + previous output) * coefficient, the
   coefficient being 1 / (2 pi cutoff / sample rate + 1). Audio-thread safe. */
void low_cut_filter_feed(low_cut_filter* filter, const float* in, int32_t n, float* out);
/* The delay in samples: the stage count, bypassed or not; 0 for null. */
int32_t low_cut_filter_delay(low_cut_filter* filter);
/* The delay in milliseconds: stage count / sample rate * 1000; 0 for null. */
float low_cut_filter_latency(low_cut_filter* filter);
void low_cut_filter_print(low_cut_filter* filter);

#ifdef __cplusplus
}
#endif

#endif
