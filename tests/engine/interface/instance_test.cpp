/*
 * Takes an engine instance through its life: open, set, initialise, reset, clear, finalize and
 * close, and checks what each step keeps or drops. Settings and buffers behave differently:
 * finalize drops what initialisation built but leaves the settings, while reset puts most of the
 * settings tested here back to their defaults. The fixture tests share an instance that is already
 * open and a voice descriptor handed to each initialisation; the life cycle tests open their own.
 * The record header is needed because some checks read fields that the public getters do not give.
 */
#include "engine/interface/instance.h"
#include "engine/interface/instance_record.h"

#include "support/engine_test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// TEST_F takes its suite name from this class, so the empty derivation gives these tests a suite
// of their own on top of the shared fixture. The instance and voice used below come from the base.
struct InstanceTest : engine_instance_fixture
{
};

TEST_F(InstanceTest, OpenedInstanceAnswersTheDefaults)
{
    // The later rows read results and sizes, not settings. Both spectrum sizes are 0 because
    // nothing is initialised yet, while the equalizer and crossover response curves already have
    // their 200 points.
    struct
    {
        vimbrel_param identifier;
        int32_t expected;
    } integers[] = {
        {VIMBREL_VERBOSE, 0},
        {VIMBREL_OUTPUT_FORMAT, 3},
        {VIMBREL_TRIM_SILENCE, 1},
        {VIMBREL_NORMALIZE, 1},
        {VIMBREL_AMPLIFIER, 0},
        {VIMBREL_LEVELER, 0},
        {VIMBREL_LOW_CUT, 1},
        {VIMBREL_LOW_CUT_STAGES, 2},
        {VIMBREL_NOISE_GATE, 1},
        {VIMBREL_COMPRESSOR, 1},
        {VIMBREL_LIMITER, 1},
        {VIMBREL_NNMF_SPARSITY, 1},
        {VIMBREL_RESERVED_23, 4},
        {VIMBREL_TEMPO, 120},
        {VIMBREL_MIDI_DIVISION, 960},
        {VIMBREL_NNMF_ITERATIONS, 1000},
        {VIMBREL_GUITAR_FINGERING, 0},
        {VIMBREL_RESERVED_35, 0},
        {VIMBREL_BEATS, 1},
        {VIMBREL_METER, 1},
        {VIMBREL_NOTES, 1},
        {VIMBREL_CHORDS, 0},
        {VIMBREL_MELODY, 0},
        {VIMBREL_KEY_DETECTION, 1},
        {VIMBREL_POSTPROCESSING, 1},
        {VIMBREL_RESERVED_43, 0},
        {VIMBREL_FOLD_CHORD_NOTES, 0},
        {VIMBREL_SIMPLIFY_CHORDS, 0},
        {VIMBREL_EQUALIZER, 1},
        {VIMBREL_EQ_BAND0_TYPE, 1},
        {VIMBREL_EQ_BAND1_TYPE, 0},
        {VIMBREL_EQ_BAND2_TYPE, 2},
        {VIMBREL_LIVE_ESTIMATION, 0},
        {VIMBREL_LOUDNESS_METER, 1},
        {VIMBREL_TUNER, 0},
        {VIMBREL_CROSSOVER, 1},
        {VIMBREL_RANGE0_LIMITER, 1},
        {VIMBREL_RANGE2_LIMITER, 1},
        {VIMBREL_TRANSPOSE, 0},
        {VIMBREL_CHORD_OCTAVE, 4},
        {VIMBREL_FASTEST_BEAT_LEVEL, 4},
        {VIMBREL_SLOWEST_BEAT_LEVEL, 0},
        {VIMBREL_OFFLINE, 1},
        {VIMBREL_ASYMMETRIC_WINDOW, 1},
        {VIMBREL_MELODY_NOTE, -1},
        {VIMBREL_CENTS, 0},
        {VIMBREL_CHORD, -1},
        {VIMBREL_FRET_POSITION, -1},
        {VIMBREL_FINGERING_ERROR, 0},
        {VIMBREL_MELODY_MODELS, 2},
        {VIMBREL_SPECTRUM_SIZE, 0},
        {VIMBREL_LOG_SPECTRUM_SIZE, 0},
        {VIMBREL_EQ_RESPONSE_SIZE, 200},
        {VIMBREL_CROSSOVER_RESPONSE_SIZE, 200},
    };
    // Every row fails at the same source line, so the identifier is streamed to tell which default
    // is off.
    for (const auto& c : integers)
        EXPECT_EQ(get_integer(instance, c.identifier), c.expected) << "identifier " << c.identifier;

    struct
    {
        vimbrel_param identifier;
        float expected;
    } reals[] = {
        {VIMBREL_MAX_DURATION, 0.0f},
        {VIMBREL_START_OFFSET, 0.0f},
        {VIMBREL_AMPLIFIER_GAIN, 0.0f},
        {VIMBREL_LOW_CUT_FREQUENCY, 20.0f},
        {VIMBREL_NNMF_SPARSITY_WEIGHT, 0},
        {VIMBREL_SMOOTHING_HALF_LIFE, 500.0f},
        {VIMBREL_HARMONIC_DECAY, 2.0f},
        {VIMBREL_RESERVED_28, 100.0f},
        {VIMBREL_NNMF_TOLERANCE, 0.0001f},
        {VIMBREL_TARGET_LEVEL, -20.0f},
        {VIMBREL_MAX_FREQUENCY, 8000.0f},
        {VIMBREL_EQ_BAND0_FREQUENCY, 261.63f},
        {VIMBREL_EQ_BAND1_FREQUENCY, 698.46f},
        {VIMBREL_EQ_BAND2_FREQUENCY, 2093.0f},
        {VIMBREL_EQ_BAND1_Q, 0.5f},
        {VIMBREL_EQ_BAND2_GAIN, 0.0f},
        {VIMBREL_VELOCITY_CURVE, 0.5f},
        {VIMBREL_CROSSOVER_CUTOFF, 698.46f},
        {VIMBREL_CROSSOVER_Q, 0.35355339f},
        {VIMBREL_RANGE1_THRESHOLD, -40.0f},
        {VIMBREL_RANGE2_RATIO, 20.0f},
        {VIMBREL_RANGE0_ATTACK, 200.0f},
        {VIMBREL_RANGE1_ATTACK, 20.0f},
        {VIMBREL_RANGE2_ATTACK, 10.0f},
        {VIMBREL_RANGE0_RELEASE, 1000.0f},
        {VIMBREL_RANGE2_RELEASE, 200.0f},
        {VIMBREL_RANGE0_MAKEUP, 12.0f},
        {VIMBREL_ELAPSED_TIME, 0.0f},
        {VIMBREL_SILENCE_THRESHOLD, -60.0f},
        {VIMBREL_DELAY, 0.0f},
        {VIMBREL_LATENCY, 0.0f},
    };
    // The tolerance is a thousandth of the expected value: 8 for the 8000 Hz row, 1e-7 for the
    // 0.0001 row. A row expecting 0 gets a tolerance of 0 and so must match exactly.
    for (const auto& c : reals)
        EXPECT_NEAR(get_real(instance, c.identifier), c.expected, 1e-3f * std::fabs(c.expected))
            << "identifier " << c.identifier;

    const auto* key = get_pointer<musical_key>(instance, VIMBREL_KEY);
    EXPECT_EQ(key->mode, KEY_MODE_MAJOR);
    EXPECT_EQ(key->tonic, 5);
    const auto* scale = get_pointer<scale_setting>(instance, VIMBREL_SCALE);
    EXPECT_EQ(scale->kind, SCALE_KIND_CHROMATIC);
    EXPECT_EQ(scale->mode, MODE_NONE);
    EXPECT_EQ(scale->tonic, -1);
    EXPECT_STREQ(get_pointer<char>(instance, VIMBREL_CHORD_VOCABULARY), "");
    // A null spectrum goes with the size of 0 in the integer table, so a reader must handle both
    // before initialisation.
    EXPECT_EQ(get_pointer<float>(instance, VIMBREL_SPECTRUM), nullptr);
    EXPECT_EQ(get_pointer<float>(instance, VIMBREL_LOG_SPECTRUM), nullptr);
    EXPECT_EQ(get_pointer<float>(instance, VIMBREL_ACTIVATIONS), nullptr);
    EXPECT_EQ(get_pointer<int32_t>(instance, VIMBREL_FINGER_PLACEMENT), nullptr);
}

