/*
 * Checks which arguments and settings initialisation accepts, the sizes, delays and dictionary it
 * derives from them, and the state it leaves behind on refusal. Most cases set values on an opened
 * but uninitialised instance, initialise it, then read results through the getters or straight
 * from the instance's fields. Settings must come before initialisation, and an instance has to be
 * finalised before it can be initialised again. The dictionary is either synthesised, when the
 * last argument is null, or read from a raw float file that the derived fixture writes and
 * removes.
 */
#include "engine/interface/initialize.h"
#include "engine/interface/instance_record.h"

#include "support/engine_test_values.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Activations and dictionary entries are compared with this using exact equality, so it has to be
// the very float the engine uses as its floor. The decimal rounds to exactly 2^-23.
const float smallest_value = 1.1920929e-7f; // 2^-23
// Every ordered comparison with NaN is false, so a range or floor check written only as "too small
// or too large" lets it through. It is fed in both as a concert pitch and as a dictionary value.
const float nan_value = std::numeric_limits<float>::quiet_NaN();

struct InitializeTest : engine_instance_fixture
{
    // Nothing of the analysis exists: a refusal allocated nothing (the
    // sanitizer build checks that nothing leaked either).
    void expect_nothing_allocated() const
    {
        // EXPECT rather than ASSERT, so a single failing run reports every pointer that was left
        // behind.
        EXPECT_FALSE(instance->initialised);
        EXPECT_EQ(instance->resampler, nullptr);
        EXPECT_EQ(instance->input, nullptr);
        EXPECT_EQ(instance->fft_work, nullptr);
        EXPECT_EQ(instance->dictionary, nullptr);
        EXPECT_EQ(instance->interpolator, nullptr);
        EXPECT_EQ(instance->transform, nullptr);
        EXPECT_EQ(instance->window.coefficients, nullptr);
    }
};

// The plug-in's live instance at the two usual host rates.
TEST(InitializePlugin, SizesDelaysAndOverwrittenSettings)
{
    // The analysis results are the same for both rates; only the input hop and the delay depend on
    // the host rate. A hop of 512 at the 16 kHz analysis rate needs 512 * 44100 / 16000 = 1411.2
    // input samples, kept as 1411, and exactly 1536 at 48000.
    struct
    {
        int64_t rate;
        int32_t hop_input;
        float delay;
    } cases[] = {{44100, 1411, 432.24f}, {48000, 1536, 428.24f}};
    for (const auto& c : cases)
    {
        vimbrel_instance* instance = vimbrel_open(c.rate, 512);
        voice_descriptor voice;
        apply_plugin_settings(instance);
        // These two values are read before initialising to show that the later 49.0 and 3 come
        // from initialisation replacing the settings, not from the settings themselves.
        EXPECT_NEAR(get_real(instance, VIMBREL_LOW_CUT_FREQUENCY), 65.4f, 0.01f);
        EXPECT_EQ(get_integer(instance, VIMBREL_NNMF_SPARSITY), 1);
        ASSERT_TRUE(initialize_for_voice(instance, &voice));

        EXPECT_EQ(get_integer(instance, VIMBREL_SPECTRUM_SIZE), 2048);
        // Notes 31 to 117 give one point each: 117 - 31 + 1 = 87.
        EXPECT_EQ(get_integer(instance, VIMBREL_LOG_SPECTRUM_SIZE), 87);
        EXPECT_EQ(instance->lowest_analysed_note, 31);
        EXPECT_EQ(instance->highest_analysed_note, 117);
        EXPECT_EQ(instance->top_note, 119);
        // The voice covers notes 36 to 86, which is 51 notes; one noise atom after the note atoms
        // makes 52.
        EXPECT_EQ(get_integer(instance, VIMBREL_NOTE_COUNT), 51);
        EXPECT_EQ(get_integer(instance, VIMBREL_ATOMS), 52);
        // Timing follows from 16000 samples per second and a hop of 512: 16000 * 60 / 512 = 1875
        // frames per minute and 512 / 16 = 32 ms per hop. The overlap is the window less the hop,
        // 2048 - 512 = 1536.
        EXPECT_EQ(instance->frames_per_minute, 1875);
        EXPECT_EQ(instance->hop_period, 32.0f);
        EXPECT_EQ(instance->overlap, 1536);
        EXPECT_NEAR(instance->activation_smoother.alpha, 0.0434f, 1e-4f);
        // Now the frequency of note 31, the lowest analysed note, at a concert pitch of 440 Hz.
        EXPECT_NEAR(get_real(instance, VIMBREL_LOW_CUT_FREQUENCY), 49.0f, 0.01f);
        EXPECT_EQ(get_integer(instance, VIMBREL_NNMF_SPARSITY), 3);
        EXPECT_EQ(instance->maximum_polyphony, 4);
        EXPECT_EQ(vimbrel_hop_input_size(instance), c.hop_input);
        EXPECT_NEAR(get_real(instance, VIMBREL_DELAY), c.delay, 0.005f) << c.rate;
        // The delay is counted in samples at 16 kHz, so dividing by 16 gives milliseconds: 432.24
        // / 16 is about 27.02.
        EXPECT_NEAR(get_real(instance, VIMBREL_LATENCY), c.delay / 16.0f, 0.001f);
        EXPECT_NE(get_pointer<float>(instance, VIMBREL_SPECTRUM), nullptr);
        EXPECT_NE(get_pointer<float>(instance, VIMBREL_LOG_SPECTRUM), nullptr);
        const float* activations = get_pointer<float>(instance, VIMBREL_ACTIVATIONS);
        ASSERT_NE(activations, nullptr);
        // One activation per atom, each starting at the floor instead of zero.
        for (int32_t i = 0; i < 52; i++)
            EXPECT_EQ(activations[i], smallest_value);
        // Two events for each of the 51 notes. Index 101 is the last slot, so finding note 255
        // there shows that the whole array was preset.
        EXPECT_EQ(instance->event_output_capacity, 102);
        EXPECT_EQ(instance->hop_note_event_capacity, 102);
        EXPECT_EQ(instance->event_output[101].note, 255);
        vimbrel_close(&instance);
    }
}

