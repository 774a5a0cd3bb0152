#include "engine/interface/analysis.h"
#include "engine/interface/instance_record.h"

#include "support/engine_test_values.h"
#include "support/voice_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

const float smallest_value = 1.1920929e-7f; // 2^-23
const float nan_value = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// An instance configured and initialised as the plug-in's live one.
struct live_engine
{
    vimbrel_instance* instance;
    voice_descriptor voice;
    int32_t hop_input;

    explicit live_engine(int64_t rate, int32_t block = 512, int32_t channels = 1)
    {
        instance = vimbrel_open(rate, block);
        apply_plugin_settings(instance);
        EXPECT_TRUE(vimbrel_initialize(instance, channels, 512, 2048, 4096, INSTRUMENT_VOICE,
                                       440.0f, &voice.descriptor, nullptr));
        hop_input = vimbrel_hop_input_size(instance);
    }
    ~live_engine() { vimbrel_close(&instance); }
    live_engine(const live_engine&) = delete;
    live_engine& operator=(const live_engine&) = delete;

    int32_t process(const float* frames, int32_t count)
    {
        int32_t events = -7;
        EXPECT_NE(vimbrel_process(instance, frames, count, &events), nullptr);
        return events;
    }
    // Feeds interleaved samples in blocks of block frames.
    void feed(const std::vector<float>& samples, int32_t block = 512)
    {
        const size_t channels = static_cast<size_t>(instance->channels);
        const size_t step = static_cast<size_t>(block) * channels;
        for (size_t start = 0; start < samples.size(); start += step)
        {
            const size_t n = std::min(samples.size() - start, step);
            process(samples.data() + start, static_cast<int32_t>(n / channels));
        }
    }
    int32_t hops() const { return instance->hop_counter; }
    std::vector<float> log_spectrum()
    {
        const float* values = get_pointer<float>(instance, VIMBREL_LOG_SPECTRUM);
        return {values, values + instance->point_count};
    }
    std::vector<float> activations()
    {
        const float* values = get_pointer<float>(instance, VIMBREL_ACTIVATIONS);
        return {values, values + instance->atom_count};
    }
};

TEST(AnalysisInput, FramesShortOfAHopWaitForTheNextCall)
{
    for (int64_t rate : {int64_t{44100}, int64_t{48000}})
    {
        live_engine engine(rate);
        const int32_t in = engine.hop_input;
        std::vector<float> zeros(static_cast<size_t>(3 * in), 0.0f);
        EXPECT_EQ(engine.process(zeros.data(), in - 1), 0);
        EXPECT_EQ(engine.hops(), 0);
        EXPECT_EQ(get_real(engine.instance, VIMBREL_ELAPSED_TIME), 0.0f);
        engine.process(zeros.data(), 1);
        EXPECT_EQ(engine.hops(), 1);
        EXPECT_EQ(get_real(engine.instance, VIMBREL_ELAPSED_TIME), 32.0f);
        engine.process(zeros.data(), 3 * in);
        EXPECT_EQ(engine.hops(), 4);
        EXPECT_EQ(engine.instance->input_fill, 0);
        EXPECT_EQ(get_real(engine.instance, VIMBREL_ELAPSED_TIME), 128.0f);
    }
}

TEST(AnalysisInput, BlockAfterAnAlmostFullHopRunsEveryCompleteHop)
{
    const int32_t block = 4096;
    live_engine engine(44100, block);
    const int32_t in = engine.hop_input;
    std::vector<float> zeros(block, 0.0f);
    engine.process(zeros.data(), in - 1);
    engine.process(zeros.data(), block);
    EXPECT_EQ(engine.hops(), (in - 1 + block) / in);
    EXPECT_EQ(engine.instance->input_fill, (in - 1 + block) % in);
}

