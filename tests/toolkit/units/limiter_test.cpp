/*
 * Drives a look-ahead limiter through its C interface with short synthetic signals, mostly at 16
 * kHz, and compares the output with closed-form figures. Samples enter a delay line and come out
 * scaled by a smoothed gain, so at 16 kHz an input sample is looked for 44 positions later in the
 * output. The line and the gain persist from one feed to the next, and the tests of bypass and
 * clear depend on that. Settings travel by key as a parameter_value, while refusals and null
 * arguments are checked through return values, unchanged settings and captured console text.
 */
#include "toolkit/units/limiter.h"

#include "support/unit_test_signals.h"
#include "support/unit_test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

const int64_t rate = 16000;

// The check has to be the non-fatal EXPECT form, because gtest's ASSERT macros cannot be used in a
// function that returns a value. The zeroed start of out keeps the result defined when the lookup
// fails.
float get_real(limiter* unit, int32_t key)
{
    parameter_value out{};
    EXPECT_TRUE(limiter_get(unit, key, &out));
    return out.real;
}

struct LimiterTest : ::testing::Test
{
    // gtest builds a new fixture object for each test, so settings and delay line never leak from
    // one test to another. TearDown also runs after a failed ASSERT has left the test body early.
    limiter* unit = limiter_open(rate);
    void TearDown() override { limiter_close(&unit); }
};

TEST(Limiter, LookAheadIsTheRestoredAttackTimesLnFour)
{
    for (int64_t sample_rate : {8000, 16000, 22050, 44100, 48000, 96000})
    {
        limiter* unit = limiter_open(sample_rate);
        // At 16000 Hz this is 32 samples of attack times 1.3863, or 44.36, which rounds to 44. At
        // 44100 Hz it is 88.2 times 1.3863, or 122.27, which rounds to 122.
        const auto expected =
            static_cast<int32_t>(std::llround(sample_rate * 0.002 * std::log(4.0)));
        EXPECT_EQ(limiter_delay(unit), expected) << sample_rate << " Hz";
        EXPECT_NEAR(limiter_latency(unit), expected * 1000.0 / sample_rate, 1e-4);
        limiter_close(&unit);
    }
}

TEST_F(LimiterTest, AttackChangesDoNotMoveTheLookAhead)
{
    EXPECT_EQ(limiter_delay(unit), 44);
    // The delay stays at the figure for the 2 ms default even when the attack grows to 200 ms, so
    // a caller that has compensated for the latency need not ask again after a change of attack.
    for (float attack : {0.5f, 10.0f, 200.0f})
    {
        ASSERT_TRUE(limiter_set(unit, LIMITER_ATTACK, real(attack)));
        EXPECT_EQ(limiter_delay(unit), 44);
    }
    limiter_reset(unit);
    EXPECT_EQ(limiter_delay(unit), 44);
    ASSERT_TRUE(limiter_set(unit, LIMITER_BYPASS, word(1)));
    EXPECT_EQ(limiter_delay(unit), 44);
    EXPECT_NEAR(limiter_latency(unit), 2.75f, 1e-5);
}

TEST_F(LimiterTest, BelowTheThresholdItIsAPureDelay)
{
    // The output starts at 1 so that a sample the limiter failed to write would show up among the
    // expected leading zeros. The largest magnitude here, 0.4, lies below the -6 dBFS threshold of
    // about 0.501, so the comparison can be exact.
    std::vector<float> in(200, 0.0f), out(200, 1.0f);
    in[0] = 0.25f;
    in[10] = -0.4f;
    in[150] = 0.1f;
    limiter_feed(unit, in.data(), 200, out.data());
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(out[i], i >= 44 ? in[i - 44] : 0.0f) << "sample " << i;
}

TEST_F(LimiterTest, MakeupScalesTheDelayedSignal)
{
    // 6 dB is a factor of about 1.995, so 0.1 becomes about 0.1995. The input stays under the
    // threshold, which leaves makeup as the only gain at work. Index 99 is well past the 44
    // leading samples that come from the empty line.
    ASSERT_TRUE(limiter_set(unit, LIMITER_MAKEUP, real(6.0f)));
    std::vector<float> in(100, 0.1f), out(100);
    limiter_feed(unit, in.data(), 100, out.data());
    EXPECT_NEAR(out[99], 0.1 * std::pow(10.0, 6.0 / 20.0), 1e-6);
}