TEST_F(InitializeTest, TransformSizeIsTheNextPowerOfTwo)
{
    // An exact power of two is kept (2048), while one more than a power goes up to the next (4097
    // becomes 8192). An expected value of 0 marks a refusal: 1024 is shorter than its window of
    // 2048.
    struct
    {
        int32_t transform, window, expected;
    } cases[] = {{3000, 2048, 4096}, {2048, 2048, 2048}, {4097, 1024, 8192}, {1024, 2048, 0}};
    for (const auto& c : cases)
    {
        const bool accepted =
            vimbrel_initialize(instance, 1, 512, c.window, c.transform, INSTRUMENT_VOICE, 440.0f,
                               &voice.descriptor, nullptr);
        EXPECT_EQ(accepted, c.expected != 0) << c.transform;
        if (accepted)
        {
            EXPECT_EQ(get_integer(instance, VIMBREL_SPECTRUM_SIZE), c.expected / 2);
        }
        // Without this the next case would be refused as a second initialisation. It also runs
        // after the refused case.
        vimbrel_finalize(instance);
    }
}

TEST_F(InitializeTest, RefusedArgumentsLeaveNothingAllocated)
{
    // The range 20 to 60 really holds 41 notes, so the count agrees and only the low end, below
    // analysed note 31, can cause the refusal. The other descriptor has a valid range, 36 to 86,
    // but claims 40 notes instead of 51.
    int8_t low_voice[2] = {20, 60};
    instrument_descriptor below_analysed{VOICE_HUMAN, low_voice, 41, 0};
    int8_t mismatched[2] = {36, 86};
    instrument_descriptor wrong_count{VOICE_HUMAN, mismatched, 40, 0};
    // Each row targets one rule. The window 0 row needs hop 0 as well, since any positive hop
    // would already exceed the window. A transform of 2^30 + 1 would round up to 2^31, which does
    // not fit in int32_t. A hop of 1000000 gives 960000 / 1000000, which truncates to 0 frames per
    // minute, although its window and transform are consistent.
    struct
    {
        int32_t channels, hop, window, transform, type;
        float concert_pitch;
        instrument_descriptor* descriptor;
        const char* why;
    } cases[] = {
        {3, 512, 2048, 4096, 2, 440.0f, &voice.descriptor, "three channels"},
        {0, 512, 2048, 4096, 2, 440.0f, &voice.descriptor, "no channel"},
        {1, 600, 512, 4096, 2, 440.0f, &voice.descriptor, "hop above window"},
        {1, 0, 2048, 4096, 2, 440.0f, &voice.descriptor, "hop 0"},
        {1, 0, 0, 4096, 2, 440.0f, &voice.descriptor, "window 0"},
        {1, 512, 2048, 1024, 2, 440.0f, &voice.descriptor, "transform below window"},
        {1, 512, 2048, 4096, 2, 399.9f, &voice.descriptor, "concert pitch 399.9"},
        {1, 512, 2048, 4096, 2, 450.1f, &voice.descriptor, "concert pitch 450.1"},
        {1, 512, 2048, 4096, 2, nan_value, &voice.descriptor, "NaN concert pitch"},
        {1, 512, 2048, 4096, 5, 440.0f, &voice.descriptor, "instrument 5"},
        {1, 512, 2048, 4096, -1, 440.0f, &voice.descriptor, "instrument -1"},
        {1, 512, 2048, 4096, 2, 440.0f, nullptr, "no descriptor"},
        {1, 512, 2048, 4096, 2, 440.0f, &wrong_count, "range and count differ"},
        {1, 512, 2048, 4096, 2, 440.0f, &below_analysed, "range below the analysed notes"},
        {1, 512, 2048, (1 << 30) + 1, 2, 440.0f, &voice.descriptor, "transform beyond 2^30"},
        {1, 1000000, 1000000, 1 << 20, 2, 440.0f, &voice.descriptor, "no frame per minute"},
    };
    // All rows share one instance, so a refusal must leave it uninitialised; a row wrongly
    // accepted would make the allocation check fail for the rows after it too.
    for (const auto& c : cases)
    {
        EXPECT_FALSE(vimbrel_initialize(instance, c.channels, c.hop, c.window, c.transform, c.type,
                                        c.concert_pitch, c.descriptor, nullptr))
            << c.why;
        expect_nothing_allocated();
    }
    // Kept out of the table because there is no instance to inspect afterwards.
    EXPECT_FALSE(
        vimbrel_initialize(nullptr, 1, 512, 2048, 4096, 2, 440.0f, &voice.descriptor, nullptr));
}

