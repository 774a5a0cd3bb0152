/*
 * Plays synthetic string tones through a short-time transform and checks the tuning error that the
 * tuner derives from the phases of two successive frames. The fixture owns the signal path: play
 * synthesises samples, sets the note activations and keeps the last two phase frames, and detect
 * hands these to the tuner. Activations decide which strings are triggered and which note is
 * reported, while phases decide the cents. Tests therefore change the activations between detect
 * calls to exercise the trigger, bypass and clear without playing again.
 */
#include "toolkit/units/tuner.h"

#include "support/unit_test_values.h"

#include "toolkit/math/conversions.h"
#include "toolkit/spectral/stft.h"
#include "toolkit/spectral/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A hop of 512 samples lasts 32 ms, and the window spans four hops.
const int64_t rate = 16000;
const int32_t hop = 512, window_length = 2048, fft_size = 4096;
// MIDI note numbers. Activations start at lowest, so note n has index n - 40; interpolator points
// start at lowest_analysed, so the same note has point n - 36.
const int8_t lowest_analysed = 36, lowest = 40, highest = 88;
const int8_t guitar[6] = {40, 45, 50, 55, 59, 64};

// A sounding string: its nominal note and its deviation from it in hundredths of a semitone,
// positive when sharp.
struct tone
{
    int8_t note;
    double cents;
};

// The engine's front end for one hop: short-time transform phases and the
// log-frequency interpolator over one point per semitone from note 36.
struct TunerTest : ::testing::Test
{
    std::vector<float> window_values = std::vector<float>(window_length);
    window_descriptor window{};
    std::vector<float> work = std::vector<float>(fft_size);
    std::vector<float> points;
    std::vector<float> magnitude = std::vector<float>(fft_size / 2 + 1);
    std::vector<float> phase = std::vector<float>(fft_size / 2 + 1);
    std::vector<float> previous_phase = std::vector<float>(fft_size / 2 + 1);
    std::vector<float> activations = std::vector<float>(highest - lowest + 1, 0.0f);
    stft* transform = nullptr;
    interpolator* interp = nullptr;
    // The tuner reads the activations through this pointer at each detect, so the vector must be
    // declared before t, because members are initialised in declaration order, and must not be
    // resized while the tuner is open.
    tuner* t = tuner_open(guitar, 6, activations.data(), lowest, highest, false, 440.0f);
    // Runs on over successive calls of play, so a tone played twice continues without a phase
    // jump.
    int64_t time = 0;

    void SetUp() override
    {
        hann_window(window_values.data(), window_length);
        window.coefficients = window_values.data();
        window.length = window_length;
        transform = stft_open(&window, hop, work.data(), fft_size);
        // One point per semitone, in note order, so that a point's index is its note minus 36.
        for (int note = lowest_analysed; note <= 100; note++)
            points.push_back(midi2rad(rate, float(note), 440.0f));
        interp = interpolator_open(rate, fft_size, hop, points.data(), int32_t(points.size()));
    }
    void TearDown() override
    {
        tuner_close(&t);
        stft_close(&transform);
        interpolator_close(&interp);
    }

    // Plays hops of plucked-string-like tones (six harmonics of 1/h) with
    // their open-string activations at 0.5, the others at 0.
    void play(const std::vector<tone>& tones, int hops)
    {
        // Filled in place, which keeps the pointer held by the tuner valid; strings from an
        // earlier call fall back to 0.
        std::fill(activations.begin(), activations.end(), 0.0f);
        for (const tone& s : tones)
            activations[s.note - lowest] = 0.5f;
        std::vector<float> samples(hop);
        for (int h = 0; h < hops; h++)
        {
            for (int32_t i = 0; i < hop; i++, time++)
            {
                double v = 0.0;
                for (const tone& s : tones)
                {
                    // Equal temperament from note 69 at 440 Hz: note 40 at +20 cents gives 440 *
                    // 2^(-28.8 / 12) = 83.4 Hz.
                    const double f0 =
                        440.0 * std::pow(2.0, (s.note + s.cents / 100.0 - 69.0) / 12.0);
                    for (int k = 1; k <= 6; k++)
                        v += 0.1 / k * std::sin(2.0 * pi * k * f0 * double(time) / double(rate));
                }
                samples[i] = float(v);
            }
            // Saved before the transform overwrites phase, so afterwards the two vectors hold
            // frames exactly one hop apart. The tuner needs that distance to turn a phase advance
            // into a frequency.
            previous_phase = phase;
            stft_analyze(transform, samples.data(), hop, magnitude.data(), phase.data());
        }
    }

