/*
 * Checks the scalar conversions, smoothing steps, switching functions and vector measures of the
 * math library. Plain formulas are compared with double precision references within a tolerance,
 * while limits, ties, null pointers, NaN and empty input are pinned to exact results. The
 * functions with memory take their state through pointers, so those tests depend on the order of
 * their calls or set up fresh state for each case.
 */
#include "toolkit/math/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;
const float infinity = std::numeric_limits<float>::infinity();

// One formula check. The result is already computed when the table is built, so the name is what
// identifies a failing call. A tolerance of 0 demands the exact value.
struct scalar_case
{
    const char* name;
    float result;
    double expected;
    double tolerance;
};

// Each result against the textbook formula evaluated in double precision.
TEST(Conversions, ScalarFormulasMatchDoublePrecisionReferences)
{
    // The expected values also fix the argument order. tau2alpha(100, 1) is 1 - exp(-1/100), so
    // the time constant comes first and the step second. exponential_smoothing(1, 0.25, 3) is 0.25
    // * 1 + 0.75 * 3 = 2.5, so the coefficient weighs the first argument. mean_lifetime_to_alpha
    // and half_life_to_alpha give the decay factor itself, not 1 minus it. Tolerances follow the
    // size of the result: 0.05 is allowed for dec2hz(33.0103), which is about 20000.
    const scalar_case cases[] = {
        {"pow2db(2)", pow2db(2.0f), 10.0 * std::log10(2.0), 1e-5},
        {"pow2db(1e-6)", pow2db(1e-6f), -60.0, 1e-4},
        {"db2pow(-3)", db2pow(-3.0f), std::pow(10.0, -0.3), 1e-6},
        {"mag2db(0.5)", mag2db(0.5f), 20.0 * std::log10(0.5), 1e-5},
        {"db2mag(-6)", db2mag(-6.0f), std::pow(10.0, -6.0 / 20.0), 1e-6},
        {"db2mag(20)", db2mag(20.0f), 10.0, 1e-5},
        {"pow2lk(1)", pow2lk(1.0f), -0.691, 1e-6},
        {"pow2lk(0.1)", pow2lk(0.1f), -10.691, 1e-5},
        {"tau2alpha(10, 10)", tau2alpha(10.0f, 10.0f), 1.0 - std::exp(-1.0), 1e-6},
        {"tau2alpha(100, 1)", tau2alpha(100.0f, 1.0f), 1.0 - std::exp(-0.01), 1e-6},
        {"time_constant_to_alpha(5, 2)", time_constant_to_alpha(5.0f, 2.0f), 1.0 - std::exp(-0.4),
         1e-6},
        {"alpha2tau(0.25, 3)", alpha2tau(0.25f, 3.0f), -3.0 / std::log(0.75), 1e-4},
        {"hl2alpha(7, 7)", hl2alpha(7.0f, 7.0f), 0.5, 1e-6},
        {"hl2alpha(100, 32)", hl2alpha(100.0f, 32.0f), 1.0 - std::pow(2.0, -0.32), 1e-6},
        {"alpha2hl(0.5, 7)", alpha2hl(0.5f, 7.0f), 7.0, 1e-5},
        {"mean_lifetime_to_alpha(10, 10)", mean_lifetime_to_alpha(10.0f, 10.0f), std::exp(-1.0),
         1e-6},
        {"half_life_to_alpha(7, 7)", half_life_to_alpha(7.0f, 7.0f), 0.5, 1e-6},
        {"half_life_to_alpha(10, 5)", half_life_to_alpha(10.0f, 5.0f), std::sqrt(0.5), 1e-6},
        {"exponential_decay(3, 0.5)", exponential_decay(3.0f, 0.5f), 1.5, 0.0},
        {"exponential_smoothing(1, 0.25, 3)", exponential_smoothing(1.0f, 0.25f, 3.0f), 2.5, 0.0},
        {"hz2midi(440, 440)", hz2midi(440.0f, 440.0f), 69.0, 0.0},
        {"hz2midi(1000, 442)", hz2midi(1000.0f, 442.0f), 69.0 + 12.0 * std::log2(1000.0 / 442.0),
         1e-4},
        {"midi2hz(60, 440)", midi2hz(60.0f, 440.0f), 440.0 * std::pow(2.0, -9.0 / 12.0), 1e-3},
        {"midi2hz(69.5, 432)", midi2hz(69.5f, 432.0f), 432.0 * std::pow(2.0, 0.5 / 12.0), 1e-3},
        {"midi2rad(16000, 69, 440)", midi2rad(16000, 69.0f, 440.0f), 2.0 * pi * 440.0 / 16000.0,
         1e-6},
        {"midi2rad(44100, 36, 440)", midi2rad(44100, 36.0f, 440.0f),
         2.0 * pi * 440.0 * std::pow(2.0, -33.0 / 12.0) / 44100.0, 1e-7},
        {"hz2dec(10)", hz2dec(10.0f), 0.0, 0.0},
        {"hz2dec(1000)", hz2dec(1000.0f), 20.0, 1e-5},
        {"dec2hz(0)", dec2hz(0.0f), 10.0, 0.0},
        {"dec2hz(33.0103)", dec2hz(33.0103f), 10.0 * std::pow(10.0, 3.30103), 0.05},
        {"logistic_function(0, 2, 1, 0)", logistic_function(0.0f, 2.0f, 1.0f, 0.0f), 1.0, 0.0},
        {"logistic_function(3, 1, 2, 1)", logistic_function(3.0f, 1.0f, 2.0f, 1.0f),
         1.0 / (1.0 + std::exp(-4.0)), 1e-6},
        {"sigmoid_function(0)", sigmoid_function(0.0f), 0.5, 0.0},
        {"sigmoid_function(-2)", sigmoid_function(-2.0f), 1.0 / (1.0 + std::exp(2.0)), 1e-6},
    };
    for (const scalar_case& c : cases)
        EXPECT_NEAR(c.result, c.expected, c.tolerance) << c.name;
}

