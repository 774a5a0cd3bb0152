/*
 * Checks a low-cut filter built from one or two cascaded one-pole stages against closed-form
 * responses and a double-precision recursion. Each stage computes y = a (x - previous x + previous
 * y), so a step fed to zeroed stages first yields a with one stage and a squared with two. Many
 * tests use that first output as a probe: it shows whether a setting changed the coefficient, the
 * stage count or the stored state. State persists across feeds, so the order of feeds and settings
 * within a test is part of what it checks.
 */
#include "toolkit/units/low_cut_filter.h"

#include "support/unit_test_values.h"
#include "support/non_finite_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

// The one-pole RC high-pass coefficient RC / (RC + 1 / fs), RC = 1 / (2 pi fc).
double closed_form_coefficient(double cutoff, double sample_rate)
{
    // The cutoff must not be zero, since RC would become infinite and the quotient NaN. For other
    // values the result equals 1 / (1 + 2 pi fc / fs), the form the exact comparisons below use in
    // single precision.
    const double rc = 1.0 / (2.0 * pi * cutoff);
    return rc / (rc + 1.0 / sample_rate);
}

struct LowCutFilterTest : ::testing::Test
{
    low_cut_filter* filter = low_cut_filter_open(16000);
    void TearDown() override { low_cut_filter_close(&filter); }

    // Feeds the shared filter without clearing it, so successive calls in one test continue the
    // same signal.
    std::vector<float> run(const std::vector<float>& in)
    {
        std::vector<float> out(in.size());
        low_cut_filter_feed(filter, in.data(), (int32_t)in.size(), out.data());
        return out;
    }
    int32_t stages()
    {
        parameter_value out;
        low_cut_filter_get(filter, LOW_CUT_STAGES, &out);
        return out.integer;
    }
};

TEST_F(LowCutFilterTest, DefaultsAfterOpen)
{
    parameter_value out;
    ASSERT_TRUE(low_cut_filter_get(filter, LOW_CUT_CUTOFF, &out));
    EXPECT_EQ(out.real, 20.0f);
    ASSERT_TRUE(low_cut_filter_get(filter, LOW_CUT_BYPASS, &out));
    EXPECT_EQ(out.integer, 0);
    EXPECT_EQ(stages(), 2);
    EXPECT_EQ(low_cut_filter_delay(filter), 2);
    // The delay equals the stage count, and 2 samples at 16000 Hz are 0.125 ms. The printout below
    // shows the same value with one decimal, as 0.1.
    EXPECT_FLOAT_EQ(low_cut_filter_latency(filter), 0.125f);

    testing::internal::CaptureStdout();
    low_cut_filter_print(filter);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Low-cut filter:\n"
                                                      "  Cutoff frequency         = 20.0 Hz\n"
                                                      "  Latency                  = 0.1 ms\n"
                                                      "  Bypass                   = No\n");
}

// One stage's impulse and step responses against the closed form of the RC
// high-pass: h = a, a (a - 1), a^2 (a - 1), ...; step = a, a^2, a^3, ...
TEST_F(LowCutFilterTest, OneStageMatchesTheOnePoleClosedForm)
{
    struct setting
    {
        float cutoff;
        int64_t sample_rate;
    };
    // The settings span coefficients from nearly 1 down to about 0.875 for 1000 Hz at 44100 Hz.
    // The rate is fixed at open, so each needs its own filter rather than the fixture's.
    const setting settings[] = {{20.0f, 16000}, {80.0f, 16000}, {1000.0f, 44100}, {5.0f, 8000}};
    for (const setting& s : settings)
    {
        low_cut_filter* f = low_cut_filter_open(s.sample_rate);
        ASSERT_TRUE(low_cut_filter_set(f, LOW_CUT_STAGES, integer(1)));
        ASSERT_TRUE(low_cut_filter_set(f, LOW_CUT_CUTOFF, real(s.cutoff)));
        const double a = closed_form_coefficient(s.cutoff, double(s.sample_rate));

        std::vector<float> impulse(64, 0.0f), step(64, 1.0f), out(64);
        impulse[0] = 1.0f;
        low_cut_filter_feed(f, impulse.data(), 64, out.data());
        for (int n = 0; n < 64; n++)
        {
            // The second sample is a (0 - 1 + a), and from there each output is a times the one
            // before. For a = 0.875 the response runs 0.875, -0.109, -0.096 and so on.
            const double expected = n == 0 ? a : std::pow(a, n) * (a - 1.0);
            ASSERT_NEAR(out[n], expected, 2e-6) << s.cutoff << " Hz, sample " << n;
        }
        // Removes the tail of the impulse response, which would otherwise add to the step, while
        // the cutoff and stage count stay set.
        low_cut_filter_clear(f);
        low_cut_filter_feed(f, step.data(), 64, out.data());
        for (int n = 0; n < 64; n++)
            ASSERT_NEAR(out[n], std::pow(a, n + 1), 5e-6) << s.cutoff << " Hz, sample " << n;
        low_cut_filter_close(&f);
    }
}