// A signal of constant magnitude above the threshold settles at
// threshold + (level - threshold) / ratio and never exceeds it afterwards.
TEST_F(LimiterTest, SettledOutputStaysAtOrBelowTheCeiling)
{
    // Levels and thresholds are in dB. The first case settles at -6 + 6 / 20 = -5.7 dB, the third
    // at -12 + 9 / 4 = -9.75 dB. With an infinite ratio the quotient is zero and the ceiling is
    // the threshold itself.
    struct
    {
        float level, threshold, ratio;
    } cases[] = {{0.0f, -6.0f, 20.0f},
                 {0.0f, -6.0f, infinity},
                 {-3.0f, -12.0f, 4.0f},
                 {6.0f, -1.0f, 50.0f},
                 {-20.0f, -30.0f, 2.0f}};
    for (const auto& c : cases)
    {
        // The unit is reused for the whole table, so the samples and gain left by the previous
        // case must go before the next one is measured.
        limiter_clear(unit);
        ASSERT_TRUE(limiter_set(unit, LIMITER_THRESHOLD, real(c.threshold)));
        ASSERT_TRUE(limiter_set(unit, LIMITER_RATIO, real(c.ratio)));
        const double magnitude = std::pow(10.0, c.level / 20.0);
        std::vector<float> in(rate), out(rate);
        // A square wave that flips sign every 7 samples: the magnitude never changes, so the
        // settled gain is constant, while both polarities are exercised.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>((i / 7) % 2 ? magnitude : -magnitude);
        limiter_feed(unit, in.data(), rate, out.data());
        const double ceiling =
            std::pow(10.0, (c.threshold + (c.level - c.threshold) / c.ratio) / 20.0);
        // The first quarter second, 4000 samples, is left out because the gain is still moving
        // towards its target there. The small relative margin only absorbs float rounding.
        for (size_t i = rate / 4; i < out.size(); ++i)
            ASSERT_LE(std::fabs(out[i]), ceiling * (1.0 + 1e-5)) << "sample " << i;
        EXPECT_NEAR(std::fabs(out.back()), ceiling, ceiling * 1e-4);
    }
}

TEST_F(LimiterTest, SustainedFullScaleGetsTheTargetGain)
{
    // Full scale is 0 dBFS, 6 dB over the default threshold. The default ratio of 20 leaves 0.3 dB
    // of that, hence -5.7 dBFS.
    std::vector<float> in(rate, 1.0f), out(rate);
    limiter_feed(unit, in.data(), rate, out.data());
    EXPECT_NEAR(20.0 * std::log10(out.back()), -5.7, 1e-3);
}

TEST_F(LimiterTest, RatioOneDoesNotLimit)
{
    // With a ratio of 1 the target level equals the input level whatever the threshold is, so even
    // a full-scale signal must come through bit for bit.
    ASSERT_TRUE(limiter_set(unit, LIMITER_RATIO, real(1.0f)));
    std::vector<float> in(100, 1.0f), out(100);
    limiter_feed(unit, in.data(), 100, out.data());
    EXPECT_EQ(out[99], 1.0f);
}

TEST_F(LimiterTest, BypassedLimiterKeepsItsLineAndWritesNothing)
{
    float in[50], out[50];
    // The ramp gives each sample its own value, so an output sample identifies the input it came
    // from. It ends at 0.5, just under the threshold of about 0.501, which keeps the gain out of
    // the comparison.
    for (int i = 0; i < 50; ++i)
        in[i] = 0.01f * static_cast<float>(i + 1);
    limiter_feed(unit, in, 10, out);
    ASSERT_TRUE(limiter_set(unit, LIMITER_BYPASS, word(1)));
    float untouched[5] = {9, 9, 9, 9, 9};
    limiter_feed(unit, in + 10, 5, untouched);
    for (float x : untouched)
        EXPECT_EQ(x, 9.0f);
    ASSERT_TRUE(limiter_set(unit, LIMITER_BYPASS, word(0)));
    // The five samples offered during bypass are sent again. Had bypass pushed them into the line,
    // in[0] would have come out at index 39 and index 44 would hold in[5].
    limiter_feed(unit, in + 10, 40, out + 10);
    EXPECT_EQ(out[44], in[0]);
    EXPECT_EQ(out[49], in[5]);
}

