/* Noise gate: silences the signal between phrases. It opens fast when the
   signal reaches the threshold, holds open for a while after it falls below,
   then closes slowly. Threshold and times are fixed at open; only the bypass
   can be set. Follows the common unit verbs of amplifier.h; it has no delay. */
#ifndef VIMBREL_TOOLKIT_UNITS_NOISE_GATE_H
#define VIMBREL_TOOLKIT_UNITS_NOISE_GATE_H

#include "toolkit/units/amplifier.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct noise_gate noise_gate;

/* get only, except NOISE_GATE_BYPASS; set of any other key prints "Bad key. Ignoring." */
typedef enum noise_gate_key
{
    NOISE_GATE_THRESHOLD = 0, /* float: the linear magnitude db2mag(threshold dBFS), not dB */
    NOISE_GATE_ATTACK = 1,    /* float ms */
    NOISE_GATE_RELEASE = 2,   /* float ms */
    NOISE_GATE_HOLD = 3,      /* float ms */
    NOISE_GATE_BYPASS = 4,    /* flag, also settable */
} noise_gate_key;

/* A gate at sample_rate Hz, threshold in dBFS, attack, release and hold in ms,
   open (gain 1) with its hold counter at 0. Values are not validated. Never null. */
noise_gate* noise_gate_open(int64_t sample_rate, bool bypass, float threshold, float attack,
                            float release, float hold);
/* Frees the gate and nulls *gate. */
void noise_gate_close(noise_gate** gate);
/* Switches bypass off; threshold, times, gain and hold state stay. */
void noise_gate_reset(noise_gate* gate);
/* Hold counter 0, gain 1 (open). */
void noise_gate_clear(noise_gate* gate);
bool noise_gate_set(noise_gate* gate, int32_t key, parameter_value value);
bool noise_gate_get(noise_gate* gate, int32_t key, parameter_value* out);
/* Per sample: a sample at or above the threshold (or NaN) opens the gate with
   the attack smoothing and restarts the hold; after hold-length quiet samples
   the gain falls with the release smoothing. Audio-thread safe. */
void noise_gate_feed(noise_gate* gate, const float* in, int32_t n, float* out);
void noise_gate_print(noise_gate* gate);

#ifdef __cplusplus
}
#endif

#endif
