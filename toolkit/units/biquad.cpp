/*
 * Runs second-order filter sections sample by sample and computes their response in decibels.
 * Filtering leaves out a0, so a section must be normalised first; the response functions include
 * a0 and accept either form.
 */
#include "toolkit/units/biquad.h"

#include "toolkit/math/conversions.h"

#include <math.h>

void normalize_coefficients(biquad_section* section)
{
    const float scale = 1.0f / section->a0;
    section->b0 *= scale;
    section->b1 *= scale;
    section->b2 *= scale;
    section->a1 *= scale;
    section->a2 *= scale;
    section->a0 = 1.0f;
}

float direct_form_1(biquad_section* section, float x)
{
    float y = section->b0 * x + section->b1 * section->x1;
    y = y + section->b2 * section->x2;
    y = y - section->a1 * section->y1;
    y = y - section->a2 * section->y2;
    // The older values move before the newer ones are overwritten, and only after y has used them.
    // With b0 = 1, a1 = -0.5 and the rest 0, the input 1, 0, 0 gives 1, 0.5, 0.25.
    section->x2 = section->x1;
    section->x1 = x;
    section->y2 = section->y1;
    section->y1 = y;
    return y;
}

float magnitude_response_at(const biquad_section* section, float w)
{
    const double b0 = section->b0, b1 = section->b1, b2 = section->b2;
    const double a0 = section->a0, a1 = section->a1, a2 = section->a2;
    const double c1 = cos((double)w);
    const double c2 = cos(2.0 * (double)w);
    // This is the squared magnitude of the polynomial written with cosines. For b = 1, 2, 1 at w =
    // 0 it is 6 + 2 * (4 + 1) = 16, the square of 1 + 2 + 1.
    const double numerator =
        b0 * b0 + b1 * b1 + b2 * b2 + 2.0 * (b1 * (b0 + b2) * c1 + b0 * b2 * c2);
    const double denominator =
        a0 * a0 + a1 * a1 + a2 * a2 + 2.0 * (a1 * (a0 + a2) * c1 + a0 * a2 * c2);
    return pow2db((float)(numerator / denominator));
}

void magnitude_response(const biquad_section* section, const float* w, uint64_t count, float* out)
{
    for (uint64_t i = 0; i < count; i++)
        out[i] = magnitude_response_at(section, w[i]);
}

void magnitude_response_in_series(const biquad_section* section, const float* w, uint64_t count,
                                  float* out)
{
    // Adds to what out holds, so the caller must fill it first, with zeros or with the first
    // section's response.
    for (uint64_t i = 0; i < count; i++)
        out[i] += magnitude_response_at(section, w[i]);
}
