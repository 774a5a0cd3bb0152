/*
 * Checks a streaming sample rate converter to 16 kHz against design figures, analytic sines and a
 * direct reimplementation of its arithmetic. The conversion has up to two stages: a Lanczos
 * interpolator raises the input to a whole multiple of the output rate, then a low-pass decimator
 * keeps one sample in D. The converter holds filter history between calls, so most tests open a
 * new one for each signal and compare whole streams, often bit for bit. The remaining tests cover
 * block splitting, output capacity, clearing, refused rates and null arguments.
 */
#include "toolkit/units/resampler.h"

#include "support/unit_test_signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

// Feeds the whole signal in blocks of the given sizes (cycled), with ample room.
std::vector<float> convert(resampler* converter, const std::vector<float>& in,
                           const std::vector<int32_t>& blocks)
{
    // Twice the input length covers the largest ratio used here, 8000 to 16000 Hz; the 64 extra
    // samples are slack. The remaining room is passed as the capacity on each call.
    std::vector<float> out(in.size() * 2 + 64);
    size_t read = 0, written = 0;
    for (size_t b = 0; read < in.size(); b++)
    {
        const int32_t n = std::min<int32_t>(blocks[b % blocks.size()], int32_t(in.size() - read));
        const int32_t k = resampler_process(converter, in.data() + read, n, out.data() + written,
                                            int32_t(out.size() - written));
        EXPECT_GE(k, 0);
        // A refusal must end the loop, since a negative count cast to size_t would throw written
        // far out of range.
        if (k < 0) break;
        read += size_t(n);
        written += size_t(k);
    }
    out.resize(written);
    return out;
}

// Expected figures for one input rate at 16 kHz output: D is the decimation factor, e the
// upsampling factor before it, delay the latency in output samples, and latency the same in
// seconds.
struct design_case
{
    int64_t input_rate;
    int32_t D;
    float e;
    int32_t delay;
    float latency;
    int32_t input_size_512;
};

TEST(Resampler, DesignFigures)
{
    // For 44100 Hz, D = ceil(2.756) = 3, the intermediate rate is 48000 and e = 48000 / 44100.
    // Latency is 12 input samples if the interpolator runs plus 12 output samples if the decimator
    // runs: 0.00102 s, or 16.35 output samples, rounded to 16. The input for 512 outputs is
    // rounded down: 1411.2 gives 1411 and 705.6 gives 705.
    const design_case cases[] = {
        {48000, 3, 1.0f, 12, 0.00075f, 1536},
        {44100, 3, 48000.0f / 44100.0f, 16, 12.0f / 44100.0f + 0.00075f, 1411},
        {16000, 1, 1.0f, 0, 0.0f, 512},
        {8000, 1, 2.0f, 24, 0.0015f, 256},
        {22050, 2, 32000.0f / 22050.0f, 21, 12.0f / 22050.0f + 0.00075f, 705},
        {96000, 6, 1.0f, 12, 0.00075f, 3072},
        {384000, 24, 1.0f, 12, 0.00075f, 12288},
    };
    for (const design_case& c : cases)
    {
        resampler* converter = resampler_open(c.input_rate, 16000);
        ASSERT_NE(converter, nullptr) << c.input_rate;
        EXPECT_EQ(resampler_downsampling_factor(converter), c.D) << c.input_rate;
        EXPECT_EQ(resampler_upsampling_factor(converter), c.e) << c.input_rate;
        EXPECT_EQ(resampler_delay(converter), c.delay) << c.input_rate;
        EXPECT_FLOAT_EQ(resampler_latency(converter), c.latency) << c.input_rate;
        EXPECT_EQ(resampler_input_size(converter, 512), c.input_size_512) << c.input_rate;
        resampler_close(&converter);
        EXPECT_EQ(converter, nullptr);
    }
    resampler* converter = resampler_open(44100, 16000);
    // The inverse is the step between intermediate samples, measured in input samples: 44100 /
    // 48000 = 0.91875.
    EXPECT_NEAR(1.0f / resampler_upsampling_factor(converter), 0.91875f, 1e-7);
    resampler_close(&converter);
}