TEST_F(InitializeTest, RangeAboveTheHighestAnalysedNoteIsRefused)
{
    // Notes up to 83 only: the voice's 86 would be read past the interpolator's points.
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_MAX_FREQUENCY, engine_real(1000.0f)));
    EXPECT_FALSE(initialize_for_voice(instance, &voice));
    expect_nothing_allocated();
}

TEST(InitializeRates, HostRatesTheResamplerCannotServeAreRefused)
{
    voice_descriptor voice;
    // Opening succeeds even with these rates; it is initialisation that refuses them. The braces
    // give all three values the type int64_t, which the list needs to deduce its element type.
    for (int64_t rate : {int64_t{0}, int64_t{-44100}, int64_t{10}})
    {
        vimbrel_instance* instance = vimbrel_open(rate, 512);
        EXPECT_FALSE(initialize_for_voice(instance, &voice)) << rate;
        EXPECT_EQ(instance->resampler, nullptr);
        vimbrel_close(&instance);
    }
}

TEST(InitializeSizes, BlockSizesWhoseBufferOverflowsAreRefused)
{
    voice_descriptor voice;
    // The block size itself is accepted on opening. The refusal comes when buffers are sized from
    // it, here for two channels.
    vimbrel_instance* instance = vimbrel_open(44100, INT32_MAX);
    EXPECT_FALSE(vimbrel_initialize(instance, 2, 512, 2048, 4096, INSTRUMENT_VOICE, 440.0f,
                                    &voice.descriptor, nullptr));
    EXPECT_EQ(instance->resampler, nullptr);
    vimbrel_close(&instance);
}

TEST_F(InitializeTest, ConcertPitchLimitsAreAccepted)
{
    // Both ends of the range are inclusive; the refusal table holds the values just outside, 399.9
    // and 450.1. Finalising between the two lets the second pitch be tried on the same instance.
    for (float pitch : {400.0f, 450.0f})
    {
        EXPECT_TRUE(initialize_for_voice(instance, &voice, pitch)) << pitch;
        vimbrel_finalize(instance);
    }
}