// Neither call has anything to undo here, since the instance was never initialised. Finalize runs
// twice to show that it may be repeated, and the initialisation at the end shows that the instance
// is still usable.
TEST_F(InstanceTest, ClearAndFinalizeOfAnOpenedInstanceChangeNothing)
{
    // 90 differs from the default of 120, so a clear or finalize that restored defaults would be
    // noticed.
    vimbrel_set(instance, VIMBREL_TEMPO, engine_integer(90));
    vimbrel_clear(instance);
    vimbrel_finalize(instance);
    vimbrel_finalize(instance);
    EXPECT_EQ(get_integer(instance, VIMBREL_TEMPO), 90);
    EXPECT_EQ(get_integer(instance, VIMBREL_MELODY_NOTE), -1);
    EXPECT_TRUE(initialize_for_voice(instance, &voice));
}

TEST_F(InstanceTest, SettingsOutliveFinalizeAndTheInstanceInitialisesAgain)
{
    // Both values differ from their defaults, 0 and 960, so reading them back after finalize
    // proves that they were kept.
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_MELODY, engine_integer(1)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_MIDI_DIVISION, engine_integer(480)));
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    vimbrel_finalize(instance);
    vimbrel_finalize(instance);
    EXPECT_EQ(get_integer(instance, VIMBREL_MELODY), 1);
    EXPECT_EQ(get_integer(instance, VIMBREL_MIDI_DIVISION), 480);
    // The delay and the spectrum pointer read as they do on an instance that was never
    // initialised.
    EXPECT_EQ(get_real(instance, VIMBREL_DELAY), 0.0f);
    EXPECT_EQ(get_pointer<float>(instance, VIMBREL_SPECTRUM), nullptr);
    EXPECT_TRUE(initialize_for_voice(instance, &voice));
    // The size was 0 on opening, so 87 shows that the second initialisation really built its
    // buffers again.
    EXPECT_EQ(get_integer(instance, VIMBREL_LOG_SPECTRUM_SIZE), 87);
}