    bool detect(string_tuning* results, uint8_t* note, int32_t* cents)
    {
        return tuner_detect(t, interp, lowest_analysed, phase.data(), previous_phase.data(),
                            results, note, cents);
    }
};

// Open strings slightly sharp and flat, one at a time, as measured through
// the phase of the analysis frames.
TEST_F(TunerTest, MeasuresSharpAndFlatOpenStrings)
{
    const tone cases[] = {{40, 20.0}, {45, -15.0}, {50, 7.0}, {55, -30.0}, {59, 40.0}, {64, -4.0}};
    for (const tone& c : cases)
    {
        // Eight hops are twice the window length, so both frames kept at the end contain this
        // string alone, with nothing left of the previous one.
        play({c}, 8);
        string_tuning results[6];
        uint8_t note = 0;
        // Starts outside the expected values, so a result that was not written would fail the
        // comparison below.
        int32_t cents = 99;
        ASSERT_TRUE(detect(results, &note, &cents));
        for (int i = 0; i < 6; i++)
        {
            if (guitar[i] == c.note)
            {
                EXPECT_EQ(results[i].triggered, 1) << int(c.note);
                EXPECT_NEAR(results[i].cents, c.cents, 1.0) << int(c.note);
            }
            else
            {
                EXPECT_EQ(results[i].triggered, 0) << int(c.note) << " string " << i;
                EXPECT_EQ(results[i].cents, 0);
            }
        }
        EXPECT_EQ(note, uint8_t(c.note));
        EXPECT_NEAR(cents, c.cents, 1.0) << int(c.note);
        // Drops the trigger state before the next string is played.
        tuner_clear(t);
    }
}

TEST_F(TunerTest, TwoStringsAtOnceAndTheStrongerNote)
{
    play({{45, 12.0}, {50, -9.0}}, 8);
    // Both strings stay triggered and keep their own cents; the stronger activation only decides
    // which of them is reported through note and cents.
    activations[50 - lowest] = 0.6f;
    string_tuning results[6];
    uint8_t note;
    int32_t cents;
    ASSERT_TRUE(detect(results, &note, &cents));
    EXPECT_EQ(results[1].triggered, 1);
    EXPECT_NEAR(results[1].cents, 12.0, 2.0);
    EXPECT_EQ(results[2].triggered, 1);
    EXPECT_NEAR(results[2].cents, -9.0, 2.0);
    EXPECT_EQ(note, 50);
    EXPECT_NEAR(cents, -9.0, 2.0);

    // Equal strongest activations: the lower note wins.
    activations[50 - lowest] = 0.5f;
    ASSERT_TRUE(detect(results, &note, &cents));
    EXPECT_EQ(note, 45);
    EXPECT_NEAR(cents, 12.0, 2.0);
}

// The trigger rises only above 0.1 and holds down to 0.01.
TEST_F(TunerTest, SchmittTriggerOnTheActivation)
{
    play({{45, 20.0}}, 8);
    string_tuning results[6];
    uint8_t note;
    int32_t cents;
    // The value 0.05 occurs twice with opposite results: after 0.11 the string stays on, after
    // 0.01 it stays off. Both limits are themselves on the off side: 0.1 does not trigger and 0.01
    // releases.
    const float activation_steps[] = {0.1f, 0.11f, 0.05f, 0.0100001f, 0.01f, 0.05f};
    const int expected[] = {0, 1, 1, 1, 0, 0};
    for (int s = 0; s < 6; s++)
    {
        activations[45 - lowest] = activation_steps[s];
        ASSERT_TRUE(detect(results, &note, &cents));
        EXPECT_EQ(results[1].triggered, expected[s]) << activation_steps[s];
        // 255 stands for no note. The phases are the same in all six steps, so the changes come
        // from the activation alone.
        EXPECT_EQ(note, expected[s] ? 45 : 255) << activation_steps[s];
        if (expected[s])
        {
            EXPECT_NEAR(results[1].cents, 20.0, 2.0);
        }
        else
        {
            EXPECT_EQ(results[1].cents, 0);
            EXPECT_EQ(cents, 0);
        }
    }
}

