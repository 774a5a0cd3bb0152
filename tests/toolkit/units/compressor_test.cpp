/*
 * Checks a dynamic range compressor whose signal path has two smoothers in a row: a detector that
 * follows input power, and a gain stage that moves in decibels towards the target set by threshold
 * and ratio. Makeup is then added to that gain. The tests take the path apart with constant
 * levels, a sine, silence and single samples, and compare the output with closed formulas or a
 * double-precision run of the same steps. Settings and running state are separate:
 * compressor_clear drops the envelope and gain between runs, while compressor_reset also restores
 * settings.
 */
#include "toolkit/units/compressor.h"

#include "support/unit_test_signals.h"
#include "support/unit_test_values.h"
#include "support/non_finite_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

// At 16 samples per millisecond, one sample period is 0.0625 ms, the figure behind the smoothing
// coefficients below.
const int64_t rate = 16000;

float get_real(compressor* unit, int32_t key)
{
    // The value is zeroed so that a failed get returns 0 and not garbage. EXPECT is used because
    // the ASSERT macros can't be used in a function that returns a value.
    parameter_value out{};
    EXPECT_TRUE(compressor_get(unit, key, &out));
    return out.real;
}

// The absolute value lets negative samples be measured too. A zero sample gives minus infinity, so
// callers pick samples that are not zero.
double db(double x)
{
    return 20.0 * std::log10(std::fabs(x));
}

struct CompressorTest : ::testing::Test
{
    // Sample rate, threshold and noise level are given here; the tests that don't set the other
    // parameters rely on the values opened with them: ratio 4, detector times 10 and 50 ms, gain
    // times 100 and 250 ms, no makeup.
    compressor* unit = compressor_open(rate, -20.0f, -60.0f);
    void TearDown() override { compressor_close(&unit); }

    // Feeds a constant level long enough for both smoothers to settle and
    // returns the last gain in dB.
    double settled_gain(float x, int seconds = 10)
    {
        // Ten seconds is 40 times the 250 ms release, so what remains of the starting gain is
        // negligible. The state carries over between calls, so a caller that wants a fresh start
        // clears first.
        std::vector<float> in(static_cast<size_t>(rate * seconds), x), out(in.size());
        compressor_feed(unit, in.data(), static_cast<int32_t>(in.size()), out.data());
        return db(out.back()) - db(x);
    }
};

// The static curve: no change below the threshold, the excess over it divided
// by the ratio above it, plus the makeup.
TEST_F(CompressorTest, SteadyGainForAConstantInputFollowsTheStaticCurve)
{
    struct
    {
        float level, threshold, ratio, makeup;
    } cases[] = {
        {0.0f, -20.0f, 4.0f, 0.0f},   {-6.0f, -20.0f, 4.0f, 0.0f},
        {-19.0f, -20.0f, 4.0f, 0.0f}, {-30.0f, -20.0f, 4.0f, 0.0f},
        {-3.0f, -10.0f, 2.0f, 3.0f},  {-3.0f, -30.0f, 10.0f, 6.0f},
        {-10.0f, -20.0f, 1.0f, 0.0f}, {-10.0f, -40.0f, infinity, 0.0f},
    };
    for (const auto& c : cases)
    {
        // Without this the envelope and gain of the previous row would be the starting point of
        // the next.
        compressor_clear(unit);
        ASSERT_TRUE(compressor_set(unit, COMPRESSOR_THRESHOLD, real(c.threshold)));
        ASSERT_TRUE(compressor_set(unit, COMPRESSOR_RATIO, real(c.ratio)));
        ASSERT_TRUE(compressor_set(unit, COMPRESSOR_MAKEUP, real(c.makeup)));
        const double over = c.level - c.threshold;
        // Level -3 over threshold -10 is 7 dB of excess; at ratio 2 that gives 7 * (0.5 - 1) =
        // -3.5, and 3 dB of makeup brings it to -0.5. An infinite ratio makes 1 / ratio zero, so
        // the whole excess is removed.
        const double expected = (over > 0 ? over * (1.0 / c.ratio - 1.0) : 0.0) + c.makeup;
        const float x = static_cast<float>(std::pow(10.0, c.level / 20.0));
        EXPECT_NEAR(settled_gain(x), expected, 0.01)
            << "level " << c.level << " threshold " << c.threshold << " ratio " << c.ratio;
        // The level key reports the detected input, before gain reduction and makeup, so it should
        // equal the level fed in.
        EXPECT_NEAR(get_real(unit, COMPRESSOR_LEVEL), c.level, 1e-3);
    }
}