TEST_F(LowCutFilterTest, DefaultCoefficientAt16kHz)
{
    // The reset coefficient 1 / (125.66371 / 16000 + 1), about 0.99221.
    ASSERT_TRUE(low_cut_filter_set(filter, LOW_CUT_STAGES, integer(1)));
    const float one = 1.0f;
    float out;
    low_cut_filter_feed(filter, &one, 1, &out);
    // Exact equality needs the same float constants and the same order of operations as here; an
    // algebraically equal form may differ in the last bit.
    EXPECT_EQ(out, 1.0f / (125.66371f / 16000.0f + 1.0f));
    EXPECT_NEAR(out, 0.99221, 1e-5);
}

// Two stages in cascade: the double-precision recursion of two one-pole stages.
TEST_F(LowCutFilterTest, TwoStagesCascadeAndDecayConstantInput)
{
    const double a = closed_form_coefficient(20.0, 16000.0);
    std::vector<float> in(16000, 1.0f);
    const std::vector<float> out = run(in);
    // Previous input and output of the two stages. The first stage's output is the second one's
    // input, so y1 must be computed before y2 and stored as the second stage's history.
    double pi1 = 0, po1 = 0, pi2 = 0, po2 = 0;
    for (size_t n = 0; n < in.size(); n++)
    {
        const double y1 = (1.0 - pi1 + po1) * a;
        pi1 = 1.0;
        po1 = y1;
        const double y2 = (y1 - pi2 + po2) * a;
        pi2 = y1;
        po2 = y2;
        ASSERT_NEAR(out[n], y2, 1e-4) << n;
    }
    // RC at 20 Hz is about 8 ms, so one second is some 125 time constants and a constant input has
    // long died away.
    EXPECT_LT(std::fabs(out.back()), 1e-3);
}

TEST_F(LowCutFilterTest, MagnitudeAtCutoffOfOneStage)
{
    // Each RC stage is -3 dB near its cutoff (|H| = 1 / sqrt(2) well below Nyquist).
    ASSERT_TRUE(low_cut_filter_set(filter, LOW_CUT_STAGES, integer(1)));
    ASSERT_TRUE(low_cut_filter_set(filter, LOW_CUT_CUTOFF, real(100.0f)));
    std::vector<float> in(32000);
    for (size_t n = 0; n < in.size(); n++)
        in[n] = float(std::sin(2.0 * pi * 100.0 * double(n) / 16000.0));
    const std::vector<float> out = run(in);
    double peak = 0;
    // The first second is skipped so that the onset transient cannot set the peak. At 160 samples
    // per cycle, the largest sample lies very close to the true crest.
    for (size_t n = 16000; n < out.size(); n++)
        peak = std::max(peak, std::fabs(double(out[n])));
    EXPECT_NEAR(peak, 1.0 / std::sqrt(2.0), 0.01);
}

