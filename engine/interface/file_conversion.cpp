/*
 * Runs a whole audio file through the engine's live analysis path. vimbrel_convert has the input
 * decoded into a temporary file of raw floats, works out from silence, start offset and longest
 * duration which frames to analyse, and feeds that range chunk by chunk to vimbrel_process. The
 * results gather in the instance, from which vimbrel_write collects the output tracks for the
 * writer. A level measurement, when asked for, has to come before the first chunk, and
 * post-processing between the last chunk and the writing. One cancel flag, local to the
 * conversion, is carried through the stages.
 */
#include "engine/interface/file_conversion.h"

#include <sys/types.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/interface/analysis.h"
#include "engine/interface/instance_record.h"
#include "engine/interface/postprocessing.h"
#include "toolkit/math/allocation.h"
#include "toolkit/math/conversions.h"
#include "toolkit/units/level_measurement.h"
#include "toolkit/units/unit_values.h"

namespace
{

// seconds x rate rounded half away from zero, at most limit: compared in
// double before converting, so that an infinite setting stays in range.
int64_t frames_of_seconds(float seconds, int64_t rate, int64_t limit)
{
    const double frames = std::round(static_cast<double>(seconds) * static_cast<double>(rate));
    // The negated comparison also sends NaN to limit, since a NaN compares false. With 0.5 seconds
    // at 44100 Hz the result is 22050, or limit if that is smaller; a negative setting gives 0.
    if (!(frames < static_cast<double>(limit))) return limit;
    return frames > 0.0 ? static_cast<int64_t>(frames) : 0;
}

// Reports a stage and answers whether the callback asked to cancel.
bool cancelled(vimbrel_progress progress, bool* cancel, vimbrel_stage stage, float fraction)
{
    if (progress != nullptr) progress(cancel, stage, fraction);
    return *cancel;
}

// Sets the amplifier so that the range's RMS level meets the target: a level of -30 dBFS with a
// target of -20 gives a gain of +10 dB. A range at or below the silence threshold gets 0 dB, so
// that near-silence is not blown up into noise.
void normalize_level(vimbrel_instance* instance, FILE* samples, int64_t first, int64_t count)
{
    const bool verbose = instance->verbose;
    if (verbose) puts("Measuring signal level...");
    const float level =
        measure_rms_level(samples, instance->sample_rate, instance->channels, first, count);
    if (verbose) printf("  %.2f dBFS\n", level);
    const float gain = level > instance->silence_threshold ? instance->target_level - level : 0.0f;
    amplifier_set(instance->amplifier, AMPLIFIER_BYPASS, flag_value(false));
    amplifier_set(instance->amplifier, AMPLIFIER_GAIN, real_value(gain));
}

// Feeds count frames from first through the live analysis path, in chunks of
// the mono input size, reporting after each chunk. 0, 11 (a seek or read
// error) or 12.
vimbrel_result analyse_frames(vimbrel_instance* instance, FILE* samples, int64_t first,
                              int64_t count, vimbrel_progress progress, bool* cancel)
{
    const int32_t channels = instance->channels;
    const int32_t chunk_frames = instance->mono_input_size;
    float* chunk = static_cast<float*>(allocate_or_exit(
        static_cast<size_t>(chunk_frames) * static_cast<size_t>(channels) * sizeof(float),
        "vimbrel_convert"));
    if (instance->verbose) puts("Processing...");
    vimbrel_result result = VIMBREL_OK;
    // Widened to off_t before multiplying, so that long files do not overflow 32 bits: frame 44100
    // in stereo starts at byte 352800.
    const off_t offset = static_cast<off_t>(first) * channels * static_cast<off_t>(sizeof(float));
    if (fseeko(samples, offset, SEEK_SET) != 0) result = VIMBREL_TEMP_FILE_ERROR;
    int64_t total = 0;
    while (result == VIMBREL_OK && total < count)
    {
        // One item is a whole frame, so got counts frames, and an incomplete frame at the end of
        // the file is left out.
        const size_t got = fread(chunk, sizeof(float) * static_cast<size_t>(channels),
                                 static_cast<size_t>(chunk_frames), samples);
        if (got == 0) break;
        const int64_t room = count - total;
        // Cuts the last chunk so that frames past the range, such as trailing silence, are not
        // analysed: 1000 frames in chunks of 400 are handed over as 400, 400 and 200.
        const int32_t handed = static_cast<int32_t>(static_cast<int64_t>(got) < room ? got : room);
        vimbrel_process(instance, chunk, handed, nullptr);
        total += handed;
        const float fraction = static_cast<float>(static_cast<double>(total) / count);
        if (cancelled(progress, cancel, VIMBREL_STAGE_PROCESSING, fraction))
            result = VIMBREL_CANCELLED;
    }
    // A read of zero frames ends the loop both at the end of the file and on an error; only ferror
    // tells them apart, and an early end alone is no failure.
    if (result == VIMBREL_OK && total < count && ferror(samples)) result = VIMBREL_TEMP_FILE_ERROR;
    // The frames short of a hop still waiting in the live input buffer.
    if (instance->input_fill > 0)
    {
        vimbrel_analyze(instance, instance->input, instance->input_fill, nullptr);
        instance->input_fill = 0;
    }
    free(chunk);
    return result;
}

} // namespace

