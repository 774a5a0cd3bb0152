/* Compressor: feed-forward, with a power-envelope detector (the data attack
   and release) and a smoothed gain (the gain attack and release). Above the
   threshold the level is reduced by the ratio; a makeup gain is added. Its
   feed returns the detector level, the level the engine publishes. Times are
   in ms, levels in dBFS, gains in dB. An infinite input sample, or a finite
   one above about 1.85e19 (whose square overflows), makes the smoothed gain
   NaN, and every later output is NaN, until compressor_clear; a NaN sample
   comes out as NaN alone (the envelope falls back to the noise level). */
#ifndef VIMBREL_TOOLKIT_UNITS_COMPRESSOR_H
#define VIMBREL_TOOLKIT_UNITS_COMPRESSOR_H

#include <stdbool.h>
#include <stdint.h>

#include "toolkit/units/amplifier.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct compressor compressor;

typedef enum compressor_key
{
    COMPRESSOR_BYPASS = 0,       /* flag; off after open, left by reset */
    COMPRESSOR_NOISE_LEVEL = 1,  /* float dBFS, finite power; the envelope's floor; left by
                                    reset */
    COMPRESSOR_DATA_ATTACK = 2,  /* float ms, >= 0; 10 */
    COMPRESSOR_DATA_RELEASE = 3, /* float ms, >= 0; 50 */
    COMPRESSOR_THRESHOLD = 4,    /* float dBFS, finite; the threshold given to open */
    COMPRESSOR_RATIO = 5,        /* float, with 1 / ratio - 1 finite (not 0); 4 */
    COMPRESSOR_ATTACK = 6,       /* float ms, >= 0; 100 */
    COMPRESSOR_RELEASE = 7,      /* float ms, >= 0; 250 */
    COMPRESSOR_MAKEUP = 8,       /* float dB, finite factor; 0 */
    COMPRESSOR_LEVEL = 9         /* float dB, the detector level (read only) */
} compressor_key;

/* A new compressor at sample_rate Hz with that threshold (dBFS, also the one
   reset restores) and noise level (dBFS): defaults of the keys, envelope
   1e-10 (-100 dB), gain 0 dB, bypass off. Free it with compressor_close.
   Exits the process when memory runs out. */
compressor* compressor_open(int64_t sample_rate, float threshold, float noise_level);
/* Frees the compressor and nulls *unit; a null address or *unit prints the
   null-pointer message. */
void compressor_close(compressor** unit);
/* Restores the four times, the opening threshold, ratio 4 and makeup 0;
   leaves the noise level, bypass and signal state. A null unit is ignored
   silently. */
void compressor_reset(compressor* unit);
/* Envelope back to -100 dB, gain 0 dB; the next sample starts the envelope. */
void compressor_clear(compressor* unit);
/* Stores one setting; true on success. A NaN value, a negative time, a ratio
   whose slope 1 / ratio - 1 is not finite, an infinite threshold, and a noise
   level or makeup that is infinite or whose power or factor overflows (above
   about 385 and 770 dB) are refused (false, no message, nothing changes); key
   9 and unknown keys print "Bad key. Ignoring." and give false. */
bool compressor_set(compressor* unit, int32_t key, parameter_value value);
/* Writes one setting or the detector level to *out; "Bad key. Ignoring." and
   false for an unknown key; the null-pointer message and false for a null
   unit or out. */
bool compressor_get(compressor* unit, int32_t key, parameter_value* out);
/* Compresses n samples from in to out (may be the same buffer) and returns
   the detector level in dB after them. A bypassed compressor, or a null unit
   or buffer (with the null-pointer message), returns -100 and writes nothing.
   Audio-thread safe: no allocation, lock or I/O. */
float compressor_feed(compressor* unit, const float* in, int32_t n, float* out);
/* Writes the settings to standard output. unit must be valid. */
void compressor_print(const compressor* unit);

#ifdef __cplusplus
}
#endif

#endif
