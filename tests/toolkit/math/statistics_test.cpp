/*
 * Checks medians, sorting, modes and the running-window filters. Medians and the median, mean and
 * maximum filters are compared with GSL on noise; sorting, modes, edges and ties are checked
 * against small results worked out by hand. The filters overwrite their array, so the tests give
 * each filter run a fresh copy wherever the original is needed again. The enum moving selects the
 * statistic for both the library call and its GSL reference, which lets one loop cover three
 * filters in both directions.
 */
#include "toolkit/math/statistics.h"

#include "support/signal_test_helpers.h"

#include <gtest/gtest.h>

#include <gsl/gsl_movstat.h>
#include <gsl/gsl_statistics_float.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
TEST(Statistics, MedianMatchesGslOnACopyAndLeavesTheInput)
{
    const std::vector<std::vector<float>> cases = {
        {3, 1, 2}, {4, 1, 3, 2}, {5}, {2, 2, 1, 1}, {-1, 7}, {0.5f, -0.25f, 9, 9, 9, -3},
    };
    // Adds longer noise arrays of odd and even length to the short cases with ties and single
    // values.
    std::vector<std::vector<float>> all = cases;
    for (int32_t n : {7, 8, 101, 1000})
        all.push_back(uniform_noise(n, (uint32_t)n));
    for (const std::vector<float>& values : all)
    {
        std::vector<float> input = values;
        // GSL gets its own copy because its median function rearranges the array it is given.
        std::vector<float> copy = values;
        const double expected = gsl_stats_float_median(copy.data(), 1, copy.size());
        EXPECT_NEAR(median(input.data(), (int32_t)input.size()), expected, 1e-6);
        // median must work on a copy of its own; median_in_place below sorts the caller's array
        // instead.
        EXPECT_EQ(input, values);

        std::vector<float> in_place = values;
        EXPECT_NEAR(median_in_place(in_place.data(), (int32_t)in_place.size()), expected, 1e-6);
        EXPECT_TRUE(std::is_sorted(in_place.begin(), in_place.end()));
    }
    EXPECT_EQ(median(std::vector<float>{3, 1, 2}.data(), 3), 2.0f);
    // An even count averages the two middle values, here 2 and 3.
    EXPECT_EQ(median(std::vector<float>{4, 1, 3, 2}.data(), 4), 2.5f);
}

// Fewer than one value: 0, without reading the array.
TEST(Statistics, MedianOfNoValuesIsZero)
{
    EXPECT_EQ(median(nullptr, 0), 0.0f);
    EXPECT_EQ(median(nullptr, -3), 0.0f);
    EXPECT_EQ(median_in_place(nullptr, 0), 0.0f);
    EXPECT_EQ(median_in_place(nullptr, -3), 0.0f);
}

TEST(Statistics, InsertionSortIsStable)
{
    // -0 and +0 compare equal, so their order shows the stability.
    std::vector<float> values = {1.0f, 0.0f, -2.0f, -0.0f, 3.0f, 0.0f};
    insertion_sort(values.data(), (int32_t)values.size());
    const std::vector<float> expected = {-2, 0, 0, 0, 1, 3};
    EXPECT_EQ(values, expected);
    // The vector comparison above treats both zeros as equal, so the sign bits are read
    // separately. The zeros entered as +0, -0, +0 and must leave in that order.
    EXPECT_FALSE(std::signbit(values[1]));
    EXPECT_TRUE(std::signbit(values[2]));
    EXPECT_FALSE(std::signbit(values[3]));
    insertion_sort(nullptr, 0);
}