vimbrel_result vimbrel_convert(vimbrel_instance* instance, const char* input, const char* output,
                               const char* temporary_folder, vimbrel_progress progress, float start,
                               float end)
{
    if (instance == nullptr) return VIMBREL_BAD_INSTANCE;
    if (!instance->initialised) return VIMBREL_NOT_INITIALIZED;
    bool cancel = false;
    if (cancelled(progress, &cancel, VIMBREL_STAGE_READING, 2.0f)) return VIMBREL_CANCELLED;

    const bool verbose = instance->verbose;
    const int64_t rate = instance->sample_rate;
    const int32_t channels = instance->channels;
    FILE* samples = nullptr;
    int64_t frames = 0;
    vimbrel_result result = read_audio_file(input, channels, rate, instance->hop, verbose, progress,
                                            &cancel, &samples, &frames);
    // A failed read leaves nothing open. From here on samples belongs to this function, which must
    // reach the fclose below before it returns.
    if (result != VIMBREL_OK) return result;

    int64_t limit = frames;
    if (instance->max_duration > 0.0f)
        limit = frames_of_seconds(instance->max_duration, rate, frames);

    int64_t leading = 0, trailing = 0;
    if (instance->trim_silence)
    {
        const float threshold = db2pow(instance->silence_threshold);
        if (verbose) puts("Measuring silence from the beginning...");
        rewind(samples);
        leading = measure_silence_from_beginning(samples, rate, channels, threshold);
        if (verbose) printf("  %.2f seconds\n", static_cast<double>(leading) / rate);
        if (verbose) puts("Measuring silence from the end...");
        trailing = measure_silence_from_end(samples, rate, channels, threshold);
        if (verbose) printf("  %.2f seconds\n", static_cast<double>(trailing) / rate);
    }

    int64_t skip = 0;
    if (instance->start_offset > 0.0f)
    {
        skip = frames_of_seconds(instance->start_offset, rate, frames);
        if (verbose) printf("Fast forward to %.2f seconds...\n", instance->start_offset);
    }

    // The limit applies after trimming and skipping: 441000 frames less 44100 leading, 22050
    // trailing and 88200 skipped leave 286650, which a limit of 220500 then cuts. In a silent file
    // the leading and trailing parts can overlap and make the difference negative; it becomes 0
    // and no chunk is read.
    int64_t count = frames - leading - trailing - skip;
    if (count < 0) count = 0;
    if (count > limit) count = limit;

    if (instance->normalize) normalize_level(instance, samples, leading + skip, count);

    result = analyse_frames(instance, samples, leading + skip, count, progress, &cancel);
    // Closed before the result is looked at, so that a cancel or a read error closes it too.
    fclose(samples);
    if (result != VIMBREL_OK) return result;

    if (cancelled(progress, &cancel, VIMBREL_STAGE_POSTPROCESSING, 2.0f)) return VIMBREL_CANCELLED;
    if (instance->postprocessing) vimbrel_postproc(instance);
    if (cancelled(progress, &cancel, VIMBREL_STAGE_WRITING, 2.0f)) return VIMBREL_CANCELLED;
    return vimbrel_write(instance, output, temporary_folder, start, end);
}

vimbrel_result vimbrel_write(vimbrel_instance* instance, const char* path,
                             const char* temporary_folder, float start, float end)
{
    if (instance == nullptr) return VIMBREL_BAD_INSTANCE;
    if (!instance->initialised) return VIMBREL_NOT_INITIALIZED;
    if (path == nullptr) return VIMBREL_OUTPUT_ERROR;
    if (instance->verbose) printf("Writing output to \"%s\"...\n", path);
    const int32_t format = output_format_from_path(path);
    instance->output_format = format;
    output_tracks tracks{};
    gather_output_tracks(instance, &tracks);
    const vimbrel_result result =
        write_output_files(&tracks, format, path, temporary_folder, start, end);
    // Released whatever the writer returned, and only after it has finished with the tracks.
    release_output_tracks(&tracks);
    return result;
}
