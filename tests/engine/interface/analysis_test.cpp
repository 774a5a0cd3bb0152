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

} // namespace