TEST_F(LimiterTest, ClearEmptiesTheLine)
{
    std::vector<float> in(60, 0.5f), out(60);
    limiter_feed(unit, in.data(), 60, out.data());
    limiter_clear(unit);
    // Exactly one line length of zeros: without the clear these 44 outputs would be the last 44
    // samples of the 0.5 signal.
    std::vector<float> zeros(44, 0.0f);
    limiter_feed(unit, zeros.data(), 44, out.data());
    for (int i = 0; i < 44; ++i)
        EXPECT_EQ(out[i], 0.0f);
}

TEST_F(LimiterTest, KeysRoundTripAndResetRestoresDefaults)
{
    struct
    {
        int32_t key;
        float value, after_reset;
    } cases[] = {{LIMITER_THRESHOLD, -3.0f, -6.0f},
                 {LIMITER_RATIO, 8.0f, 20.0f},
                 {LIMITER_ATTACK, 5.0f, 2.0f},
                 {LIMITER_RELEASE, 70.0f, 20.0f},
                 {LIMITER_MAKEUP, 3.0f, 0.0f}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(limiter_set(unit, c.key, real(c.value)));
        EXPECT_EQ(get_real(unit, c.key), c.value);
    }
    // Bypass is the exception to the reset: it reads 1 afterwards, which shows both that reset
    // leaves it alone and that the 5 was stored as a plain on flag.
    ASSERT_TRUE(limiter_set(unit, LIMITER_BYPASS, word(5)));
    limiter_reset(unit);
    for (const auto& c : cases)
        EXPECT_EQ(get_real(unit, c.key), c.after_reset) << "key " << c.key;
    parameter_value out{};
    ASSERT_TRUE(limiter_get(unit, LIMITER_BYPASS, &out));
    EXPECT_EQ(out.integer, 1);
}

TEST_F(LimiterTest, UnsafeValuesAreRefusedAndLeaveTheSettingUnchanged)
{
    // A ratio of 1e-39 is positive but subnormal, and its reciprocal of 1e39 is beyond the float
    // range of about 3.4e38. Negative zero is refused for the times although plain zero is
    // accepted further down; the two compare equal, so a simple test for less than zero cannot
    // tell them apart.
    struct
    {
        int32_t key;
        float value;
    } refused[] = {
        {LIMITER_RATIO, 0.0f},          {LIMITER_RATIO, -0.0f},      {LIMITER_RATIO, 1e-39f},
        {LIMITER_RATIO, nan_value},     {LIMITER_ATTACK, -2.0f},     {LIMITER_ATTACK, -0.0f},
        {LIMITER_RELEASE, -20.0f},      {LIMITER_ATTACK, nan_value}, {LIMITER_RELEASE, nan_value},
        {LIMITER_THRESHOLD, nan_value}, {LIMITER_MAKEUP, nan_value}};
    for (const auto& c : refused)
    {
        const float before = get_real(unit, c.key);
        // The empty capture pins down that a refused value is silent, unlike an unknown key, which
        // prints a message. gtest allows one stdout capture at a time, so it is opened and read
        // back within each pass.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(limiter_set(unit, c.key, real(c.value))) << "key " << c.key;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(get_real(unit, c.key), before);
    }
    // Zero times are sound: the gain then jumps to its target.
    EXPECT_TRUE(limiter_set(unit, LIMITER_ATTACK, real(0.0f)));
    EXPECT_TRUE(limiter_set(unit, LIMITER_RELEASE, real(0.0f)));
    // 45 samples is one more than the look-ahead, so out[44] is the very first input sample. It
    // must already carry the full reduction, which needs the gain to jump rather than glide.
    std::vector<float> in(45, 1.0f), out(45);
    limiter_feed(unit, in.data(), 45, out.data());
    EXPECT_NEAR(20.0 * std::log10(out[44]), -5.7, 1e-4);
}

