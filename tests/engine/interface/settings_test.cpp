/*
 * Checks how settings pass through vimbrel_set and vimbrel_get. A value is stored as given,
 * corrected and stored, or refused with false, and the tables pin which rule applies to which
 * identifier. Later tests follow settings into the units behind the instance, reading them through
 * the units' own getters or through pointers to their curves. The order of calls matters for some
 * identifiers: the recognizer flags are locked between initialise and finalize, and the tuner mode
 * is answered differently depending on the instrument.
 */
#include "engine/interface/settings.h"
#include "engine/interface/instance_record.h"

#include "support/engine_test_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{

// NaN makes every ordered comparison false, so a range check written as two plain comparisons can
// let it through. That is why it has rows of its own in the float tables.
const float nan_value = std::numeric_limits<float>::quiet_NaN();
// Infinity passes any lower bound, so settings without an upper bound need a separate check for
// it.
const float infinity = std::numeric_limits<float>::infinity();

// GoogleTest builds a new fixture object for each test. Within one test the table rows run on the
// same instance, so a row starts from what the row before it stored.
struct SettingsTest : engine_instance_fixture
{
};

// Values that a setting stores as given, or after its own rule.
TEST_F(SettingsTest, IntegerSettingsStoreByTheirRules)
{
    // Out of range values follow two different rules. The MIDI division is clamped to the nearer
    // limit, 10 to 24 and 5000 to 960. The output format falls back to its default instead: 0
    // becomes 3, although 1 is the nearest valid value.
    struct
    {
        vimbrel_param identifier;
        int32_t value, expected;
    } cases[] = {
        {VIMBREL_MIDI_DIVISION, 10, 24},
        {VIMBREL_MIDI_DIVISION, 5000, 960},
        {VIMBREL_MIDI_DIVISION, 480, 480},
        {VIMBREL_RESERVED_23, 1, 2},
        {VIMBREL_RESERVED_23, 99, 12},
        {VIMBREL_RESERVED_23, 7, 7},
        {VIMBREL_NNMF_ITERATIONS, 1, 1},
        {VIMBREL_NNMF_ITERATIONS, 0, 1},
        {VIMBREL_NNMF_ITERATIONS, -5, 1},
        {VIMBREL_NNMF_ITERATIONS, 2, 2},
        {VIMBREL_OUTPUT_FORMAT, 7, 3},
        {VIMBREL_OUTPUT_FORMAT, 1, 1},
        {VIMBREL_OUTPUT_FORMAT, 2, 2},
        {VIMBREL_OUTPUT_FORMAT, 0, 3},
        {VIMBREL_RESERVED_43, 2, 2},
        {VIMBREL_RESERVED_43, 3, 0},
        {VIMBREL_TEMPO, 4, 4},
        {VIMBREL_TEMPO, 180, 180},
        {VIMBREL_NNMF_SPARSITY, 7, 7},
        {VIMBREL_TRANSPOSE, -12, -12},
        {VIMBREL_CHORD_OCTAVE, 3, 3},
        {VIMBREL_FASTEST_BEAT_LEVEL, 3, 3},
        {VIMBREL_SLOWEST_BEAT_LEVEL, 1, 1},
        {VIMBREL_MELODY_MODELS, 1, 1},
        {VIMBREL_VERBOSE, 5, 1},
        {VIMBREL_OFFLINE, 0, 0},
        {VIMBREL_TRIM_SILENCE, 0, 0},
        {VIMBREL_ASYMMETRIC_WINDOW, 0, 0},
        {VIMBREL_GUITAR_FINGERING, 1, 1},
        {VIMBREL_RESERVED_35, 1, 1},
    };
    // Row order carries meaning: output format 0 comes after 2 was stored, so reading 3 proves a
    // replacement and not an ignored call. The same holds for the 3 that turns a stored 2 into 0.
    for (const auto& c : cases)
    {
        // A corrected value still answers true, so a caller who needs to know what was stored has
        // to read it back.
        EXPECT_TRUE(vimbrel_set(instance, c.identifier, engine_integer(c.value)));
        EXPECT_EQ(get_integer(instance, c.identifier), c.expected)
            << "identifier " << c.identifier << " set to " << c.value;
    }
}