// A sine at or below 2 kHz comes out as the analytic sine at 16 kHz delayed
// by the reported latency; the decimator's passband gain (about 1.0008 at DC,
// ripple near 5 kHz) bounds the error.
TEST(Resampler, SinesMatchTheDelayedAnalyticSine)
{
    struct sine_case
    {
        int64_t input_rate;
        double frequency;
        std::vector<int32_t> blocks;
        double tolerance;
    };
    // The block lists include one-hop sizes, a tiny block of 7 and blocks such as 11289 and 12288
    // that exceed the 6912-sample buffer. The 5 kHz tone gets a wider tolerance for the passband
    // ripple.
    const sine_case cases[] = {
        {44100, 100.0, {1411}, 2e-3},    {44100, 440.0, {1411}, 2e-3},
        {44100, 2000.0, {1411}, 2e-3},   {44100, 2000.0, {6912}, 2e-3},
        {48000, 1000.0, {1536}, 2e-3},   {48000, 2000.0, {1536, 7, 6912}, 2e-3},
        {8000, 1000.0, {256}, 2e-3},     {22050, 1500.0, {705}, 2e-3},
        {96000, 2000.0, {3072}, 2e-3},   {352800, 2000.0, {11289}, 2e-3},
        {384000, 1000.0, {12288}, 2e-3}, {44100, 5000.0, {1411}, 8e-3},
    };
    for (const sine_case& c : cases)
    {
        resampler* converter = resampler_open(c.input_rate, 16000);
        const std::vector<float> in =
            sine(c.input_rate, c.frequency, 1.0, size_t(c.input_rate) * 3);
        const std::vector<float> out = convert(converter, in, c.blocks);
        const double latency = resampler_latency(converter);
        // Three seconds of input should give about 48000 samples; the check keeps a nearly empty
        // output from passing the loop below.
        ASSERT_GT(out.size(), 47000u);
        double worst = 0.0;
        // The first 100 samples are skipped because the filters still see the silence before the
        // stream there.
        for (size_t k = 100; k < out.size(); k++)
        {
            const double expected =
                std::sin(2.0 * pi * c.frequency * (double(k) / 16000.0 - latency));
            worst = std::max(worst, std::fabs(out[k] - expected));
        }
        EXPECT_LT(worst, c.tolerance) << c.input_rate << " Hz, " << c.frequency << " Hz tone";
        resampler_close(&converter);
    }
}

// Mean power from sample from onwards, in decibels relative to a full-scale sine, whose mean
// square is 0.5. The signal must be longer than from, as the subtraction is unsigned.
double level_db(const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); i++)
        sum += double(x[i]) * x[i];
    return 10.0 * std::log10(sum / double(x.size() - from) / 0.5);
}

// Tones above the new Nyquist frequency would alias into the analysis band.
TEST(Resampler, TonesAboveTheOutputNyquistFrequencyAreStronglyAttenuated)
{
    for (int64_t rate : {44100, 48000, 96000})
        for (double frequency : {9000.0, 11000.0, 15000.0, 20000.0})
        {
            resampler* converter = resampler_open(rate, 16000);
            const std::vector<float> out =
                convert(converter, sine(rate, frequency, 1.0, size_t(rate)), {4096});
            // A 9 kHz tone would fold to 16 - 9 = 7 kHz and a 15 kHz tone to 1 kHz. The first 200
            // samples are left out, since the sudden onset is not a pure tone. -50 dB means a sine
            // amplitude of about 0.003.
            EXPECT_LT(level_db(out, 200), -50.0) << rate << " Hz, " << frequency << " Hz tone";
            resampler_close(&converter);
        }
}

TEST(Resampler, ConstantInputSettlesToOneWithinPassbandRipple)
{
    // One rate for each path: 8000 uses the interpolator alone, 48000 the decimator alone, 44100
    // both.
    for (int64_t rate : {8000, 44100, 48000})
    {
        resampler* converter = resampler_open(rate, 16000);
        const std::vector<float> out =
            convert(converter, std::vector<float>(size_t(rate), 1.0f), {1000});
        for (size_t k = 100; k < out.size(); k++)
            ASSERT_NEAR(out[k], 1.0, 2e-3) << rate << " Hz, sample " << k;
        resampler_close(&converter);
    }
}