TEST(Statistics, ModeTakesTheFirstOfEqualCounts)
{
    // A tie goes to the value that appears first in the input, not to the smaller one: {2, 1, 1,
    // 2} gives 2. An empty array gives 0, which cannot be told from a real mode of 0.
    struct
    {
        std::vector<int32_t> values;
        int32_t expected;
    } cases[] = {
        {{2, 1, 1, 2}, 2}, {{1, 2, 2}, 2}, {{4}, 4}, {{3, 3, 5, 5, 5}, 5}, {{-7, 8}, -7}, {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mode(c.values.data(), (int32_t)c.values.size()), c.expected);
}

TEST(Statistics, ModeHistogram)
{
    // Here a tie goes to the lowest bin and clears the unique flag. With nothing counted the
    // result is -1. The flag is then false if several bins tie at zero, but true with one bin or
    // none, as no second bin can tie.
    struct
    {
        std::vector<int32_t> values;
        int32_t lo, hi;
        int32_t expected;
        bool unique;
    } cases[] = {
        {{5, 6, 6}, 5, 7, 6, true},
        {{5, 6}, 5, 7, 5, false},
        {{7, 7, 5}, 5, 7, 7, true},
        {{}, 5, 7, -1, false},
        {{}, 5, 5, -1, true},
        {{5}, 7, 5, -1, true}, // hi below lo
        // Values outside the range are ignored rather than counted past the histogram.
        {{4, 4, 4, 6, 8, 8, 8, -100000}, 5, 7, 6, true},
        {{1000, 2000}, 5, 7, -1, false},
    };
    for (const auto& c : cases)
    {
        // Guard bins on both sides catch writes outside the caller's histogram.
        const int32_t bins = c.hi >= c.lo ? c.hi - c.lo + 1 : 0;
        std::vector<int32_t> histogram(bins + 2, 99);
        // Starts as the opposite of the expected flag, so a call that fails to write it is caught.
        bool unique = !c.unique;
        // The function gets the address after the front guard, so its bin 0 stands for lo.
        EXPECT_EQ(mode_hist(c.values.data(), (int32_t)c.values.size(), histogram.data() + 1, c.lo,
                            c.hi, &unique),
                  c.expected);
        EXPECT_EQ(unique, c.unique);
        EXPECT_EQ(histogram.front(), 99);
        EXPECT_EQ(histogram.back(), 99);
        // The flag is optional: null must be accepted and must not change the returned mode.
        EXPECT_EQ(mode_hist(c.values.data(), (int32_t)c.values.size(), histogram.data() + 1, c.lo,
                            c.hi, nullptr),
                  c.expected);
    }

    // The fill of 42 shows that the histogram is cleared before counting. Bin k counts the value
    // lo + k, so 5 occurs once, 6 twice and 7 not at all.
    std::vector<int32_t> histogram(3, 42);
    const int32_t values[] = {5, 6, 6};
    mode_hist(values, 3, histogram.data(), 5, 7, nullptr);
    EXPECT_EQ(histogram, (std::vector<int32_t>{1, 2, 0}));
}

TEST(Statistics, MeanMaximumAndSoftmax)
{
    const float values[] = {1.0f, -2.0f, 4.5f, 4.5f, 0.0f};
    EXPECT_FLOAT_EQ(mean(values, 5), 1.6f);
    EXPECT_EQ(mean(values, 0), 0.0f);
    EXPECT_EQ(max_value(values, 5), 4.5f);
    // The search starts from the lowest finite float, so that value is returned for an empty array
    // and also when the only entry is minus infinity.
    EXPECT_EQ(max_value(values, 0), -3.4028235e38f);
    const float minus_infinity[] = {-std::numeric_limits<float>::infinity()};
    EXPECT_EQ(max_value(minus_infinity, 1), -3.4028235e38f);

    std::vector<float> pair = {0.0f, 0.0f};
    softmax(pair.data(), 2);
    EXPECT_EQ(pair, (std::vector<float>{0.5f, 0.5f}));

    std::vector<float> three = {1.0f, 2.0f, 3.0f};
    softmax(three.data(), 3);
    // softmax replaces each entry by its exponential divided by this sum, so the results add up to
    // 1.
    const double sum = std::exp(1.0) + std::exp(2.0) + std::exp(3.0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(three[k], std::exp(k + 1.0) / sum, 1e-6);
    softmax(nullptr, 0);
}

TEST(Statistics, NextPowerOfTwoExponent)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The result is the exponent, not the power: the base 2 logarithm rounded up. 4097 needs 13,
    // since 2^12 is only 4096, and 0.3 gives -1, since 2^-1 = 0.5 is the next power above it.
    struct
    {
        float x;
        int32_t expected;
    } cases[] = {
        {4096, 12},
        {4097, 13},
        {1, 0},
        {2, 1},
        {3, 2},
        {0.5f, -1},
        {0.3f, -1},
        {2048.5f, 12},
        // Not positive or not finite: no float-to-int conversion of infinity or NaN.
        {0, 0},
        {-8, 0},
        {nan, 0},
        {infinity, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextpow2f(c.x), c.expected) << c.x;
}

// GSL's moving-window statistics with the window [i - (w - 1), i] forward or
// [i, i + (w - 1)] backward, zeros beyond the ends: the causal filters.
enum class moving
{
    median,
    mean,
    max
};

std::vector<float> gsl_reference(const std::vector<float>& input, int32_t w, bool backward,
                                 moving statistic)
{
    const size_t n = input.size();
    // The two arguments are the numbers of samples before and after the current one, which
    // together with it make w. They are unsigned, so w must be at least 1.
    gsl_movstat_workspace* workspace =
        backward ? gsl_movstat_alloc2(0, w - 1) : gsl_movstat_alloc2(w - 1, 0);
    gsl_vector* x = gsl_vector_alloc(n);
    gsl_vector* y = gsl_vector_alloc(n);
    for (size_t i = 0; i < n; i++)
        gsl_vector_set(x, i, input[i]);
    switch (statistic)
    {
    case moving::median:
        gsl_movstat_median(GSL_MOVSTAT_END_PADZERO, x, y, workspace);
        break;
    case moving::mean:
        gsl_movstat_mean(GSL_MOVSTAT_END_PADZERO, x, y, workspace);
        break;
    case moving::max:
        gsl_movstat_max(GSL_MOVSTAT_END_PADZERO, x, y, workspace);
        break;
    }
    // Copied out before the GSL objects are freed; the double results are rounded to float like
    // the filters' own output.
    std::vector<float> result(n);
    for (size_t i = 0; i < n; i++)
        result[i] = (float)gsl_vector_get(y, i);
    gsl_vector_free(x);
    gsl_vector_free(y);
    gsl_movstat_free(workspace);
    return result;
}

// Runs the filter under test in place, so the caller must keep the input if it still needs it.
void filter(std::vector<float>& values, int32_t w, bool backward, moving statistic)
{
    const int32_t n = (int32_t)values.size();
    switch (statistic)
    {
    case moving::median:
        median_filter(values.data(), n, w, backward);
        break;
    case moving::mean:
        mean_filter(values.data(), n, w, backward);
        break;
    case moving::max:
        max_filter(values.data(), n, w, backward);
        break;
    }
}

// The same selection for the combined filters, which take no direction because they run both ways.
void forward_backward(std::vector<float>& values, int32_t w, moving statistic)
{
    const int32_t n = (int32_t)values.size();
    switch (statistic)
    {
    case moving::median:
        forward_backward_median_filter(values.data(), n, w);
        break;
    case moving::mean:
        forward_backward_mean_filter(values.data(), n, w);
        break;
    case moving::max:
        forward_backward_max_filter(values.data(), n, w);
        break;
    }
}

const char* name_of(moving statistic)
{
    return statistic == moving::median ? "median" : statistic == moving::mean ? "mean" : "max";
}

TEST(RunningFilters, CausalFiltersMatchGslMovingStatistics)
{
    for (moving statistic : {moving::median, moving::mean, moving::max})
    {
        for (int32_t n : {1, 2, 5, 64, 500})
        {
            // Windows shorter than, equal to and longer than the input.
            for (int32_t w : {1, 2, 3, 4, 7, 15, 64})
            {
                // The seed differs for each pair of n and w, because w stays below 131, and it is
                // the same in each run, so a failure can be repeated.
                const std::vector<float> input = uniform_noise(n, (uint32_t)(n * 131 + w));
                for (bool backward : {false, true})
                {
                    // Both directions must start from the unfiltered input.
                    std::vector<float> values = input;
                    filter(values, w, backward, statistic);
                    const std::vector<float> expected =
                        gsl_reference(input, w, backward, statistic);
                    for (int32_t i = 0; i < n; i++)
                        ASSERT_NEAR(values[i], expected[i], 2e-6)
                            << name_of(statistic) << " n " << n << " w " << w << " backward "
                            << backward << " at " << i;
                }

                std::vector<float> values = input;
                forward_backward(values, w, statistic);
                // The reference applies the forward pass first and the backward pass to its
                // result. The tolerance below is twice that of a single pass, as rounding enters
                // twice.
                const std::vector<float> expected =
                    gsl_reference(gsl_reference(input, w, false, statistic), w, true, statistic);
                for (int32_t i = 0; i < n; i++)
                    ASSERT_NEAR(values[i], expected[i], 4e-6)
                        << "forward-backward " << name_of(statistic) << " n " << n << " w " << w
                        << " at " << i;
            }
        }
    }
}

TEST(RunningFilters, SmallCasesByHand)
{
    // The window reaches into the zeros before the array and still divides by its full width: (0 +
    // 2) / 2 = 1, then (2 + 4) / 2 = 3.
    std::vector<float> mean_values = {2, 4};
    mean_filter(mean_values.data(), 2, 2, false);
    EXPECT_EQ(mean_values, (std::vector<float>{1, 3}));

    std::vector<float> max_values = {-5, -1, -3};
    max_filter(max_values.data(), 3, 2, false);
    EXPECT_EQ(max_values, (std::vector<float>{0, -1, -1})); // the zero entries count

    // Backward windows look ahead: {1, 5, 3}, {5, 3, 9}, {3, 9, 0} and {9, 0, 0} have the medians
    // 3, 5, 3 and 0.
    std::vector<float> median_values = {1, 5, 3, 9};
    median_filter(median_values.data(), 4, 3, true);
    EXPECT_EQ(median_values, (std::vector<float>{3, 5, 3, 0}));
}

TEST(RunningFilters, ModeFilterTies)
{
    // In either direction the newest entry is the sample at the output's own index, so in a window
    // of two different values that sample is kept. Padding zeros count as votes too: in the last
    // case the final window {3, 0, 0} gives 0.
    struct
    {
        std::vector<int32_t> input;
        int32_t w;
        bool backward;
        std::vector<int32_t> expected;
    } cases[] = {
        // The first output sees {7, 0, 0}; the last sees {1, 7, 7}.
        {{7, 7, 7, 1}, 3, false, {0, 7, 7, 7}},
        // The window {5, 3}: the newest entry wins the tie.
        {{5, 3}, 2, false, {5, 3}},
        {{3, 5}, 2, true, {3, 5}},
        {{4, 4, 9, 9, 2}, 1, false, {4, 4, 9, 9, 2}},
        {{1, 2, 2, 3, 3, 3}, 3, true, {2, 2, 3, 3, 3, 0}},
    };
    for (const auto& c : cases)
    {
        std::vector<int32_t> values = c.input;
        mode_filter(values.data(), (int32_t)values.size(), c.w, c.backward);
        EXPECT_EQ(values, c.expected);
    }

    std::vector<int32_t> values = {7, 7, 7, 1};
    forward_backward_mode_filter(values.data(), 4, 3);
    // Forward gives {0, 7, 7, 7}; backward over it the windows {0, 0, 7}, {0, 7, 7},
    // {7, 7, 7} and {7, 7, 0}.
    EXPECT_EQ(values, (std::vector<int32_t>{7, 7, 7, 0}));
}

TEST(RunningFilters, EdgeFilter)
{
    // The expected values are the difference of the two neighbours, with the sample itself
    // standing in at the ends and negative results set to 0. Backward, {3, 1, 0} gives 3 - 1, 3 -
    // 0 and 1 - 0. The last one needs the original middle value 1, not the 3 that replaces it, so
    // an in-place pass has to remember it.
    struct
    {
        std::vector<float> input;
        bool backward;
        std::vector<float> expected;
    } cases[] = {
        {{0, 0, 1, 1}, false, {0, 1, 1, 0}},
        {{0, 0, 1, 1}, true, {0, 0, 0, 0}},
        {{3, 1, 0}, true, {2, 3, 1}},
        {{3, 1, 0}, false, {0, 0, 0}},
        {{5}, false, {0}},
    };
    for (const auto& c : cases)
    {
        std::vector<float> values = c.input;
        edge_filter(values.data(), (int32_t)values.size(), c.backward);
        EXPECT_EQ(values, c.expected);
    }

    std::vector<float> values = {0, 2, 0};
    forward_backward_edge_filter(values.data(), 3);
    // Forward {2, 0, 0}, then backward over it {2, 2, 0}.
    EXPECT_EQ(values, (std::vector<float>{2, 2, 0}));
}

TEST(RunningFilters, EmptyInputsAndWindowsLeaveValuesAlone)
{
    std::vector<float> values = {1, 2, 3};
    std::vector<int32_t> integers = {1, 2, 3};
    // A window below 1 must leave the array as it is. The same arrays go through all these calls,
    // and the comparison at the end would show a change by any of them.
    for (int32_t w : {0, -1})
    {
        median_filter(values.data(), 3, w, false);
        mean_filter(values.data(), 3, w, true);
        max_filter(values.data(), 3, w, false);
        mode_filter(integers.data(), 3, w, false);
    }
    // With a count of 0 or below the null pointer must not be read.
    median_filter(nullptr, 0, 3, false);
    mean_filter(nullptr, -1, 3, false);
    max_filter(nullptr, 0, 3, true);
    mode_filter(nullptr, 0, 3, false);
    edge_filter(nullptr, 0, false);
    forward_backward_edge_filter(nullptr, 0);
    EXPECT_EQ(values, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(integers, (std::vector<int32_t>{1, 2, 3}));
}
} // namespace