TEST_F(SettingsTest, FloatSettingsStoreByTheirRules)
{
    // The three weights are held between 0 and 1, and NaN becomes 0. The half-life, tolerance,
    // duration and offset are only raised to 0 when negative. The NaN row for the coactivation
    // weight follows a stored 0.25, so its 0 cannot be a leftover.
    struct
    {
        vimbrel_param identifier;
        float value, expected;
    } cases[] = {
        {VIMBREL_NNMF_SPARSITY_WEIGHT, 1.5f, 1.0f},
        {VIMBREL_NNMF_SPARSITY_WEIGHT, -0.5f, 0.0f},
        {VIMBREL_NNMF_SPARSITY_WEIGHT, nan_value, 0.0f},
        {VIMBREL_NNMF_COACTIVATION_WEIGHT, 0.25f, 0.25f},
        {VIMBREL_NNMF_COACTIVATION_WEIGHT, nan_value, 0.0f},
        {VIMBREL_NNMF_CONTINUITY_WEIGHT, 3.0f, 1.0f},
        {VIMBREL_NNMF_CONTINUITY_WEIGHT, nan_value, 0.0f},
        {VIMBREL_SMOOTHING_HALF_LIFE, -1.0f, 0.0f},
        {VIMBREL_SMOOTHING_HALF_LIFE, nan_value, 0.0f},
        {VIMBREL_SMOOTHING_HALF_LIFE, 250.0f, 250.0f},
        {VIMBREL_NNMF_TOLERANCE, -1.0f, 0.0f},
        {VIMBREL_NNMF_TOLERANCE, nan_value, 0.0f},
        {VIMBREL_MAX_DURATION, -3.0f, 0.0f},
        {VIMBREL_MAX_DURATION, nan_value, 0.0f},
        {VIMBREL_MAX_DURATION, 30.0f, 30.0f},
        {VIMBREL_START_OFFSET, -1.0f, 0.0f},
        {VIMBREL_START_OFFSET, 2.5f, 2.5f},
        {VIMBREL_HARMONIC_DECAY, 0.0f, 0.0f},
        {VIMBREL_RESERVED_28, -7.0f, -7.0f},
        {VIMBREL_TARGET_LEVEL, -14.0f, -14.0f},
        {VIMBREL_MAX_FREQUENCY, 2000.0f, 2000.0f},
        {VIMBREL_VELOCITY_CURVE, 0.0f, 0.0f},
        {VIMBREL_VELOCITY_CURVE, 2.0f, 2.0f},
        {VIMBREL_AMPLIFIER_GAIN, 6.0f, 6.0f},
        {VIMBREL_LOW_CUT_FREQUENCY, 80.0f, 80.0f},
        {VIMBREL_EQ_BAND2_FREQUENCY, 7839.0f, 7839.0f},
        {VIMBREL_EQ_BAND1_GAIN, -18.0f, -18.0f},
        {VIMBREL_CROSSOVER_CUTOFF, 1000.0f, 1000.0f},
        {VIMBREL_RANGE1_ATTACK, 35.0f, 35.0f},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(vimbrel_set(instance, c.identifier, engine_real(c.value)));
        // The tolerance scales with the expected value, about 0.78 for 7839, and is 0 where 0 is
        // expected, so clamped values must be exactly zero.
        EXPECT_NEAR(get_real(instance, c.identifier), c.expected, 1e-4f * std::fabs(c.expected))
            << "identifier " << c.identifier << " set to " << c.value;
    }
}

