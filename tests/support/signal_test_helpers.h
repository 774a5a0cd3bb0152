// Test signals and checks shared by the toolkit's array tests (statistics,
// FFT, short-time transform, windows).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

// n values drawn uniformly from [-1, 1) by a Mersenne twister started at seed:
// the same values for the same seed on every run.
inline std::vector<float> uniform_noise(int32_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(n);
    for (float& v : values)
        v = uniform(random);
    return values;
}

// Every value equals expected (for outputs that must be left untouched).
inline void expect_every_value(const std::vector<float>& values, float expected)
{
    for (float v : values)
        EXPECT_EQ(v, expected);
}
