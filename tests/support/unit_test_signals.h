// Test signals for the unit tests, computed in double precision and stored as
// floats.
#ifndef SANGVIK_TESTS_SUPPORT_UNIT_TEST_SIGNALS_H
#define SANGVIK_TESTS_SUPPORT_UNIT_TEST_SIGNALS_H

#include "support/unit_test_values.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// count samples of amplitude sin(2 pi frequency t) at the sample rate (Hz), from t = 0.
inline std::vector<float> sine(int64_t rate, double frequency, double amplitude, size_t count)
{
    std::vector<float> x(count);
    for (size_t i = 0; i < count; i++)
        x[i] = float(amplitude * std::sin(2.0 * pi * frequency * double(i) / double(rate)));
    return x;
}

// a followed by b.
inline std::vector<float> concatenate(std::vector<float> a, const std::vector<float>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

#endif
