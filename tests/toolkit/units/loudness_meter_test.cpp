/*
 * Measures synthetic signals with a gated loudness meter at 16 kHz and checks the readings against
 * theory, libebur128 and a double-precision model of the meter's own rule. The meter weights the
 * samples, completes a 400 ms block every 100 ms and gates that block once, on the spot, whereas
 * libebur128 gates over the whole programme. The two therefore agree on steady and loud-then-quiet
 * signals and differ when the loud part comes last. Feed returns the current figure, which starts
 * at -70. Reset restores that read-out but keeps the running means, while clear forgets them, so
 * the lifecycle tests use the two separately.
 */
#include "toolkit/units/loudness_meter.h"

#include "support/unit_test_signals.h"
#include "support/non_finite_samples.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

const int64_t rate = 16000;

// seconds of a sine at the meter's rate.
std::vector<float> tone(double frequency, double amplitude, double seconds)
{
    return sine(rate, frequency, amplitude, static_cast<size_t>(seconds * rate));
}

// Opens a new meter for each signal and feeds it in a single call, so the result carries no
// history and is the figure after the last completed block.
float meter_loudness(const std::vector<float>& signal)
{
    loudness_meter* meter = loudness_meter_open(rate, false);
    const float result =
        loudness_meter_feed(meter, signal.data(), static_cast<int32_t>(signal.size()));
    loudness_meter_close(&meter);
    return result;
}

