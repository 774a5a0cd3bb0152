// The samples that stay in a unit's recursion until its clear, and a tone
// that carries one of them.
#ifndef SANGVIK_TESTS_SUPPORT_NON_FINITE_SAMPLES_H
#define SANGVIK_TESTS_SUPPORT_NON_FINITE_SAMPLES_H

#include "support/unit_test_signals.h"
#include "support/unit_test_values.h"

#include <cmath>
#include <cstdint>
#include <vector>

inline const float non_finite_samples[] = {nan_value, infinity};

// One second of a 440 Hz tone at half scale, at 16000 Hz.
inline std::vector<float> half_scale_tone()
{
    return sine(16000, 440.0, 0.5, 16000);
}

// The same tone with sample 1600 (100 ms in) replaced by bad.
inline std::vector<float> tone_with_one_sample(float bad)
{
    std::vector<float> x = half_scale_tone();
    x[1600] = bad;
    return x;
}

inline bool every_value_finite(const std::vector<float>& values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

#endif
