/*
 * Checks silence, RMS and loudness measurement by writing known float samples to temporary streams
 * and measuring them there. Expected values come from arithmetic on the signal, from the same
 * function run on a stream of cleaned samples, or from a loudness meter fed the signal directly.
 * Most signal lengths are chosen around a block of a tenth of a second, 1600 frames at the shared
 * rate, so that results show where whole blocks begin and end. Invalid arguments are checked
 * against fixed sentinel values.
 */
#include "toolkit/units/level_measurement.h"

#include "support/non_finite_samples.h"
#include "support/unit_test_signals.h"

#include <gtest/gtest.h>

#include "toolkit/units/loudness_meter.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{

const int64_t rate = 16000;

// A temporary stream of raw floats, as the file conversion writes it.
struct sample_file
{
    FILE* stream = tmpfile();
    explicit sample_file(const std::vector<float>& samples)
    {
        // An empty vector's data() may be null, so nothing is written for it; the zero-frame case
        // below takes this path.
        if (!samples.empty()) fwrite(samples.data(), sizeof(float), samples.size(), stream);
        // Besides returning to frame 0, repositioning is what C requires between writing a stream
        // and reading it.
        rewind(stream);
    }
    // Closing a tmpfile stream also deletes the file.
    ~sample_file() { fclose(stream); }
};

std::vector<float> zeros(int64_t frames)
{
    return std::vector<float>(static_cast<size_t>(frames));
}

// 10 * log10(0.000001) = -60. A sine of amplitude 0.5 has a mean square of 0.125, far above this.
const float silence_threshold = 0.000001f; // -60 dBFS as a power

TEST(LevelMeasurement, LeadingSilenceIsCountedInWholeBlocks)
{
    // 8000 zeros fill exactly five blocks. The sixth, frames 8000 to 9599, has to be read before
    // it can be judged, which leaves the stream at frame 9600.
    sample_file file(concatenate(zeros(8000), sine(rate, 440.0, 0.5, 16000)));
    EXPECT_EQ(measure_silence_from_beginning(file.stream, rate, 1, silence_threshold), 8000);
    // The stream is left after the first block with signal.
    EXPECT_EQ(ftello(file.stream), static_cast<off_t>(9600 * sizeof(float)));
}

TEST(LevelMeasurement, LeadingSilenceStartsAtTheCurrentPosition)
{
    sample_file file(concatenate(concatenate(sine(rate, 440.0, 0.5, 1600), zeros(4800)),
                                 sine(rate, 440.0, 0.5, 1600)));
    // The count is relative to this position: measured from frame 0, the opening tone would end it
    // at 0.
    fseeko(file.stream, 1600 * sizeof(float), SEEK_SET);
    EXPECT_EQ(measure_silence_from_beginning(file.stream, rate, 1, silence_threshold), 4800);
}

TEST(LevelMeasurement, TrailingSilenceIsCountedInWholeBlocksFromTheEnd)
{
    // The fourth block from the end covers frames 15200 to 16799, half tone and half zeros, so its
    // mean square is near 0.06 and the count stops at 3 * 1600.
    sample_file file(concatenate(sine(rate, 440.0, 0.5, 16000), zeros(5600)));
    // 0.35 s of the zeros lie in three whole blocks at the end; the fourth
    // block from the end holds signal.
    EXPECT_EQ(measure_silence_from_end(file.stream, rate, 1, silence_threshold), 4800);
}

TEST(LevelMeasurement, SilentStreamIsSilentFromBothEnds)
{
    // The lengths cover no data, less than one block, exactly one, ten, and ten plus 1000 frames.
    // A silent remainder shorter than a block is counted too, so the result is the full length.
    for (int64_t frames : {int64_t{0}, int64_t{700}, int64_t{1600}, int64_t{16000}, int64_t{17000}})
    {
        sample_file file(zeros(frames));
        EXPECT_EQ(measure_silence_from_beginning(file.stream, rate, 1, silence_threshold), frames);
        // The stream stands at its end here but at its start in the trailing-silence test; the
        // result must not depend on the position.
        EXPECT_EQ(measure_silence_from_end(file.stream, rate, 1, silence_threshold), frames);
    }
}

TEST(LevelMeasurement, ABlockAtTheThresholdIsSilent)
{
    // 0.5 squared is exactly 0.25 in single precision.
    const std::vector<float> samples(3200, 0.5f);
    // The comparison includes equality: a mean square of 0.25 is silent at 0.25, giving both
    // blocks, and loud at 0.2499, giving none.
    for (auto [threshold, expected] : {std::pair{0.25f, int64_t{3200}}, {0.2499f, int64_t{0}}})
    {
        sample_file file(samples);
        EXPECT_EQ(measure_silence_from_beginning(file.stream, rate, 1, threshold), expected);
        EXPECT_EQ(measure_silence_from_end(file.stream, rate, 1, threshold), expected);
    }
}