// The gain moves toward its target with the one-pole step of the gain attack
// time: 1 - exp(-period / attack) per sample.
TEST_F(CompressorTest, GainApproachesItsTargetWithTheAttackTime)
{
    // 1600 samples last 100 ms, exactly one attack time. The last check should therefore find
    // about 63 % of the way covered: -15 * (1 - 1/e), or about -9.5 dB.
    const int samples = 1600;
    std::vector<float> in(samples, 1.0f), out(samples);
    compressor_feed(unit, in.data(), samples, out.data());
    const double coefficient = 1.0 - std::exp(-(1000.0 / rate) / 100.0);
    // The first sample sets the envelope to full power at once, so the target is -15 dB from the
    // start and only the gain smoother shapes the curve. The input is 0 dB, so the output level is
    // the gain itself.
    const double target = (0.0 + 20.0) * (1.0 / 4.0 - 1.0);
    for (int k : {1, 10, 100, 800, 1599})
        EXPECT_NEAR(db(out[k]), target * (1.0 - std::pow(1.0 - coefficient, k + 1)), 2e-3)
            << "sample " << k;
}

// A full-scale sine: the detector with a faster attack than release sits above
// the mean power, and the gain smoother, quicker to reduce than to recover,
// sits below the average target. Reference: the same detector and gain
// smoother run in double precision.
TEST_F(CompressorTest, FullScaleSineSettlesWhereTheAlgorithmPutsIt)
{
    const int n = rate * 10;
    std::vector<float> in(n), out(n);
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(std::sin(2.0 * pi * 440.0 * i / rate));
    compressor_feed(unit, in.data(), n, out.data());

    const double period = 1000.0 / rate;
    // The share of the remaining distance covered in one sample for a time constant in
    // milliseconds; 100 ms gives about 0.000625.
    auto alpha = [&](double ms) { return 1.0 - std::exp(-period / ms); };
    double envelope = 0, gain = 0;
    for (int i = 0; i < n; ++i)
    {
        const double p = static_cast<double>(in[i]) * in[i];
        // The first sample replaces the envelope instead of being smoothed from zero, which would
        // otherwise add a slow rise at the start.
        const double previous = i == 0 ? p : envelope;
        envelope = previous + (p - previous) * (p > previous ? alpha(10) : alpha(50));
        // The floor of 1e-6 is -60 dB of power. It is applied to the stored envelope, so the next
        // sample is smoothed from the floor, and it keeps the logarithm away from zero.
        envelope = std::max(envelope, 1e-6);
        // The envelope is a power, hence 10 and not 20 in front of the logarithm. Adding 20
        // subtracts the threshold of -20 dB.
        const double over = 10.0 * std::log10(envelope) + 20.0;
        const double target = over > 0 ? over * -0.75 : 0.0;
        // A gain above its target still has to be reduced, so it uses the 100 ms attack; otherwise
        // it recovers with the 250 ms release.
        gain += (target - gain) * (gain > target ? alpha(100) : alpha(250));
    }
    // Compare the gain at the last sample, read from a sample near a peak.
    int last_peak = n - 1;
    // Dividing output by input is ill-conditioned near a zero crossing. At 440 Hz a half cycle is
    // about 18 samples, so a strong sample is close by and the gain has hardly moved since.
    while (std::fabs(in[last_peak]) < 0.9f)
        --last_peak;
    EXPECT_NEAR(db(out[last_peak]) - db(in[last_peak]), gain, 0.05);
    // Mean power alone, -3 dB, would give 17 * -0.75 = about -12.7 dB. The lower bound shows that
    // the unequal attack and release times really take effect.
    EXPECT_LT(gain, -13.5);
}

TEST_F(CompressorTest, FirstSampleSetsTheEnvelopeToItsOwnPower)
{
    float x = 0.5f, y = 0.0f;
    // Feed returns the envelope in decibels: 0.5 squared is 0.25, about -6.02 dB. The call after
    // the clear uses 0.0001, which is -80 dB and must be reported as the -60 dB floor.
    EXPECT_NEAR(compressor_feed(unit, &x, 1, &y), 10.0 * std::log10(0.25), 1e-4);
    // Below the noise floor the envelope is held at the floor.
    compressor_clear(unit);
    x = 0.0001f;
    EXPECT_NEAR(compressor_feed(unit, &x, 1, &y), -60.0, 1e-4);
}