// The two families must not be swapped for one another: for the same time and step one returns 1 -
// d and the other d, which sum to 1.
TEST(Conversions, CoefficientAndDecayFactorAreComplements)
{
    for (float dt : {1.0f, 10.0f, 32.0f})
    {
        EXPECT_NEAR(tau2alpha(10.0f, dt) + mean_lifetime_to_alpha(10.0f, dt), 1.0f, 1e-6f);
        EXPECT_NEAR(hl2alpha(10.0f, dt) + half_life_to_alpha(10.0f, dt), 1.0f, 1e-6f);
        // The round trip gets a wider tolerance because the inverse takes the logarithm of 1 -
        // alpha. For step 32 that is exp(-3.2), about 0.04, where the rounding of alpha weighs
        // more.
        EXPECT_NEAR(alpha2tau(tau2alpha(10.0f, dt), dt), 10.0f, 1e-3f);
        EXPECT_NEAR(alpha2hl(hl2alpha(10.0f, dt), dt), 10.0f, 1e-3f);
    }
    EXPECT_NEAR(hz2midi(midi2hz(57.3f, 440.0f), 440.0f), 57.3f, 1e-4f);
    EXPECT_NEAR(hz2dec(dec2hz(17.5f)), 17.5f, 1e-4f);
}

// Callers get the plain floating-point results: minus infinity for zero and NaN for a negative
// argument. NaN needs isnan, as it is unequal even to itself.
TEST(Conversions, LogarithmsOfZeroAndNegativeAreNotClamped)
{
    EXPECT_EQ(pow2db(0.0f), -infinity);
    EXPECT_EQ(mag2db(0.0f), -infinity);
    EXPECT_EQ(pow2lk(0.0f), -infinity);
    EXPECT_TRUE(std::isnan(pow2db(-1.0f)));
    EXPECT_TRUE(std::isnan(hz2midi(-5.0f, 440.0f)));
    EXPECT_EQ(db2mag(-infinity), 0.0f);
}