// Any split of the stream, including blocks above the 6912-sample buffer,
// gives the same number of samples and the same values.
TEST(Resampler, OutputDoesNotDependOnHowTheInputIsSplit)
{
    // A fixed seed keeps the block sizes the same from run to run with a given standard library.
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> small(1, 700), any(1, 20000);
    for (int64_t rate : {8000, 11025, 44100, 48000, 192000, 384000})
    {
        std::vector<float> in = sine(rate, 440.0, 0.5, size_t(rate) * 2);
        // An uneven pattern on every third sample makes neighbouring samples differ, so a sample
        // lost or repeated at a block border changes the output.
        for (size_t i = 0; i < in.size(); i += 3)
            in[i] += 0.1f * float(int(i % 7) - 3);
        std::vector<int32_t> blocks_small(200), blocks_any(200);
        for (int32_t& b : blocks_small)
            b = small(random);
        for (int32_t& b : blocks_any)
            b = any(random);
        std::vector<std::vector<float>> results;
        // The whole signal in one call is the reference for the other splits. Blocks of a single
        // sample are the hardest on the kept state, since at the higher rates many such calls
        // produce no output at all.
        for (const std::vector<int32_t>& blocks :
             {std::vector<int32_t>{int32_t(in.size())}, std::vector<int32_t>{6912}, blocks_small,
              blocks_any, std::vector<int32_t>{1}})
        {
            resampler* converter = resampler_open(rate, 16000);
            results.push_back(convert(converter, in, blocks));
            resampler_close(&converter);
        }
        for (size_t r = 1; r < results.size(); r++)
        {
            // Equal sizes must be asserted first, as the loop below indexes both results up to the
            // length of the reference.
            ASSERT_EQ(results[r].size(), results[0].size()) << rate << " Hz, split " << r;
            for (size_t k = 0; k < results[0].size(); k++)
                ASSERT_EQ(results[r][k], results[0][k]) << rate << " Hz, split " << r << ", " << k;
        }
    }
}

// The engine feeds resampler_input_size of one hop per call into a buffer of
// one hop: that never overflows and yields about one hop per call.
TEST(Resampler, OneHopOfInputFitsOneHopOfOutput)
{
    for (int64_t rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400,
                         192000, 352800, 384000, 12345, 50001, 100})
    {
        resampler* converter = resampler_open(rate, 16000);
        std::vector<float> in(200000), out(512);
        // The same samples are fed on each hop; the counts matter here, not the waveform.
        for (size_t i = 0; i < in.size(); i++)
            in[i] = float(std::sin(0.001 * double(i)));
        int64_t produced = 0, fed = 0;
        for (int hop = 0; hop < 400; hop++)
        {
            const int32_t n = resampler_input_size(converter, 512);
            ASSERT_GT(n, 0) << rate;
            ASSERT_LE(size_t(n), in.size());
            const int32_t k = resampler_process(converter, in.data(), n, out.data(), 512);
            ASSERT_GE(k, 0) << rate << " Hz, hop " << hop;
            ASSERT_LE(k, 512);
            produced += k;
            fed += n;
        }
        // The total must follow the rate ratio to within 2 samples over 400 hops, so no rounding
        // error may build up from call to call.
        EXPECT_NEAR(double(produced), double(fed) * 16000.0 / double(rate), 2.0) << rate;
        // Very low rates lose much to the rounded-down input size: at 100 Hz a hop needs 3.2
        // samples, gets 3 and yields about 480 outputs. At 11025 Hz, 352 instead of 352.8 still
        // yields about 511.
        if (rate >= 8000)
        {
            EXPECT_GT(produced, 400 * 505) << rate;
        }
        resampler_close(&converter);
    }
}

// The conversion of a whole signal at once, with the Lanczos kernel evaluated
// at every tap as the design states it: the reference for the tabulated kernel.
float evaluated_lanczos(float t)
{
    // The formula is 0 / 0 at zero, so its limit is returned. Constants, float precision and order
    // of operations all affect the last bits and must stay as they are for the exact comparison.
    if (t == 0.0f) return 1.0f;
    if (t <= -12.0f || t >= 12.0f) return 0.0f;
    const float x = 3.1415927f * t;
    return 12.0f * sinf(x) * sinf(x / 12.0f) / (x * x);
}

float evaluated_low_pass(float g)
{
    // The same window around a sinc cut off at 0.79 of the output Nyquist frequency, 6320 Hz at 16
    // kHz output; the limit at zero is therefore 0.79, not 1. The argument g counts output
    // samples.
    if (g == 0.0f) return 0.79f;
    if (g <= -12.0f || g >= 12.0f) return 0.0f;
    const float x = 3.1415927f * g;
    return 12.0f * sinf(0.79f * 3.1415927f * g) * sinf(x / 12.0f) / (x * x);
}

