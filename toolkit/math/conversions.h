/* Math and conversion helpers: level, time-constant and pitch conversions,
   nonlinearities and gates, and measures over float vectors.
   Every function is pure single-precision arithmetic: no state, no allocation,
   no output, reentrant and safe on the audio thread. Arguments are not
   validated: a logarithm of zero gives minus infinity and of a negative number
   NaN, as the float library gives them. Counts are signed; a count below 1 is
   an empty vector. */
#ifndef VIMBREL_TOOLKIT_MATH_CONVERSIONS_H
#define VIMBREL_TOOLKIT_MATH_CONVERSIONS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Levels and loudness: p a power or mean square, m a magnitude, d a level in dB. */

/* 10 log10(p), in dB. */
float pow2db(float p);
/* 10^(d / 10): dB to power. */
float db2pow(float d);
/* 20 log10(m), in dB. */
float mag2db(float m);
/* 10^(d / 20): dB to magnitude. */
float db2mag(float d);
/* 10 log10(p) - 0.691: mean square to loudness units (LKFS). */
float pow2lk(float p);

/* Smoothing coefficients (weight of the new input, near 0 for slow smoothing)
   and decay factors (weight the old value keeps per step, near 1 for slow
   decay). tau, half_life and dt share one time unit (the callers use ms). */

/* Smoothing coefficient 1 - exp(-dt / tau). */
float tau2alpha(float tau, float dt);
/* Smoothing coefficient 1 - exp(-dt / tau), the same formula as tau2alpha. */
float time_constant_to_alpha(float tau, float dt);
/* Time constant -dt / ln(1 - alpha), the inverse of tau2alpha. */
float alpha2tau(float alpha, float dt);
/* Smoothing coefficient 1 - 2^(-dt / half_life). */
float hl2alpha(float half_life, float dt);
/* Half-life -dt / log2(1 - alpha), the inverse of hl2alpha. */
float alpha2hl(float alpha, float dt);
/* Decay factor exp(-dt / tau). */
float mean_lifetime_to_alpha(float tau, float dt);
/* Decay factor 2^(-dt / half_life). */
float half_life_to_alpha(float half_life, float dt);
/* One decay step: x * factor. */
float exponential_decay(float x, float factor);
/* One smoothing step: previous + alpha (x - previous). */
float exponential_smoothing(float x, float alpha, float previous);
/* Holt's linear smoothing. level and trend are the caller's state; with either
   null the result is x and nothing is written. Otherwise both are updated from
   the one-step forecast level + trend, and the result is the new level plus
   horizon times the new trend (horizon > 0) or the new level (horizon <= 0). */
float double_exponential_smoothing(int32_t horizon, float* level, float* trend, float x,
                                   float alpha, float beta);

/* Pitch and frequency: note a fractional MIDI note, concert_pitch the
   frequency of note 69 in Hz. */

/* 69 + 12 log2(f / concert_pitch): Hz to MIDI note. */
float hz2midi(float f, float concert_pitch);
/* concert_pitch * 2^((note - 69) / 12): MIDI note to Hz. */
float midi2hz(float note, float concert_pitch);
/* 6.2831855 * midi2hz(note, concert_pitch) / sample_rate, in radians per sample. */
float midi2rad(int64_t sample_rate, float note, float concert_pitch);
/* 10 log10(f / 10): Hz to the logarithmic axis of the response grids. */
float hz2dec(float f);
/* 10 * 10^(d / 10), the inverse of hz2dec. */
float dec2hz(float d);

/* Nonlinearities, gates and comparisons. */

/* L / (1 + exp(-k (x - x0))). */
float logistic_function(float x, float L, float k, float x0);
/* 1 / (1 + exp(-x)). */
float sigmoid_function(float x);
/* With a null state: a and b. Otherwise true only when a and b is true and
 *state was false; *state then takes the value a and b. */
bool rising_edge_detector(bool a, bool b, bool* state);
/* A true state falls when x <= low; a false state rises when x > high;
   otherwise (and for a NaN x) the state is kept. Returns the new state. */
bool schmitt_trigger(bool state, float x, float low, float high);
/* True when lo <= x <= hi. */
bool in_range(int32_t x, int32_t lo, int32_t hi);
/* qsort comparator of two floats by pointer: 1 when *a > *b, -1 when *a < *b,
   else 0 (NaN compares equal to everything). */
int compare_floats(const void* a, const void* b);

/* Measures over a vector of n floats, summed from the first to the last;
   values is not read when n < 1. */

/* Square root of the sum of squares; 0 for n < 1. */
float euclidean_norm(const float* values, int32_t n);
/* Sum of absolute values; 0 for n < 1. */
float taxicab_norm(const float* values, int32_t n);
/* p = 1: taxicab_norm; p = 2: euclidean_norm; otherwise
   (sum of |x|^p)^(1 / p). For n < 1: 0, or powf(0, 1 / p) for other p. */
float pnorm(const float* values, int32_t n, float p);
/* Index of the first element greater than every earlier one, starting from
   -3.4028235e38; -1 for n < 1 or when no element exceeds it (all minus
   infinity or NaN): callers must check before indexing. */
int32_t argmaxi(const float* values, int32_t n);
/* Sum of squares divided by n; 0 for n < 1. */
float mean_square(const float* values, int32_t n);
/* Square root of mean_square; 0 for n < 1. */
float root_mean_square(const float* values, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
