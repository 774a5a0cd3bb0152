/* Loudness meter: programme loudness in LKFS, K-weighted, over 400 ms blocks
   that advance by 100 ms, with an absolute gate at -70 LKFS and a relative
   gate 10 dB below the loudness of the blocks that passed the absolute gate.
   Each block is gated once, when it completes, so the gated loudness is a
   running value that can be read at any time. Works at 16000 Hz only (its
   K-weighting coefficients are fixed for that rate). One NaN or infinite
   sample stays in the K-weighting filters' state until loudness_meter_clear:
   every later block is NaN and fails the gates, so the loudness stops
   following the signal. */
#ifndef VIMBREL_TOOLKIT_UNITS_LOUDNESS_METER_H
#define VIMBREL_TOOLKIT_UNITS_LOUDNESS_METER_H

#include <stdbool.h>
#include <stdint.h>

#include "toolkit/units/amplifier.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct loudness_meter loudness_meter;

typedef enum loudness_meter_key
{
    LOUDNESS_METER_BYPASS = 0,             /* flag; the only key that set accepts */
    LOUDNESS_METER_ABSOLUTE_THRESHOLD = 1, /* float, -70 LKFS (read only) */
    LOUDNESS_METER_RELATIVE_THRESHOLD = 2, /* float, -10 dB (read only) */
    LOUDNESS_METER_GATING_INTERVAL = 3,    /* integer, 400 ms (read only) */
    LOUDNESS_METER_GATING_OVERLAP = 4,     /* integer, 300 ms (read only) */
    LOUDNESS_METER_LOUDNESS = 5            /* float, the gated loudness in LKFS (read only) */
} loudness_meter_key;

/* A new meter at sample_rate Hz with the given bypass flag: empty window,
   both read-outs -70 LKFS. Null (with "loudness_meter_open: Unsupported
   sampling rate." on stderr) when sample_rate is not 16000. Free it with
   loudness_meter_close. Exits the process when memory runs out. */
loudness_meter* loudness_meter_open(int64_t sample_rate, bool bypass);
/* Frees the meter and nulls *meter; a null address or *meter prints the
   null-pointer message. */
void loudness_meter_close(loudness_meter** meter);
/* Empties the hop buffer and sets both read-outs to -70 LKFS; leaves the
   bypass flag, the block window, the means and their counts. */
void loudness_meter_reset(loudness_meter* meter);
/* Zeroes the filter states, the block window, the hop buffer, the means and
   the counts; leaves the read-outs and the hop fill count. */
void loudness_meter_clear(loudness_meter* meter);
/* Sets the bypass flag (key 0, true when the word is non-zero). Every other
   key prints "Bad key. Ignoring." and returns false. */
bool loudness_meter_set(loudness_meter* meter, int32_t key, parameter_value value);
/* Writes the value of key to *out; false with "Bad key. Ignoring." for an
   unknown key, false with the null-pointer message for a null meter or out. */
bool loudness_meter_get(loudness_meter* meter, int32_t key, parameter_value* out);
/* Measures n samples and returns the gated loudness after them (LKFS). A
   bypassed meter or n < 1 returns the current loudness without measuring; a
   null meter or samples prints the null-pointer message and returns -100.
   Audio-thread safe: no allocation, lock or I/O. */
float loudness_meter_feed(loudness_meter* meter, const float* samples, int32_t n);
/* Writes the settings to standard output. meter must be valid. */
void loudness_meter_print(const loudness_meter* meter);

#ifdef __cplusplus
}
#endif

#endif