TEST_F(InitializeTest, SecondInitialisationIsRefusedAndKeepsTheFirst)
{
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    const float* spectrum = get_pointer<float>(instance, VIMBREL_SPECTRUM);
    // These arguments are consistent in themselves and differ from the first set, so the refusal
    // can only come from the instance being initialised already. Had they been applied, the
    // spectrum size would be 512 and the channel count 2.
    EXPECT_FALSE(vimbrel_initialize(instance, 2, 256, 1024, 1024, INSTRUMENT_VOICE, 440.0f,
                                    &voice.descriptor, nullptr));
    EXPECT_EQ(get_pointer<float>(instance, VIMBREL_SPECTRUM), spectrum);
    EXPECT_EQ(get_integer(instance, VIMBREL_SPECTRUM_SIZE), 2048);
    EXPECT_EQ(instance->channels, 1);
}

TEST_F(InitializeTest, HighestAnalysedFrequencyCapsTheAxis)
{
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_MAX_FREQUENCY, engine_real(2000.0f)));
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    // Note 95 is 1975.5 Hz and note 96 is 2093 Hz, so 2000 Hz ends the axis at 95. That still
    // covers the voice's highest note, 86, and the low end stays at 31, leaving 65 points.
    EXPECT_EQ(instance->top_note, 95);
    EXPECT_EQ(instance->highest_analysed_note, 95);
    EXPECT_EQ(get_integer(instance, VIMBREL_LOG_SPECTRUM_SIZE), 95 - 31 + 1);
}

// Every atom value is floored at 2^-23; the note atoms peak at their own
// point and the noise atom falls with frequency.
TEST_F(InitializeTest, SynthesisedAtomsPeakAtTheirNotes)
{
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    // The dictionary is stored atom by atom: the row of atom j starts at j * P, and entry i within
    // it belongs to note lowest_analysed_note + i.
    const int32_t P = instance->point_count;
    for (int32_t j = 0; j < instance->atom_count; j++)
        for (int32_t i = 0; i < P; i++)
            ASSERT_GE(instance->dictionary[j * P + i], smallest_value) << j << " " << i;
    for (int32_t j = 0; j < instance->note_count; j++)
    {
        const float* row = instance->dictionary + j * P;
        int32_t peak = 0;
        for (int32_t i = 1; i < P; i++)
            if (row[i] > row[peak]) peak = i;
        // Points count from note 31 and atoms from note 36, so atom 0 must peak at point 5 and
        // atom j at point 5 + j.
        EXPECT_EQ(peak + instance->lowest_analysed_note, instance->lowest_note + j);
    }
    // The noise atom is the row right after the last note atom. A strict fall also means that no
    // point before the last can sit at the floor.
    const float* noise = instance->dictionary + instance->note_count * P;
    for (int32_t i = 1; i < P; i++)
        EXPECT_LT(noise[i], noise[i - 1]);
    // The transposed copy holds the same values grouped by point, with atom_count entries per
    // point. Equality is exact because values are only moved, not recomputed.
    for (int32_t i = 0; i < P; i++)
        for (int32_t j = 0; j < instance->atom_count; j++)
            ASSERT_EQ(instance->transposed_dictionary[i * instance->atom_count + j],
                      instance->dictionary[j * P + i]);
}

// A profile whose only fitting partial has weight 0 gave a division by zero
// and NaN atoms; the scaling is skipped instead.
TEST_F(InitializeTest, ProfileWithoutFittingPartialsGivesFiniteAtoms)
{
    float profile[31];
    for (float& weight : profile)
        weight = 1.0f;
    profile[0] = 0.0f;
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_HARMONIC_PROFILE, engine_pointer(profile)));
    // 1200 Hz ends the axis at note 86 (1174.7 Hz), also the voice's highest note. Its second
    // partial, near 2349 Hz, falls outside, so only the fundamental fits, and profile[0] gives
    // that a weight of 0.
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_MAX_FREQUENCY, engine_real(1200.0f)));
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    ASSERT_EQ(instance->highest_analysed_note, 86);
    const int32_t P = instance->point_count;
    const float* top = instance->dictionary + (instance->note_count - 1) * P;
    for (int32_t i = 0; i < P; i++)
    {
        EXPECT_TRUE(std::isfinite(top[i]));
        // With nothing to add up, the whole row rests on the floor.
        EXPECT_EQ(top[i], smallest_value);
    }
}