TEST_F(CompressorTest, SilenceKeepsTheEnvelopeAtTheNoiseFloorAndReleasesTheGain)
{
    // Two seconds at full scale are 20 attack times, which brings the gain down to about -15 dB so
    // that there is something to release.
    settled_gain(1.0f, 2);
    std::vector<float> in(rate * 10, 0.0f), out(in.size());
    EXPECT_NEAR(compressor_feed(unit, in.data(), static_cast<int32_t>(in.size()), out.data()),
                -60.0f, 1e-4);
    EXPECT_NEAR(get_real(unit, COMPRESSOR_LEVEL), -60.0f, 1e-4);
    // Silence times any finite gain is still zero, so the recovered gain can only be seen with a
    // real sample. 0.001 is -60 dB, far below the threshold, and asks for no new reduction.
    const float probe = 0.001f;
    float y = 0.0f;
    compressor_feed(unit, &probe, 1, &y);
    EXPECT_NEAR(db(y), db(probe), 0.01);
}

TEST_F(CompressorTest, KeysRoundTripAndResetRestoresDefaults)
{
    struct
    {
        int32_t key;
        // Reset keeps the noise level that was set, -50, while the other values in this table go
        // back to their defaults.
        float value, after_reset;
    } cases[] = {
        {COMPRESSOR_NOISE_LEVEL, -50.0f, -50.0f}, {COMPRESSOR_DATA_ATTACK, 5.0f, 10.0f},
        {COMPRESSOR_DATA_RELEASE, 70.0f, 50.0f},  {COMPRESSOR_THRESHOLD, -10.0f, -20.0f},
        {COMPRESSOR_RATIO, 8.0f, 4.0f},           {COMPRESSOR_ATTACK, 20.0f, 100.0f},
        {COMPRESSOR_RELEASE, 300.0f, 250.0f},     {COMPRESSOR_MAKEUP, 3.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(compressor_set(unit, c.key, real(c.value)));
        EXPECT_NEAR(get_real(unit, c.key), c.value, 1e-4) << "key " << c.key;
    }
    // Bypass is switched on with an arbitrary word and reads back as 1; reset must not switch it
    // off.
    ASSERT_TRUE(compressor_set(unit, COMPRESSOR_BYPASS, word(7)));
    compressor_reset(unit);
    for (const auto& c : cases)
        EXPECT_NEAR(get_real(unit, c.key), c.after_reset, 1e-4) << "key " << c.key;
    parameter_value out{};
    ASSERT_TRUE(compressor_get(unit, COMPRESSOR_BYPASS, &out));
    EXPECT_EQ(out.integer, 1);
}

TEST_F(CompressorTest, UnsafeValuesAreRefusedAndLeaveTheSettingUnchanged)
{
    struct
    {
        int32_t key;
        float value;
    } refused[] = {
        {COMPRESSOR_RATIO, 0.0f},
        {COMPRESSOR_RATIO, -0.0f},
        {COMPRESSOR_RATIO, 1e-39f},
        {COMPRESSOR_RATIO, nan_value},
        {COMPRESSOR_DATA_ATTACK, -1.0f},
        {COMPRESSOR_DATA_ATTACK, -0.0f},
        {COMPRESSOR_DATA_RELEASE, -5.0f},
        {COMPRESSOR_ATTACK, -100.0f},
        {COMPRESSOR_RELEASE, -0.001f},
        {COMPRESSOR_NOISE_LEVEL, nan_value},
        {COMPRESSOR_DATA_ATTACK, nan_value},
        {COMPRESSOR_DATA_RELEASE, nan_value},
        {COMPRESSOR_THRESHOLD, nan_value},
        {COMPRESSOR_ATTACK, nan_value},
        {COMPRESSOR_RELEASE, nan_value},
        {COMPRESSOR_MAKEUP, nan_value},
    };
    for (const auto& c : refused)
    {
        const float before = get_real(unit, c.key);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(compressor_set(unit, c.key, real(c.value))) << "key " << c.key;
        // A bad value for a known key is refused silently through the return value; the message is
        // kept for bad keys.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(get_real(unit, c.key), before) << "key " << c.key;
    }
    // Zero times and an infinite ratio are sound: instant smoothing, hard knee.
    EXPECT_TRUE(compressor_set(unit, COMPRESSOR_ATTACK, real(0.0f)));
    EXPECT_TRUE(compressor_set(unit, COMPRESSOR_RELEASE, real(0.0f)));
    EXPECT_TRUE(compressor_set(unit, COMPRESSOR_RATIO, real(infinity)));
    float x = 1.0f, y = 0.0f;
    compressor_feed(unit, &x, 1, &y);
    // With no attack time the first sample already gets the full reduction, and the infinite ratio
    // brings 0 dB down to the threshold of -20 dB.
    EXPECT_NEAR(db(y), -20.0, 1e-3);
}

// An infinite threshold, or an infinite noise power, makes the level over the
// threshold infinite: the smoother's target becomes infinite, its gain NaN on
// the next sample and every later output NaN until clear. An infinite makeup
// factor makes every output infinite (NaN for a zero sample).
TEST_F(CompressorTest, InfiniteLevelsAndGainsAreRefusedAndTheOutputStaysFinite)
{
    // The noise level is converted as power, 10^(dB / 10), and makeup as amplitude, 10^(dB / 20).
    // That is why 400 dB overflows the one and it takes 800 dB to reach the same 1e40 in the
    // other.
    struct
    {
        int32_t key;
        float value;
    } refused[] = {
        {COMPRESSOR_THRESHOLD, -infinity},  {COMPRESSOR_THRESHOLD, infinity},
        {COMPRESSOR_NOISE_LEVEL, infinity}, {COMPRESSOR_NOISE_LEVEL, -infinity},
        {COMPRESSOR_NOISE_LEVEL, 400.0f}, // a power of 1e40 overflows
        {COMPRESSOR_MAKEUP, infinity},      {COMPRESSOR_MAKEUP, -infinity},
        {COMPRESSOR_MAKEUP, 800.0f}, // a factor of 1e40 overflows
    };
    // The zeros at the end matter because zero times an infinite factor is NaN, which sounding
    // samples alone would not show.
    const std::vector<float> in =
        concatenate(sine(rate, 440.0, 0.1, 1600), std::vector<float>(160, 0.0f));
    const auto n = static_cast<int32_t>(in.size());
    for (const auto& c : refused)
    {
        // A newly opened unit that never sees the refused value serves as the reference. Exact
        // equality with it also requires that clear returns the shared unit to its opening state.
        compressor* untouched = compressor_open(rate, -20.0f, -60.0f);
        compressor_clear(unit);
        const float before = get_real(unit, c.key);
        EXPECT_FALSE(compressor_set(unit, c.key, real(c.value))) << "key " << c.key;
        EXPECT_EQ(get_real(unit, c.key), before) << "key " << c.key;
        std::vector<float> out(in.size()), expected(in.size());
        // The second block starts from the state the first one left, so damage that shows only
        // after the first sample, or persists, is caught.
        for (int block = 0; block < 2; ++block)
        {
            EXPECT_TRUE(std::isfinite(compressor_feed(unit, in.data(), n, out.data())));
            compressor_feed(untouched, in.data(), n, expected.data());
            for (size_t i = 0; i < out.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(out[i])) << "key " << c.key << ", sample " << i;
                ASSERT_EQ(out[i], expected[i]) << "key " << c.key << ", sample " << i;
            }
        }
        compressor_close(&untouched);
    }
}