std::vector<float> evaluated_conversion(int64_t input_rate, int64_t output_rate,
                                        const std::vector<float>& in)
{
    const int64_t D = int64_t(ceilf(float(input_rate) / float(output_rate)));
    const int64_t intermediate_rate = output_rate * D;
    // With 24 D - 1 zeros in front, the first window of 24 D taps ends on the first real sample,
    // so output starts at once: 71 zeros and 72 taps for D = 3.
    std::vector<float> intermediate(size_t(24 * D - 1), 0.0f); // the decimator's silent history
    if (float(intermediate_rate) / float(input_rate) > 1.0f)
    {
        std::vector<float> padded(23, 0.0f); // the interpolator's silent history
        padded.insert(padded.end(), in.begin(), in.end());
        // Intermediate sample k lies k * input_rate / intermediate_rate input samples on.
        for (int64_t position = 0; position / intermediate_rate < int64_t(in.size());
             position += input_rate)
        {
            const int64_t i0 = position / intermediate_rate;
            const float f = float(position - i0 * intermediate_rate) / float(intermediate_rate);
            float sum = 0.0f;
            // The 23 zeros in front make padded[i0 + j] input sample i0 + j - 23. The kernel
            // centre falls at j = 11, input sample i0 - 12, which is the 12-sample delay of this
            // stage.
            for (int j = 0; j < 24; j++)
                sum += padded[size_t(i0 + j)] * evaluated_lanczos(f + float(11 - j));
            intermediate.push_back(sum);
        }
    }
    else
        intermediate.insert(intermediate.end(), in.begin(), in.end());
    // Without decimation just the 23 zeros of history are dropped; at equal rates this returns the
    // input itself.
    if (D == 1) return std::vector<float>(intermediate.begin() + 23, intermediate.end());
    std::vector<float> coefficients(size_t(24 * D));
    float g = -12.0f;
    for (float& c : coefficients)
    {
        // The step comes before the evaluation, so the taps run from -12 + 1 / D up to about 12.
        // Computing each g directly would round differently from this running sum and could change
        // the last bits.
        g += 1.0f / float(D);
        // Dividing by D makes up for D taps per output sample and brings the gain at DC close to
        // 1.
        c = evaluated_low_pass(g) / float(D);
    }
    std::vector<float> out;
    for (size_t p = 0; p + coefficients.size() <= intermediate.size(); p += size_t(D))
    {
        float sum = 0.0f;
        for (size_t j = 0; j < coefficients.size(); j++)
            sum += coefficients[j] * intermediate[p + j];
        out.push_back(sum);
    }
    return out;
}

// The interpolation kernel is read from a table of its distinct fractional
// offsets where there are few (160 at 44.1 kHz, 640 at 22.05 kHz) and
// evaluated where there are many (44.101 kHz): either way the output is the
// evaluated kernel's, bit for bit, over a minute fed hop by hop.
TEST(Resampler, AMinuteMatchesTheEvaluatedKernelBitForBit)
{
    for (int64_t rate : {44100, 22050, 88200, 32000, 8000, 44101})
    {
        std::vector<float> in = sine(rate, 440.0, 0.5, size_t(rate) * 60);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        // Noise plus a sweep of phase 2 pi 3000 t^2 / 120, whose frequency rises by 50 Hz per
        // second and reaches 3000 Hz at the end of the minute.
        for (size_t i = 0; i < in.size(); i++)
            in[i] +=
                noise(random) + 0.3f * float(std::sin(2.0 * pi * 3000.0 * double(i) * double(i) /
                                                      (120.0 * double(rate) * double(rate))));
        const std::vector<float> expected = evaluated_conversion(rate, 16000, in);

        resampler* converter = resampler_open(rate, 16000);
        // The 1024 spare samples let each call be offered a full 1024 of room even when written
        // has nearly reached the end.
        std::vector<float> out(expected.size() + 1024);
        size_t read = 0, written = 0;
        while (read < in.size())
        {
            const int32_t n =
                std::min<int32_t>(resampler_input_size(converter, 512), int32_t(in.size() - read));
            const int32_t k =
                resampler_process(converter, in.data() + read, n, out.data() + written, 1024);
            ASSERT_GE(k, 0) << rate;
            read += size_t(n);
            written += size_t(k);
        }
        resampler_close(&converter);
        out.resize(written);
        // The size check must come first, since the comparison below reads expected up to the
        // length of out.
        ASSERT_EQ(out.size(), expected.size()) << rate;
        size_t differing = 0;
        for (size_t k = 0; k < out.size(); k++)
            differing += out[k] != expected[k] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << rate << " Hz: first difference at "
                                 << std::mismatch(out.begin(), out.end(), expected.begin()).first -
                                        out.begin();
    }
}

