// The audio block's gain, level and mix maths and the vector layer under them.
#include <gtest/gtest.h>

#include "processor/AudioBlockMaths.h"
#include "processor/VectorOperations.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Checks gain comparison, decibel conversion, ramps, level measurement, output clamping, line
// input mixing and the vector helpers against values worked out by hand. The tests share nothing
// but these constants and the table of equality cases, so their order does not matter. Exact
// comparisons mark results that must match to the bit, near comparisons those where rounding may
// differ, so merely reordering the arithmetic in the tested functions can fail a test.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float epsilon = std::numeric_limits<float>::epsilon();
constexpr float smallestNormal = std::numeric_limits<float>::min();

struct EqualityCase
{
    const char* name;
    float a;
    float b;
    bool equal;
};

// The tolerance grows with the larger magnitude: 1 and 1 + epsilon pass, 1 and 1 + 2 epsilon do
// not. Scaling alone would reject 0 against the smallest normal float, so that row also needs an
// absolute floor, one well below 1e-6.
const EqualityCase equalityCases[] = {
    {"same value", 2.0f, 2.0f, true},
    {"one epsilon apart, relative to the larger", 1.0f, 1.0f + epsilon, true},
    {"two epsilons apart", 1.0f, 1.0f + 2.0f * epsilon, false},
    // A rule on max(a, b) instead of the larger magnitude calls these unequal.
    {"negative, one epsilon apart", -1.0f, -1.0f - epsilon, true},
    {"negative, far apart", -1.0f, -2.0f, false},
    {"tiny difference near zero", 0.0f, smallestNormal, true},
    {"zero and a small gain", 0.0f, 1e-6f, false},
    {"both zero", 0.0f, -0.0f, true},
    {"NaN and NaN", nan, nan, false},
    {"NaN and one", nan, 1.0f, false},
    {"one and NaN", 1.0f, nan, false},
    {"infinity and itself", infinity, infinity, true},
    {"infinity and the largest float", infinity, std::numeric_limits<float>::max(), false},
    {"minus infinity and plus infinity", -infinity, infinity, false},
};

TEST(GainsApproximatelyEqual, RelativeToTheLargerMagnitudeAndExactForNonFinite)
{
    for (const auto& c : equalityCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gainsApproximatelyEqual(c.a, c.b), c.equal);
        // The swapped call keeps the comparison symmetric, which a tolerance scaled by the first
        // argument alone would not be.
        EXPECT_EQ(gainsApproximatelyEqual(c.b, c.a), c.equal);
    }
}

TEST(GainFactor, DecibelsToLinear)
{
    EXPECT_EQ(gainFactor(0.0f), 1.0f);
    EXPECT_EQ(gainFactor(6.0f), std::pow(10.0f, 0.3f));
    EXPECT_NEAR(gainFactor(12.0f), 3.9810717f, 1e-6f);
    // At -100 dB the result is exactly zero, not the 1e-5 that the formula would give.
    EXPECT_EQ(gainFactor(-100.0f), 0.0f);
    EXPECT_EQ(gainFactor(-200.0f), 0.0f);
}

TEST(ApplyGainRamp, MultipliesEachSampleByItsStep)
{
    std::vector<float> samples(512, 1.0f);
    const float target = gainFactor(6.0f);
    const float step = (target - 1.0f) / 512.0f;
    applyGainRamp(samples.data(), 512, 1.0f, step);
    EXPECT_EQ(samples[0], 1.0f);
    // The last sample is one step short of the target: 1 + 511 * 0.001944 is about 1.9933, against
    // a target of 1.9953. The exact match also fixes the method as start plus index times step,
    // since a running sum could round differently.
    EXPECT_EQ(samples[511], 1.0f + 511.0f * step);
    EXPECT_NEAR(samples[511], 1.0f + 511.0f * (std::pow(10.0f, 0.3f) - 1.0f) / 512.0f, 1e-6f);
    for (int i = 1; i < 512; ++i)
        EXPECT_GT(samples[size_t(i)], samples[size_t(i - 1)]);
}