TEST_F(CompressorTest, LevelKeyIsReadOnlyAndUnknownKeysAreRefused)
{
    parameter_value out{};
    testing::internal::CaptureStdout();
    // The level is measured, not set, so writing it gets the same message as a key that doesn't
    // exist.
    EXPECT_FALSE(compressor_set(unit, COMPRESSOR_LEVEL, real(0.0f)));
    EXPECT_FALSE(compressor_set(unit, 10, real(0.0f)));
    EXPECT_FALSE(compressor_get(unit, 10, &out));
    EXPECT_FALSE(compressor_set(unit, -1, real(0.0f)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Bad key. Ignoring.\nBad key. Ignoring.\nBad key. Ignoring.\nBad key. Ignoring.\n");
}

TEST_F(CompressorTest, BypassedCompressorWritesNothing)
{
    ASSERT_TRUE(compressor_set(unit, COMPRESSOR_BYPASS, word(1)));
    const float in[2] = {1.0f, 1.0f};
    float out[2] = {7.0f, 7.0f};
    // -100 is returned in place of a level when nothing was processed; the null calls in the next
    // test return it too. As with the amplifier, the output buffer stays unwritten.
    EXPECT_EQ(compressor_feed(unit, in, 2, out), -100.0f);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 7.0f);
}

TEST_F(CompressorTest, NullArgumentsPrintTheMessage)
{
    const float in = 1.0f;
    float out = 0.0f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(compressor_feed(nullptr, &in, 1, &out), -100.0f);
    EXPECT_EQ(compressor_feed(unit, nullptr, 1, &out), -100.0f);
    EXPECT_FALSE(compressor_set(nullptr, COMPRESSOR_RATIO, real(2.0f)));
    EXPECT_FALSE(compressor_get(unit, COMPRESSOR_RATIO, nullptr));
    // These two calls yield a single line, the one naming compressor_clear. Reset has no message
    // of its own here, unlike amplifier_reset.
    compressor_reset(nullptr);
    compressor_clear(nullptr);
    compressor* none = nullptr;
    compressor_close(&none);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "compressor_feed: Null pointer.\n"
                                                      "compressor_feed: Null pointer.\n"
                                                      "compressor_set: Null pointer.\n"
                                                      "compressor_get: Null pointer.\n"
                                                      "compressor_clear: Null pointer.\n"
                                                      "compressor_close: Null pointer.\n");
    // Close sets the pointer to null, so TearDown later passes the address of a null unit, which
    // only prints a message.
    compressor_close(&unit);
    EXPECT_EQ(unit, nullptr);
}