// Refused values answer false and leave the setting as it was.
TEST_F(SettingsTest, RefusedValuesChangeNothing)
{
    // Many rows sit just past a limit whose near side is accepted in the tables above: tempo 3
    // against 4, a gain of 18.5 against -18, 7840 Hz against 7839. NaN is refused for gains,
    // levels, frequencies and the decay, whereas the weights turn it into 0.
    struct
    {
        vimbrel_param identifier;
        // The value type can carry an integer, a float or a pointer, which lets one table mix all
        // three.
        engine_value value;
        const char* why;
    } cases[] = {
        {VIMBREL_AMPLIFIER_GAIN, engine_real(nan_value), "NaN gain"},
        {VIMBREL_AMPLIFIER_GAIN, engine_real(infinity), "infinite gain"},
        {VIMBREL_HARMONIC_DECAY, engine_real(nan_value), "NaN decay"},
        {VIMBREL_HARMONIC_DECAY, engine_real(-infinity), "infinite decay"},
        {VIMBREL_TARGET_LEVEL, engine_real(nan_value), "NaN target"},
        {VIMBREL_TARGET_LEVEL, engine_real(infinity), "infinite target"},
        {VIMBREL_MAX_FREQUENCY, engine_real(nan_value), "NaN frequency"},
        {VIMBREL_MAX_FREQUENCY, engine_real(0.0f), "zero frequency"},
        {VIMBREL_MAX_FREQUENCY, engine_real(-100.0f), "negative frequency"},
        {VIMBREL_MAX_FREQUENCY, engine_real(infinity), "infinite frequency"},
        {VIMBREL_VELOCITY_CURVE, engine_real(-0.5f), "negative curve"},
        {VIMBREL_VELOCITY_CURVE, engine_real(nan_value), "NaN curve"},
        {VIMBREL_TEMPO, engine_integer(0), "tempo 0"},
        {VIMBREL_TEMPO, engine_integer(3), "tempo 3"},
        {VIMBREL_TEMPO, engine_integer(-120), "negative tempo"},
        {VIMBREL_LOW_CUT_STAGES, engine_integer(3), "three stages"},
        {VIMBREL_LOW_CUT_FREQUENCY, engine_real(-1.0f), "negative cutoff"},
        {VIMBREL_EQ_BAND0_FREQUENCY, engine_real(7840.0f), "at 0.49 of the rate"},
        {VIMBREL_EQ_BAND0_FREQUENCY, engine_real(19.0f), "below 20 Hz"},
        {VIMBREL_EQ_BAND1_GAIN, engine_real(18.5f), "beyond 18 dB"},
        {VIMBREL_EQ_BAND2_Q, engine_real(0.0f), "Q 0"},
        {VIMBREL_CROSSOVER_CUTOFF, engine_real(7840.0f), "at 0.49 of the rate"},
        {VIMBREL_CROSSOVER_CUTOFF, engine_real(nan_value), "NaN cutoff"},
        {VIMBREL_RANGE0_ATTACK, engine_real(-1.0f), "negative attack"},
        {VIMBREL_RANGE0_MAKEUP, engine_real(6.0f), "makeup is read only"},
        {VIMBREL_KEY, engine_pointer(nullptr), "null key"},
        {VIMBREL_SCALE, engine_pointer(nullptr), "null scale"},
        {VIMBREL_CHORD_VOCABULARY, engine_pointer(nullptr), "null vocabulary"},
        {VIMBREL_HARMONIC_PROFILE, engine_pointer(nullptr), "null profile"},
        {17, engine_integer(1), "identifier 17"},
    };
    for (const auto& c : cases)
    {
        // A pointer-sized location: some of these identifiers answer pointers.
        uint64_t before = 0;
        // Not every identifier can be read: the harmonic profile answers false here, and then
        // there is nothing to compare. Since the location starts at zero, a four-byte answer
        // leaves the other half zero and the whole 64 bits can be compared.
        const bool readable = vimbrel_get(instance, c.identifier, &before);
        EXPECT_FALSE(vimbrel_set(instance, c.identifier, c.value)) << c.why;
        uint64_t after = 0;
        // These three answer pointers, and an equal address would say nothing about the contents
        // behind it. The next test checks the stored key and the scale's kind directly.
        if (readable && c.identifier != VIMBREL_KEY && c.identifier != VIMBREL_SCALE &&
            c.identifier != VIMBREL_CHORD_VOCABULARY)
        {
            ASSERT_TRUE(vimbrel_get(instance, c.identifier, &after));
            EXPECT_EQ(before, after) << c.why;
        }
    }
}

