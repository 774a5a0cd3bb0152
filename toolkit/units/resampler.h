/* Streaming sample-rate converter for one channel of 32-bit float samples,
   from an integer input rate to an integer output rate (the engine converts to
   its 16000 Hz analysis rate). Rational, in two stages: a 24-tap Lanczos
   interpolation up to an intermediate rate D times the output rate, then a
   decimation by D through a 24 D-tap windowed-sinc low-pass at 0.79 of the
   output Nyquist frequency. The read position is an exact fraction, so the
   Lanczos kernel's fractional offset takes few distinct values (160 at
   44.1 kHz): resampler_open tabulates the 24 taps of each (up to 4096 rows)
   and beyond that the kernel is evaluated at each use, with the same values.
   Not thread-safe per record; resampler_process allocates nothing and may
   run on the audio thread. */
#ifndef VIMBREL_TOOLKIT_UNITS_RESAMPLER_H
#define VIMBREL_TOOLKIT_UNITS_RESAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct resampler resampler;

/* A converter from input_rate to output_rate Hz with silent history. Null
   when the design cannot serve the rates: a rate of zero or below, an input
   rate below output_rate / 512 (so low that an analysis hop of 512 outputs
   would need no input at all), or an input rate so far above the output rate
   that the filter length overflows. Callers must check. */
resampler* resampler_open(int64_t input_rate, int64_t output_rate);
/* Starts a new stream: read position and decimation phase 0, both histories
   zeroed; the design stays. Null is ignored. */
void resampler_clear(resampler* converter);
/* Frees the converter and nulls *converter; a null address or pointer is ignored. */
void resampler_close(resampler** converter);
/* Converts count input samples, continuing the stream of the previous call,
   and returns the number of output samples written to output. Any count is
   taken (larger inputs are processed in portions). When the block would yield
   more than capacity samples, nothing is written or consumed and the result
   is -1; also -1 for a null converter, input or output. A count below 1 gives 0. */
int32_t resampler_process(resampler* converter, const float* input, int32_t count, float* output,
                          int32_t capacity);
/* The number of input samples to feed for about output_count outputs, given
   the current decimation phase. 0 for null. */
int32_t resampler_input_size(const resampler* converter, int32_t output_count);
/* The delay in output samples: output rate * latency, rounded. 0 for null. */
int32_t resampler_delay(const resampler* converter);
/* The delay in seconds: 12 / input rate when interpolating plus 12 / output
   rate when decimating; 0 for equal rates or null. */
float resampler_latency(const resampler* converter);
/* The upsampling factor e = intermediate rate / input rate; 1.0 for null. */
float resampler_upsampling_factor(const resampler* converter);
/* The decimation factor D = ceil(input rate / output rate); 1 for null. */
int32_t resampler_downsampling_factor(const resampler* converter);

#ifdef __cplusplus
}
#endif

#endif