TEST_F(CompressorTest, PrintsItsSettings)
{
    testing::internal::CaptureStdout();
    compressor_print(unit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Compressor:\n"
                                                      "  Noise level              = -60.0 dBFS\n"
                                                      "  Attack (data)            = 10.0 ms\n"
                                                      "  Release (data)           = 50.0 ms\n"
                                                      "  Threshold                = -20.0 dBFS\n"
                                                      "  Ratio                    = 4.0 : 1\n"
                                                      "  Attack                   = 100.0 ms\n"
                                                      "  Release                  = 250.0 ms\n"
                                                      "  Bypass                   = No\n");
}

} // namespace

// An infinite sample, or a finite one whose square overflows, leaves the
// smoothed gain NaN until clear; a NaN sample passes alone, the envelope
// falling back to the noise level. After clear a tone comes out finite again.
TEST(CompressorNonFinite, AnOverflowingSampleStaysInTheGainUntilClear)
{
    // The flag tells whether the last output sample should be NaN, meaning that the bad sample is
    // still felt at the end of the block.
    struct row
    {
        float bad;
        bool stays;
    };
    // The two finite rows lie on either side of the float limit of about 3.4e38: 1.9e19 squared is
    // 3.61e38 and overflows, 1.8e19 squared is 3.24e38 and still fits.
    for (row r :
         {row{nan_value, false}, row{infinity, true}, row{1.9e19f, true}, row{1.8e19f, false}})
    {
        const float bad = r.bad;
        compressor* unit = compressor_open(16000, -20.0f, -60.0f);
        std::vector<float> x = tone_with_one_sample(bad);
        // The tone is processed in place, so x holds the output afterwards. The returned level
        // comes from the envelope and can be finite even when the gain, and with it every later
        // sample, is NaN.
        const float spoilt = compressor_feed(unit, x.data(), int32_t(x.size()), x.data());
        EXPECT_TRUE(std::isfinite(spoilt)) << bad; // the envelope recovers
        EXPECT_EQ(std::isnan(x.back()), r.stays) << bad;
        // The same unit goes on after the clear, so the clean tone tests that clear removed the
        // NaN from the gain, not just that a new unit works.
        compressor_clear(unit);
        x = half_scale_tone();
        const float level = compressor_feed(unit, x.data(), int32_t(x.size()), x.data());
        EXPECT_TRUE(std::isfinite(level)) << bad;
        EXPECT_TRUE(every_value_finite(x)) << bad;
        compressor_close(&unit);
    }
}