TEST(Resampler, TooSmallOutputIsRefusedWithoutConsumingInput)
{
    for (int64_t rate : {16000, 8000, 44100, 48000})
    {
        const std::vector<float> in = sine(rate, 300.0, 0.5, 4000);
        resampler* reference = resampler_open(rate, 16000);
        const std::vector<float> expected = convert(reference, in, {int32_t(in.size())});
        resampler_close(&reference);

        resampler* converter = resampler_open(rate, 16000);
        // The marker value 123 shows whether a refused call wrote anything.
        std::vector<float> out(expected.size(), 123.0f);
        EXPECT_EQ(resampler_process(converter, in.data(), int32_t(in.size()), out.data(),
                                    int32_t(expected.size()) - 1),
                  -1)
            << rate;
        EXPECT_EQ(out, std::vector<float>(expected.size(), 123.0f));
        // The retry with exactly enough room must give the stream from its beginning, which proves
        // that the refused call neither advanced the position nor stored input.
        EXPECT_EQ(resampler_process(converter, in.data(), int32_t(in.size()), out.data(),
                                    int32_t(expected.size())),
                  int32_t(expected.size()));
        EXPECT_EQ(out, expected) << rate;
        resampler_close(&converter);
    }
}

TEST(Resampler, ClearStartsANewStream)
{
    resampler* converter = resampler_open(44100, 16000);
    const std::vector<float> in = sine(44100, 700.0, 0.5, 5000);
    const std::vector<float> first = convert(converter, in, {1411});
    resampler_clear(converter);
    // A different block size is used on purpose-neutral ground: the split does not affect the
    // output, so a difference here would come from history that survived the clear.
    EXPECT_EQ(convert(converter, in, {999}), first);
    resampler_close(&converter);
}

TEST(Resampler, RatesTheDesignCannotServeAreRefused)
{
    struct rates
    {
        int64_t input, output;
    };
    // In the last pair the ratio is only about 2, so there the size of the rates is the obstacle,
    // not the ratio.
    for (rates r : {rates{0, 16000}, rates{-44100, 16000}, rates{44100, 0}, rates{44100, -1},
                    rates{31, 16000}, rates{1, 16000}, rates{INT64_MAX, 16000},
                    rates{INT64_MAX, INT64_MAX / 2}})
        EXPECT_EQ(resampler_open(r.input, r.output), nullptr) << r.input << " -> " << r.output;
    resampler* lowest = resampler_open(32, 16000);
    ASSERT_NE(lowest, nullptr);
    // 512 outputs need 512 * 32 / 16000 = 1.024 input samples, rounded down to 1. At the refused
    // 31 Hz the same sum gives 0.992, which would round down to no input.
    EXPECT_EQ(resampler_input_size(lowest, 512), 1);
    resampler_close(&lowest);
}

TEST(Resampler, NullArguments)
{
    resampler* converter = resampler_open(48000, 16000);
    float sample = 0.0f;
    // Null pointers give -1, while a block of zero samples is valid and gives 0. The getters
    // answer a null converter with neutral values: factors of 1, and sizes and delays of 0.
    EXPECT_EQ(resampler_process(nullptr, &sample, 1, &sample, 1), -1);
    EXPECT_EQ(resampler_process(converter, nullptr, 1, &sample, 1), -1);
    EXPECT_EQ(resampler_process(converter, &sample, 1, nullptr, 1), -1);
    EXPECT_EQ(resampler_process(converter, &sample, 0, &sample, 1), 0);
    EXPECT_EQ(resampler_upsampling_factor(nullptr), 1.0f);
    EXPECT_EQ(resampler_downsampling_factor(nullptr), 1);
    EXPECT_EQ(resampler_input_size(nullptr, 512), 0);
    EXPECT_EQ(resampler_delay(nullptr), 0);
    EXPECT_EQ(resampler_latency(nullptr), 0.0f);
    resampler_clear(nullptr);
    resampler_close(nullptr);
    resampler* none = nullptr;
    resampler_close(&none);
    resampler_close(&converter);
    EXPECT_EQ(converter, nullptr);
}
} // namespace