// A threshold of -inf makes the level over it infinite (NaN for a zero
// sample): the smoother's target becomes infinite, its gain NaN on the next
// sample and every later output NaN until clear. An infinite makeup factor
// makes every output infinite (NaN for a zero sample).
TEST_F(LimiterTest, InfiniteThresholdsAndGainsAreRefusedAndTheOutputStaysFinite)
{
    struct
    {
        int32_t key;
        float value;
    } refused[] = {
        {LIMITER_THRESHOLD, -infinity}, {LIMITER_THRESHOLD, infinity}, {LIMITER_MAKEUP, infinity},
        {LIMITER_MAKEUP, -infinity},    {LIMITER_MAKEUP, 800.0f}, // a factor of 1e40 overflows
    };
    // The sine supplies ordinary samples and the 160 zeros the zero-sample case. The tail is
    // longer than the 44-sample line, so zeros reach the output as well.
    const std::vector<float> in =
        concatenate(sine(rate, 440.0, 0.1, 1600), std::vector<float>(160, 0.0f));
    const auto n = static_cast<int32_t>(in.size());
    for (const auto& c : refused)
    {
        // A second limiter that never sees the refused call serves as the reference. Clearing the
        // shared unit puts both at the same starting state for each key.
        limiter* untouched = limiter_open(rate);
        limiter_clear(unit);
        const float before = get_real(unit, c.key);
        EXPECT_FALSE(limiter_set(unit, c.key, real(c.value))) << "key " << c.key;
        EXPECT_EQ(get_real(unit, c.key), before) << "key " << c.key;
        std::vector<float> out(in.size()), expected(in.size());
        // The second pass matters because a spoilt gain is carried in the state and may show only
        // on samples after the one that caused it.
        for (int block = 0; block < 2; ++block)
        {
            limiter_feed(unit, in.data(), n, out.data());
            limiter_feed(untouched, in.data(), n, expected.data());
            for (size_t i = 0; i < out.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(out[i])) << "key " << c.key << ", sample " << i;
                ASSERT_EQ(out[i], expected[i]) << "key " << c.key << ", sample " << i;
            }
        }
        limiter_close(&untouched);
    }
}

TEST_F(LimiterTest, UnknownKeysAndNullArguments)
{
    parameter_value out{};
    const float x = 0.0f;
    float y = 0.0f;
    // The captured text is compared as one string, so the order of the calls below must match the
    // order of the expected messages.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(limiter_set(unit, 6, real(0.0f)));
    EXPECT_FALSE(limiter_get(unit, 6, &out));
    limiter_feed(nullptr, &x, 1, &y);
    limiter_feed(unit, &x, 1, nullptr);
    EXPECT_FALSE(limiter_get(unit, LIMITER_RATIO, nullptr));
    EXPECT_EQ(limiter_delay(nullptr), 0);
    EXPECT_EQ(limiter_latency(nullptr), 0.0f);
    limiter_reset(nullptr);
    // Here the address is valid and the handle it points to is null, which close must report
    // rather than dereference.
    limiter* none = nullptr;
    limiter_close(&none);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad key. Ignoring.\n"
                                                      "Bad key. Ignoring.\n"
                                                      "limiter_feed: Null pointer.\n"
                                                      "limiter_feed: Null pointer.\n"
                                                      "limiter_get: Null pointer.\n"
                                                      "limiter_delay: Null pointer.\n"
                                                      "limiter_latency: Null pointer.\n"
                                                      "limiter_reset: Null pointer.\n"
                                                      "limiter_close: Null pointer.\n");
}

TEST_F(LimiterTest, PrintsItsSettings)
{
    testing::internal::CaptureStdout();
    limiter_print(unit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Limiter:\n"
                                                      "  Threshold                = -6.0 dBFS\n"
                                                      "  Ratio                    = 20.0 : 1\n"
                                                      "  Attack                   = 2.0 ms\n"
                                                      "  Release                  = 20.0 ms\n"
                                                      "  Makeup                   = 0.0 dB\n"
                                                      "  Latency                  = 2.75 ms\n"
                                                      "  Bypass                   = No\n");
}

} // namespace
