/*
 * Every measurement here works on a stream of raw floats with one heap buffer of about 100 ms,
 * sized from the sample rate and channel count and freed before the result is returned. The two
 * silence counts compare the mean square of each block with a power threshold and stop at the
 * first louder block, one reading forward and the other stepping backward. The RMS level adds up
 * squares over the blocks it reads, while the loudness is left to a loudness meter that lives for
 * one call. The position of the stream is the only state that outlasts a call: the forward silence
 * count starts wherever it stands, and the others seek first.
 */
#include "toolkit/units/level_measurement.h"

#include <cmath>
#include <cstdlib>
#include <sys/types.h>

#include "toolkit/math/conversions.h"
#include "toolkit/units/loudness_meter.h"
#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

namespace
{

float* allocate_block(int64_t samples, const char* name)
{
    return static_cast<float*>(
        allocate_zeroed_or_exit(static_cast<size_t>(samples), sizeof(float), name));
}

// The divisor is the number of samples actually read, so a short block is judged on its own
// length. Samples are limited to +-1000, so 1600 of them sum to 1.6e9 at most, far inside float
// range.
float block_mean_square(const float* samples, size_t count)
{
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i)
    {
        const float x = sanitised_sample(samples[i]);
        sum += x * x;
    }
    return sum / static_cast<float>(count > 0 ? count : 1);
}

// Turns a frame index into a byte offset: frame 1600 of a stereo stream lies at 1600 x 2 x 4 =
// 12800. Seeking past the end can succeed, so callers notice that case only when the next read
// returns nothing. A successful seek also clears the end-of-file flag left by earlier reads.
bool seek_frame(FILE* stream, int64_t frame, int32_t channels)
{
    if (frame < 0) return false;
    const int64_t offset = frame * channels * static_cast<int64_t>(sizeof(float));
    return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

} // namespace

int64_t measure_silence_from_beginning(FILE* stream, int64_t sample_rate, int32_t channels,
                                       float threshold)
{
    if (stream == nullptr) return 0;
    // Rounds to nearest where the backward count takes the floor: at 11025 Hz the block is 1103
    // frames here and 1102 there.
    const int64_t block_frames = llround(static_cast<double>(sample_rate) * 0.1);
    if (block_frames < 1 || channels < 1) return 0;
    const int64_t block_samples = block_frames * channels;
    float* block = allocate_block(block_samples, "measure_silence_from_beginning");

    int64_t silent_frames = 0;
    for (;;)
    {
        const size_t got = fread(block, sizeof(float), static_cast<size_t>(block_samples), stream);
        if (got == 0) break;
        // The loud block is left out whole, so the result moves in block steps. At 16000 Hz, if
        // the third block is the first above the threshold, the result is 3200 frames.
        if (block_mean_square(block, got) > threshold) break;
        silent_frames += static_cast<int64_t>(got) / channels;
        if (got < static_cast<size_t>(block_samples)) break;
    }
    free(block);
    return silent_frames;
}

int64_t measure_silence_from_end(FILE* stream, int64_t sample_rate, int32_t channels,
                                 float threshold)
{
    if (stream == nullptr) return 0;
    const int64_t block_frames =
        static_cast<int64_t>(std::floor(static_cast<double>(sample_rate) * 0.1));
    if (block_frames < 1 || channels < 1) return 0;
    if (fseeko(stream, 0, SEEK_END) != 0) return 0;
    const off_t bytes = ftello(stream);
    const int64_t frame_bytes = channels * static_cast<int64_t>(sizeof(float));
    // A failed ftello gives -1 and counts as an empty stream. The division drops an incomplete
    // last frame, which keeps every later seek on a frame boundary.
    const int64_t stream_frames = bytes > 0 ? static_cast<int64_t>(bytes) / frame_bytes : 0;
    if (stream_frames == 0) return 0;
    float* block = allocate_block(block_frames * channels, "measure_silence_from_end");

    // Blocks are aligned on the end of the stream; the one at its start may
    // be shorter and is examined like the others.
    int64_t silent_frames = 0;
    int64_t end = stream_frames;
    while (end > 0)
    {
        // At 16000 Hz a silent stream of 4000 frames is examined as 2400 to 4000, 800 to 2400 and
        // 0 to 800.
        const int64_t begin = end > block_frames ? end - block_frames : 0;
        const size_t wanted = static_cast<size_t>((end - begin) * channels);
        if (!seek_frame(stream, begin, channels)) break;
        const size_t got = fread(block, sizeof(float), wanted, stream);
        if (got == 0 || block_mean_square(block, got) > threshold) break;
        silent_frames += end - begin;
        end = begin;
    }
    free(block);
    return silent_frames;
}

float measure_rms_level(FILE* stream, int64_t sample_rate, int32_t channels, int64_t start_frame,
                        int64_t count)
{
    if (stream == nullptr) return -100.0f;
    const int64_t block_frames = sample_rate / 10;
    if (block_frames < 1 || channels < 1 || count < 1) return -100.0f;
    if (!seek_frame(stream, start_frame, channels)) return -100.0f;
    const int64_t block_samples = block_frames * channels;
    float* block = allocate_block(block_samples, "measure_rms_level");

    // A whole file's sum of squares would lose its small terms in single
    // precision, so the total is kept in double.
    double sum = 0.0;
    int64_t samples_read = 0;
    while (samples_read < count * channels)
    {
        const size_t got = fread(block, sizeof(float), static_cast<size_t>(block_samples), stream);
        for (size_t i = 0; i < got; ++i)
        {
            const float x = sanitised_sample(block[i]);
            sum += static_cast<double>(x * x);
        }
        samples_read += static_cast<int64_t>(got);
        if (got < static_cast<size_t>(block_samples)) break;
    }
    free(block);
    // Nothing read is reported as the floor level here, so a zero sum from an empty read never
    // reaches the dB conversion.
    if (samples_read == 0) return -100.0f;
    return pow2db(static_cast<float>(sum / (static_cast<double>(count) * channels)));
}

float measure_loudness(FILE* stream, int64_t sample_rate, int32_t channels, int64_t start_frame,
                       int64_t count)
{
    if (stream == nullptr) return -100.0f;
    const int64_t block_frames = sample_rate / 10;
    if (block_frames < 1 || channels < 1) return -100.0f;
    // Opened with bypass off, since a bypassed meter would not measure. It comes before the buffer
    // allocation, so a refused rate can return with nothing to free.
    loudness_meter* meter = loudness_meter_open(sample_rate, false);
    if (meter == nullptr) return -100.0f;
    const int64_t block_samples = block_frames * channels;
    float* block = allocate_block(block_samples, "measure_loudness");

    int64_t fed_frames = 0;
    if (seek_frame(stream, start_frame, channels))
    {
        while (!feof(stream) && fed_frames < count)
        {
            const size_t got =
                fread(block, sizeof(float), static_cast<size_t>(block_samples), stream);
            if (got < static_cast<size_t>(block_samples)) break;
            loudness_meter_feed(meter, block, static_cast<int32_t>(block_samples));
            fed_frames += block_frames;
        }
    }
    parameter_value loudness{};
    loudness_meter_get(meter, LOUDNESS_METER_LOUDNESS, &loudness);
    free(block);
    loudness_meter_close(&meter);
    return loudness.real;
}