TEST_F(SettingsTest, KeysAndScalesOutsideTheirRangesAreRefused)
{
    // Each key has one field out of range and the other valid, so a pass shows that both fields
    // are checked. The value -1 is accepted as none, which makes -2 the first bad value below; 12
    // is one past the last tonic, 11.
    const musical_key keys[] = {{2, 5}, {-2, 5}, {0, 12}, {1, -2}};
    for (const musical_key& key : keys)
        EXPECT_FALSE(vimbrel_set(instance, VIMBREL_KEY, engine_pointer(&key)))
            << key.mode << " " << key.tonic;
    const scale_setting scales[] = {
        {0, MODE_NONE, -1}, {7, MODE_IONIAN, 0}, {2, MODE_IONIAN, 12}, {12, MODE_NONE, -2}};
    for (const scale_setting& scale : scales)
        EXPECT_FALSE(vimbrel_set(instance, VIMBREL_SCALE, engine_pointer(&scale)))
            << scale.kind << " " << scale.tonic;
    // After eight refusals the defaults must still be in place, so these reads have to come before
    // the accepted values below.
    const auto* key = get_pointer<musical_key>(instance, VIMBREL_KEY);
    EXPECT_EQ(key->mode, 0);
    EXPECT_EQ(key->tonic, 5);
    const auto* scale = get_pointer<scale_setting>(instance, VIMBREL_SCALE);
    EXPECT_EQ(scale->kind, SCALE_KIND_CHROMATIC);

    const musical_key a_minor{KEY_MODE_MINOR, 5};
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_KEY, engine_pointer(&a_minor)));
    EXPECT_EQ(get_pointer<musical_key>(instance, VIMBREL_KEY)->mode, KEY_MODE_MINOR);
    // Both fields at -1 mean that no key is set, and this is a valid setting, not an error.
    const musical_key no_key{-1, -1};
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_KEY, engine_pointer(&no_key)));
    const scale_setting d_major{SCALE_KIND_DIATONIC, MODE_IONIAN, 2};
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_SCALE, engine_pointer(&d_major)));
    EXPECT_EQ(get_pointer<scale_setting>(instance, VIMBREL_SCALE)->tonic, 2);
    const scale_setting automatic{SCALE_KIND_AUTOMATIC, MODE_NONE, -1};
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_SCALE, engine_pointer(&automatic)));
}

TEST_F(SettingsTest, HarmonicProfilesMustBeFiniteAndNotNegative)
{
    float profile[31];
    for (float& weight : profile)
        weight = 0.5f;
    // Zero is the lowest weight allowed, so it must pass together with the positive ones.
    profile[0] = 0.0f;
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_HARMONIC_PROFILE, engine_pointer(profile)));
    // The stored weights are checked at both ends of the array, in the record itself.
    EXPECT_EQ(instance->harmonic_profile[0], 0.0f);
    EXPECT_EQ(instance->harmonic_profile[30], 0.5f);
    const float bad[] = {-0.1f, nan_value, infinity};
    for (float value : bad)
    {
        float refused[31];
        for (float& weight : refused)
            weight = 1.0f;
        // One bad weight in the middle of 30 good ones must refuse the whole profile. The stored
        // 0.5 differs from both the bad value and the 1.0 around it, so a partial copy at this
        // position would show.
        refused[17] = value;
        EXPECT_FALSE(vimbrel_set(instance, VIMBREL_HARMONIC_PROFILE, engine_pointer(refused)));
        EXPECT_EQ(instance->harmonic_profile[17], 0.5f);
    }
    // The profile can be written but not read back through the public call.
    float location = 0.0f;
    EXPECT_FALSE(vimbrel_get(instance, VIMBREL_HARMONIC_PROFILE, &location));
}

TEST_F(SettingsTest, ChordVocabularyKeepsItsFirst255Characters)
{
    // Too long a text is cut, not refused: 300 characters go in, the call answers true and 255
    // come out.
    const std::string text(300, 'm');
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_CHORD_VOCABULARY, engine_pointer(text.c_str())));
    EXPECT_EQ(std::string(get_pointer<char>(instance, VIMBREL_CHORD_VOCABULARY)),
              text.substr(0, 255));
    // The shorter text follows the long one on purpose; if its end were not marked, the rest of
    // the old characters would show after it.
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_CHORD_VOCABULARY, engine_pointer("maj min")));
    EXPECT_STREQ(get_pointer<char>(instance, VIMBREL_CHORD_VOCABULARY), "maj min");
}