// More frames than the buffer's room are taken in portions.
TEST(AnalysisInput, CallsLargerThanTheBufferAreTakenInPortions)
{
    live_engine engine(48000, 256);
    const std::vector<float> line = sung_line(48000, {{440.0, 3.0}});
    engine.process(line.data(), static_cast<int32_t>(line.size()));
    EXPECT_EQ(engine.hops(), static_cast<int32_t>(line.size()) / engine.hop_input);
    EXPECT_EQ(engine.instance->input_fill, static_cast<int32_t>(line.size()) % engine.hop_input);

    // The same line in blocks gives the same spectra.
    live_engine blocks(48000, 256);
    blocks.feed(line, 256);
    EXPECT_EQ(blocks.log_spectrum(), engine.log_spectrum());
}

TEST(AnalysisInput, NullFramesAndNegativeCountsRunNoStep)
{
    live_engine engine(44100);
    int32_t events = -7;
    EXPECT_EQ(vimbrel_process(engine.instance, nullptr, 5000, &events),
              engine.instance->event_output);
    EXPECT_EQ(events, 0);
    events = -7;
    std::vector<float> zeros(4000, 0.0f);
    EXPECT_NE(vimbrel_process(engine.instance, zeros.data(), -1, &events), nullptr);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(engine.hops(), 0);
    EXPECT_EQ(engine.instance->input_fill, 0);
    EXPECT_NE(vimbrel_process(engine.instance, zeros.data(), 4000, nullptr), nullptr);
    EXPECT_EQ(engine.hops(), 2);
}

