// The psychoacoustic scales against the published formulas (Terhardt's
// threshold in quiet, Traunmueller's Bark scale, Schroeder's spreading
// function) evaluated in double precision, and their known values.
#include "toolkit/spectral/psychoacoustics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

// The formula works in kHz, hence k. At 1000 Hz the terms give 3.64 - 0.272 + 0.001 = 3.369, and
// the closing 90 shifts the whole curve down, which is why the test expects 3.3688 - 90.
double threshold_in_quiet(double f)
{
    const double k = f / 1000.0;
    return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) +
           1e-3 * std::pow(k, 4.0) - 90.0;
}

double bark(double f)
{
    // At 1000 Hz this gives 26810 / 2960 - 0.53 = 8.527 and needs no correction. At 100 Hz it
    // gives 0.771, which the low branch raises by 0.15 * 1.229 to 0.956. Both corrections vanish
    // at their limits, so the scale has no jump.
    const double z = 26.81 * f / (1960.0 + f) - 0.53;
    if (z < 2.0) return z + 0.15 * (2.0 - z);
    if (z > 20.1) return z + 0.22 * (z - 20.1);
    return z;
}

double spreading(double f, double dz, double level)
{
    const double d = dz + 0.474;
    // At 1000 Hz the product is 1000 * level, so the tested levels 0, 1e-4 and 1 give 0, 0.1 and
    // the cap of 2.
    const double c = std::min(2.0, 5.0 * level * (f < 500.0 ? 100.0 : 0.2 * f));
    return 15.81 - c + 7.5 * d - (17.5 - c) * std::sqrt(1.0 + d * d);
}

} // namespace

TEST(Psychoacoustics, ThresholdInQuiet)
{
    // The tolerance is relative for values beyond 1 in size and absolute below that.
    for (double f : {20.0, 100.0, 1000.0, 3300.0, 8000.0, 15000.0})
        EXPECT_NEAR(absolute_threshold_of_hearing(float(f)), threshold_in_quiet(f),
                    1e-5 * std::max(1.0, std::fabs(threshold_in_quiet(f))))
            << f;
    EXPECT_NEAR(absolute_threshold_of_hearing(1000.0f), 3.3688 - 90.0, 1e-3);
    // The ear is most sensitive near 3.3 kHz.
    EXPECT_LT(absolute_threshold_of_hearing(3300.0f), absolute_threshold_of_hearing(1000.0f));
    EXPECT_LT(absolute_threshold_of_hearing(3300.0f), absolute_threshold_of_hearing(8000.0f));
}

TEST(Psychoacoustics, BarkScaleAndCriticalBands)
{
    for (double f : {20.0, 100.0, 200.0, 1000.0, 4000.0, 12000.0, 16000.0, 22050.0})
        EXPECT_NEAR(hz2bark(float(f)), bark(f), 1e-5 * bark(f) + 1e-6) << f;
    EXPECT_NEAR(hz2bark(1000.0f), 8.527f, 1e-3);
    EXPECT_NEAR(hz2bark(100.0f), 0.9558f, 1e-3); // below 2 Bark
    EXPECT_GT(hz2bark(22050.0f), 20.1f);          // above 20.1 Bark
    EXPECT_EQ(critical_bandwidth(499.0f), 100.0f);
    EXPECT_EQ(critical_bandwidth(500.0f), 100.0f);
    EXPECT_FLOAT_EQ(critical_bandwidth(2000.0f), 400.0f);
}

TEST(Psychoacoustics, SpreadingAndMasking)
{
    for (double dz : {-3.0, -1.0, 0.0, 1.0, 4.0})
        for (double level : {0.0, 1e-4, 1.0})
            EXPECT_NEAR(spreading_function(1000.0f, float(dz), float(level)),
                        spreading(1000.0, dz, level), 1e-4)
                << dz << " " << level;
    // Without level the spreading peaks near 0 dB at the masker.
    EXPECT_NEAR(spreading_function(1000.0f, 0.0f, 0.0f), 0.0f, 0.05f);
    EXPECT_LT(spreading_function(1000.0f, 2.0f, 0.0f), spreading_function(1000.0f, 0.0f, 0.0f));

    for (double t : {0.0, 0.5, 1.0})
    {
        const double z_m = 8.0, z = 7.0, level = 0.5;
        // The masker at 8 Bark lies 1 Bark above z. The subtracted offset blends with t, from 0.5
        // * 7 + 20 = 23.5 dB at t = 0 to 0.3 * 7 + 34 = 36.1 dB at t = 1.
        const double expected = 20.0 * std::log10(level) + spreading(1000.0, z_m - z, level) -
                                (0.3 * t + 0.5 * (1.0 - t)) * z - (34.0 * t + 20.0 * (1.0 - t));
        EXPECT_NEAR(masking_threshold(8.0f, 1000.0f, 7.0f, 0.5f, float(t)), expected, 1e-4) << t;
    }
}

TEST(Psychoacoustics, WeberConstant)
{
    EXPECT_FLOAT_EQ(weber_constant(1.0f, 1.0f), 0.463f);
    EXPECT_NEAR(weber_constant(10.0f, 1.0f), 0.463 * std::pow(10.0, -0.072), 1e-6);
}
