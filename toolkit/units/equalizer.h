/* Equalizer: three bands of one biquad section each, every band a peaking,
   low-shelving or high-shelving filter with its own frequency, quality factor
   and gain. It keeps a magnitude-response curve per band and the total curve
   of the three on a grid of 200 frequencies. Bands are 0 to 2; the bypass key
   ignores the band index (pass -1). One NaN or infinite input sample stays
   in the sections' state, and every later output is NaN, until
   equalizer_clear. */
#ifndef VIMBREL_TOOLKIT_UNITS_EQUALIZER_H
#define VIMBREL_TOOLKIT_UNITS_EQUALIZER_H

#include <stdbool.h>
#include <stdint.h>

#include "toolkit/units/biquad.h"
#include "toolkit/units/amplifier.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct equalizer equalizer;

typedef enum equalizer_band_type
{
    EQ_PEAKING = 0,      /* "Peaking" */
    EQ_LOW_SHELVING = 1, /* "Low-shelving" */
    EQ_HIGH_SHELVING = 2 /* "High-shelving" */
} equalizer_band_type;

/* Defaults after reset: band 0 low-shelving 261.63 Hz, band 1 peaking
   698.46 Hz, band 2 high-shelving 2093 Hz, each Q 0.5 and gain 0 dB. */
typedef enum equalizer_key
{
    EQUALIZER_BYPASS = 0,        /* flag; off after open, left by reset */
    EQUALIZER_TYPE = 1,          /* integer equalizer_band_type; others keep the type */
    EQUALIZER_FREQUENCY = 2,     /* float Hz, 20 to 8000 and below 0.49 x rate */
    EQUALIZER_Q = 3,             /* float, above 0 with finite coefficients */
    EQUALIZER_GAIN = 4,          /* float dB, -18 to 18 */
    EQUALIZER_RESPONSE_SIZE = 5, /* get only: integer 200 */
    EQUALIZER_RESPONSE = 6       /* get only: out->pointer, 200 dB, band 0-2 or -1 for the
                                    total curve */
} equalizer_key;

/* A new equalizer at sample_rate Hz: response grid built, defaults restored,
   section states zeroed, bypass off. Free it with equalizer_close. Exits the
   process when memory runs out. */
equalizer* equalizer_open(int64_t sample_rate);
/* Frees the equalizer and nulls *unit; a null address or *unit prints the
   null-pointer message. */
void equalizer_close(equalizer** unit);
/* Restores the default bands, designs them and recomputes the curves; bypass
   and section states are left. */
void equalizer_reset(equalizer* unit);
/* Zeroes the state of the three sections. */
void equalizer_clear(equalizer* unit);
/* Stores one band setting and redesigns the band (its state is kept) and the
   curves; true on success. A type other than 0, 1 or 2 keeps the type and
   still gives true. A band outside 0-2, a frequency outside 20 to 8000 Hz or
   at or above 0.49 x the sample rate, a Q at or below 0, a gain beyond
   +-18 dB, NaN, and any change whose design would give a coefficient that is
   not finite (a tiny Q such as 1e-39) are refused (false, no message,
   nothing changes). Keys 5, 6
   and unknown keys print "Bad key. Ignoring." and give false. */
bool equalizer_set(equalizer* unit, int32_t key, int32_t band, parameter_value value);
/* Writes one setting to *out. Key 6 writes out->pointer, the equalizer's own
   floats, valid and current for the life of the equalizer (do not free them).
   Key 0 and key 5 ignore the band. A band outside 0-2 (or -1 for key 6) gives
   false; unknown keys "Bad key. Ignoring." and false; a null unit or out the
   null-pointer message and false. */
bool equalizer_get(equalizer* unit, int32_t key, int32_t band, parameter_value* out);
/* Filters n samples from in to out (may be the same buffer) through bands 0,
   1 and 2. A bypassed equalizer writes nothing. Audio-thread safe. */
void equalizer_feed(equalizer* unit, const float* in, int32_t n, float* out);
/* 2 x 3 = 6 samples, also while bypassed; 0 for a null unit. */
int32_t equalizer_delay(const equalizer* unit);
/* The same delay in ms; 0 for a null unit. */
float equalizer_latency(const equalizer* unit);
/* Writes the settings to standard output. unit must be valid. */
void equalizer_print(const equalizer* unit);

/* Peaking design (audio-equalizer cookbook, Q form): f the centre (Hz), q the
   quality factor, gain in dB; normalises the section. */
void design_peaking_section(int64_t sample_rate, biquad_section* section, float f, float q,
                            float gain);
/* Low-shelving design: f the shelf frequency (Hz), gain in dB; normalises. */
void design_low_shelving_section(int64_t sample_rate, biquad_section* section, float f, float q,
                                 float gain);
/* High-shelving design: f the shelf frequency (Hz), gain in dB; normalises. */
void design_high_shelving_section(int64_t sample_rate, biquad_section* section, float f, float q,
                                  float gain);

#ifdef __cplusplus
}
#endif

#endif