TEST(AnalysisInput, RefusedInstancesSayWhyOnStandardError)
{
    float frame = 0.0f;
    int32_t events = -7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(vimbrel_process(nullptr, &frame, 1, &events), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad instance.\n");
    vimbrel_instance* instance = vimbrel_open(44100, 512);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vimbrel_process(instance, &frame, 1, &events), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Instance not initialized.\n");
    EXPECT_EQ(events, -7);
    vimbrel_close(&instance);
}

// One NaN stuck in the filters' state until a clear; infinities and huge
// finite samples overflowed the compressor. At entry they count as 0 and
// +-1000, so the analysis is that of the tamed input.
TEST(AnalysisInput, NonFiniteAndHugeSamplesAreTamedAtEntry)
{
    std::vector<float> line = sung_line(44100, {{440.0, 1.0}});
    struct
    {
        float bad, tame;
    } cases[] = {{nan_value, 0.0f},
                 {infinity, 0.0f},
                 {-infinity, 0.0f},
                 {2e19f, 1000.0f},
                 {-3e38f, -1000.0f}};
    for (const auto& c : cases)
    {
        std::vector<float> bad = line, tame = line;
        for (size_t i = 20000; i < 20100; i += 7)
        {
            bad[i] = c.bad;
            tame[i] = c.tame;
        }
        live_engine bad_engine(44100), tame_engine(44100);
        bad_engine.feed(bad);
        tame_engine.feed(tame);
        const std::vector<float> spectrum = bad_engine.log_spectrum();
        for (float value : spectrum)
            ASSERT_TRUE(std::isfinite(value)) << c.bad;
        for (float value : bad_engine.activations())
            ASSERT_TRUE(std::isfinite(value)) << c.bad;
        EXPECT_EQ(spectrum, tame_engine.log_spectrum()) << c.bad;
        EXPECT_TRUE(std::isfinite(get_real(bad_engine.instance, VIMBREL_LEVEL)));
    }
}

TEST(AnalysisInput, StereoFramesAreMixedToMono)
{
    const std::vector<float> line = sung_line(44100, {{330.0, 0.5}});
    std::vector<float> stereo, mono;
    for (size_t i = 0; i < line.size(); i++)
    {
        stereo.push_back(line[i]);
        stereo.push_back(-0.25f * line[i]);
        mono.push_back((line[i] + -0.25f * line[i]) * 0.70710677f);
    }
    live_engine two(44100, 512, 2), one(44100, 512, 1);
    two.feed(stereo, 512);
    one.feed(mono, 512);
    EXPECT_EQ(two.hops(), one.hops());
    EXPECT_EQ(two.log_spectrum(), one.log_spectrum());
}

TEST(AnalysisStep, SilenceGivesTheFloorAndNoNote)
{
    for (int64_t rate : {int64_t{44100}, int64_t{48000}})
    {
        live_engine engine(rate);
        engine.feed(std::vector<float>(static_cast<size_t>(rate), 0.0f));
        EXPECT_EQ(engine.hops(), static_cast<int32_t>(rate) / engine.hop_input);
        for (float value : engine.log_spectrum())
            ASSERT_EQ(value, smallest_value);
        EXPECT_EQ(get_integer(engine.instance, VIMBREL_MELODY_NOTE), -1);
        EXPECT_EQ(get_integer(engine.instance, VIMBREL_CENTS), 0);
    }
}

// A 440 Hz tone peaks at its point of the log spectrum (note 69, point 38)
// and at its bin of the power spectrum; the elapsed time counts 32 ms a hop.
TEST(AnalysisStep, SpectraOfAToneAndElapsedTime)
{
    for (int64_t rate : {int64_t{44100}, int64_t{48000}})
    {
        live_engine engine(rate);
        engine.feed(sung_line(static_cast<double>(rate), {{440.0, 1.0}}));
        EXPECT_EQ(get_integer(engine.instance, VIMBREL_LOG_SPECTRUM_SIZE), 87);
        const std::vector<float> spectrum = engine.log_spectrum();
        ASSERT_EQ(spectrum.size(), 87u);
        const auto peak = std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin();
        EXPECT_EQ(peak, 69 - 31) << rate;
        const float* power = get_pointer<float>(engine.instance, VIMBREL_SPECTRUM);
        const int32_t bins = get_integer(engine.instance, VIMBREL_SPECTRUM_SIZE) + 1;
        const auto bin = std::max_element(power, power + bins) - power;
        EXPECT_NEAR(static_cast<double>(bin), 440.0 / 16000.0 * 4096.0, 1.0);
        EXPECT_EQ(get_real(engine.instance, VIMBREL_ELAPSED_TIME),
                  32.0f * static_cast<float>(engine.hops()));
        EXPECT_GT(get_real(engine.instance, VIMBREL_LEVEL), -40.0f);
    }
}

// The phase of the hop before holds every bin, the last (N/2) included,
// which a point clamped to the top bin reads.
TEST(AnalysisStep, PreviousPhaseHoldsEveryBin)
{
    live_engine engine(44100);
    engine.feed(sung_line(44100, {{7000.0, 0.2}}));
    const int32_t half = engine.instance->fft_size / 2;
    EXPECT_EQ(memcmp(engine.instance->previous_phase, engine.instance->phase,
                     static_cast<size_t>(half + 1) * sizeof(float)),
              0);
    EXPECT_NE(engine.instance->previous_phase[half], 0.0f);
}

TEST(AnalysisStep, ClearStartsANewTake)
{
    live_engine engine(44100);
    engine.feed(sung_line(44100, {{440.0, 0.5}}));
    ASSERT_GT(engine.hops(), 0);
    vimbrel_clear(engine.instance);
    EXPECT_EQ(get_real(engine.instance, VIMBREL_ELAPSED_TIME), 0.0f);
    EXPECT_EQ(get_integer(engine.instance, VIMBREL_MELODY_NOTE), -1);
    EXPECT_EQ(get_integer(engine.instance, VIMBREL_CENTS), 0);
    EXPECT_EQ(engine.instance->input_fill, 0);
    for (float value : engine.activations())
        EXPECT_EQ(value, smallest_value);
}

// Per-hop answers of the live road: the engine fed one hop's frames per call.
struct hop_answers
{
    std::vector<int32_t> notes, cents;
    std::vector<float> elapsed;
};

hop_answers follow(live_engine* engine, const std::vector<float>& samples)
{
    hop_answers answers;
    const size_t in = static_cast<size_t>(engine->hop_input);
    for (size_t start = 0; start + in <= samples.size(); start += in)
    {
        engine->process(samples.data() + start, static_cast<int32_t>(in));
        answers.notes.push_back(get_integer(engine->instance, VIMBREL_MELODY_NOTE));
        answers.cents.push_back(get_integer(engine->instance, VIMBREL_CENTS));
        answers.elapsed.push_back(get_real(engine->instance, VIMBREL_ELAPSED_TIME));
    }
    return answers;
}

// The notes in the order they appear, each change once, rests left out.
std::vector<int32_t> note_sequence(const std::vector<int32_t>& notes)
{
    std::vector<int32_t> sequence;
    int32_t previous = -1;
    for (int32_t note : notes)
    {
        if (note != -1 && note != previous) sequence.push_back(note);
        previous = note;
    }
    return sequence;
}

struct RateTest : ::testing::TestWithParam<int64_t>
{
    double rate() const { return static_cast<double>(GetParam()); }
};

// A held A4 from 0.3 s to 2.3 s: note 69 from the hop that ends at 320 ms
// (the hop after the onset), none from the hop that ends at 2.4 s (the
// compressor's and the recognizer's release). Both lags are pinned.
TEST_P(RateTest, HeldToneGivesItsNoteWithAPinnedLag)
{
    live_engine engine(GetParam());
    const hop_answers answers =
        follow(&engine, sung_line(rate(), {{0.0, 0.3}, {440.0, 2.0}, {0.0, 1.0}}));
    ASSERT_GT(answers.notes.size(), 90u);
    const size_t first = 9, last = 74; // hops are 0-based; hop h ends at 32 (h + 1) ms
    for (size_t h = 0; h < answers.notes.size(); h++)
    {
        const int32_t expected = h >= first && h < last ? 69 : -1;
        EXPECT_EQ(answers.notes[h], expected) << "hop " << h;
        if (expected == -1)
        {
            EXPECT_EQ(answers.cents[h], 0) << "hop " << h;
        }
    }
    for (size_t h = first + 3; h + 3 < last; h++)
        EXPECT_LE(std::abs(answers.cents[h]), 3) << h;
    for (size_t h = 0; h < answers.elapsed.size(); h++)
        EXPECT_EQ(answers.elapsed[h], 32.0f * static_cast<float>(h + 1));
}

TEST_P(RateTest, CentsFollowTheDeviationFromTheNote)
{
    struct
    {
        double frequency;
        int32_t note, cents;
    } cases[] = {{440.0, 69, 0},
                 {446.4, 69, 25},
                 {435.0, 69, -20},
                 {261.6256, 60, 0},
                 {523.2511 * 1.0116, 72, 20}};
    for (const auto& c : cases)
    {
        live_engine engine(GetParam());
        const hop_answers answers =
            follow(&engine, sung_line(rate(), {{0.0, 0.2}, {c.frequency, 1.5}}));
        // The middle of the tone, away from its onset.
        for (size_t h = 20; h < 40; h++)
        {
            EXPECT_EQ(answers.notes[h], c.note) << c.frequency << " hop " << h;
            EXPECT_NEAR(answers.cents[h], c.cents, 2) << c.frequency << " hop " << h;
        }
    }
}

// From the bottom to the top of the vocal range, with and without a vibrato
// of half a semitone either way, a held note is that note throughout.
TEST_P(RateTest, NotesAcrossTheVocalRangeHoldThroughVibrato)
{
    for (double vibrato : {0.0, 50.0})
        for (int note : {36, 43, 50, 57, 64, 71, 78, 86})
        {
            live_engine engine(GetParam());
            std::vector<float> samples;
            append_tone(&samples, rate(), note_frequency(note), 1.5, 0.3, vibrato);
            const hop_answers answers = follow(&engine, samples);
            for (size_t h = 10; h < answers.notes.size() - 5; h++)
                ASSERT_EQ(answers.notes[h], note) << "vibrato " << vibrato << " hop " << h;
        }
}

TEST_P(RateTest, ScaleFromC4ToC5GivesItsNotesInOrder)
{
    std::vector<sung_note> line{{0.0, 0.3}};
    for (int note : {60, 62, 64, 65, 67, 69, 71, 72})
        line.push_back({note_frequency(note), 0.4});
    line.push_back({0.0, 0.5});
    live_engine engine(GetParam());
    const hop_answers answers = follow(&engine, sung_line(rate(), line));
    EXPECT_EQ(note_sequence(answers.notes), (std::vector<int32_t>{60, 62, 64, 65, 67, 69, 71, 72}));
    EXPECT_EQ(answers.notes.back(), -1);

    // Detached notes too, in the plug-in's blocks.
    std::vector<sung_note> detached{{0.0, 0.3}};
    for (int note : {60, 62, 64, 65, 67, 69, 71, 72})
    {
        detached.push_back({note_frequency(note), 0.3});
        detached.push_back({0.0, 0.1});
    }
    live_engine blocks(GetParam());
    std::vector<int32_t> notes;
    const std::vector<float> samples = sung_line(rate(), detached);
    for (size_t start = 0; start + 512 <= samples.size(); start += 512)
    {
        blocks.process(samples.data() + start, 512);
        notes.push_back(get_integer(blocks.instance, VIMBREL_MELODY_NOTE));
    }
    EXPECT_EQ(note_sequence(notes), (std::vector<int32_t>{60, 62, 64, 65, 67, 69, 71, 72}));
}

TEST_P(RateTest, WithoutLiveEstimationTheNoteStaysCleared)
{
    live_engine engine(GetParam());
    vimbrel_finalize(engine.instance);
    ASSERT_TRUE(vimbrel_set(engine.instance, VIMBREL_LIVE_ESTIMATION, engine_integer(0)));
    ASSERT_TRUE(initialize_for_voice(engine.instance, &engine.voice));
    const hop_answers answers = follow(&engine, sung_line(rate(), {{440.0, 1.0}}));
    for (size_t h = 0; h < answers.notes.size(); h++)
    {
        EXPECT_EQ(answers.notes[h], -1);
        EXPECT_EQ(answers.cents[h], 0);
    }
}

// Tuner mode skips the recognizers; a voice has no tuner, so the note and
// cents keep their values.
TEST_P(RateTest, TunerModeOnAVoiceLeavesTheNote)
{
    live_engine engine(GetParam());
    vimbrel_set(engine.instance, VIMBREL_TUNER, engine_integer(1));
    const hop_answers answers = follow(&engine, sung_line(rate(), {{440.0, 1.0}}));
    for (int32_t note : answers.notes)
        EXPECT_EQ(note, -1);
}

// A phrase in D major, sung three times, then C sharp and C: with the scale
// following the detected key, C sharp stays and C moves to the neighbour
// nearer to the note before (C sharp after D or C sharp, B after B).
std::vector<sung_note> d_major_phrase_then_c()
{
    std::vector<sung_note> notes{{0.0, 0.3}};
    for (int repeat = 0; repeat < 3; repeat++)
        for (int note : {62, 64, 66, 67, 69, 71, 73, 74, 69, 66, 62})
            notes.push_back({note_frequency(note), 0.3});
    for (int note : {73, 72, 74, 72, 71, 72})
        notes.push_back({note_frequency(note), 0.6});
    return notes;
}

void follow_the_key(vimbrel_instance* instance)
{
    const musical_key no_key{-1, -1};
    const scale_setting automatic{SCALE_KIND_AUTOMATIC, MODE_NONE, -1};
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_KEY_DETECTION, engine_integer(1)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_KEY, engine_pointer(&no_key)));
    ASSERT_TRUE(vimbrel_set(instance, VIMBREL_SCALE, engine_pointer(&automatic)));
}

