/*
 * Checks a gain stage through its C-style interface: parameters go in and out as a parameter_value
 * chosen by key, and samples pass through amplifier_feed. Gain crosses the interface in decibels
 * but acts on samples as a linear factor, so the tests check both the value read back and the
 * samples. The fixture opens an active unit at 0 dB before each of its tests and closes it
 * afterwards, while the two plain tests manage their own units. Messages go to standard output,
 * which is captured and compared as exact text.
 */
#include "toolkit/units/amplifier.h"

#include "support/unit_test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
struct AmplifierTest : ::testing::Test
{
    // Bypass is off and the gain is 0 dB, so each fixture test starts with a unit that processes
    // samples at factor 1.
    amplifier* unit = amplifier_open(false, 0.0f);
    void TearDown() override { amplifier_close(&unit); }
};

TEST_F(AmplifierTest, GainIsStoredAsFactorAndReadBackInDecibels)
{
    ASSERT_TRUE(amplifier_set(unit, AMPLIFIER_GAIN, real(6.0f)));
    parameter_value out;
    ASSERT_TRUE(amplifier_get(unit, AMPLIFIER_GAIN, &out));
    // A tolerance is needed because the value has gone from decibels to a factor and back, and
    // each conversion rounds.
    EXPECT_NEAR(out.real, 6.0f, 1e-5);

    const float in[3] = {1.0f, -0.5f, 0.25f};
    float result[3];
    amplifier_feed(unit, in, 3, result);
    // Decibels of amplitude use a divisor of 20: 6 dB gives about 1.995, so the input -0.5 should
    // come out near -0.998.
    const double factor = std::pow(10.0, 6.0 / 20.0);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(result[i], in[i] * factor, 1e-6);

    testing::internal::CaptureStdout();
    amplifier_print(unit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Amplifier:\n"
                                                      "  Gain                     = 6.0 dB\n"
                                                      "  Bypass                   = No\n");
}

TEST_F(AmplifierTest, FeedWorksInPlace)
{
    // -6.0206 dB is 20 log10(0.5), so each sample should halve. Input and output are the same
    // buffer, which callers may rely on.
    amplifier_set(unit, AMPLIFIER_GAIN, real(-6.0206f));
    float buffer[2] = {1.0f, -2.0f};
    amplifier_feed(unit, buffer, 2, buffer);
    EXPECT_NEAR(buffer[0], 0.5f, 1e-4);
    EXPECT_NEAR(buffer[1], -1.0f, 1e-4);
}

TEST_F(AmplifierTest, BypassFlagTakesAnyNonZeroWordAndReadsBackAsZeroOrOne)
{
    // 0x80000000 is negative zero when seen as a float and negative when seen as a signed integer,
    // so a flag test made by float comparison or by "> 0" would miss it.
    const uint32_t words[] = {0u, 1u, 2u, 0x80000000u, 0x3f800000u /* the float 1.0 */};
    for (uint32_t w : words)
    {
        ASSERT_TRUE(amplifier_set(unit, AMPLIFIER_BYPASS, word(w)));
        parameter_value out;
        // Setting every bit first makes a partial write visible: storing only 32 bits would leave
        // ones in the upper half of a 64-bit pointer.
        out.pointer = reinterpret_cast<const float*>(~uintptr_t{0});
        ASSERT_TRUE(amplifier_get(unit, AMPLIFIER_BYPASS, &out));
        EXPECT_EQ(out.integer, w != 0 ? 1 : 0) << w;
        // The whole value is written, not only its low word.
        EXPECT_EQ(out.pointer, reinterpret_cast<const float*>(uintptr_t(w != 0 ? 1 : 0))) << w;
    }
}

TEST_F(AmplifierTest, BypassedOrEmptyFeedLeavesOutputUnwritten)
{
    const float in[2] = {1.0f, 2.0f};
    float out[2] = {7.0f, 7.0f};
    amplifier_feed(unit, in, 0, out);
    amplifier_feed(unit, in, -3, out);
    EXPECT_EQ(out[0], 7.0f);
    amplifier_set(unit, AMPLIFIER_BYPASS, word(1));
    amplifier_feed(unit, in, 2, out);
    // Bypass does not copy the input across. A caller using separate buffers must handle the
    // bypassed case itself, or it reads stale output.
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 7.0f);
}