TEST(Conversions, DoubleExponentialSmoothing)
{
    // From level 0 and trend 0, the input 1 with both coefficients 0.5 gives level 0.5 and trend
    // 0.5 * 0.5 = 0.25. The return value is level + horizon * trend, so horizon 2 gives 1.0; a
    // horizon of 0 or less returns the level alone.
    struct
    {
        int32_t horizon;
        float expected;
    } cases[] = {{0, 0.5f}, {-3, 0.5f}, {1, 0.75f}, {2, 1.0f}};
    for (const auto& c : cases)
    {
        // Reset for each case because the call updates both in place. The horizon affects only the
        // returned value, so the stored state is the same in every case.
        float level = 0.0f, trend = 0.0f;
        EXPECT_FLOAT_EQ(double_exponential_smoothing(c.horizon, &level, &trend, 1.0f, 0.5f, 0.5f),
                        c.expected)
            << "horizon " << c.horizon;
        EXPECT_FLOAT_EQ(level, 0.5f);
        EXPECT_FLOAT_EQ(trend, 0.25f);
    }

    // A second step from the stored state: forecast 0.75, level 0.875, trend 0.3125.
    float level = 0.5f, trend = 0.25f;
    EXPECT_FLOAT_EQ(double_exponential_smoothing(0, &level, &trend, 1.0f, 0.5f, 0.5f), 0.875f);
    EXPECT_FLOAT_EQ(trend, 0.3125f);

    // With either pointer null the input 3 comes back unsmoothed and the other state value is left
    // as it was.
    float untouched = 7.0f;
    EXPECT_EQ(double_exponential_smoothing(2, nullptr, &untouched, 3.0f, 0.5f, 0.5f), 3.0f);
    EXPECT_EQ(double_exponential_smoothing(2, &untouched, nullptr, 3.0f, 0.5f, 0.5f), 3.0f);
    EXPECT_EQ(untouched, 7.0f);
}

TEST(Conversions, RisingEdgeDetector)
{
    // One state runs through the whole sequence, so the order of the calls matters: a held input
    // fires once, and the state has to fall back to false before it can fire again.
    bool state = false;
    EXPECT_TRUE(rising_edge_detector(true, true, &state));
    EXPECT_TRUE(state);
    EXPECT_FALSE(rising_edge_detector(true, true, &state));
    EXPECT_FALSE(rising_edge_detector(true, false, &state));
    EXPECT_FALSE(state);
    EXPECT_TRUE(rising_edge_detector(true, true, &state));

    // Without a state there is no memory of the previous call, so the same input fires each time.
    EXPECT_TRUE(rising_edge_detector(true, true, nullptr));
    EXPECT_TRUE(rising_edge_detector(true, true, nullptr));
    EXPECT_FALSE(rising_edge_detector(false, true, nullptr));
}