// Each setting gets a value other than its default first; otherwise a kept setting and a restored
// one would look the same after the reset.
TEST_F(InstanceTest, ResetRestoresDefaultsButKeepsTheLevelsAndLimits)
{
    // Elements without an initialiser are 0, so 30 of the 31 weights differ from the default of 1
    // that the reset must bring back.
    const float profile[31] = {0.0f, 1.0f};
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_HARMONIC_PROFILE, engine_pointer(profile)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_TARGET_LEVEL, engine_real(-12.0f)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_MAX_FREQUENCY, engine_real(4000.0f)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_LIVE_ESTIMATION, engine_integer(1)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_VERBOSE, engine_integer(1)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_NNMF_SPARSITY, engine_integer(2)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_HARMONIC_DECAY, engine_real(1.5f)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_MIDI_DIVISION, engine_integer(96)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_AMPLIFIER, engine_integer(1)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_EQ_BAND0_GAIN, engine_real(6.0f)));
    vimbrel_reset(instance);

    // The weights are read from the record because vimbrel_get refuses the profile's identifier.
    for (float weight : instance->harmonic_profile)
        EXPECT_EQ(weight, 1.0f);
    EXPECT_EQ(get_integer(instance, VIMBREL_MIDI_DIVISION), 960);
    EXPECT_EQ(get_integer(instance, VIMBREL_AMPLIFIER), 0);
    EXPECT_EQ(get_real(instance, VIMBREL_EQ_BAND0_GAIN), 0.0f);
    // From here on the values are the ones set above: the reset leaves these six settings alone.
    EXPECT_EQ(get_real(instance, VIMBREL_TARGET_LEVEL), -12.0f);
    EXPECT_EQ(get_real(instance, VIMBREL_MAX_FREQUENCY), 4000.0f);
    EXPECT_EQ(get_integer(instance, VIMBREL_LIVE_ESTIMATION), 1);
    EXPECT_EQ(get_integer(instance, VIMBREL_VERBOSE), 1);
    EXPECT_EQ(get_integer(instance, VIMBREL_NNMF_SPARSITY), 2);
    EXPECT_EQ(get_real(instance, VIMBREL_HARMONIC_DECAY), 1.5f);
}

