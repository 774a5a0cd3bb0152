/*
 * Drives a noise gate with known signals and checks its gain sample by sample against closed
 * forms: exactly 1 during the hold, an exponential fall on release, an exponential rise on attack.
 * The fixture opens a gate for each of its tests and closes it afterwards. The gate keeps its gain
 * and hold between feeds, so a test can chain feeds to bring it into a wanted state first. Further
 * tests cover settings, hold rounding, bypass, reset against clear, and null arguments, with
 * printed messages compared exactly.
 */
#include "toolkit/units/noise_gate.h"

#include "support/unit_test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// The engine's gate: 16000 Hz, -30 dBFS, attack 2.5 ms, release 250 ms, hold 100 ms.
struct NoiseGateTest : ::testing::Test
{
    noise_gate* gate = noise_gate_open(16000, false, -30.0f, 2.5f, 250.0f, 100.0f);
    void TearDown() override { noise_gate_close(&gate); }

    // Feeds the signal in one call. Gain and hold carry on from the previous run, so a test can
    // close the gate first and then measure how it reopens.
    std::vector<float> run(const std::vector<float>& in)
    {
        std::vector<float> out(in.size());
        noise_gate_feed(gate, in.data(), (int32_t)in.size(), out.data());
        return out;
    }
    // Reads through the float member, which suits the threshold and the times; bypass is read
    // through integer instead.
    float get(int32_t key)
    {
        parameter_value out;
        EXPECT_TRUE(noise_gate_get(gate, key, &out));
        return out.real;
    }
};

// The threshold of -30 dBFS is about 0.0316, so quiet lies below it and loud above.
const float quiet = 0.01f; // -40 dBFS
const float loud = 0.5f;

TEST_F(NoiseGateTest, SettingsAndPrintOut)
{
    // The threshold is given in dBFS but read back as a linear amplitude, 10^(-30 / 20) = 0.0316;
    // the printout shows decibels again.
    EXPECT_NEAR(get(NOISE_GATE_THRESHOLD), std::pow(10.0, -30.0 / 20.0), 1e-7);
    EXPECT_EQ(get(NOISE_GATE_ATTACK), 2.5f);
    EXPECT_EQ(get(NOISE_GATE_RELEASE), 250.0f);
    EXPECT_EQ(get(NOISE_GATE_HOLD), 100.0f);
    parameter_value bypass;
    ASSERT_TRUE(noise_gate_get(gate, NOISE_GATE_BYPASS, &bypass));
    EXPECT_EQ(bypass.integer, 0);
    testing::internal::CaptureStdout();
    noise_gate_print(gate);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Noise gate:\n"
                                                      "  Threshold                = -30.0 dBFS\n"
                                                      "  Attack time              = 2.5 ms\n"
                                                      "  Release time             = 250.0 ms\n"
                                                      "  Hold time                = 100.0 ms\n"
                                                      "  Bypass                   = No\n");
}

// From an open gate, quiet input passes unchanged for exactly the hold length
// (100 ms: 1600 samples), then the gain falls as exp(-k dt / release): after
// one release time (4000 samples) it is 1 / e.
TEST_F(NoiseGateTest, HoldsThenReleasesWithItsTimeConstant)
{
    const int hold = 1600, release = 4000;
    const std::vector<float> out = run(std::vector<float>(hold + 2 * release, quiet));
    // Exact equality: the gain must be 1 during the hold, not merely close to it.
    for (int n = 0; n < hold; n++)
        ASSERT_EQ(out[n], quiet) << n;
    EXPECT_LT(out[hold], quiet);
    // The k-th sample after the hold has index hold + k - 1 and has already fallen k steps: k = 1
    // gives exp(-1 / 4000) = 0.99975, k = 8000 gives 0.135.
    for (int k : {1, 100, release, 2 * release})
        EXPECT_NEAR(out[hold + k - 1] / quiet, std::exp(-double(k) / release), 1e-4) << k;
}

TEST_F(NoiseGateTest, OneLoudSampleRestartsTheHold)
{
    std::vector<float> in(3000, quiet);
    in[1000] = loud;
    const std::vector<float> out = run(in);
    // The loud sample restarts the 1600-sample hold at index 1000, so samples 1001 to 2600 still
    // pass and 2601 is the first to fall. Without the restart the fall would begin at 1600.
    for (int n = 0; n < 2601; n++)
        ASSERT_FLOAT_EQ(out[n], in[n]) << n;
    EXPECT_LT(out[2601], quiet);
}

// Attack: from a closed gate, the gain rises as 1 - exp(-k dt / attack);
// a sample exactly at the threshold counts as loud.
TEST_F(NoiseGateTest, OpensWithTheAttackTimeConstant)
{
    // After the hold, 200000 samples are 50 release times, which leaves a gain of about 2e-22:
    // closed for practical purposes.
    run(std::vector<float>(1600 + 200000, quiet));
    const float threshold = get(NOISE_GATE_THRESHOLD);
    const std::vector<float> out = run(std::vector<float>(200, threshold));
    const double gain_before = std::exp(-200000.0 / 4000.0);
    for (int k : {1, 10, 40, 200})
    {
        // 2.5 ms at 16000 Hz is 40 samples, so k = 40 gives about 0.632 and k = 200 about 0.993.
        // Were the threshold itself counted as quiet, the gain would stay near 0.
        const double expected = 1.0 - (1.0 - gain_before) * std::exp(-double(k) / 40.0);
        EXPECT_NEAR(out[k - 1] / threshold, expected, 1e-4) << k;
    }
}