TEST(LevelMeasurement, FramesCountAllChannels)
{
    // Stereo: 0.25 s of silence on both channels, then a tone on the right.
    std::vector<float> samples(2 * 4000, 0.0f);
    const std::vector<float> tone = sine(rate, 440.0, 0.5, 8000);
    for (float x : tone)
    {
        // The left channel stays zero throughout, so a measurement that looked at it alone would
        // find the whole stream silent.
        samples.push_back(0.0f);
        samples.push_back(x);
    }
    samples.resize(samples.size() + 2 * 3200, 0.0f);
    sample_file file(samples);
    // The third block, frames 3200 to 4799, contains 800 frames of tone, leaving two silent
    // blocks. The result is in frames; counted in samples it would be 6400.
    EXPECT_EQ(measure_silence_from_beginning(file.stream, rate, 2, silence_threshold), 3200);
    EXPECT_EQ(measure_silence_from_end(file.stream, rate, 2, silence_threshold), 3200);
}

TEST(LevelMeasurement, RmsLevelOfKnownSignals)
{
    std::vector<float> square(16000);
    // Every sample squares to 1, so the level is 0 dB over any range.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 20) % 2 ? 1.0f : -1.0f;
    sample_file file(square);
    EXPECT_NEAR(measure_rms_level(file.stream, rate, 1, 0, 16000), 0.0f, 1e-6);
    // The last two arguments are the first frame and the frame count, and the start is absolute:
    // the call above has already read the stream.
    EXPECT_NEAR(measure_rms_level(file.stream, rate, 1, 1600, 3200), 0.0f, 1e-6);

    sample_file tone(sine(rate, 1000.0, 0.5, 32000));
    // A sine's RMS is its amplitude over the square root of 2, here about -9.03 dB; 32000 frames
    // hold 2000 full periods, so no partial cycle shifts the mean.
    EXPECT_NEAR(measure_rms_level(tone.stream, rate, 1, 0, 32000),
                20.0 * std::log10(0.5 / std::sqrt(2.0)), 1e-3);
}

TEST(LevelMeasurement, RmsLevelDividesByTheRequestedCount)
{
    // Only 1600 of the 3200 frames exist: the level is that of the 3200.
    sample_file file(std::vector<float>(1600, 1.0f));
    EXPECT_NEAR(measure_rms_level(file.stream, rate, 1, 0, 3200), 10.0 * std::log10(0.5), 1e-5);
}

TEST(LevelMeasurement, RmsLevelSentinels)
{
    sample_file file(std::vector<float>(1600, 1.0f));
    EXPECT_EQ(measure_rms_level(file.stream, rate, 1, 0, 0), -100.0f);
    // Starting exactly at the end of the data is treated like starting beyond it.
    EXPECT_EQ(measure_rms_level(file.stream, rate, 1, 1600, 100), -100.0f);
    EXPECT_EQ(measure_rms_level(file.stream, rate, 1, 5000, 100), -100.0f);
    EXPECT_EQ(measure_rms_level(file.stream, rate, 1, -1, 100), -100.0f);
    // Loudness has two sentinels: -70 for a negative start, but -100 for a null stream or an
    // unsupported rate.
    EXPECT_EQ(measure_loudness(file.stream, rate, 1, -1, 100), -70.0f);
    EXPECT_EQ(measure_rms_level(nullptr, rate, 1, 0, 100), -100.0f);
    // Zero is also the answer for a stream that opens with signal, so callers cannot tell the two
    // apart.
    EXPECT_EQ(measure_silence_from_beginning(nullptr, rate, 1, silence_threshold), 0);
    EXPECT_EQ(measure_silence_from_end(nullptr, rate, 1, silence_threshold), 0);
    EXPECT_EQ(measure_loudness(nullptr, rate, 1, 0, 100), -100.0f);
}

// Summing the squares of minutes of audio in single precision would drop most
// of each small term once the total is large.
TEST(LevelMeasurement, RmsLevelOfALongFileKeepsItsPrecision)
{
    // 1,920,000 squares of 0.01 add up to 19200, where neighbouring floats lie about 0.002 apart,
    // coarse against each term.
    const int64_t frames = rate * 120;
    sample_file file(std::vector<float>(static_cast<size_t>(frames), 0.1f));
    EXPECT_NEAR(measure_rms_level(file.stream, rate, 1, 0, frames), -20.0f, 0.001);
}