TEST(InstanceLifeCycle, CloseNullsThePointerAndAcceptsNull)
{
    vimbrel_instance* instance = vimbrel_open(48000, 256);
    ASSERT_NE(instance, nullptr);
    vimbrel_close(&instance);
    EXPECT_EQ(instance, nullptr);
    // Two kinds of null are covered: first the address of a pointer that is already null, then no
    // address at all.
    vimbrel_close(&instance);
    vimbrel_close(nullptr);
    vimbrel_reset(nullptr);
    vimbrel_clear(nullptr);
    vimbrel_finalize(nullptr);
}

TEST(InstanceLifeCycle, CloseOfAnInitialisedInstanceReleasesEverything)
{
    // Closing without a finalize first is allowed, even with the buffers of an initialised
    // instance in place.
    voice_descriptor voice;
    vimbrel_instance* instance = vimbrel_open(44100, 512);
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    vimbrel_close(&instance);
    EXPECT_EQ(instance, nullptr);
}

// A file conversion leaves result lists in the instance; a reset between it
// and finalize turns the kinds off, and the lists must still go.
TEST_F(InstanceTest, FinalizeDeletesEveryResultListAfterAReset)
{
    // Melody and chords are off by default while beats, notes and key detection are on, so all
    // five kinds are enabled when the instance initialises.
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_MELODY, engine_integer(1)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_CHORDS, engine_integer(1)));
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    // These are addresses of the record's fields, not copies of the list pointers, so the last
    // loop sees what finalize wrote into them.
    list** lists[] = {&instance->beat_list, &instance->note_list, &instance->melody_list,
                      &instance->chord_list, &instance->key_section_list};
    for (list** results : lists)
    {
        *results = new_list(nullptr, nullptr, 0);
        // One beat record goes into every list, whatever the list's kind, so that none is empty
        // when finalize deletes it.
        const beat record{1.0f, 120, 2, 24, 80};
        add_beat(*results, &record);
    }
    vimbrel_reset(instance);
    vimbrel_set(instance, VIMBREL_BEATS, engine_integer(0));
    vimbrel_set(instance, VIMBREL_NOTES, engine_integer(0));
    vimbrel_finalize(instance);
    for (list** results : lists)
        EXPECT_EQ(*results, nullptr);
}

TEST(InstanceVersion, FormatsLikeSnprintfAndReturnsTheFullLength)
{
    // Both lengths count the terminating zero: 2 + 1 for the number, 8 + 1 for the date.
    EXPECT_STREQ(_build_number, "58");
    EXPECT_EQ(_build_number_len, 3u);
    EXPECT_STREQ(_build_date, "20250721");
    EXPECT_EQ(_build_date_len, 9u);

    char text[256];
    // The return value leaves the terminator out: 6 characters of version, a space and 8 of date
    // make 15.
    EXPECT_EQ(vimbrel_version(text, sizeof(text)), 15);
    EXPECT_STREQ(text, "2.7.58 20250721");
    // The x filling would expose a missing terminator. Four bytes hold three characters and the
    // zero, yet the answer is still 15, so a caller can tell that the text was cut.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(vimbrel_version(small, sizeof(small)), 15);
    EXPECT_STREQ(small, "2.7");
    // A null buffer of size 0 only measures, which lets a caller find the length before
    // allocating.
    EXPECT_EQ(vimbrel_version(nullptr, 0), 15);
}

} // namespace
