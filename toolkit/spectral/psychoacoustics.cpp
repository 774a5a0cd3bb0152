/*
 * Evaluates closed-form hearing and masking formulas on single values. masking_threshold builds on
 * spreading_function, which in turn uses critical_bandwidth; the other functions stand alone.
 */
#include "toolkit/spectral/psychoacoustics.h"

#include "toolkit/math/conversions.h"

#include <math.h>

float absolute_threshold_of_hearing(float f)
{
    const float k = f / 1000.0f;
    const float d = k - 3.3f;
    // The k^-0.8 term grows without bound towards 0 Hz, so f must be above 0.
    return 3.64f * powf(k, -0.8f) - 6.5f * expf(-0.6f * d * d) + 0.001f * powf(k, 4.0f) - 90.0f;
}

float critical_bandwidth(float f) { return f < 500.0f ? 100.0f : 0.2f * f; }

float hz2bark(float f)
{
    const float z = 26.81f * f / (1960.0f + f) - 0.53f;
    // Both corrections vanish at their limits, so the scale has no step there. For 100 Hz, z is
    // about 0.77 and becomes about 0.96.
    if (z < 2.0f) return z + 0.15f * (2.0f - z);
    if (z > 20.1f) return z + 0.22f * (z - 20.1f);
    return z;
}

float spreading_function(float f, float dz, float level)
{
    // The shift puts the result at about 0 dB for dz = 0 when c is 0.
    const float d = dz + 0.474f;
    // Below 500 Hz the limit of 2 is reached at a level of 0.004.
    const float c = fminf(2.0f, 5.0f * level * critical_bandwidth(f));
    return 15.81f - c + 7.5f * d - (17.5f - c) * sqrtf(1.0f + d * d);
}

float masking_threshold(float z_masker, float f, float z, float level, float tonality)
{
    const float t = tonality;
    return mag2db(level) + spreading_function(f, z_masker - z, level) -
           (0.3f * t + 0.5f * (1.0f - t)) * z - (34.0f * t + 20.0f * (1.0f - t));
}

float weber_constant(float a, float b) { return 0.463f * powf(a / b, -0.072f); }