// Enable flags reach the units inverted, as their bypass.
TEST_F(SettingsTest, EnableFlagsAreTheUnitsInvertedBypass)
{
    struct
    {
        vimbrel_param identifier;
        // Lambdas without captures convert to plain function pointers, so each row can bring its
        // own unit's getter. Reading the unit directly checks the far end of the setting,
        // independently of vimbrel_get.
        bool (*bypass)(vimbrel_instance*);
    } cases[] = {
        {VIMBREL_AMPLIFIER,
         [](vimbrel_instance* i) {
             // Starting from zero means that a getter which wrote nothing would read as not
             // bypassed and fail the row where the flag is 0.
             parameter_value v{};
             amplifier_get(i->amplifier, AMPLIFIER_BYPASS, &v);
             return v.integer != 0;
         }},
        {VIMBREL_NOISE_GATE,
         [](vimbrel_instance* i) {
             parameter_value v{};
             noise_gate_get(i->noise_gate, NOISE_GATE_BYPASS, &v);
             return v.integer != 0;
         }},
        {VIMBREL_EQUALIZER,
         [](vimbrel_instance* i) {
             parameter_value v{};
             // This getter also takes a band index; -1 picks no single band, just as it asks for
             // the total curve in the response test below.
             equalizer_get(i->equalizer, EQUALIZER_BYPASS, -1, &v);
             return v.integer != 0;
         }},
        {VIMBREL_RANGE1_LIMITER,
         [](vimbrel_instance* i) {
             parameter_value v{};
             // The index selects one range, so the limiter flag of range 1 is the bypass of that
             // range, not of the whole crossover.
             crossover_get(i->crossover, CROSSOVER_RANGE_BYPASS, 1, &v);
             return v.integer != 0;
         }},
        {VIMBREL_LOUDNESS_METER,
         [](vimbrel_instance* i) {
             parameter_value v{};
             loudness_meter_get(i->loudness_meter, LOUDNESS_METER_BYPASS, &v);
             return v.integer != 0;
         }},
    };
    // The flags go on, off, on, so the unit has to follow in both directions. 7 stands for any
    // other nonzero value: it reads back as 1 and leaves the unit not bypassed.
    for (const auto& c : cases)
        for (int32_t flag : {1, 0, 7})
        {
            EXPECT_TRUE(vimbrel_set(instance, c.identifier, engine_integer(flag)));
            EXPECT_EQ(get_integer(instance, c.identifier), flag != 0 ? 1 : 0);
            EXPECT_EQ(c.bypass(instance), flag == 0) << "identifier " << c.identifier;
        }
}

TEST_F(SettingsTest, UnnamedAndResultIdentifiersAnswerAsDocumented)
{
    // 77 is a marker: if it is still there after the calls below, nothing was written to the
    // location.
    int32_t location = 77;
    for (vimbrel_param identifier : {0, 10, 64, 121, -1, 1000})
        EXPECT_FALSE(vimbrel_get(instance, identifier, &location)) << identifier;
    // Identifier 17 is a special case: reading it answers true yet writes nothing, while setting
    // it is refused in the table of refused values.
    EXPECT_TRUE(vimbrel_get(instance, 17, &location));
    EXPECT_EQ(location, 77);
    // Setting these identifiers answers true but has no effect, so true alone does not mean that a
    // value was stored. The two reads after the loop show results that did not take the 3.
    for (vimbrel_param identifier : {0,   10,  91,  92,  93,  94,  95,  97,  98,  99,  100,
                                     101, 102, 103, 104, 106, 110, 114, 116, 120, 121, -4})
        EXPECT_TRUE(vimbrel_set(instance, identifier, engine_integer(3))) << identifier;
    EXPECT_EQ(get_real(instance, VIMBREL_SILENCE_THRESHOLD), -60.0f);
    EXPECT_EQ(get_integer(instance, VIMBREL_MELODY_NOTE), -1);
    // A null instance and a null location both answer false, for an identifier that otherwise
    // works.
    EXPECT_FALSE(vimbrel_set(nullptr, VIMBREL_TEMPO, engine_integer(100)));
    EXPECT_FALSE(vimbrel_get(nullptr, VIMBREL_TEMPO, &location));
    EXPECT_FALSE(vimbrel_get(instance, VIMBREL_TEMPO, nullptr));
}

TEST_F(SettingsTest, RecognizerFlagsAreFixedOnceInitialised)
{
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    for (vimbrel_param identifier : {VIMBREL_BEATS, VIMBREL_METER, VIMBREL_NOTES, VIMBREL_CHORDS,
                                     VIMBREL_MELODY, VIMBREL_KEY_DETECTION})
    {
        // The opposite of the current value is tried, so an accepted change would show whichever
        // way the flag stood. The call answers true all the same.
        const int32_t before = get_integer(instance, identifier);
        EXPECT_TRUE(vimbrel_set(instance, identifier, engine_integer(before == 0 ? 1 : 0)));
        EXPECT_EQ(get_integer(instance, identifier), before) << identifier;
    }
    // Finalize lifts the lock. Melody is off by default and was refused in the loop, so the 1 read
    // below can only come from the new call.
    vimbrel_finalize(instance);
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_MELODY, engine_integer(1)));
    EXPECT_EQ(get_integer(instance, VIMBREL_MELODY), 1);
}