TEST_F(TunerTest, NothingSoundingReportsNoNote)
{
    play({}, 4);
    string_tuning results[6];
    // Preset to 7 to show that a successful detect writes both values even when nothing sounds.
    // Silence is not a failure: the call still returns true.
    uint8_t note = 7;
    int32_t cents = 7;
    ASSERT_TRUE(detect(results, &note, &cents));
    EXPECT_EQ(note, 255);
    EXPECT_EQ(cents, 0);
    for (const string_tuning& r : results)
    {
        EXPECT_EQ(r.triggered, 0);
        EXPECT_EQ(r.cents, 0);
    }
}

// With no finite activation the strongest-note search finds nothing: the
// tuner reports no note instead of reading before the activations.
TEST_F(TunerTest, NoFiniteActivationReportsNoNote)
{
    play({{45, 20.0}}, 8);
    string_tuning results[6];
    uint8_t note;
    int32_t cents;
    ASSERT_TRUE(detect(results, &note, &cents));
    // The string must be reported first, so that the later 255 is due to the activations and not
    // to the signal.
    ASSERT_EQ(note, 45);
    // Comparisons with NaN are false, and minus infinity is not greater than itself, so neither
    // value can win a search for a maximum.
    for (float value : {nan_value, -infinity})
    {
        std::fill(activations.begin(), activations.end(), value);
        note = 7;
        cents = 7;
        ASSERT_TRUE(detect(results, &note, &cents));
        EXPECT_EQ(note, 255);
        EXPECT_EQ(cents, 0);
    }
}

TEST_F(TunerTest, BypassDetectsNothingAndSwitchingClears)
{
    play({{45, 20.0}}, 8);
    string_tuning results[6];
    uint8_t note;
    int32_t cents;
    ASSERT_TRUE(detect(results, &note, &cents));
    ASSERT_TRUE(tuner_bypass(t, true));
    string_tuning untouched[6] = {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}};
    note = 7;
    cents = 7;
    // While bypassed, detect returns false and leaves its outputs as they were, so callers must
    // check the result before using them.
    EXPECT_FALSE(detect(untouched, &note, &cents));
    EXPECT_EQ(note, 7);
    EXPECT_EQ(cents, 7);
    EXPECT_EQ(untouched[0].triggered, 5);

    // Switched back on, the results start from zero: activation 0.05 alone
    // does not trigger a string that was on before the switch.
    ASSERT_TRUE(tuner_bypass(t, false));
    // Between the limits of 0.01 and 0.1 the answer depends on the remembered state alone: a
    // string still on would stay on.
    activations[45 - lowest] = 0.05f;
    ASSERT_TRUE(detect(results, &note, &cents));
    EXPECT_EQ(results[1].triggered, 0);
    EXPECT_EQ(note, 255);
}

TEST_F(TunerTest, ClearResetsTheTriggers)
{
    play({{45, 20.0}}, 8);
    string_tuning results[6];
    uint8_t note;
    int32_t cents;
    ASSERT_TRUE(detect(results, &note, &cents));
    // The same probe as after a bypass: with activation 0.05, a trigger that survived the clear
    // would still read 1.
    ASSERT_TRUE(tuner_clear(t));
    activations[45 - lowest] = 0.05f;
    ASSERT_TRUE(detect(results, &note, &cents));
    EXPECT_EQ(results[1].triggered, 0);
    EXPECT_EQ(note, 255);
}

TEST(Tuner, NullArguments)
{
    float activations[10] = {};
    EXPECT_EQ(tuner_open(nullptr, 6, activations, 40, 49, false, 440.0f), nullptr);
    EXPECT_FALSE(tuner_clear(nullptr));
    EXPECT_FALSE(tuner_bypass(nullptr, true));
    EXPECT_FALSE(tuner_close(nullptr));
    tuner* none = nullptr;
    // Closing reports failure both for a null argument and for a handle that is already null.
    EXPECT_FALSE(tuner_close(&none));

    const int8_t bass[4] = {28, 33, 38, 43};
    // Ten activations cover notes 28 to 37, yet the strings 38 and 43 lie above them: opening
    // accepts strings outside the activation range.
    tuner* t = tuner_open(bass, 4, activations, 28, 37, false, 440.0f);
    ASSERT_NE(t, nullptr);
    string_tuning results[4];
    uint8_t note;
    int32_t cents;
    float phase[3] = {};
    EXPECT_FALSE(tuner_detect(nullptr, nullptr, 28, phase, phase, results, &note, &cents));
    // A valid tuner alone is not enough; a null interpolator is refused as well.
    EXPECT_FALSE(tuner_detect(t, nullptr, 28, phase, phase, results, &note, &cents));
    EXPECT_TRUE(tuner_close(&t));
    EXPECT_EQ(t, nullptr);
}
} // namespace