TEST_F(AmplifierTest, UnknownKeyIsRefusedWithMessage)
{
    amplifier_set(unit, AMPLIFIER_GAIN, real(3.0f));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(amplifier_set(unit, 2, real(9.0f)));
    // The preset 12345 shows that a refused get leaves the caller's value alone.
    parameter_value out = word(12345);
    EXPECT_FALSE(amplifier_get(unit, 2, &out));
    EXPECT_FALSE(amplifier_get(unit, -1, &out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Bad key. Ignoring.\nBad key. Ignoring.\nBad key. Ignoring.\n");
    EXPECT_EQ(out.word, 12345u);
    amplifier_get(unit, AMPLIFIER_GAIN, &out);
    EXPECT_NEAR(out.real, 3.0f, 1e-5);
}

TEST_F(AmplifierTest, ResetBypassesAtUnityGain)
{
    amplifier_set(unit, AMPLIFIER_GAIN, real(12.0f));
    // Reset leaves the unit bypassed, so the flag has to be cleared below before feed writes
    // anything. 0 dB is a factor of exactly 1, hence the exact comparisons.
    amplifier_reset(unit);
    parameter_value out;
    amplifier_get(unit, AMPLIFIER_BYPASS, &out);
    EXPECT_EQ(out.integer, 1);
    amplifier_get(unit, AMPLIFIER_GAIN, &out);
    EXPECT_EQ(out.real, 0.0f);
    amplifier_set(unit, AMPLIFIER_BYPASS, word(0));
    float x = 0.3f;
    amplifier_feed(unit, &x, 1, &x);
    EXPECT_EQ(x, 0.3f);
}

TEST(Amplifier, OpenKeepsItsArgumentsWithoutReset)
{
    amplifier* unit = amplifier_open(true, -20.0f);
    parameter_value out;
    amplifier_get(unit, AMPLIFIER_BYPASS, &out);
    EXPECT_EQ(out.integer, 1);
    amplifier_get(unit, AMPLIFIER_GAIN, &out);
    EXPECT_NEAR(out.real, -20.0f, 1e-4);
    amplifier_close(&unit);
    EXPECT_EQ(unit, nullptr);
}

TEST(Amplifier, NullArgumentsPrintTheFunctionNameAndGiveNeutralResults)
{
    amplifier* unit = amplifier_open(false, 0.0f);
    float sample = 1.0f;
    parameter_value out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(amplifier_set(nullptr, AMPLIFIER_GAIN, real(1.0f)));
    EXPECT_FALSE(amplifier_get(nullptr, AMPLIFIER_GAIN, &out));
    EXPECT_FALSE(amplifier_get(unit, AMPLIFIER_GAIN, nullptr));
    amplifier_feed(nullptr, &sample, 1, &sample);
    amplifier_feed(unit, nullptr, 1, &sample);
    amplifier_feed(unit, &sample, 1, nullptr);
    amplifier_reset(nullptr);
    amplifier_clear(nullptr);
    amplifier_close(nullptr);
    amplifier* none = nullptr;
    // A null address and the address of a null unit are different cases, and both are expected to
    // print the same message.
    amplifier_close(&none);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "amplifier_set: Null pointer.\n"
                                                      "amplifier_get: Null pointer.\n"
                                                      "amplifier_get: Null pointer.\n"
                                                      "amplifier_feed: Null pointer.\n"
                                                      "amplifier_feed: Null pointer.\n"
                                                      "amplifier_feed: Null pointer.\n"
                                                      "amplifier_reset: Null pointer.\n"
                                                      "amplifier_clear: Null pointer.\n"
                                                      "amplifier_close: Null pointer.\n"
                                                      "amplifier_close: Null pointer.\n");
    EXPECT_EQ(sample, 1.0f);
    amplifier_close(&unit);
}
} // namespace
