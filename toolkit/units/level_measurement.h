/* Level measurement of sample files: the silent stretches at the beginning and
   the end, the RMS level and the gated loudness of a stream of raw interleaved
   32-bit floats in the machine's byte order (one frame is one sample per
   channel). Counts are in frames; every function reads in blocks of about
   100 ms and allocates one block buffer per call, exiting the process when
   memory runs out. Read errors end the reading like the end of the stream.
   The silence and RMS measurements take a sample as the analysis step does:
   0 when it is not finite, else limited to +-1000, so that a sum of squares
   is neither NaN nor infinite. Not for the audio thread (file I/O). */
#ifndef VIMBREL_TOOLKIT_UNITS_LEVEL_MEASUREMENT_H
#define VIMBREL_TOOLKIT_UNITS_LEVEL_MEASUREMENT_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frames of silence from the stream's current position: blocks of
   rate x 0.1 frames (rounded) are read until the first whose mean square
   exceeds threshold (a power; a block equal to it is silent); returns the
   frames before that block, or all frames read when none exceeds it. Leaves
   the stream after that block. 0 for a null stream or a block size below 1. */
int64_t measure_silence_from_beginning(FILE* stream, int64_t sample_rate, int32_t channels,
                                       float threshold);
/* Frames of silence at the end of the stream, in blocks of floor(rate x 0.1)
   frames walked back from the end (the block at the start of the stream may be
   shorter); never more than the stream's frames. 0 for a null or empty stream
   or a block size below 1. */
int64_t measure_silence_from_end(FILE* stream, int64_t sample_rate, int32_t channels,
                                 float threshold);
/* RMS level in dB of count frames from start_frame: the sum of the squares of
   every sample read (whole blocks of rate / 10 frames, so the last block may
   reach past count) divided by count x channels. -100 for a null stream, a
   count below 1, nothing read (start below 0, or at or past the end) or a
   block size below 1. */
float measure_rms_level(FILE* stream, int64_t sample_rate, int32_t channels, int64_t start_frame,
                        int64_t count);
/* Gated loudness in LKFS of at least count frames from start_frame: whole
   blocks of rate / 10 frames are fed to a loudness meter (a shorter last block
   is not fed). The meter sees the samples as they lie in the stream, so the
   figure is that of a mono stream. -100 for a null stream, a block size below
   1, or a rate that the meter refuses (anything but 16000 Hz, with its message
   on stderr). Nothing is fed (the meter's -70) for a start below 0. */
float measure_loudness(FILE* stream, int64_t sample_rate, int32_t channels, int64_t start_frame,
                       int64_t count);

#ifdef __cplusplus
}
#endif

#endif