TEST_P(RateTest, ScaleFollowsTheDetectedKey)
{
    live_engine engine(GetParam());
    vimbrel_finalize(engine.instance);
    follow_the_key(engine.instance);
    ASSERT_TRUE(initialize_for_voice(engine.instance, &engine.voice));
    const hop_answers answers = follow(&engine, sung_line(rate(), d_major_phrase_then_c()));
    const musical_key* key = get_pointer<musical_key>(engine.instance, VIMBREL_KEY);
    EXPECT_EQ(key->mode, KEY_MODE_MAJOR);
    EXPECT_EQ(key->tonic, 7); // two sharps
    EXPECT_EQ(engine.instance->scale.mode, MODE_IONIAN);
    EXPECT_EQ(engine.instance->scale.tonic, 2);
    const std::vector<int32_t> sequence = note_sequence(answers.notes);
    ASSERT_GE(sequence.size(), 4u);
    EXPECT_EQ(std::vector<int32_t>(sequence.end() - 4, sequence.end()),
              (std::vector<int32_t>{73, 74, 73, 71}));
    for (int32_t note : sequence)
        EXPECT_NE(note % 12, 0) << "C is not in D major";
}

TEST_P(RateTest, KeyFollowsTheRecognizerWithoutLiveEstimation)
{
    live_engine engine(GetParam());
    vimbrel_finalize(engine.instance);
    follow_the_key(engine.instance);
    ASSERT_TRUE(vimbrel_set(engine.instance, VIMBREL_LIVE_ESTIMATION, engine_integer(0)));
    ASSERT_TRUE(initialize_for_voice(engine.instance, &engine.voice));
    const hop_answers answers = follow(&engine, sung_line(rate(), d_major_phrase_then_c()));
    for (int32_t note : answers.notes)
        EXPECT_EQ(note, -1);
    const musical_key* key = get_pointer<musical_key>(engine.instance, VIMBREL_KEY);
    EXPECT_EQ(key->mode, KEY_MODE_MAJOR);
    EXPECT_EQ(key->tonic, 7);
    EXPECT_EQ(get_integer(engine.instance, VIMBREL_TEMPO), 120);
}