TEST(Conversions, SchmittTriggerThresholds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Between the thresholds the previous state is kept, so 0.05 gives true from true and false
    // from false. NaN also keeps the state, since it compares false with both thresholds.
    struct
    {
        bool state;
        float x;
        bool expected;
    } cases[] = {
        {true, 0.01f, false}, // the low threshold is inclusive
        {true, 0.005f, false}, {true, 0.05f, true},
        {true, 0.2f, true},    {false, 0.1f, false}, // the high threshold is exclusive
        {false, 0.05f, false}, {false, 0.1001f, true},
        {true, nan, true},     {false, nan, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(schmitt_trigger(c.state, c.x, 0.01f, 0.1f), c.expected)
            << "state " << c.state << " x " << c.x;
}

TEST(Conversions, InRangeAndCompareFloats)
{
    EXPECT_TRUE(in_range(5, 5, 7));
    EXPECT_TRUE(in_range(7, 5, 7));
    EXPECT_FALSE(in_range(4, 5, 7));
    EXPECT_FALSE(in_range(8, 5, 7));
    // Both bounds belong to the range, and bounds in reverse order make it empty.
    EXPECT_FALSE(in_range(0, 1, -1));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The arguments are passed by pointer, as a qsort comparator takes them. The two zeros count
    // as equal, and a NaN on either side gives 0 because it is neither less nor greater.
    struct
    {
        float a, b;
        int expected;
    } cases[] = {{1, 2, -1},
                 {2, 1, 1},
                 {3, 3, 0},
                 {-0.0f, 0.0f, 0},
                 {nan, 1, 0},
                 {1, nan, 0},
                 {-infinity, infinity, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(compare_floats(&c.a, &c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Conversions, VectorMeasuresAgainstDoubleSums)
{
    const std::vector<float> v = {0.5f, -1.25f, 3.0f, -0.75f, 2.0f};
    // References summed in double: the squares give 15.375 and the absolute values 7.5. The cubes
    // need the absolute value, or the negative entries would cancel part of the sum.
    double squares = 0.0, absolutes = 0.0, cubes = 0.0;
    for (float x : v)
    {
        squares += double(x) * x;
        absolutes += std::fabs(x);
        cubes += std::pow(std::fabs(double(x)), 3.0);
    }
    const int32_t n = (int32_t)v.size();
    EXPECT_NEAR(euclidean_norm(v.data(), n), std::sqrt(squares), 1e-5);
    EXPECT_NEAR(taxicab_norm(v.data(), n), absolutes, 1e-5);
    // Orders 1 and 2 must agree with the two dedicated norms above.
    EXPECT_NEAR(pnorm(v.data(), n, 1.0f), absolutes, 1e-5);
    EXPECT_NEAR(pnorm(v.data(), n, 2.0f), std::sqrt(squares), 1e-5);
    EXPECT_NEAR(pnorm(v.data(), n, 3.0f), std::cbrt(cubes), 1e-5);
    EXPECT_NEAR(mean_square(v.data(), n), squares / n, 1e-5);
    EXPECT_NEAR(root_mean_square(v.data(), n), std::sqrt(squares / n), 1e-5);

    const float ones[] = {1.0f, 1.0f};
    EXPECT_NEAR(pnorm(ones, 2, 3.0f), std::cbrt(2.0), 1e-6);
    // The plain mean of this pair is 0, so only squaring before averaging gives 3.
    const float pair[] = {3.0f, -3.0f};
    EXPECT_FLOAT_EQ(root_mean_square(pair, 2), 3.0f);
}

TEST(Conversions, VectorMeasuresOfEmptyVectors)
{
    // A null array with a count of 0 or below must not be read. The means return 0 rather than
    // dividing by the count, and argmaxi returns -1 because there is no valid index.
    for (int32_t n : {0, -4})
    {
        EXPECT_EQ(euclidean_norm(nullptr, n), 0.0f);
        EXPECT_EQ(taxicab_norm(nullptr, n), 0.0f);
        EXPECT_EQ(pnorm(nullptr, n, 1.0f), 0.0f);
        EXPECT_EQ(pnorm(nullptr, n, 2.0f), 0.0f);
        EXPECT_EQ(pnorm(nullptr, n, 3.0f), 0.0f);
        EXPECT_EQ(pnorm(nullptr, n, -1.0f), infinity); // powf(0, -1)
        EXPECT_EQ(mean_square(nullptr, n), 0.0f);
        EXPECT_EQ(root_mean_square(nullptr, n), 0.0f);
        EXPECT_EQ(argmaxi(nullptr, n), -1);
    }
}

TEST(Conversions, ArgmaxiKeepsTheFirstOfEqualMaxima)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A value has to be greater than the lowest finite float to be chosen, so arrays holding
    // nothing above it give -1 even though they are not empty. NaN entries are passed over: {nan,
    // 2, nan, 4} gives index 3.
    struct
    {
        std::vector<float> values;
        int32_t expected;
    } cases[] = {
        {{1, 3, 3}, 1},
        {{5}, 0},
        {{-2, -1, -1, -7}, 1},
        {{nan, 2, nan, 4}, 3},
        {{-infinity, -infinity}, -1},
        {{nan, nan}, -1},
        {{-3.4028235e38f, -infinity}, -1},
        {{-infinity, infinity, infinity}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(argmaxi(c.values.data(), (int32_t)c.values.size()), c.expected);
}
} // namespace