TEST(NoiseGate, HoldLengthIsRoundedHalfAwayFromZero)
{
    struct hold_case
    {
        int64_t sample_rate;
        float hold;
        int expected;
    };
    // 5 ms at 500 Hz is 2.5 samples in float: halves away from zero give 3.
    const hold_case cases[] = {{16000, 100.0f, 1600}, {16000, 0.0f, 0},    {500, 5.0f, 3},
                               {500, 3.0f, 2},        {44100, 10.0f, 441}, {1000, 0.4f, 0}};
    for (const hold_case& c : cases)
    {
        noise_gate* gate = noise_gate_open(c.sample_rate, false, -30.0f, 1.0f, 1.0f, c.hold);
        // One sample more than the hold: the last one must already be attenuated, which pins the
        // length from both sides.
        std::vector<float> in(c.expected + 1, 1e-4f), out(c.expected + 1);
        noise_gate_feed(gate, in.data(), (int32_t)in.size(), out.data());
        for (int n = 0; n < c.expected; n++)
            ASSERT_EQ(out[n], in[n]) << c.hold << " ms, sample " << n;
        EXPECT_LT(out[c.expected], in[c.expected]) << c.hold << " ms at " << c.sample_rate;
        noise_gate_close(&gate);
    }
}

TEST_F(NoiseGateTest, NaNCountsAsLoud)
{
    std::vector<float> in(1700, quiet);
    // Without a restart the hold would end at 1600 and sample 1699 would be down to exp(-100 /
    // 4000) = 0.975 of its input. The exact match also shows that the NaN does not stay in the
    // gain.
    in[800] = nan_value;
    const std::vector<float> out = run(in);
    EXPECT_EQ(out[1699], quiet); // the hold restarted at the NaN
}

TEST_F(NoiseGateTest, OnlyBypassIsSettable)
{
    parameter_value value{};
    value.real = -60.0f;
    testing::internal::CaptureStdout();
    for (int32_t key : {0, 1, 2, 3, 5, -1})
        EXPECT_FALSE(noise_gate_set(gate, key, value)) << key;
    EXPECT_FALSE(noise_gate_get(gate, 5, &value));
    std::string expected;
    // Six refused writes and one refused read, one message each.
    for (int i = 0; i < 7; i++)
        expected += "Bad key. Ignoring.\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_NEAR(get(NOISE_GATE_THRESHOLD), 0.031623f, 1e-6);

    // A word of 7 switches bypass on just as 1 does. The bypassed gate then leaves the output
    // buffer as it was, without copying the input to it, so the caller must not expect samples
    // there.
    value.word = 7;
    ASSERT_TRUE(noise_gate_set(gate, NOISE_GATE_BYPASS, value));
    const float in[2] = {quiet, loud};
    float out[2] = {3.0f, 3.0f};
    noise_gate_feed(gate, in, 2, out);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 3.0f);
}

TEST_F(NoiseGateTest, ResetReactivatesWithoutTouchingGainOrHold)
{
    run(std::vector<float>(1600 + 4000, quiet)); // closing: gain about 1 / e
    parameter_value on{};
    on.word = 1;
    noise_gate_set(gate, NOISE_GATE_BYPASS, on);
    noise_gate_reset(gate);
    parameter_value bypass;
    noise_gate_get(gate, NOISE_GATE_BYPASS, &bypass);
    EXPECT_EQ(bypass.integer, 0);
    // The fall goes on at step 4001 as if nothing had happened, though bypass is off again. A
    // reset that also restored the gain would give a ratio of 1.
    const float out = run({quiet})[0];
    EXPECT_NEAR(out / quiet, std::exp(-4001.0 / 4000.0), 1e-4);

    // Clear, unlike reset, opens the gate again: the next quiet sample passes unchanged.
    noise_gate_clear(gate);
    EXPECT_EQ(run({quiet})[0], quiet);
}

TEST(NoiseGate, NullArguments)
{
    noise_gate* gate = noise_gate_open(16000, false, -30.0f, 2.5f, 250.0f, 100.0f);
    parameter_value out{};
    float sample = 1.0f;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(noise_gate_set(nullptr, NOISE_GATE_BYPASS, out));
    EXPECT_FALSE(noise_gate_get(nullptr, NOISE_GATE_BYPASS, &out));
    EXPECT_FALSE(noise_gate_get(gate, NOISE_GATE_BYPASS, nullptr));
    noise_gate_feed(gate, &sample, 1, nullptr);
    noise_gate_reset(nullptr);
    noise_gate_clear(nullptr);
    noise_gate_close(nullptr);
    // Each message names the function that was called, in call order; the valid close below comes
    // after the capture has ended and sets the handle to null.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "noise_gate_set: Null pointer.\n"
                                                      "noise_gate_get: Null pointer.\n"
                                                      "noise_gate_get: Null pointer.\n"
                                                      "noise_gate_feed: Null pointer.\n"
                                                      "noise_gate_reset: Null pointer.\n"
                                                      "noise_gate_clear: Null pointer.\n"
                                                      "noise_gate_close: Null pointer.\n");
    noise_gate_close(&gate);
    EXPECT_EQ(gate, nullptr);
}
} // namespace