struct DictionaryFileTest : InitializeTest
{
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    std::string path =
        std::string(SANGVIK_BINARY_DIR) + "/dictionary_" + std::to_string(getpid()) + ".raw";
    void TearDown() override
    {
        // The result is ignored, since a test may end without having written the file. The base
        // teardown still has to be called, as this override replaces it.
        std::remove(path.c_str());
        InitializeTest::TearDown();
    }
    void write_rows(const std::vector<float>& values) const
    {
        // Opening with "wb" truncates, so a second call in one test replaces the earlier contents.
        // The format is bare floats in host byte order with no header; the number of rows follows
        // from the file's length alone.
        FILE* file = fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(values.data(), sizeof(float), values.size(), file);
        fclose(file);
    }
    bool initialize_with_file()
    {
        return vimbrel_initialize(instance, 1, 512, 2048, 4096, INSTRUMENT_VOICE, 440.0f,
                                  &voice.descriptor, path.c_str());
    }
};

TEST_F(DictionaryFileTest, RowsAreScaledByTheTargetLevelAndFloored)
{
    const int32_t P = 87, A = 52;
    // 875 floats: ten rows of 87 and five values of an eleventh. The NaN, negative and zero
    // entries all lie in row 0, leaving its first value to show the plain scaling.
    std::vector<float> values(static_cast<size_t>(P) * 10 + 5, 1.0f);
    values[3] = nan_value;
    values[4] = -2.0f;
    values[5] = 0.0f;
    write_rows(values);
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_TARGET_LEVEL, engine_real(-10.0f)));
    ASSERT_TRUE(initialize_with_file());
    EXPECT_EQ(instance->dictionary_from_file, 1);
    // The level is raised by 3.01 dB before conversion: 10^(-6.99 / 20) is about 0.447, so a file
    // value of 1 becomes 0.447.
    const float scale = std::pow(10.0f, (-10.0f + 3.01f) / 20.0f);
    EXPECT_NEAR(instance->dictionary[0], scale, 1e-6f);
    EXPECT_EQ(instance->dictionary[3], smallest_value);
    EXPECT_EQ(instance->dictionary[4], smallest_value);
    EXPECT_EQ(instance->dictionary[5], smallest_value);
    // The last value of the tenth row, index 869, shows that scaling reaches the end of what was
    // read.
    EXPECT_NEAR(instance->dictionary[10 * P - 1], scale, 1e-6f);
    // Ten whole rows were read; the partial eleventh and the rest stay zero.
    for (int32_t i = 10 * P; i < A * P; i++)
        ASSERT_EQ(instance->dictionary[i], 0.0f) << i;
}

TEST_F(DictionaryFileTest, UnreadableOrEmptyFilesAreRefused)
{
    EXPECT_FALSE(initialize_with_file()); // no such file yet
    expect_nothing_allocated();
    write_rows(std::vector<float>(86, 1.0f)); // not one whole row
    EXPECT_FALSE(initialize_with_file());
    expect_nothing_allocated();
    // One whole row is enough even though there are 52 atoms. Success here also shows that the two
    // refusals left the instance fit for another attempt.
    write_rows(std::vector<float>(87, 1.0f));
    EXPECT_TRUE(initialize_with_file());
}

TEST_F(InitializeTest, VerboseDumpNamesTheAnalysis)
{
    // Has to be set first, because the dump is printed during initialisation.
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_VERBOSE, engine_integer(1)));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(initialize_for_voice(instance, &voice));
    const std::string dump = testing::internal::GetCapturedStdout();
    // Each text is searched for on its own, so the order of the lines is not checked. The last
    // entry spans two lines to tie the latency to its heading.
    for (const char* line :
         {"vimbrel 2.7.58 20250721\n", "  Sample rate              = 44100 Hz\n",
          "  Input size               = 1423\n", "Voice:\n", "  Voice type               = Human\n",
          "  Lowest note number       = 36\n", "  FFT size                 = 4096\n",
          "  Overlap                  = 1536\n", "  Number of points         = 87\n",
          "  Number of atoms          = 52\n", "  Target level             = -20.00 dBFS\n",
          "Algorithmic delay:\n  Latency                  = 27.02 ms\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line;
}

} // namespace