TEST(Levels, RmsAndDecibels)
{
    const float square[] = {0.5f, -0.5f, 0.5f, -0.5f};
    EXPECT_EQ(rootMeanSquare(square, 4), 0.5f);
    EXPECT_EQ(rootMeanSquare(square, 0), 0.0f);
    EXPECT_NEAR(rmsToDecibels(0.5f), -6.0206f, 1e-4f);
    EXPECT_EQ(rmsToDecibels(0.0f), -100.0f);
    EXPECT_EQ(rmsToDecibels(1e-7f), -100.0f); // -140 dB is floored
    EXPECT_EQ(rmsToDecibels(1.0f), 0.0f);

    const float silent[] = {0.0f, 0.0f};
    EXPECT_EQ(overallDecibels(silent, 2), -100.0f);
    const float one[] = {0.5f};
    EXPECT_NEAR(overallDecibels(one, 1), rmsToDecibels(0.5f), 1e-5f);
    const float two[] = {1.0f, 0.0f};
    // Levels are averaged as power: (1 + 0) / 2 = 0.5, and 10 * log10(0.5) is -3.01 dB.
    EXPECT_NEAR(overallDecibels(two, 2), -3.0103f, 1e-4f);
    EXPECT_EQ(overallDecibels(two, 0), -100.0f);

    EXPECT_EQ(smoothingIncrement(-100.0f, 0.0f, 1.0f), 100.0f);
    // A quarter of the way from -100 to 0: (0 - -100) * 0.25 = 25.
    EXPECT_EQ(smoothingIncrement(-100.0f, 0.0f, 0.25f), 25.0f);
}

TEST(ClampOutputSamples, LimitsToTheLargestFloatBelowOne)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &maximumOutputSample, sizeof bits);
    // This is two steps below 1.0, whose bits are 0x3F800000. The sample 0.99999994 is one step
    // below 1.0 and so is still pulled down, while the lower limit is -1.0 itself.
    EXPECT_EQ(bits, 0x3F7FFFFEu);
    float samples[] = {1.5f, -1.5f, 0.25f, 1.0f, -1.0f, 0.99999994f};
    clampOutputSamples(samples, 6);
    EXPECT_EQ(samples[0], 0.99999988f);
    EXPECT_EQ(samples[1], -1.0f);
    EXPECT_EQ(samples[2], 0.25f);
    EXPECT_EQ(samples[3], 0.99999988f);
    EXPECT_EQ(samples[4], -1.0f);
    EXPECT_EQ(samples[5], 0.99999988f);
}

TEST(MixLineInput, ChoosesOrMixesTheChannels)
{
    const float left[] = {0.5f, -0.25f, 1.0f};
    const float right[] = {0.5f, 0.5f, -1.0f};
    float mono[3] = {};
    mixLineInput(0, left, right, mono, 3);
    // Index 1 is compared because the channels differ there; at index 0 both hold 0.5.
    EXPECT_EQ(mono[1], -0.25f);
    mixLineInput(1, left, right, mono, 3);
    EXPECT_EQ(mono[1], 0.5f);
    mixLineInput(2, left, right, mono, 3);
    // The sum is left + 0.7071 * right, with the left channel at full level: 0.5 + 0.3536 =
    // 0.8536.
    EXPECT_EQ(mono[0], 1.70710677f * 0.5f);
    EXPECT_EQ(mono[1], -0.25f + 0.70710677f * 0.5f);
    EXPECT_EQ(mono[2], 1.0f - 0.70710677f);
    // Without a second channel every choice reads the first.
    mixLineInput(1, left, nullptr, mono, 3);
    EXPECT_EQ(mono[0], 0.5f);
    mixLineInput(2, left, nullptr, mono, 3);
    EXPECT_EQ(mono[1], -0.25f);
}

TEST(VectorOperations, ClearScaleAndScaledAdd)
{
    float a[] = {1.0f, 2.0f, 3.0f};
    const float b[] = {10.0f, 20.0f, 30.0f};
    float out[3] = {7.0f, 7.0f, 7.0f};
    vectorScale(a, 0.5f, out, 3);
    EXPECT_EQ(out[2], 1.5f);
    vectorScaledAdd(a, 2.0f, b, out, 3);
    // The factor belongs to the first input: 1 * 2 + 10 = 12, whereas scaling the second would
    // give 21.
    EXPECT_EQ(out[0], 12.0f);
    EXPECT_EQ(out[2], 36.0f);
    vectorScale(a, 3.0f, a, 3); // in place
    EXPECT_EQ(a[1], 6.0f);
    vectorClear(out, 2);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 36.0f);
    // Zero and negative counts must write nothing, so the 36 from the scaled add survives both
    // calls.
    vectorClear(out, 0);
    vectorScale(a, 0.0f, out, -1);
    EXPECT_EQ(out[2], 36.0f);
}
} // namespace
