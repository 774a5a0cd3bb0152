/* Crossover: splits the signal around one cutoff into a low, a middle and a
   high range of two biquad sections each, limits each range with a limiter of
   its own and sums the ranges again. The three ranges add up to a flat
   magnitude response: with the range limiters bypassed only the phase
   changes. It keeps the RMS of each range before and after the limiters and a
   magnitude-response curve per range on a grid of 200 frequencies. Processing
   is in three calls: split, effects and sum. Ranges are 0 (low), 1 (middle)
   and 2 (high); unit-wide keys ignore the range index (pass -1). One NaN or
   infinite input sample stays in the sections' state, so every later output
   and RMS read-out is NaN, until crossover_clear. */
#ifndef VIMBREL_TOOLKIT_UNITS_CROSSOVER_H
#define VIMBREL_TOOLKIT_UNITS_CROSSOVER_H

#include <stdbool.h>
#include <stdint.h>

#include "toolkit/units/biquad.h"
#include "toolkit/units/amplifier.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct crossover crossover;

typedef enum crossover_key
{
    CROSSOVER_BYPASS = 0,          /* flag; off after open, left by reset */
    CROSSOVER_CUTOFF = 1,          /* float Hz, 20 to 8000 and below 0.49 x rate; 698.46 */
    CROSSOVER_Q = 2,               /* float, finite, set accepts sqrt(2) and up; 0.353553385 */
    CROSSOVER_SPLIT_RMS = 3,       /* get only: out->pointer, the 3 split RMS */
    CROSSOVER_EFFECTS_RMS = 4,     /* get only: out->pointer, the 3 effects RMS */
    CROSSOVER_RESPONSE_SIZE = 5,   /* get only: integer 200 */
    CROSSOVER_RESPONSE = 6,        /* get only, range 0-2: out->pointer, 200 dB */
    CROSSOVER_RANGE_BYPASS = 7,    /* range limiter's bypass; off */
    CROSSOVER_RANGE_THRESHOLD = 8, /* range limiter's threshold, dBFS, finite; base - 20 */
    CROSSOVER_RANGE_RATIO = 9,     /* range limiter's ratio, then its makeup; 20 */
    CROSSOVER_RANGE_ATTACK = 10,   /* range limiter's attack, ms; 200, 20, 10 */
    CROSSOVER_RANGE_RELEASE = 11,  /* range limiter's release, ms; 1000, 500, 200 */
    CROSSOVER_RANGE_MAKEUP = 12    /* get only (set gives false): makeup, dB; 12 */
} crossover_key;

/* A new crossover at sample_rate Hz with that base threshold (dB): range
   limiters opened, defaults restored, state cleared, bypass off. Free it with
   crossover_close. Exits the process when memory runs out. */
crossover* crossover_open(int64_t sample_rate, float base_threshold);
/* Closes the range limiters, frees everything and nulls *unit; a null address
   or *unit prints the null-pointer message. */
void crossover_close(crossover** unit);
/* Restores the range limiters' settings (through limiter_set), the cutoff and
   Q, designs the sections and recomputes the response curves; the crossover's
   own bypass and the section states are left. */
void crossover_reset(crossover* unit);
/* Zeroes the six section states and the six RMS values and clears the range
   limiters. */
void crossover_clear(crossover* unit);
/* Stores one setting; true on success. A cutoff outside 20 to 8000 Hz or at
   or above 0.49 x the sample rate, a Q below sqrt(2) or infinite, a cutoff or
   Q whose single-precision design puts a pole on or outside the unit circle
   (a Q of about 1.3e5 at 20 Hz, 3.9e6 at 698.46 Hz at 16 kHz) and NaN are
   refused (false, no message, nothing changes); so is a range outside 0-2 for
   keys 7 to 12, and key 12. Keys 3 to 6 and unknown keys print "Bad key. Ignoring."
   and give false. For keys 7 to 11 the result is the range limiter's. */
bool crossover_set(crossover* unit, int32_t key, int32_t range, parameter_value value);
/* Writes one setting to *out. The keys 3, 4 and 6 write out->pointer, the
   crossover's own floats, valid and current for the life of the crossover (do
   not free them). A range outside 0-2 for
   keys 6 to 12 gives false; unknown keys "Bad key. Ignoring." and false; a
   null unit or out the null-pointer message and false. */
bool crossover_get(crossover* unit, int32_t key, int32_t range, parameter_value* out);
/* Splits n samples of in into bands[0] (low), bands[1] (middle) and bands[2]
   (high), each of n samples and none of them in, and keeps each range's RMS.
   A bypassed crossover writes nothing. Audio-thread safe. */
void crossover_split(crossover* unit, const float* in, int32_t n, float* const bands[3]);
/* Runs each range's limiter in place on its buffer. Audio-thread safe. */
void crossover_effects(crossover* unit, float* const bands[3], int32_t n);
/* Keeps each range's RMS and writes out[i] = low[i] + middle[i] + high[i].
   A bypassed crossover writes nothing. Audio-thread safe. */
void crossover_sum(crossover* unit, float* const bands[3], int32_t n, float* out);
/* The filter order, 4 samples (also while bypassed; the range limiters'
   look-ahead is not included); 0 for a null unit. */
int32_t crossover_delay(const crossover* unit);
/* The same delay in ms; 0 for a null unit. */
float crossover_latency(const crossover* unit);
/* Writes the settings to standard output (not the range limiters'). unit
   must be valid. */
void crossover_print(const crossover* unit);

/* Bilinear low-pass design with pre-warping: fc the cutoff (Hz), q the quality
   factor, gain the linear gain factor; normalises the section. */
void design_low_pass_section(int64_t sample_rate, biquad_section* section, float fc, float q,
                             float gain);
/* Bilinear high-pass design with pre-warping, as design_low_pass_section. */
void design_high_pass_section(int64_t sample_rate, biquad_section* section, float fc, float q,
                              float gain);

#ifdef __cplusplus
}
#endif

#endif
