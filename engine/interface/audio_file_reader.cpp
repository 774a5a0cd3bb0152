/*
 * Turns an audio file into raw floats through up to three passes: decoding, then a mix-down of
 * stereo to mono, then resampling. Each pass streams its input into a new temporary file and hands
 * that file over only on success; on failure it closes the file itself. read_audio_file checks the
 * channel layout and the rate before the first pass, and closes each intermediate file once the
 * next pass has consumed it. One reading_progress is shared by all the passes, so reporting and
 * cancelling work the same way in each.
 */
#include "engine/interface/audio_file_reader.h"

#include <sndfile.h>

#include <cstdlib>

#include "toolkit/math/allocation.h"
#include "toolkit/units/resampler.h"
#include "toolkit/units/unit_values.h"

namespace
{

// Counts single values, so a block is 1024 mono frames or 512 stereo frames. It must stay a
// multiple of the channel count, because libsndfile reads whole frames.
constexpr int32_t decoding_block = 1024; // samples
constexpr int32_t mix_down_block = 512;  // frames

// Calls the progress callback every few blocks; true when cancelled.
struct reading_progress
{
    vimbrel_progress progress;
    bool* cancel;
    // Carries over between passes: if decoding ends 20 blocks after a report, the next pass
    // reports after its 12th block.
    int32_t blocks = 0;

    bool block_done()
    {
        // The cancel flag is looked at only here, on every 32nd block, even without a callback;
        // while decoding that is every 32768 samples.
        if (++blocks < AUDIO_FILE_READER_REPORT_BLOCKS) return false;
        blocks = 0;
        if (progress != nullptr) progress(cancel, VIMBREL_STAGE_READING, 2.0f);
        // Read after the callback, so a cancel set inside it stops the pass at once. The pointer
        // is never null, since read_audio_file substitutes a local flag.
        return *cancel;
    }
};

bool write_all(const float* samples, size_t count, FILE* stream)
{
    return fwrite(samples, sizeof(float), count, stream) == count;
}

// Ends a stage's temporary file: flushed (a full disk may show only here)
// and rewound; false on any error.
bool finish_stage(FILE* stream)
{
    // The rewind lets the next pass read from the start, and C also requires a flush or a seek
    // between writing and reading the same stream.
    return fflush(stream) == 0 && !ferror(stream) && fseek(stream, 0, SEEK_SET) == 0;
}

vimbrel_result decode(SNDFILE* file, int32_t channels, reading_progress& report, FILE** out,
                      int64_t* frames)
{
    FILE* decoded = tmpfile();
    if (decoded == nullptr) return VIMBREL_TEMP_FILE_ERROR;
    float* block =
        static_cast<float*>(allocate_or_exit(decoding_block * sizeof(float), "vimbrel_decode"));
    vimbrel_result result = VIMBREL_OK;
    int64_t samples = 0;
    for (;;)
    {
        const sf_count_t got = sf_read_float(file, block, decoding_block);
        if (got <= 0) break;
        // The mix-down and the resampler would spread a NaN or an infinity
        // over the samples around it before the analysis step could take it
        // as 0, so the samples are stored as that step takes them.
        for (sf_count_t i = 0; i < got; ++i)
            block[i] = sanitised_sample(block[i]);
        if (!write_all(block, static_cast<size_t>(got), decoded))
        {
            result = VIMBREL_TEMP_FILE_ERROR;
            break;
        }
        // Counts interleaved values; the division by channels at the end makes 3000 stereo samples
        // 1500 frames.
        samples += got;
        if (report.block_done())
        {
            result = VIMBREL_CANCELLED;
            break;
        }
    }
    free(block);
    // Skipped after a cancel, so that result is not replaced by a file error.
    if (result == VIMBREL_OK && !finish_stage(decoded)) result = VIMBREL_TEMP_FILE_ERROR;
    if (result == VIMBREL_TEMP_FILE_ERROR)
        fputs("Warning: Decoded data is possibly incomplete.\n", stderr);
    if (result != VIMBREL_OK)
    {
        fclose(decoded);
        return result;
    }
    *out = decoded;
    *frames = samples / channels;
    return VIMBREL_OK;
}

// Expects interleaved stereo; the caller keeps ownership of input, whatever the result.
vimbrel_result mix_down(FILE* input, reading_progress& report, FILE** out, int64_t* frames)
{
    FILE* mixed = tmpfile();
    if (mixed == nullptr) return VIMBREL_TEMP_FILE_ERROR;
    float* block = static_cast<float*>(
        allocate_or_exit(2 * mix_down_block * sizeof(float), "vimbrel_mix_down"));
    vimbrel_result result = VIMBREL_OK;
    int64_t written = 0;
    for (;;)
    {
        // The item is a left and right pair, so got counts frames and a pair is never split
        // between blocks.
        const size_t got = fread(block, 2 * sizeof(float), mix_down_block, input);
        if (got == 0) break;
        // Works in place: index i never passes 2 * i, so no unread sample is overwritten. The
        // frames (0.2, 0.4) and (0.6, 1.0) become 0.3 and 0.8.
        for (size_t i = 0; i < got; ++i)
            block[i] = (block[2 * i] + block[2 * i + 1]) * 0.5f;
        if (!write_all(block, got, mixed))
        {
            result = VIMBREL_TEMP_FILE_ERROR;
            break;
        }
        written += static_cast<int64_t>(got);
        if (report.block_done())
        {
            result = VIMBREL_CANCELLED;
            break;
        }
    }
    free(block);
    if (result == VIMBREL_OK && !finish_stage(mixed)) result = VIMBREL_TEMP_FILE_ERROR;
    if (result != VIMBREL_OK)
    {
        fclose(mixed);
        return result;
    }
    *out = mixed;
    *frames = written;
    return VIMBREL_OK;
}

// Treats the input as a single channel. The converter keeps its phase from block to block, so
// blocks must be passed in file order.
vimbrel_result resample(FILE* input, resampler* converter, int32_t hop, reading_progress& report,
                        FILE** out, int64_t* frames)
{
    FILE* resampled = tmpfile();
    if (resampled == nullptr) return VIMBREL_TEMP_FILE_ERROR;
    // The input of one hop grows with the decimation phase; the output may
    // exceed a hop by up to one decimation step, which must fit.
    const int32_t input_capacity = resampler_input_size(converter, hop + 1) + 16;
    const int32_t output_capacity = hop + resampler_downsampling_factor(converter);
    float* in = static_cast<float*>(
        allocate_or_exit(static_cast<size_t>(input_capacity) * sizeof(float), "vimbrel_resample"));
    float* output = static_cast<float*>(
        allocate_or_exit(static_cast<size_t>(output_capacity) * sizeof(float), "vimbrel_resample"));
    vimbrel_result result = VIMBREL_OK;
    int64_t written = 0;
    for (;;)
    {
        // Asked again for each block, because the input needed for one hop varies with the
        // converter's phase.
        int32_t wanted = resampler_input_size(converter, hop);
        // A request for 0 samples would make fread return 0, which the loop takes for the end of
        // the input.
        if (wanted < 1) wanted = 1;
        if (wanted > input_capacity) wanted = input_capacity;
        const size_t got = fread(in, sizeof(float), static_cast<size_t>(wanted), input);
        if (got == 0) break;
        const int32_t made =
            resampler_process(converter, in, static_cast<int32_t>(got), output, output_capacity);
        if (made < 0)
        {
            result = VIMBREL_INPUT_ERROR;
            break;
        }
        // A block that yields no output is no error: writing 0 samples succeeds and the loop reads
        // on.
        if (!write_all(output, static_cast<size_t>(made), resampled))
        {
            result = VIMBREL_TEMP_FILE_ERROR;
            break;
        }
        written += made;
        if (report.block_done())
        {
            result = VIMBREL_CANCELLED;
            break;
        }
    }
    free(in);
    free(output);
    if (result == VIMBREL_OK && !finish_stage(resampled)) result = VIMBREL_TEMP_FILE_ERROR;
    if (result != VIMBREL_OK)
    {
        fclose(resampled);
        return result;
    }
    *out = resampled;
    *frames = written;
    return VIMBREL_OK;
}

} // namespace