TEST_F(SettingsTest, TunerModeIsStoredEvenWithoutATuner)
{
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    // Here false does not mean unchanged: it reports that no tuner took the mode, while the
    // instance still keeps it, as the next read shows.
    EXPECT_FALSE(vimbrel_set(instance, VIMBREL_TUNER, engine_integer(1)));
    EXPECT_EQ(get_integer(instance, VIMBREL_TUNER), 1);
}

TEST_F(SettingsTest, TunerModeReachesTheTunerOfAGuitar)
{
    instrument_descriptor guitar{GUITAR_ELECTRIC, nullptr, 0, 0};
    // With a guitar as the instrument, the call that failed for the voice answers true, both when
    // switching the tuner on and when switching it off.
    ASSERT_TRUE(vimbrel_initialize(instance, 1, 512, 2048, 4096, INSTRUMENT_GUITAR, 440.0f, &guitar,
                                   nullptr));
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_TUNER, engine_integer(1)));
    EXPECT_EQ(get_integer(instance, VIMBREL_TUNER), 1);
    EXPECT_TRUE(vimbrel_set(instance, VIMBREL_TUNER, engine_integer(0)));
}

TEST_F(SettingsTest, UnitCurvesAndLevelsArePointersIntoTheUnits)
{
    // Index -1 asks for the curve of all bands together, 0 to 2 for a single band. Both pointers
    // are fetched before the gain changes and read after it without a new call, which proves that
    // they point at the live curves.
    const float* total = get_indexed_curve(instance, VIMBREL_EQ_RESPONSE, -1);
    const float* band2 = get_indexed_curve(instance, VIMBREL_EQ_RESPONSE, 2);
    ASSERT_NE(total, nullptr);
    ASSERT_NE(band2, nullptr);
    EXPECT_NE(total, band2);
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_EQ_BAND2_GAIN, engine_real(12.0f)));
    // 199 is the last of the 200 points, where band 2 reaches its full 12 dB. The total agrees
    // within 0.5 dB because the other bands add almost nothing there.
    EXPECT_NEAR(band2[199], 12.0f, 0.5f);
    EXPECT_NEAR(total[199], 12.0f, 0.5f);

    // The same location carries the index in and the pointer out, so the index has to be written
    // again before each call.
    union
    {
        int32_t index;
        const void* pointer;
    } location{};
    location.index = 3;
    EXPECT_FALSE(vimbrel_get(instance, VIMBREL_EQ_RESPONSE, &location));
    // The crossover has no combined curve, so -1, valid for the equalizer, is refused here.
    location.index = -1;
    EXPECT_FALSE(vimbrel_get(instance, VIMBREL_CROSSOVER_RESPONSE, &location));
    EXPECT_NE(get_indexed_curve(instance, VIMBREL_CROSSOVER_RESPONSE, 0), nullptr);
    EXPECT_NE(get_pointer<float>(instance, VIMBREL_CROSSOVER_SPLIT_RMS), nullptr);
    EXPECT_NE(get_pointer<float>(instance, VIMBREL_CROSSOVER_EFFECTS_RMS), nullptr);
    // Without any audio processed, the level and the loudness rest at their floors, -100 and -70.
    EXPECT_NEAR(get_real(instance, VIMBREL_LEVEL), -100.0f, 1e-3f);
    EXPECT_NEAR(get_real(instance, VIMBREL_LOUDNESS), -70.0f, 1e-3f);
}

TEST_F(SettingsTest, PluginSettingsAreAccepted)
{
    // The values checked below differ from the defaults, for example 100 iterations against 1000
    // and the meter off instead of on, so a setting that was silently dropped would be seen.
    apply_plugin_settings(instance);
    EXPECT_EQ(get_real(instance, VIMBREL_LOW_CUT_FREQUENCY), 65.40639f);
    EXPECT_EQ(get_integer(instance, VIMBREL_NNMF_ITERATIONS), 100);
    EXPECT_EQ(get_real(instance, VIMBREL_NNMF_CONTINUITY_WEIGHT), 1.0f);
    EXPECT_EQ(get_integer(instance, VIMBREL_EQ_BAND0_TYPE), 0);
    EXPECT_NEAR(get_real(instance, VIMBREL_EQ_BAND0_GAIN), 1.96f, 1e-4f);
    EXPECT_EQ(get_integer(instance, VIMBREL_MELODY), 1);
    EXPECT_EQ(get_integer(instance, VIMBREL_METER), 0);
    EXPECT_EQ(get_integer(instance, VIMBREL_LOUDNESS_METER), 0);
}

} // namespace