double ebur128_integrated(const std::vector<float>& signal)
{
    // One channel, with the mode flag that enables the integrated loudness queried below.
    ebur128_state* state = ebur128_init(1, rate, EBUR128_MODE_I);
    ebur128_add_frames_float(state, signal.data(), signal.size());
    double loudness = 0.0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

// The meter's own gating rule evaluated in double precision: the same fixed
// K-weighting, 400 ms blocks every 100 ms starting from an empty window, and
// each block gated once, when it completes, against the gates of that moment.
double rule_reference(const std::vector<float>& signal)
{
    // Each row is one second-order section in the order b0, b1, b2, a1, a2, with a0 taken as 1.
    // The recursion below subtracts the last two, so their signs must stay as written.
    const double k[2][5] = {{1.44727254, -1.86832511, 0.699622691, -1.12745416, 0.406024188},
                            {0.985200226, -1.97040045, 0.985200226, -1.97029006, 0.97051096}};
    std::vector<double> weighted(signal.begin(), signal.end());
    // The samples are overwritten in place, so the second section filters the output of the first.
    // The histories are declared inside the loop and thus start at zero for each section.
    for (const auto& c : k)
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : weighted)
        {
            const double y = c[0] * v + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    auto lk = [](double z) { return 10.0 * std::log10(z) - 0.691; };
    // m1 and c1 are the running mean and count of blocks above -70, m2 and c2 those of blocks that
    // also pass the relative gate. The two loudness figures start at the floor, which is what a
    // signal without a passing block returns.
    double m1 = 0, m2 = 0, absolute = -70, gated = -70;
    uint64_t c1 = 0, c2 = 0;
    // 1600 samples are the 100 ms hop. A remainder shorter than a hop never completes a block and
    // is ignored.
    for (size_t end = 1600; end <= weighted.size(); end += 1600)
    {
        double sum = 0;
        for (size_t i = end >= 6400 ? end - 6400 : 0; i < end; ++i)
            sum += weighted[i] * weighted[i];
        // The divisor stays at 6400 even while the window is filling, so missing samples count as
        // silence. The first block of a steady tone holds a quarter of the energy and reads about
        // 6 dB low.
        const double z = sum / 6400.0;
        const double l = lk(z);
        // A silent block has zero energy, its logarithm is minus infinity and it fails both
        // comparisons, so it never enters a mean.
        if (l > -70)
        {
            m1 += (z - m1) / static_cast<double>(++c1);
            absolute = lk(m1);
        }
        // The mean already includes the current block when its gate is set. If that mean stands at
        // -12, the gate is -22; with a mean below -60 the fixed -70 takes over.
        const double threshold = std::max(-70.0, absolute - 10.0);
        if (l > threshold)
        {
            m2 += (z - m2) / static_cast<double>(++c2);
            gated = lk(m2);
        }
    }
    return gated;
}

TEST(LoudnessMeter, SineOf997HzMatchesTheStandardsReferenceLevel)
{
    for (double amplitude : {1.0, 0.5, 0.1, 0.01})
    {
        // A sine's mean square is half its squared amplitude, hence the 3.01 dB: amplitude 0.1
        // should read -23.01. Under the gating rule the three start-up blocks pull a 200-block
        // mean down by only about 0.03 dB, which fits the tolerance.
        const float result = meter_loudness(tone(997.0, amplitude, 20.0));
        EXPECT_NEAR(result, 20.0 * std::log10(amplitude) - 3.01, 0.1) << "amplitude " << amplitude;
    }
}

TEST(LoudnessMeter, SteadyTonesAgreeWithLibebur128)
{
    for (double frequency : {50.0, 100.0, 440.0, 997.0, 2000.0, 4000.0, 7000.0})
    {
        const std::vector<float> signal = tone(frequency, 0.3, 20.0);
        EXPECT_NEAR(meter_loudness(signal), ebur128_integrated(signal), 0.2) << frequency << " Hz";
    }
}

TEST(LoudnessMeter, LoudThenQuietAgreesWithLibebur128AndIgnoresTheQuietPart)
{
    const std::vector<float> loud = tone(440.0, 0.5, 10.0);
    // Amplitude 0.02 is 28 dB below 0.5. Even if the quiet blocks halved the ungated mean, the
    // gate would sit only about 13 dB under the loud level, so they stay excluded.
    const std::vector<float> signal = concatenate(loud, tone(1500.0, 0.02, 10.0));
    const float result = meter_loudness(signal);
    EXPECT_NEAR(result, ebur128_integrated(signal), 0.2);
    EXPECT_NEAR(result, meter_loudness(loud), 0.1);
}

TEST(LoudnessMeter, QuietThenLoudKeepsTheBlocksThatPassedWhenTheyCompleted)
{
    // The quiet blocks come first and pass a gate that only they have shaped. They then make up
    // half of the averaged blocks, which lowers the result by about 3 dB and explains the 2 dB
    // margin below.
    const std::vector<float> signal = concatenate(tone(1500.0, 0.02, 10.0), tone(440.0, 0.5, 10.0));
    const float result = meter_loudness(signal);
    EXPECT_NEAR(result, rule_reference(signal), 0.02);
    // A gate over the whole programme drops the quiet part; this one cannot.
    EXPECT_LT(result, ebur128_integrated(signal) - 2.0);
}

TEST(LoudnessMeter, NoBlockCompletesBeforeOneHop)
{
    loudness_meter* meter = loudness_meter_open(rate, false);
    // At most 1584 samples, just short of the 1600 that complete the first block, so even a
    // full-scale tone must leave the initial figure untouched.
    const std::vector<float> signal = tone(997.0, 1.0, 0.099);
    EXPECT_EQ(loudness_meter_feed(meter, signal.data(), static_cast<int32_t>(signal.size())),
              -70.0f);
    loudness_meter_close(&meter);
}

TEST(LoudnessMeter, SilenceStaysAtTheAbsoluteGate)
{
    const std::vector<float> silence(rate * 5, 0.0f);
    EXPECT_EQ(meter_loudness(silence), -70.0f);
}

TEST(LoudnessMeter, BlockSplitDoesNotMatter)
{
    const std::vector<float> signal = tone(300.0, 0.4, 3.0);
    loudness_meter* meter = loudness_meter_open(rate, false);
    float result = 0.0f;
    // 333 does not divide 1600, so hop boundaries fall inside the chunks, and the last chunk has
    // only 48 samples. The exact comparison below requires the arithmetic not to depend on where
    // the calls are split.
    for (size_t i = 0; i < signal.size(); i += 333)
        result =
            loudness_meter_feed(meter, signal.data() + i,
                                static_cast<int32_t>(std::min<size_t>(333, signal.size() - i)));
    loudness_meter_close(&meter);
    EXPECT_EQ(result, meter_loudness(signal));
}

TEST(LoudnessMeter, RefusesEveryRateButSixteenKilohertz)
{
    // This message goes to stderr, whereas the null-pointer and bad-key messages are captured from
    // stdout. The open yields null, so there is nothing to close.
    testing::internal::CaptureStderr();
    EXPECT_EQ(loudness_meter_open(44100, false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "loudness_meter_open: Unsupported sampling rate.\n");
}

TEST(LoudnessMeter, KeysReportTheGatingConstants)
{
    // The second argument is the initial bypass state, read back as 1 just below.
    loudness_meter* meter = loudness_meter_open(rate, true);
    parameter_value out{};
    ASSERT_TRUE(loudness_meter_get(meter, LOUDNESS_METER_BYPASS, &out));
    EXPECT_EQ(out.integer, 1);
    ASSERT_TRUE(loudness_meter_get(meter, LOUDNESS_METER_ABSOLUTE_THRESHOLD, &out));
    EXPECT_EQ(out.real, -70.0f);
    ASSERT_TRUE(loudness_meter_get(meter, LOUDNESS_METER_RELATIVE_THRESHOLD, &out));
    EXPECT_EQ(out.real, -10.0f);
    ASSERT_TRUE(loudness_meter_get(meter, LOUDNESS_METER_GATING_INTERVAL, &out));
    EXPECT_EQ(out.integer, 400);
    ASSERT_TRUE(loudness_meter_get(meter, LOUDNESS_METER_GATING_OVERLAP, &out));
    EXPECT_EQ(out.integer, 300);
    ASSERT_TRUE(loudness_meter_get(meter, LOUDNESS_METER_LOUDNESS, &out));
    EXPECT_EQ(out.real, -70.0f);

    testing::internal::CaptureStdout();
    // The gating figures can be read but not set: the setter answers a readable key with the same
    // message as an unknown one.
    EXPECT_FALSE(loudness_meter_set(meter, LOUDNESS_METER_ABSOLUTE_THRESHOLD, word(0)));
    EXPECT_FALSE(loudness_meter_get(meter, 6, &out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad key. Ignoring.\nBad key. Ignoring.\n");

    ASSERT_TRUE(loudness_meter_set(meter, LOUDNESS_METER_BYPASS, word(0)));
    ASSERT_TRUE(loudness_meter_get(meter, LOUDNESS_METER_BYPASS, &out));
    EXPECT_EQ(out.integer, 0);
    loudness_meter_close(&meter);
}

TEST(LoudnessMeter, BypassedMeterKeepsItsLoudness)
{
    const std::vector<float> signal = tone(997.0, 0.5, 3.0);
    loudness_meter* meter = loudness_meter_open(rate, false);
    const float before =
        loudness_meter_feed(meter, signal.data(), static_cast<int32_t>(signal.size()));
    loudness_meter_set(meter, LOUDNESS_METER_BYPASS, word(1));
    const std::vector<float> loud = tone(997.0, 1.0, 3.0);
    // The second tone is 6 dB louder and long enough to complete blocks, so an active meter would
    // move. A bypassed feed still returns the stored figure, also for an empty block.
    EXPECT_EQ(loudness_meter_feed(meter, loud.data(), static_cast<int32_t>(loud.size())), before);
    EXPECT_EQ(loudness_meter_feed(meter, loud.data(), 0), before);
    loudness_meter_close(&meter);
}

TEST(LoudnessMeter, ResetRestoresTheReadOutsAndClearForgetsTheMeans)
{
    const std::vector<float> signal = tone(997.0, 0.5, 3.0);
    const auto n = static_cast<int32_t>(signal.size());
    loudness_meter* meter = loudness_meter_open(rate, false);
    const float first = loudness_meter_feed(meter, signal.data(), n);

    loudness_meter_reset(meter);
    parameter_value out{};
    loudness_meter_get(meter, LOUDNESS_METER_LOUDNESS, &out);
    EXPECT_EQ(out.real, -70.0f);
    // The means survive a reset: one more block brings the old figure back.
    EXPECT_NEAR(loudness_meter_feed(meter, signal.data() + n - 1600, 1600), first, 0.05);

    // With the means and filter history gone as well, the same signal must reproduce the first
    // figure exactly, not just closely.
    loudness_meter_clear(meter);
    loudness_meter_reset(meter);
    EXPECT_EQ(loudness_meter_feed(meter, signal.data(), n), first);
    loudness_meter_close(&meter);
}

TEST(LoudnessMeter, NullArgumentsPrintTheMessage)
{
    loudness_meter* meter = loudness_meter_open(rate, false);
    const float sample = 0.0f;
    testing::internal::CaptureStdout();
    // The error value of -100 lies below the -70 floor, so a caller can tell it from a reading of
    // silence.
    EXPECT_EQ(loudness_meter_feed(nullptr, &sample, 1), -100.0f);
    EXPECT_EQ(loudness_meter_feed(meter, nullptr, 1), -100.0f);
    EXPECT_FALSE(loudness_meter_get(meter, LOUDNESS_METER_LOUDNESS, nullptr));
    EXPECT_FALSE(loudness_meter_set(nullptr, LOUDNESS_METER_BYPASS, word(1)));
    loudness_meter_reset(nullptr);
    loudness_meter_clear(nullptr);
    loudness_meter_close(&meter);
    // The first close sets the handle to null, so the second has nothing to free and prints the
    // single close message expected at the end.
    loudness_meter_close(&meter);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "loudness_meter_feed: Null pointer.\n"
                                                      "loudness_meter_feed: Null pointer.\n"
                                                      "loudness_meter_get: Null pointer.\n"
                                                      "loudness_meter_set: Null pointer.\n"
                                                      "loudness_meter_reset: Null pointer.\n"
                                                      "loudness_meter_clear: Null pointer.\n"
                                                      "loudness_meter_close: Null pointer.\n");
    EXPECT_EQ(meter, nullptr);
}

TEST(LoudnessMeter, PrintsItsSettings)
{
    loudness_meter* meter = loudness_meter_open(rate, false);
    testing::internal::CaptureStdout();
    loudness_meter_print(meter);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loudness meter:\n"
                                                      "  Bypass                   = No\n"
                                                      "  Gating interval          = 400 ms\n"
                                                      "  Gating overlap           = 300 ms\n"
                                                      "  Absolute threshold       = -70.0 LKFS\n"
                                                      "  Relative threshold       = -10.0 dB\n");
    loudness_meter_close(&meter);
}

} // namespace

// One NaN or infinite sample stays in the K-weighting until clear: the
// loudness stops following the tone. After clear it reads what a fresh meter
// reads.
TEST(LoudnessMeterNonFinite, ASampleStaysInTheWeightingUntilClear)
{
    // This local vector hides the helper function of the same name for the rest of the test.
    std::vector<float> tone;
    for (int second = 0; second < 3; second++)
        tone = concatenate(tone, half_scale_tone());
    loudness_meter* fresh = loudness_meter_open(16000, false);
    const float expected = loudness_meter_feed(fresh, tone.data(), int32_t(tone.size()));
    loudness_meter_close(&fresh);
    // Guards the comparisons below: were the reference stuck at the -70 floor, a meter that had
    // stopped responding would match it.
    ASSERT_GT(expected, -20.0f);
    for (float bad : non_finite_samples)
    {
        loudness_meter* meter = loudness_meter_open(16000, false);
        std::vector<float> x = tone_with_one_sample(bad);
        loudness_meter_feed(meter, x.data(), int32_t(x.size()));
        const float spoilt = loudness_meter_feed(meter, tone.data(), int32_t(tone.size()));
        // Written as a negated less-than so that a NaN reading passes too; a direct greater-than
        // check would be false for NaN and fail the test.
        EXPECT_FALSE(std::fabs(spoilt - expected) < 1.0f) << bad << ": " << spoilt;
        loudness_meter_clear(meter);
        // Clear alone is enough here, without a reset, because the returned figure is recomputed
        // from the new blocks.
        const float loudness = loudness_meter_feed(meter, tone.data(), int32_t(tone.size()));
        EXPECT_TRUE(std::isfinite(loudness)) << bad;
        EXPECT_EQ(loudness, expected) << bad;
        loudness_meter_close(&meter);
    }
}