// A note that scale enforcement cannot place (here a mask without notes) is
// no note with 0 cents, not a deviation from note 255.
TEST_P(RateTest, NoteThatEnforcementCannotPlaceIsNone)
{
    live_engine engine(GetParam());
    memset(engine.instance->scale_mask, 0, static_cast<size_t>(engine.instance->note_count));
    const hop_answers answers = follow(&engine, sung_line(rate(), {{440.0, 1.0}}));
    for (size_t h = 0; h < answers.notes.size(); h++)
    {
        EXPECT_EQ(answers.notes[h], -1) << h;
        EXPECT_EQ(answers.cents[h], 0) << h;
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, RateTest, ::testing::Values(44100, 48000));

// With several-note recognition and live estimation on, one call over many
// hops can produce more events than the event output holds: the copy stops
// at its end (2 x note count records).
TEST(AnalysisEvents, EventsOfOneCallStopAtTheOutputsRoom)
{
    vimbrel_instance* instance = vimbrel_open(16000, 512);
    voice_descriptor voice;
    vimbrel_set(instance, VIMBREL_LIVE_ESTIMATION, engine_integer(1));
    vimbrel_set(instance, VIMBREL_OFFLINE, engine_integer(0));
    vimbrel_set(instance, VIMBREL_NOTES, engine_integer(1));
    ASSERT_TRUE(initialize_for_voice(instance, &voice));

    std::vector<sung_note> staccato;
    for (int repeat = 0; repeat < 60; repeat++)
    {
        staccato.push_back({note_frequency(48 + repeat % 24), 0.15});
        staccato.push_back({0.0, 0.1});
    }
    std::vector<float> samples = sung_line(16000, staccato);
    // A second voice a fifth above, so that two notes start and end together.
    const std::vector<float> fifth = [&] {
        std::vector<sung_note> upper;
        for (const sung_note& n : staccato)
            upper.push_back({n.frequency * 1.4983, n.seconds});
        return sung_line(16000, upper);
    }();
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] += fifth[i];

    int32_t count = -7;
    const live_note_event* events =
        vimbrel_process(instance, samples.data(), static_cast<int32_t>(samples.size()), &count);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(count, 2 * 51);
    EXPECT_EQ(events[0].type, EVENT_NOTE_ON);

    // Hop by hop, the same stream gives more events than that in all.
    vimbrel_clear(instance);
    int32_t total = 0;
    for (size_t start = 0; start + 512 <= samples.size(); start += 512)
    {
        int32_t hop_count = 0;
        vimbrel_process(instance, samples.data() + start, 512, &hop_count);
        EXPECT_GE(hop_count, 0);
        total += hop_count;
    }
    EXPECT_GT(total, 2 * 51);
    vimbrel_close(&instance);
}

} // namespace