TEST_F(LowCutFilterTest, StageCountChangesZeroTheStateAndRefusesOtherValues)
{
    run(std::vector<float>(100, 1.0f));
    // The bit pattern of 1.0f. Read as an integer it is 1065353216, so a count passed as a float
    // is refused instead of being taken for one stage.
    const uint32_t float_one = 0x3f800000u;
    parameter_value bits{};
    bits.word = float_one;
    EXPECT_FALSE(low_cut_filter_set(filter, LOW_CUT_STAGES, integer(3)));
    EXPECT_FALSE(low_cut_filter_set(filter, LOW_CUT_STAGES, integer(0)));
    EXPECT_FALSE(low_cut_filter_set(filter, LOW_CUT_STAGES, bits));
    EXPECT_EQ(stages(), 2);

    // Setting the same count keeps the state: the step continues, no new onset.
    ASSERT_TRUE(low_cut_filter_set(filter, LOW_CUT_STAGES, integer(2)));
    // A zeroed two-stage filter would answer 1 with a squared, about 0.984. A value below 0.95
    // therefore proves that the earlier step is still in the state.
    EXPECT_LT(run({1.0f})[0], 0.95f);

    ASSERT_TRUE(low_cut_filter_set(filter, LOW_CUT_STAGES, integer(1)));
    EXPECT_EQ(low_cut_filter_delay(filter), 1);
    const float a = 1.0f / (125.66371f / 16000.0f + 1.0f);
    // The exact onset value shows that the change of count wiped the history. The call itself then
    // leaves a 1 in the first stage, which the next change must wipe again for a squared to
    // appear.
    EXPECT_EQ(run({1.0f})[0], a);
    ASSERT_TRUE(low_cut_filter_set(filter, LOW_CUT_STAGES, integer(2)));
    EXPECT_EQ(run({1.0f})[0], a * a);
}

TEST_F(LowCutFilterTest, CutoffChangeKeepsTheState)
{
    run(std::vector<float>(10, 1.0f));
    ASSERT_TRUE(low_cut_filter_set(filter, LOW_CUT_CUTOFF, real(40.0f)));
    // A fresh onset at 40 Hz would give about 0.969, so anything under 0.95 means that the ten
    // earlier samples still count.
    EXPECT_LT(run({1.0f})[0], 0.95f);
}

TEST_F(LowCutFilterTest, ZeroCutoffPassesTheInput)
{
    ASSERT_TRUE(low_cut_filter_set(filter, LOW_CUT_CUTOFF, real(0.0f)));
    // With a zero cutoff the coefficient is 1 and the recursion reproduces its input. These values
    // and their differences are exact in binary, which is why the comparison needs no tolerance.
    const std::vector<float> in = {0.25f, -1.0f, 3.0f, 3.0f, 0.0f};
    EXPECT_EQ(run(in), in);
}

// Negative cutoffs make the stage unstable (and divide by zero at -fs / 2 pi);
// NaN would poison it for good: set refuses them and keeps the cutoff.
TEST_F(LowCutFilterTest, UnstableCutoffsAreRefused)
{
    // At -1 Hz the coefficient would be about 1.0004, so the feedback would grow. The second value
    // makes the denominator vanish, and the tiny third one would round to a coefficient of 1, yet
    // its sign alone gets it refused.
    const float refused[] = {-1.0f, -16000.0f / 6.2831855f, -1e-30f, nan_value, -infinity};
    testing::internal::CaptureStdout();
    for (float cutoff : refused)
        EXPECT_FALSE(low_cut_filter_set(filter, LOW_CUT_CUTOFF, real(cutoff))) << cutoff;
    // As with the refused stage counts, the caller learns of the refusal from the return value;
    // nothing is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    parameter_value out;
    low_cut_filter_get(filter, LOW_CUT_CUTOFF, &out);
    EXPECT_EQ(out.real, 20.0f);
    const std::vector<float> result = run(std::vector<float>(1000, 1.0f));
    EXPECT_TRUE(std::isfinite(result.back()));
    EXPECT_LT(std::fabs(result.back()), 1.0f);
}

TEST_F(LowCutFilterTest, BypassAndEmptyBlocksLeaveOutputUnwritten)
{
    const float in[2] = {1.0f, 1.0f};
    float out[2] = {9.0f, 9.0f};
    low_cut_filter_feed(filter, in, 0, out);
    EXPECT_EQ(out[0], 9.0f);
    // Nonzero values other than 1 also switch bypass on. The output buffer stays as it was, so a
    // caller that wants the dry signal must copy it itself.
    ASSERT_TRUE(low_cut_filter_set(filter, LOW_CUT_BYPASS, integer(5)));
    low_cut_filter_feed(filter, in, 2, out);
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(out[1], 9.0f);
    // The reported delay does not drop to zero while the filter is bypassed.
    EXPECT_EQ(low_cut_filter_delay(filter), 2);

    low_cut_filter_reset(filter);
    parameter_value bypass;
    low_cut_filter_get(filter, LOW_CUT_BYPASS, &bypass);
    EXPECT_EQ(bypass.integer, 0);
}

