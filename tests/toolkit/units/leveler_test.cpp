/*
 * Checks a leveler that turns a measured level into a gain towards a target level and applies it
 * to a block. A feed ramps from the gain kept from the previous block to the new one, so what a
 * test hears depends on the feeds before it. The tests cover the limits of the gain, the ramp,
 * bypass, and what reset and clear each restore.
 */
#include "toolkit/units/leveler.h"

#include "support/unit_test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

struct LevelerTest : ::testing::Test
{
    leveler* unit = leveler_open(false, -20.0f);
    void TearDown() override { leveler_close(&unit); }

    // A one-sample block is played at the gain kept from before, not at the new one. The feed of
    // zero samples therefore comes first: it writes nothing but moves the kept gain to the new
    // value, which the second feed then makes audible.
    float gain_after(float measured)
    {
        float in = 1.0f, out = 0.0f;
        leveler_feed(unit, &in, 0, &out, measured);
        leveler_feed(unit, &in, 1, &out, measured);
        return out;
    }
};

TEST_F(LevelerTest, NewGainBringsTheLevelToTheTargetWithinSixDecibels)
{
    // The limits are the factors 2 and 0.5, not exactly 6 dB: a level of -26 asks for 6 dB and
    // gets 1.9953, while -40 asks for 20 dB and is held at 2.0. NaN ends at the lower limit, so a
    // bad measurement does not boost.
    struct
    {
        float measured;
        double gain;
    } cases[] = {
        {-26.0f, std::pow(10.0, 6.0 / 20.0)},  {-40.0f, 2.0},    {0.0f, 0.5},     {-20.0f, 1.0},
        {-17.0f, std::pow(10.0, -3.0 / 20.0)}, {nan_value, 0.5}, {-infinity, 2.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(gain_after(c.measured), c.gain, 1e-5) << "measured " << c.measured;
}

TEST_F(LevelerTest, GainRampsLinearlyAcrossTheBlock)
{
    const std::vector<float> in(5, 1.0f);
    std::vector<float> out(5);
    leveler_feed(unit, in.data(), 5, out.data(), -40.0f);
    // The gain goes from 1 to 2 in four equal steps of 0.25, with both ends included, so the last
    // sample already has the full new gain.
    const float expected[5] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-6);
    leveler_feed(unit, in.data(), 5, out.data(), -40.0f);
    for (float x : out)
        EXPECT_NEAR(x, 2.0f, 1e-6);
}

TEST_F(LevelerTest, BypassWritesNothingAndKeepsTheGain)
{
    ASSERT_TRUE(leveler_set(unit, LEVELER_BYPASS, word(1)));
    float in = 1.0f, out = 7.0f;
    leveler_feed(unit, &in, 1, &out, -40.0f);
    EXPECT_EQ(out, 7.0f);
    ASSERT_TRUE(leveler_set(unit, LEVELER_BYPASS, word(0)));
    // Had the bypassed feed moved the kept gain, this sample would come out as 2.0.
    leveler_feed(unit, &in, 1, &out, -40.0f);
    EXPECT_EQ(out, 1.0f);
}

TEST_F(LevelerTest, ResetBypassesAtTheDefaultTargetAndClearRestoresUnitGain)
{
    ASSERT_TRUE(leveler_set(unit, LEVELER_TARGET_LEVEL, real(-10.0f)));
    EXPECT_NEAR(gain_after(-16.0f), std::pow(10.0, 6.0 / 20.0), 1e-5);
    leveler_reset(unit);
    parameter_value out{};
    ASSERT_TRUE(leveler_get(unit, LEVELER_TARGET_LEVEL, &out));
    EXPECT_EQ(out.real, -20.0f);
    ASSERT_TRUE(leveler_get(unit, LEVELER_BYPASS, &out));
    EXPECT_EQ(out.integer, 1);
    // The gain survives the reset and goes only with clear.
    leveler_set(unit, LEVELER_BYPASS, word(0));
    float in = 1.0f, y = 0.0f;
    // The level equals the default target, so the new gain is 1.0, but a single sample still plays
    // at the kept gain of 1.995.
    leveler_feed(unit, &in, 1, &y, -20.0f);
    EXPECT_NEAR(y, std::pow(10.0, 6.0 / 20.0), 1e-5);
    leveler_clear(unit);
    leveler_feed(unit, &in, 1, &y, -20.0f);
    EXPECT_EQ(y, 1.0f);
}

TEST_F(LevelerTest, UnknownKeysNullArgumentsAndPrintOut)
{
    parameter_value out{};
    float x = 0.0f;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(leveler_set(unit, 2, real(0.0f)));
    EXPECT_FALSE(leveler_get(unit, 2, &out));
    leveler_feed(nullptr, &x, 1, &x, 0.0f);
    EXPECT_FALSE(leveler_get(unit, LEVELER_BYPASS, nullptr));
    // A newly opened unit prints as not bypassed, whereas a reset one is bypassed.
    leveler_print(unit);
    leveler* none = nullptr;
    leveler_close(&none);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad key. Ignoring.\n"
                                                      "Bad key. Ignoring.\n"
                                                      "leveler_feed: Null pointer.\n"
                                                      "leveler_get: Null pointer.\n"
                                                      "Leveler:\n"
                                                      "  Target level             = -20.0 dB\n"
                                                      "  Bypass                   = No\n"
                                                      "leveler_close: Null pointer.\n");
}

} // namespace