vimbrel_result read_audio_file(const char* path, int32_t channels, int64_t rate, int32_t hop,
                               bool verbose, vimbrel_progress progress, bool* cancel,
                               FILE** samples, int64_t* frames)
{
    // Cleared before the other checks, so that the caller finds null after any failure. *frames
    // has no such guarantee: it may hold the count of an earlier pass.
    if (samples != nullptr) *samples = nullptr;
    if (path == nullptr || samples == nullptr || frames == nullptr || channels < 1 ||
        channels > 2 || rate < 1 || hop < 1)
        return VIMBREL_INPUT_ERROR;
    bool never_cancelled = false;
    reading_progress report{progress, cancel != nullptr ? cancel : &never_cancelled};

    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) return VIMBREL_INPUT_ERROR;
    const bool resampling = info.samplerate != rate;
    // Resampling handles mono only. A 44100 Hz stereo file wanted as mono at 16000 Hz passes, as
    // it is mixed down first; wanted as stereo it is refused, as is a mono file wanted as stereo.
    if (info.channels > 2 || info.channels < channels || (resampling && channels == 2))
    {
        sf_close(file);
        return VIMBREL_BAD_CHANNELS;
    }
    resampler* converter = nullptr;
    if (resampling)
    {
        // Opened before decoding, so a rate that cannot be converted fails before any audio is
        // read.
        converter = info.samplerate > 0 ? resampler_open(info.samplerate, rate) : nullptr;
        if (converter == nullptr)
        {
            sf_close(file);
            return VIMBREL_INPUT_ERROR;
        }
    }

    FILE* current = nullptr;
    vimbrel_result result = decode(file, info.channels, report, &current, frames);
    sf_close(file);
    if (result == VIMBREL_OK && info.channels > channels)
    {
        if (verbose) puts("Downmixing...");
        FILE* mixed = nullptr;
        result = mix_down(current, report, &mixed, frames);
        // Closed whether or not the mix-down worked. After a failure mixed is still null, so
        // current becomes null and the file is not closed twice.
        fclose(current);
        current = mixed;
    }
    if (result == VIMBREL_OK && resampling)
    {
        if (verbose) puts("Resampling...");
        FILE* resampled = nullptr;
        result = resample(current, converter, hop, report, &resampled, frames);
        fclose(current);
        current = resampled;
    }
    resampler_close(&converter);
    if (result != VIMBREL_OK)
    {
        if (current != nullptr) fclose(current);
        return result;
    }
    *samples = current;
    return VIMBREL_OK;
}