TEST_F(LowCutFilterTest, ResetRestoresDefaultsAndZeroesState)
{
    low_cut_filter_set(filter, LOW_CUT_STAGES, integer(1));
    low_cut_filter_set(filter, LOW_CUT_CUTOFF, real(300.0f));
    run(std::vector<float>(10, 1.0f));
    low_cut_filter_reset(filter);
    EXPECT_EQ(stages(), 2);
    const float a = 1.0f / (125.66371f / 16000.0f + 1.0f);
    // This one output covers the whole reset: a leftover stage count, cutoff or sample history
    // would each give a different value.
    EXPECT_EQ(run({1.0f})[0], a * a);
}

TEST(LowCutFilter, NullAndUnknownKeys)
{
    low_cut_filter* filter = low_cut_filter_open(16000);
    parameter_value out{};
    float sample = 1.0f;
    // The messages are collected into one string, so these calls and the expected lines below have
    // to keep the same order.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(low_cut_filter_set(filter, 3, out));
    EXPECT_FALSE(low_cut_filter_get(filter, 3, &out));
    EXPECT_FALSE(low_cut_filter_set(nullptr, LOW_CUT_CUTOFF, out));
    EXPECT_FALSE(low_cut_filter_get(nullptr, LOW_CUT_CUTOFF, &out));
    EXPECT_FALSE(low_cut_filter_get(filter, LOW_CUT_CUTOFF, nullptr));
    low_cut_filter_feed(nullptr, &sample, 1, &sample);
    low_cut_filter_feed(filter, nullptr, 1, &sample);
    EXPECT_EQ(low_cut_filter_delay(nullptr), 0);
    EXPECT_EQ(low_cut_filter_latency(nullptr), 0.0f);
    low_cut_filter_reset(nullptr);
    low_cut_filter_clear(nullptr);
    // Here the address of the handle is itself null, a different case from a handle that has
    // already been closed.
    low_cut_filter_close(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad key. Ignoring.\n"
                                                      "Bad key. Ignoring.\n"
                                                      "low_cut_filter_set: Null pointer.\n"
                                                      "low_cut_filter_get: Null pointer.\n"
                                                      "low_cut_filter_get: Null pointer.\n"
                                                      "low_cut_filter_feed: Null pointer.\n"
                                                      "low_cut_filter_feed: Null pointer.\n"
                                                      "low_cut_filter_delay: Null pointer.\n"
                                                      "low_cut_filter_latency: Null pointer.\n"
                                                      "low_cut_filter_reset: Null pointer.\n"
                                                      "low_cut_filter_clear: Null pointer.\n"
                                                      "low_cut_filter_close: Null pointer.\n");
    // The same variable served as output in both rejected feeds, so its old value shows that
    // neither wrote anything.
    EXPECT_EQ(sample, 1.0f);
    low_cut_filter_close(&filter);
    EXPECT_EQ(filter, nullptr);
}
} // namespace

// One NaN or infinite sample stays in the stages until clear; after clear a
// tone comes out finite again.
TEST(LowCutFilterNonFinite, ASampleStaysInTheStagesUntilClear)
{
    // The shared helper receives the open, feed, clear and close steps as callables. The feed
    // passes one buffer as both input and output, so this also runs the filter in place. Close is
    // wrapped in a lambda because it takes the address of the handle, not the handle.
    expect_non_finite_samples_stay_until_clear(
        [] { return low_cut_filter_open(16000); },
        [](low_cut_filter* f, std::vector<float>& x) {
            low_cut_filter_feed(f, x.data(), int32_t(x.size()), x.data());
        },
        low_cut_filter_clear, [](low_cut_filter* f) { low_cut_filter_close(&f); });
}
