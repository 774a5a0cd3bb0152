// The samples that stay in a unit's recursion until its clear, a tone that
// carries one of them, signals with bad samples spread through them, and the
// samples as the analysis step takes them.
#ifndef SANGVIK_TESTS_SUPPORT_NON_FINITE_SAMPLES_H
#define SANGVIK_TESTS_SUPPORT_NON_FINITE_SAMPLES_H

#include "support/unit_test_signals.h"
#include "support/unit_test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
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

// x with every n-th sample, from the first, replaced by bad and -bad in turn.
inline std::vector<float> with_every(std::vector<float> x, size_t n, float bad)
{
    for (size_t i = 0; i < x.size(); i += n)
        x[i] = i % (2 * n) == 0 ? bad : -bad;
    return x;
}

inline std::vector<float> scaled(std::vector<float> x, float factor)
{
    for (float& v : x)
        v *= factor;
    return x;
}

// x as the analysis step takes it: 0 for a sample that is not finite, the
// others limited to +-1000.
inline std::vector<float> as_analysed(std::vector<float> x)
{
    for (float& v : x)
        v = std::isfinite(v) ? std::fmax(-1000.0f, std::fmin(v, 1000.0f)) : 0.0f;
    return x;
}

inline bool every_value_finite(const std::vector<float>& values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// For a plain recursion: with each sample of non_finite_samples in the tone,
// feed (in place) leaves the last output NaN; after clear the tone comes out
// finite. open gives a fresh unit, feed(unit, samples), clear(unit),
// close(unit).
template <typename Open, typename Feed, typename Clear, typename Close>
void expect_non_finite_samples_stay_until_clear(Open open, Feed feed, Clear clear, Close close)
{
    for (float bad : non_finite_samples)
    {
        auto unit = open();
        std::vector<float> x = tone_with_one_sample(bad);
        feed(unit, x);
        EXPECT_TRUE(std::isnan(x.back())) << bad;
        clear(unit);
        x = half_scale_tone();
        feed(unit, x);
        EXPECT_TRUE(every_value_finite(x)) << bad;
        close(unit);
    }
}

#endif
