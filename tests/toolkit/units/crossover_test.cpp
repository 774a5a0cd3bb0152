/*
 * Exercises a three-range crossover through its public calls, comparing its filters, response
 * curves, meters, refusals and messages with expected values. Most tests share a fixture that
 * opens one crossover at 16 kHz and closes it afterwards. Its process helper runs split, effects
 * and sum in that order over three shared band buffers, which still hold the processed ranges when
 * it returns. Filter references are computed independently in double precision, so the
 * single-precision designs are not checked against themselves. Filter state and settings outlive a
 * call, so tests that run several cases on one crossover call reset or clear between them.
 */
#include "toolkit/units/crossover.h"

#include "support/unit_test_filters.h"
#include "support/unit_test_signals.h"
#include "support/unit_test_values.h"
#include "support/non_finite_samples.h"

#include <gtest/gtest.h>

#include "toolkit/units/limiter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

const int64_t rate = 16000;

// The audio-equalizer cookbook's low-pass and high-pass, normalised, in double.
reference_coefficients cookbook_pass(bool high, double fc, double q, double gain)
{
    const double w0 = 2.0 * pi * fc / rate;
    // The feedback terms below depend on alpha and c but not on the pass type or the gain, so
    // low-pass, high-pass and scaled sections with the same cutoff and Q share their poles.
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    const double b0 = (high ? (1.0 + c) : (1.0 - c)) / 2.0;
    const double b1 = high ? -(1.0 + c) : (1.0 - c);
    // The order is b0, b1, b2, a1, a2, each divided by a0. At zero frequency the low-pass
    // numerator sums to 2 (1 - c) gain / a0 and the denominator to 2 (1 - c) / a0, so the ratio is
    // exactly the gain.
    return {gain * b0 / a0, gain * b1 / a0, gain * b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

// The largest pole radius of a normalised section, from its single-precision
// coefficients, in double.
double pole_radius(const biquad_section& s)
{
    const double a1 = s.a1, a2 = s.a2;
    // The poles are the roots of z^2 + a1 z + a2, which assumes that a0 is already 1. The sign of
    // this discriminant tells a complex pair from two real poles.
    const double d = a1 * a1 - 4.0 * a2;
    // A complex pair consists of conjugates whose product is a2, so both have the radius sqrt(a2);
    // an a2 rounded to 1 therefore gives exactly 1.
    if (d < 0.0) return std::sqrt(a2);
    const double r = std::sqrt(d);
    // With real poles the one further from zero decides. For a1 = -1.5 and a2 = 0.5, d is 0.25 and
    // r is 0.5, so the roots are 1 and 0.5 and the result is 1.
    return std::max(std::fabs(-a1 + r), std::fabs(-a1 - r)) / 2.0;
}

// Copies the bytes because reading a float through an integer pointer breaks the aliasing rules.
// Positive floats sort in the same order as their bit patterns, which lets the Q search below
// bisect over integers.
float float_from_bits(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

uint32_t bits_of(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

struct CrossoverTest : ::testing::Test
{
    // GoogleTest builds a new fixture for each test, so settings and filter state do not leak from
    // one test into the next.
    crossover* unit = crossover_open(rate, -20.0f);
    std::vector<float> low, middle, high;
    // These point into the three vectors above and go stale if a vector reallocates, so they are
    // to be refreshed through size_bands whenever the block length changes.
    float* bands[3] = {};

    void TearDown() override { crossover_close(&unit); }

    // Zeroes the buffers as well as sizing them, and takes the pointers last because assign may
    // move the storage.
    void size_bands(size_t n)
    {
        low.assign(n, 0.0f);
        middle.assign(n, 0.0f);
        high.assign(n, 0.0f);
        bands[0] = low.data();
        bands[1] = middle.data();
        bands[2] = high.data();
    }

    // A failed ASSERT leaves just this helper, not the calling test, which then carries on with
    // the failure recorded.
    void bypass_range_limiters()
    {
        for (int32_t r = 0; r < 3; ++r)
            ASSERT_TRUE(crossover_set(unit, CROSSOVER_RANGE_BYPASS, r, word(1)));
    }

    // The effects stage works in place on the bands, so low, middle and high hold its output
    // afterwards. Filter state is not cleared here: a second call continues the signal of the
    // first.
    std::vector<float> process(const std::vector<float>& in)
    {
        size_bands(in.size());
        std::vector<float> out(in.size());
        const auto n = static_cast<int32_t>(in.size());
        crossover_split(unit, in.data(), n, bands);
        crossover_effects(unit, bands, n);
        crossover_sum(unit, bands, n, out.data());
        return out;
    }

    const float* pointer_key(int32_t key, int32_t range)
    {
        parameter_value out{};
        // EXPECT is used because the ASSERT macros need a function returning void. The value is
        // zero-initialised so that it is defined at the start.
        EXPECT_TRUE(crossover_get(unit, key, range, &out));
        return out.pointer;
    }

    float real_key(int32_t key, int32_t range)
    {
        parameter_value out{};
        EXPECT_TRUE(crossover_get(unit, key, range, &out));
        return out.real;
    }
};

TEST(CrossoverDesign, PassSectionsMatchTheCookbookInDouble)
{
    for (bool high : {false, true})
        for (double fc : {20.0, 100.0, 698.46, 2000.0, 7000.0})
            for (double q : {0.353553385, 0.70710678, 1.5, 4.0})
                for (double gain : {1.0, -6.0})
                {
                    biquad_section s{};
                    (high ? design_high_pass_section : design_low_pass_section)(
                        rate, &s, static_cast<float>(fc), static_cast<float>(q),
                        static_cast<float>(gain));
                    const reference_coefficients c = cookbook_pass(high, fc, q, gain);
                    EXPECT_EQ(s.a0, 1.0f);
                    // The feed-forward terms are compared as ratios because they shrink with the
                    // cutoff: at 20 Hz the low-pass b0 is about 1.5e-5, where an absolute
                    // tolerance of 1e-5 would hide a gross error. The feedback terms stay near -2
                    // and 1 there, so they take absolute tolerances.
                    EXPECT_NEAR(s.b0 / c.b0, 1.0, 2e-4) << fc << " Hz, Q " << q;
                    EXPECT_NEAR(s.b1 / c.b1, 1.0, 2e-4) << fc << " Hz, Q " << q;
                    EXPECT_NEAR(s.b2 / c.b2, 1.0, 2e-4) << fc << " Hz, Q " << q;
                    EXPECT_NEAR(s.a1, c.a1, 1e-5) << fc << " Hz, Q " << q;
                    EXPECT_NEAR(s.a2, c.a2, 1e-5) << fc << " Hz, Q " << q;
                }
}

// With the range limiters bypassed, split then sum only changes the phase.
TEST_F(CrossoverTest, SplitThenSumIsAllPass)
{
    bypass_range_limiters();
    const float cutoffs[] = {100.0f, 698.46f, 3000.0f};
    const float qs[] = {0.0f, 1.5f, 4.0f}; // 0: the default that only reset restores
    for (float q : qs)
        for (float cutoff : cutoffs)
        {
            crossover_reset(unit);
            bypass_range_limiters();
            // The default of 0.353553385 lies below the lowest Q that set accepts, so for the 0
            // entry the value left by the reset is used as it stands.
            if (q > 0.0f)
            {
                ASSERT_TRUE(crossover_set(unit, CROSSOVER_Q, -1, real(q)));
            }
            ASSERT_TRUE(crossover_set(unit, CROSSOVER_CUTOFF, -1, real(cutoff)));
            // Drops what the sections still hold from the previous pass, which would otherwise add
            // to the impulse response.
            crossover_clear(unit);
            std::vector<float> impulse(16384, 0.0f);
            impulse[0] = 1.0f;
            const std::vector<float> response = process(impulse);
            double worst = 0.0;
            // Evaluates the transform directly at 399 points 20 Hz apart, from 20 Hz to 7980 Hz,
            // leaving out zero frequency and the Nyquist frequency.
            for (int k = 1; k < 400; ++k)
            {
                const double w = pi * k / 400.0;
                std::complex<double> sum = 0.0;
                for (size_t i = 0; i < response.size(); ++i)
                    sum += static_cast<double>(response[i]) *
                           std::polar(1.0, -w * static_cast<double>(i));
                // The absolute value makes a dip count as much as a peak; an ideal all-pass would
                // give 0 dB throughout.
                worst = std::max(worst, std::fabs(20.0 * std::log10(std::abs(sum))));
            }
            EXPECT_LT(worst, 0.1) << "cutoff " << cutoff << " Hz, Q " << q;
        }
}

TEST_F(CrossoverTest, ResponseCurvesAreTheCookbookCascadesOnTheGrid)
{
    for (float cutoff : {698.46f, 1000.0f, 4000.0f})
    {
        ASSERT_TRUE(crossover_set(unit, CROSSOVER_CUTOFF, -1, real(cutoff)));
        // The Q is read back rather than assumed, so the references use the value the crossover
        // really holds.
        const double q = real_key(CROSSOVER_Q, -1);
        const reference_coefficients lp = cookbook_pass(false, cutoff, q, 1.0);
        const reference_coefficients hp = cookbook_pass(true, cutoff, q, 1.0);
        // This gain on the low-pass half of the middle cascade makes the three ranges add up to an
        // all-pass.
        const reference_coefficients mid = cookbook_pass(false, cutoff, q, 2.0 - 1.0 / (q * q));
        const float* curves[3] = {pointer_key(CROSSOVER_RESPONSE, 0),
                                  pointer_key(CROSSOVER_RESPONSE, 1),
                                  pointer_key(CROSSOVER_RESPONSE, 2)};
        // The grid has 200 logarithmic steps from 10 Hz towards 8000 Hz, a ratio of 800. Point 0
        // is 10 Hz, point 100 is 10 sqrt(800), about 283 Hz, and point 199 is about 7737 Hz, so
        // the upper end itself is not on the grid.
        const double step = 10.0 * std::log10(800.0) / 200.0;
        for (int i = 0; i < 200; ++i)
        {
            const double w = 10.0 * std::pow(10.0, i * step / 10.0) * 2.0 * pi / rate;
            // The outer ranges pass the same section twice, which doubles the decibels; the middle
            // one passes a low-pass and a high-pass, whose decibels add.
            const double expected[3] = {2.0 * response_db(lp, w),
                                        response_db(mid, w) + response_db(hp, w),
                                        2.0 * response_db(hp, w)};
            for (int r = 0; r < 3; ++r)
                if (expected[r] > -80.0)
                {
                    EXPECT_NEAR(curves[r][i], expected[r], 0.02)
                        << "range " << r << " point " << i << " cutoff " << cutoff;
                }
        }
    }
    parameter_value size{};
    ASSERT_TRUE(crossover_get(unit, CROSSOVER_RESPONSE_SIZE, -1, &size));
    EXPECT_EQ(size.integer, 200);
}

TEST_F(CrossoverTest, RangeLimitersRaiseAQuietSignalByTheirMakeup)
{
    const int n = rate;
    std::vector<float> in(n);
    // A peak of 0.001 is -60 dB, well below the default range thresholds of -40 dB, so the makeup
    // is the gain expected here.
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(0.001 * std::sin(2.0 * pi * 440.0 * i / rate));
    const std::vector<float> out = process(in);
    double in_power = 0, out_power = 0;
    // Measures the second half alone, leaving the start-up of the filters and limiters out of the
    // ratio.
    for (int i = n / 2; i < n; ++i)
    {
        in_power += static_cast<double>(in[i]) * in[i];
        out_power += static_cast<double>(out[i]) * out[i];
    }
    EXPECT_NEAR(10.0 * std::log10(out_power / in_power), 12.0, 0.05);

    const float* split_rms = pointer_key(CROSSOVER_SPLIT_RMS, -1);
    const float* effects_rms = pointer_key(CROSSOVER_EFFECTS_RMS, -1);
    // After process these buffers hold the bands as the effects stage left them, so they can be
    // checked against the effects meter but not against the split meter.
    const std::vector<float>* ranges[3] = {&low, &middle, &high};
    for (int r = 0; r < 3; ++r)
    {
        double sum = 0;
        for (float x : *ranges[r])
            sum += static_cast<double>(x) * x;
        EXPECT_NEAR(effects_rms[r], std::sqrt(sum / n), 1e-6) << "range " << r;
        // The meter spans the whole block, including the start that the power ratio above skips,
        // hence the wider tolerance.
        EXPECT_NEAR(20.0 * std::log10(effects_rms[r] / split_rms[r]), 12.0, 0.3) << "range " << r;
    }
}

// The cases pin a lower limit of 20 Hz, inclusive, and an upper limit of 0.49 times the sample
// rate, exclusive: 7840 Hz at 16 kHz and 3920 Hz at 8 kHz. At 44.1 kHz, where that product is
// 21609 Hz, a cutoff of 8000 Hz passes and 8000.5 Hz does not.
TEST_F(CrossoverTest, CutoffOutsideTheSafeRangeIsRefused)
{
    struct
    {
        int64_t sample_rate;
        float cutoff;
        bool accepted;
    } cases[] = {
        {16000, 10.0f, false},   {16000, 19.99f, false},  {16000, 20.0f, true},
        {16000, 1000.0f, true},  {16000, 7839.0f, true},  {16000, 7840.0f, false},
        {16000, 8000.0f, false}, {16000, 9000.0f, false}, {16000, nan_value, false},
        {44100, 8000.0f, true},  {44100, 8000.5f, false}, {8000, 3919.0f, true},
        {8000, 3920.0f, false},
    };
    for (const auto& c : cases)
    {
        crossover* x = crossover_open(c.sample_rate, -20.0f);
        parameter_value before{}, after{};
        crossover_get(x, CROSSOVER_CUTOFF, -1, &before);
        parameter_value curve{};
        crossover_get(x, CROSSOVER_RESPONSE, 0, &curve);
        // Keeps a copy of one curve point, since the same pointer is read again after the set; a
        // refused cutoff must not have redrawn the curve either.
        const float point = curve.pointer[100];
        EXPECT_EQ(crossover_set(x, CROSSOVER_CUTOFF, -1, real(c.cutoff)), c.accepted)
            << c.cutoff << " Hz at " << c.sample_rate << " Hz";
        crossover_get(x, CROSSOVER_CUTOFF, -1, &after);
        if (!c.accepted)
        {
            EXPECT_EQ(after.real, before.real);
            EXPECT_EQ(curve.pointer[100], point);
        }
        crossover_close(&x);
    }
}

TEST_F(CrossoverTest, HighestAcceptedCutoffStaysStable)
{
    bypass_range_limiters();
    ASSERT_TRUE(crossover_set(unit, CROSSOVER_CUTOFF, -1, real(7839.0f)));
    std::vector<float> impulse(32768, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> response = process(impulse);
    float tail = 0.0f;
    // The last 1000 of 32768 samples come about two seconds after the impulse, so poles on or
    // outside the unit circle would still show here.
    for (size_t i = response.size() - 1000; i < response.size(); ++i)
        tail = std::max(tail, std::fabs(response[i]));
    EXPECT_LT(tail, 1e-6f);
}

TEST_F(CrossoverTest, QualityFactorBelowTheSquareRootOfTwoIsRefused)
{
    struct
    {
        float q;
        bool accepted;
    } cases[] = {{0.353553385f, false}, {1.0f, false},      {1.4142135f, false},
                 {1.4142137f, true},    {10.0f, true},      {0.0f, false},
                 {-2.0f, false},        {nan_value, false}, {infinity, false}};
    for (const auto& c : cases)
    {
        // Without the reset a refused case would read back the Q accepted just before it instead
        // of the default.
        crossover_reset(unit);
        EXPECT_EQ(crossover_set(unit, CROSSOVER_Q, -1, real(c.q)), c.accepted) << "Q " << c.q;
        EXPECT_EQ(real_key(CROSSOVER_Q, -1), c.accepted ? c.q : 0.353553385f);
    }
}

// A Q so large that 1 / (K Q) vanishes next to 1 + 1 / K^2 rounds a2 to 1:
// the poles sit on the unit circle and the sum of the ranges grows without
// end. The smallest refused Q (found by bisection over the floats) is the
// first whose low-pass design has a pole radius of 1, the largest accepted
// one has its poles inside.
TEST_F(CrossoverTest, QualityFactorThatPutsThePolesOnTheUnitCircleIsRefused)
{
    for (float cutoff : {20.0f, 100.0f, 698.46f, 3000.0f, 7839.0f})
    {
        crossover_reset(unit);
        ASSERT_TRUE(crossover_set(unit, CROSSOVER_CUTOFF, -1, real(cutoff)));
        // The search keeps one bit pattern that set takes and one that it refuses, and closes the
        // gap between them until they are neighbours. That is about 30 halvings from these ends.
        uint32_t accepted = bits_of(1.4142137f), refused = bits_of(infinity);
        ASSERT_TRUE(crossover_set(unit, CROSSOVER_Q, -1, real(float_from_bits(accepted))));
        while (refused - accepted > 1)
        {
            const uint32_t middle = accepted + (refused - accepted) / 2;
            if (crossover_set(unit, CROSSOVER_Q, -1, real(float_from_bits(middle))))
                accepted = middle;
            else
                refused = middle;
        }
        const float last = float_from_bits(accepted), first = float_from_bits(refused);
        // Refused attempts leave the setting alone, so the crossover must still hold the last
        // accepted Q even if the search ended on a refusal.
        EXPECT_EQ(real_key(CROSSOVER_Q, -1), last) << cutoff << " Hz";
        // Shows that the search met a finite limit rather than running up to infinity.
        EXPECT_LT(first, 1e8f) << cutoff << " Hz";
        biquad_section inside{}, on{};
        // Redesigning the section outside the crossover checks the limit against the pole
        // positions themselves. The low-pass can stand for the others because they share its
        // feedback terms.
        design_low_pass_section(rate, &inside, cutoff, last, 1.0f);
        design_low_pass_section(rate, &on, cutoff, first, 1.0f);
        EXPECT_LT(pole_radius(inside), 1.0) << cutoff << " Hz, Q " << last;
        EXPECT_GE(pole_radius(on), 1.0) << cutoff << " Hz, Q " << first;
    }
}

// Each refused value leaves the setting as it was, so the crossover's output
// stays finite and the same as that of a crossover that never saw it.
TEST_F(CrossoverTest, UnstableQualityFactorsAndInfiniteThresholdsAreRefused)
{
    struct
    {
        int32_t key;
        int32_t range;
        float value;
    } refused[] = {
        {CROSSOVER_Q, -1, infinity},
        {CROSSOVER_Q, -1, 1e8f},
        {CROSSOVER_Q, -1, 3921498.0f}, // the first on the circle at 698.46 Hz
        {CROSSOVER_RANGE_THRESHOLD, 0, -infinity},
        {CROSSOVER_RANGE_THRESHOLD, 1, -infinity},
        {CROSSOVER_RANGE_THRESHOLD, 2, -infinity},
        {CROSSOVER_RANGE_THRESHOLD, 0, infinity},
        {CROSSOVER_RANGE_THRESHOLD, 2, infinity},
    };
    // The tones lie on either side of the default 698.46 Hz cutoff, so the low and the high range
    // both get a strong signal; the silence at the end exposes anything that keeps ringing.
    const std::vector<float> in =
        concatenate(sine(rate, 100.0, 0.3, 16000),
                    concatenate(sine(rate, 3000.0, 0.3, 16000), std::vector<float>(1600, 0.0f)));
    const std::vector<float> expected = process(in); // fresh from open
    for (const auto& c : refused)
    {
        // Reset restores the settings and clear empties the state. Both are needed for the run to
        // match a freshly opened crossover sample for sample.
        crossover_reset(unit);
        crossover_clear(unit);
        const float before = real_key(c.key, c.range);
        EXPECT_FALSE(crossover_set(unit, c.key, c.range, real(c.value)))
            << "key " << c.key << ", range " << c.range << ", value " << c.value;
        EXPECT_EQ(real_key(c.key, c.range), before) << "key " << c.key;
        const std::vector<float> out = process(in);
        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(out[i])) << "key " << c.key << ", sample " << i;
            ASSERT_EQ(out[i], expected[i]) << "key " << c.key << ", sample " << i;
        }
    }
}

// The check follows the cutoff too: a Q accepted at 3000 Hz would put the
// poles on the circle at 20 Hz, so that cutoff is refused while the Q holds.
TEST_F(CrossoverTest, CutoffThatPutsThePolesOnTheUnitCircleIsRefused)
{
    ASSERT_TRUE(crossover_set(unit, CROSSOVER_CUTOFF, -1, real(3000.0f)));
    ASSERT_TRUE(crossover_set(unit, CROSSOVER_Q, -1, real(1e6f)));
    EXPECT_FALSE(crossover_set(unit, CROSSOVER_CUTOFF, -1, real(20.0f)));
    EXPECT_EQ(real_key(CROSSOVER_CUTOFF, -1), 3000.0f);
    // The same Q is fine at this cutoff, where the first refused value is 3921498, well above 1e6.
    // The refusal thus depends on the pair, not on either value alone.
    EXPECT_TRUE(crossover_set(unit, CROSSOVER_CUTOFF, -1, real(698.46f)));
    biquad_section low{};
    design_low_pass_section(rate, &low, 20.0f, 1e6f, 1.0f);
    EXPECT_GE(pole_radius(low), 1.0);
}

TEST_F(CrossoverTest, RangeRatioSetsTheMakeupUpToTwelveDecibels)
{
    struct
    {
        float threshold, ratio, makeup;
    } cases[] = {
        {-40.0f, 10.0f, 12.0f}, {-40.0f, 2.0f, 10.0f}, {-30.0f, 2.0f, 5.0f}, {-40.0f, 1.0f, 0.0f}};
    for (const auto& c : cases)
    {
        // The threshold goes first because the makeup is worked out when the ratio is set, from
        // the threshold held at that moment.
        ASSERT_TRUE(crossover_set(unit, CROSSOVER_RANGE_THRESHOLD, 0, real(c.threshold)));
        ASSERT_TRUE(crossover_set(unit, CROSSOVER_RANGE_RATIO, 0, real(c.ratio)));
        EXPECT_NEAR(real_key(CROSSOVER_RANGE_MAKEUP, 0), c.makeup, 1e-5);
        // Range 1 is left untouched and must keep its default, which shows that the makeup is held
        // per range.
        EXPECT_EQ(real_key(CROSSOVER_RANGE_MAKEUP, 1), 12.0f);
    }
    // The threshold alone leaves the makeup; a refused ratio changes nothing.
    ASSERT_TRUE(crossover_set(unit, CROSSOVER_RANGE_THRESHOLD, 0, real(-50.0f)));
    EXPECT_NEAR(real_key(CROSSOVER_RANGE_MAKEUP, 0), 0.0f, 1e-5);
    EXPECT_FALSE(crossover_set(unit, CROSSOVER_RANGE_RATIO, 0, real(0.0f)));
    EXPECT_EQ(real_key(CROSSOVER_RANGE_RATIO, 0), 1.0f);
}

TEST_F(CrossoverTest, RangeKeysReachTheRangeLimiters)
{
    struct
    {
        int32_t key;
        float defaults[3];
        float value;
    } cases[] = {
        {CROSSOVER_RANGE_THRESHOLD, {-40.0f, -40.0f, -40.0f}, -35.0f},
        {CROSSOVER_RANGE_RATIO, {20.0f, 20.0f, 20.0f}, 5.0f},
        {CROSSOVER_RANGE_ATTACK, {200.0f, 20.0f, 10.0f}, 1.0f},
        {CROSSOVER_RANGE_RELEASE, {1000.0f, 500.0f, 200.0f}, 30.0f},
    };
    for (const auto& c : cases)
        for (int32_t r = 0; r < 3; ++r)
        {
            // Reading the default just before each set also shows that the sets on lower ranges
            // did not spill into this one.
            EXPECT_EQ(real_key(c.key, r), c.defaults[r]) << "key " << c.key << " range " << r;
            ASSERT_TRUE(crossover_set(unit, c.key, r, real(c.value)));
            EXPECT_EQ(real_key(c.key, r), c.value);
        }
    // Reset is expected to restore the cutoff and the range keys but to leave the bypass on, so
    // both are changed before it.
    ASSERT_TRUE(crossover_set(unit, CROSSOVER_BYPASS, -1, word(1)));
    ASSERT_TRUE(crossover_set(unit, CROSSOVER_CUTOFF, -1, real(1000.0f)));
    crossover_reset(unit);
    for (const auto& c : cases)
        for (int32_t r = 0; r < 3; ++r)
            EXPECT_EQ(real_key(c.key, r), c.defaults[r]);
    EXPECT_EQ(real_key(CROSSOVER_CUTOFF, -1), 698.46f);
    parameter_value out{};
    ASSERT_TRUE(crossover_get(unit, CROSSOVER_BYPASS, -1, &out));
    EXPECT_EQ(out.integer, 1);
}

TEST_F(CrossoverTest, KeyResultsAndMessages)
{
    parameter_value out{};
    // A known key with a range it does not take, or an attempt to set the makeup, is refused
    // without a message; the second capture covers the keys that do print one.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(crossover_set(unit, CROSSOVER_RANGE_MAKEUP, 0, real(3.0f)));
    EXPECT_FALSE(crossover_set(unit, CROSSOVER_RANGE_THRESHOLD, 3, real(-3.0f)));
    EXPECT_FALSE(crossover_set(unit, CROSSOVER_RANGE_BYPASS, -1, word(1)));
    EXPECT_FALSE(crossover_get(unit, CROSSOVER_RESPONSE, 3, &out));
    EXPECT_FALSE(crossover_get(unit, CROSSOVER_RANGE_ATTACK, -1, &out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    for (int32_t key = CROSSOVER_SPLIT_RMS; key <= CROSSOVER_RESPONSE; ++key)
        EXPECT_FALSE(crossover_set(unit, key, 0, real(1.0f)));
    EXPECT_FALSE(crossover_set(unit, 13, 0, real(1.0f)));
    EXPECT_FALSE(crossover_get(unit, 13, 0, &out));
    std::string expected;
    // Two of the six messages come from key 13, one for the set and one for the get, which leaves
    // four for the loop over the meter and response keys. Adding a key inside that span changes
    // the count.
    for (int i = 0; i < 6; ++i)
        expected += "Bad key. Ignoring.\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST_F(CrossoverTest, DelayIsTheFilterOrder)
{
    EXPECT_EQ(crossover_delay(unit), 4);
    // The latency is in milliseconds: 4 samples at 16000 Hz make 0.25.
    EXPECT_NEAR(crossover_latency(unit), 0.25f, 1e-6);
    crossover_set(unit, CROSSOVER_BYPASS, -1, word(1));
    EXPECT_EQ(crossover_delay(unit), 4);
}

TEST_F(CrossoverTest, BypassedCrossoverWritesNothing)
{
    std::vector<float> in(64, 0.5f);
    // Gives the meters a value from real signal first, so that a bypassed call on silence that
    // still updated them would be noticed.
    process(in);
    const float split_before = pointer_key(CROSSOVER_SPLIT_RMS, -1)[0];
    const float effects_before = pointer_key(CROSSOVER_EFFECTS_RMS, -1)[0];
    ASSERT_TRUE(crossover_set(unit, CROSSOVER_BYPASS, -1, word(1)));
    size_bands(64);
    // The length is unchanged, so the storage does not move and bands[0] still points at these
    // marker values.
    low.assign(64, 3.0f);
    std::vector<float> out(64, 7.0f), silence(64, 0.0f);
    crossover_split(unit, silence.data(), 64, bands);
    crossover_effects(unit, bands, 64);
    crossover_sum(unit, bands, 64, out.data());
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(low[i], 3.0f);
        EXPECT_EQ(out[i], 7.0f);
    }
    EXPECT_EQ(pointer_key(CROSSOVER_SPLIT_RMS, -1)[0], split_before);
    EXPECT_EQ(pointer_key(CROSSOVER_EFFECTS_RMS, -1)[0], effects_before);
}

TEST_F(CrossoverTest, EmptyBlocksWriteNothingAndZeroTheMeters)
{
    process(std::vector<float>(64, 0.5f));
    size_bands(4);
    std::vector<float> in(4, 1.0f), out(4, 7.0f);
    // Both meters must drop to 0 although just split and sum receive the empty block; the effects
    // call is not made here.
    crossover_split(unit, in.data(), 0, bands);
    crossover_sum(unit, bands, 0, out.data());
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_EQ(pointer_key(CROSSOVER_SPLIT_RMS, -1)[r], 0.0f);
        EXPECT_EQ(pointer_key(CROSSOVER_EFFECTS_RMS, -1)[r], 0.0f);
    }
    EXPECT_EQ(out[0], 7.0f);
}

TEST_F(CrossoverTest, NullArgumentsPrintTheMessage)
{
    size_bands(1);
    // The array itself is valid and one entry is null, so split has to look at each band pointer
    // and not just at the array.
    float* missing[3] = {low.data(), nullptr, high.data()};
    const float x = 0.0f;
    testing::internal::CaptureStdout();
    crossover_split(unit, &x, 1, missing);
    crossover_effects(nullptr, bands, 1);
    crossover_sum(unit, bands, 1, nullptr);
    EXPECT_FALSE(crossover_get(unit, CROSSOVER_Q, -1, nullptr));
    EXPECT_EQ(crossover_delay(nullptr), 0);
    // Here the address passed is valid but the handle behind it is null. The fixture's own
    // crossover stays open for TearDown.
    crossover* none = nullptr;
    crossover_close(&none);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "crossover_split: Null pointer.\n"
                                                      "crossover_effects: Null pointer.\n"
                                                      "crossover_sum: Null pointer.\n"
                                                      "crossover_get: Null pointer.\n"
                                                      "crossover_delay: Null pointer.\n"
                                                      "crossover_close: Null pointer.\n");
}

TEST_F(CrossoverTest, PrintsItsSettings)
{
    testing::internal::CaptureStdout();
    crossover_print(unit);
    // The text is compared exactly, rounding included: 698.46 appears as 698.5 and 0.353553385 as
    // 0.35.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Crossover:\n"
                                                      "  Frequency ranges         = 3\n"
                                                      "  Filter order             = 4\n"
                                                      "  Cutoff                   = 698.5 Hz\n"
                                                      "  Quality factor           = 0.35\n"
                                                      "  Bypass                   = No\n");
}

} // namespace

// One NaN or infinite sample stays in the sections (and the RMS read-outs)
// until clear; after clear a tone comes out finite again.
TEST(CrossoverNonFinite, ASampleStaysInTheSectionsUntilClear)
{
    for (float bad : non_finite_samples)
    {
        crossover* unit = crossover_open(16000, -20.0f);
        // Returns the summed signal followed by six meter values, so one finiteness check covers
        // both. The handle is captured by value, so successive runs share the same crossover and
        // its state.
        const auto run = [unit](const std::vector<float>& in) {
            std::vector<float> low(in.size()), middle(in.size()), high(in.size()), out(in.size());
            float* const bands[3] = {low.data(), middle.data(), high.data()};
            crossover_split(unit, in.data(), int32_t(in.size()), bands);
            crossover_effects(unit, bands, int32_t(in.size()));
            crossover_sum(unit, bands, int32_t(in.size()), out.data());
            parameter_value rms{};
            crossover_get(unit, CROSSOVER_SPLIT_RMS, -1, &rms);
            const float* split = static_cast<const float*>(rms.pointer);
            crossover_get(unit, CROSSOVER_EFFECTS_RMS, -1, &rms);
            const float* effects = static_cast<const float*>(rms.pointer);
            // The pairs go in as split then effects, from low to high, which puts the high range's
            // effects RMS last.
            for (int i = 0; i < 3; i++)
                out.insert(out.end(), {split[i], effects[i]});
            return out;
        };
        const std::vector<float> spoilt = run(tone_with_one_sample(bad));
        // Recursive sections feed their output back into later samples, so a NaN keeps itself
        // alive, and an infinity turns into NaN once infinities of opposite sign meet.
        EXPECT_TRUE(std::isnan(spoilt[15999])) << bad;
        EXPECT_TRUE(std::isnan(spoilt.back())) << bad; // the high range's effects RMS
        // Clears the state without reopening, so the second run shows that the same crossover
        // recovers.
        crossover_clear(unit);
        EXPECT_TRUE(every_value_finite(run(half_scale_tone()))) << bad;
        crossover_close(&unit);
    }
}
