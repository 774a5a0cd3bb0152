/* Second-order filter sections (biquads) and their magnitude responses, shared
   by the crossover, the equalizer and the loudness meter. A section is a plain
   record that its unit embeds; nothing here allocates, locks or prints, and
   every function may run on the audio thread. Pointers are not checked.
   direct_form_1 is a plain recursion: one NaN or infinite input sample stays
   in the section's state (every later output NaN) until its owner zeroes
   x1, x2, y1 and y2 (the units' clear). */
#ifndef VIMBREL_TOOLKIT_UNITS_BIQUAD_H
#define VIMBREL_TOOLKIT_UNITS_BIQUAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct biquad_section biquad_section;

/* Computes a section's coefficients for a sample rate (Hz), a frequency (Hz), a
   quality factor and a gain (its meaning depends on the design), then
   normalises them. */
typedef void (*biquad_design_function)(int64_t sample_rate, biquad_section* section,
                                       float frequency, float q, float gain);
/* Filters one sample through the section and updates its state. */
typedef float (*biquad_process_function)(biquad_section* section, float x);

struct biquad_section
{
    float b0, b1, b2;                /* numerator (feed-forward) coefficients */
    float a0, a1, a2;                /* denominator (feedback); a0 is 1 once normalised */
    float x1, x2;                    /* previous two inputs */
    float y1, y2;                    /* previous two outputs */
    biquad_design_function design;   /* null for fixed coefficients */
    biquad_process_function process; /* direct_form_1 throughout the library */
};

/* Divides b0, b1, b2, a1 and a2 by a0 (multiplying by 1 / a0) and sets a0 to 1. */
void normalize_coefficients(biquad_section* section);
/* One sample through a normalised section in direct form I, in single
   precision: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2; then shifts the state. */
float direct_form_1(biquad_section* section, float x);
/* The section's magnitude response in dB at w radians per sample, from the
   coefficients in double precision (10 log10 of |H(e^jw)|^2). */
float magnitude_response_at(const biquad_section* section, float w);
/* out[i] = magnitude_response_at(section, w[i]) for i < count. */
void magnitude_response(const biquad_section* section, const float* w, uint64_t count, float* out);
/* out[i] += magnitude_response_at(section, w[i]) for i < count: the dB response
   of a cascade is the sum of its sections'. */
void magnitude_response_in_series(const biquad_section* section, const float* w, uint64_t count,
                                  float* out);

#ifdef __cplusplus
}
#endif

#endif
