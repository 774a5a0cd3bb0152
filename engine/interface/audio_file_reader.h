/* The first stages of a file conversion: the progress callback with its
   stages, and the reading of an audio file (anything libsndfile reads: WAV,
   AIFF, MP3) into an anonymous temporary file of raw interleaved 32-bit
   floats, decoded, mixed down to the instance's channel count and resampled
   to its rate. The file is streamed: memory holds one block at a time.
   Reads and writes files and prints: never on the audio thread. No state is
   kept between calls. */
#ifndef VIMBREL_ENGINE_INTERFACE_AUDIO_FILE_READER_H
#define VIMBREL_ENGINE_INTERFACE_AUDIO_FILE_READER_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "engine/writers/output_writer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The stage that a conversion reports. */
typedef int32_t vimbrel_stage;
enum
{
    VIMBREL_STAGE_READING = 0,        /* before the input is opened, and while it is read */
    VIMBREL_STAGE_PROCESSING = 1,     /* after each chunk of analysis */
    VIMBREL_STAGE_POSTPROCESSING = 2, /* before post-processing */
    VIMBREL_STAGE_WRITING = 3         /* before writing */
};

/* The progress callback of a conversion, called on the converting thread:
   the cancel flag (false at the start; set it to true to cancel), the stage
   and the fraction done, 0 to 1 in stage 1 and 2.0 (no measurable fraction)
   in the other stages. It carries no context of its own. */
typedef void (*vimbrel_progress)(bool* cancel, vimbrel_stage stage, float progress);

/* How often the reading stages report: every this many blocks read. */
enum
{
    AUDIO_FILE_READER_REPORT_BLOCKS = 32
};

/* Reads the audio file at path into a new anonymous temporary file (tmpfile)
   of raw floats with channels interleaved samples per frame at rate Hz:
   decoding in blocks of 1024 samples, each stored as the analysis step takes
   it (0 when not finite, else limited to +-1000), a mix-down
   (left + right) x 0.5 when the file has two channels and channels is 1, and
   a resampling in blocks of one hop (hop output samples) when the file's rate
   differs from rate. With verbose it prints "Downmixing..." and
   "Resampling..." to standard output.
   While reading it calls progress (when not null) with stage 0 and 2.0 every
   AUDIO_FILE_READER_REPORT_BLOCKS blocks of each stage and stops when *cancel
   becomes true.
   On success returns 0, stores the rewound temporary file in *samples (the
   caller closes it) and the number of frames in it, counted as written (not
   the header's figure), in *frames. Failures, with nothing left open and
   *samples null: 8 when libsndfile cannot open the file or the resampler
   cannot convert its rate; 6 when the file has more than two channels, fewer
   than channels, or two channels that would need resampling for a
   two-channel instance; 11 when a temporary file cannot be made or written
   in full (a short write of the decoded data also prints "Warning: Decoded
   data is possibly incomplete.\n" to standard error); 12 when cancelled.
   A null path gives 8; a null samples or frames, a channel count other than
   1 or 2, a rate below 1 or a hop below 1 give 8 without reading. A null
   cancel counts as a flag that stays false.
   A failed buffer allocation prints "vimbrel_decode", "vimbrel_mix_down" or
   "vimbrel_resample" with perror and exits with status 1. */
vimbrel_result read_audio_file(const char* path, int32_t channels, int64_t rate, int32_t hop,
                               bool verbose, vimbrel_progress progress, bool* cancel,
                               FILE** samples, int64_t* frames);

#ifdef __cplusplus
}
#endif

#endif