// Silence and level see a sample as the analysis step does: sparse NaN or
// infinite samples neither make a tone silent nor its level infinite, and
// samples whose squares overflow a float give a finite level.
TEST(LevelMeasurement, BadSamplesAreMeasuredAsTheAnalysisTakesThem)
{
    const std::vector<float> clean =
        concatenate(concatenate(zeros(8000), sine(rate, 440.0, 0.5, 16000)), zeros(5600));
    // Finite itself, but its square is infinite in single precision.
    const float largest = std::numeric_limits<float>::max();
    const struct
    {
        const char* name;
        std::vector<float> samples;
    } cases[] = {
        {"NaN every 100", with_every(clean, 100, nan_value)},
        {"infinities every 100", with_every(clean, 100, infinity)},
        {"infinities every 7", with_every(clean, 7, infinity)},
        {"largest floats every 50", with_every(clean, 50, largest)},
        {"tone times 1e30", scaled(clean, 1e30f)},
        {"all NaN", std::vector<float>(clean.size(), nan_value)},
    };
    for (const auto& c : cases)
    {
        // The reference stream holds the same samples after as_analysed, so the checks demand
        // identical results from both streams rather than particular values.
        sample_file file(c.samples), reference(as_analysed(c.samples));
        const int64_t frames = static_cast<int64_t>(c.samples.size());
        EXPECT_EQ(measure_silence_from_beginning(file.stream, rate, 1, silence_threshold),
                  measure_silence_from_beginning(reference.stream, rate, 1, silence_threshold))
            << c.name;
        EXPECT_EQ(measure_silence_from_end(file.stream, rate, 1, silence_threshold),
                  measure_silence_from_end(reference.stream, rate, 1, silence_threshold))
            << c.name;
        // Two NaN levels would fail here as well, since NaN never equals itself.
        EXPECT_EQ(measure_rms_level(file.stream, rate, 1, 0, frames),
                  measure_rms_level(reference.stream, rate, 1, 0, frames))
            << c.name;
    }
}

TEST(LevelMeasurement, LoudnessOfASineMatchesTheMeterAndTheReferenceLevel)
{
    const std::vector<float> signal = sine(rate, 997.0, 0.5, rate * 20);
    sample_file file(signal);
    const float loudness = measure_loudness(file.stream, rate, 1, 0, rate * 20);
    EXPECT_NEAR(loudness, 20.0 * std::log10(0.5) - 3.01, 0.1);

    loudness_meter* meter = loudness_meter_open(rate, false);
    // Equality is exact: one feed of the whole signal must give the same value as the
    // measurement's own reading of the file.
    EXPECT_EQ(loudness,
              loudness_meter_feed(meter, signal.data(), static_cast<int32_t>(signal.size())));
    loudness_meter_close(&meter);
}

TEST(LevelMeasurement, LoudnessFeedsOnlyWholeBlocksFromTheStart)
{
    // Loud for 2 s, then a partial block of louder signal that is never fed.
    const std::vector<float> signal =
        concatenate(sine(rate, 997.0, 0.1, rate * 2), sine(rate, 997.0, 1.0, 1000));
    sample_file file(signal);
    loudness_meter* meter = loudness_meter_open(rate, false);
    const float expected =
        loudness_meter_feed(meter, signal.data(), static_cast<int32_t>(rate * 2));
    loudness_meter_close(&meter);
    // The request covers 160000 frames but the file has 33000; the measurement ends with the last
    // whole block, at frame 32000.
    EXPECT_EQ(measure_loudness(file.stream, rate, 1, 0, rate * 10), expected);
    // Starting one second in measures only the second second.
    const float later = measure_loudness(file.stream, rate, 1, rate, rate);
    // A new meter keeps the first second out of the expected value.
    meter = loudness_meter_open(rate, false);
    EXPECT_EQ(later, loudness_meter_feed(meter, signal.data() + rate, static_cast<int32_t>(rate)));
    loudness_meter_close(&meter);
}

TEST(LevelMeasurement, LoudnessAtAnotherRateIsTheSentinel)
{
    sample_file file(sine(rate, 997.0, 0.5, 44100));
    // Capture has to start before the call, because the message is printed when the measurement
    // opens its own meter.
    testing::internal::CaptureStderr();
    EXPECT_EQ(measure_loudness(file.stream, 44100, 1, 0, 44100), -100.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "loudness_meter_open: Unsupported sampling rate.\n");
}

TEST(LevelMeasurement, ImpossibleBlockSizesReadNothing)
{
    sample_file file(std::vector<float>(1600, 1.0f));
    // Channel counts of zero or less, a negative rate, and a rate of 4, whose tenth of a second is
    // less than one frame, leave no usable block.
    for (auto [sample_rate, channels] : {std::pair{int64_t{16000}, 0},
                                         {int64_t{16000}, -2},
                                         {int64_t{4}, 1},
                                         {int64_t{-16000}, 1}})
    {
        // At threshold 1.0 these full-scale samples count as silent, so reading them as a valid
        // mono stream would give 1600; 0 shows that nothing was counted.
        EXPECT_EQ(measure_silence_from_beginning(file.stream, sample_rate, channels, 1.0f), 0);
        EXPECT_EQ(measure_silence_from_end(file.stream, sample_rate, channels, 1.0f), 0);
        EXPECT_EQ(measure_rms_level(file.stream, sample_rate, channels, 0, 1600), -100.0f);
        EXPECT_EQ(measure_loudness(file.stream, sample_rate, channels, 0, 1600), -100.0f);
    }
}

} // namespace
