/* Limiter: a look-ahead peak limiter. The gain is computed in dB from each
   incoming sample and applied to the sample that entered the look-ahead line
   a fixed number of samples earlier, so the reduction is in place when a peak
   leaves the line. The look-ahead length is set only by reset (and open), from
   the attack time it restores: round(rate x 2 ms x ln 4), 44 samples at
   16000 Hz, whatever attack is set later. Times in ms, levels in dBFS. */
#ifndef VIMBREL_TOOLKIT_UNITS_LIMITER_H
#define VIMBREL_TOOLKIT_UNITS_LIMITER_H

#include <stdbool.h>
#include <stdint.h>

#include "toolkit/units/amplifier.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct limiter limiter;

typedef enum limiter_key
{
    LIMITER_BYPASS = 0,    /* flag; off after open, left by reset */
    LIMITER_THRESHOLD = 1, /* float dBFS, finite; -6 */
    LIMITER_RATIO = 2,     /* float, with 1 / ratio - 1 finite (not 0); 20 */
    LIMITER_ATTACK = 3,    /* float ms, >= 0; 2 (the look-ahead is not changed) */
    LIMITER_RELEASE = 4,   /* float ms, >= 0; 20 */
    LIMITER_MAKEUP = 5     /* float dB, finite factor; 0 */
} limiter_key;

/* A new limiter at sample_rate Hz, bypass off, defaults restored, line
   zeroed, gain 0 dB. Free it with limiter_close. Exits the process when memory
   runs out. */
limiter* limiter_open(int64_t sample_rate);
/* Frees the limiter and its line and nulls *unit; a null address or *unit
   prints the null-pointer message. */
void limiter_close(limiter** unit);
/* Restores keys 1 to 5, sets the look-ahead length from the restored attack
   and resizes the line to it (samples kept, new cells zero, write position at
   the start). Bypass and gain are left. Exits the process when memory runs
   out ("limiter_resize"). */
void limiter_reset(limiter* unit);
/* Zeroes the line, moves the write position to its start, gain 0 dB. */
void limiter_clear(limiter* unit);
/* Stores one setting; true on success. A NaN value, a negative time, a ratio
   whose slope 1 / ratio - 1 is not finite, an infinite threshold, and a makeup
   that is infinite or whose factor overflows (above about 770 dB) are refused
   (false, no message, nothing changes); an unknown key prints
   "Bad key. Ignoring." and gives false. */
bool limiter_set(limiter* unit, int32_t key, parameter_value value);
/* Writes one setting to *out; "Bad key. Ignoring." and false for an unknown
   key; the null-pointer message and false for a null unit or out. */
bool limiter_get(limiter* unit, int32_t key, parameter_value* out);
/* Limits n samples from in to out (may be the same buffer): out is in delayed
   by the look-ahead length. A bypassed limiter writes nothing and keeps its
   line and gain. Audio-thread safe: no allocation, lock or I/O. */
void limiter_feed(limiter* unit, const float* in, int32_t n, float* out);
/* The look-ahead length in samples (also while bypassed); 0 for a null unit. */
int32_t limiter_delay(const limiter* unit);
/* The look-ahead length in ms; 0 for a null unit. */
float limiter_latency(const limiter* unit);
/* Writes the settings to standard output. unit must be valid. */
void limiter_print(const limiter* unit);

#ifdef __cplusplus
}
#endif

#endif
