/* Leveler: a block-wise automatic gain. Given the level the caller measured
   for a block, it moves the gain toward the value that brings that level to
   the target, within a factor of 0.5 to 2 (plus or minus 6 dB), ramping the
   gain linearly across the block. */
#ifndef VIMBREL_TOOLKIT_UNITS_LEVELER_H
#define VIMBREL_TOOLKIT_UNITS_LEVELER_H

#include <stdbool.h>
#include <stdint.h>

#include "toolkit/units/amplifier.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct leveler leveler;

typedef enum leveler_key
{
    LEVELER_TARGET_LEVEL = 0, /* float dB, any value; -20 after reset */
    LEVELER_BYPASS = 1        /* flag; on after reset */
} leveler_key;

/* A new leveler with that bypass flag and target level (dB) and gain 1. Free
   it with leveler_close. Exits the process when memory runs out. */
leveler* leveler_open(bool bypass, float target_level);
/* Frees the leveler and nulls *unit; a null address or *unit prints the
   null-pointer message. */
void leveler_close(leveler** unit);
/* Target -20 dB, bypass on; the gain is left. */
void leveler_reset(leveler* unit);
/* Gain back to 1. */
void leveler_clear(leveler* unit);
/* Stores one setting; "Bad key. Ignoring." and false for an unknown key. */
bool leveler_set(leveler* unit, int32_t key, parameter_value value);
/* Writes one setting to *out; "Bad key. Ignoring." and false for an unknown
   key; the null-pointer message and false for a null unit or out. */
bool leveler_get(leveler* unit, int32_t key, parameter_value* out);
/* Scales n samples from in to out (may be the same buffer), ramping from the
   stored gain to db2mag(target - measured_level) clamped to 0.5 .. 2 (a NaN
   gives 0.5), which becomes the stored gain (also for n < 1). A bypassed
   leveler writes nothing and keeps its gain. Audio-thread safe. */
void leveler_feed(leveler* unit, const float* in, int32_t n, float* out, float measured_level);
/* Writes the settings to standard output. unit must be valid. */
void leveler_print(const leveler* unit);

#ifdef __cplusplus
}
#endif

#endif
