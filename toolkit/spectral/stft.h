/* Short-time Fourier transform: a sliding frame of the window's length,
   advanced by the hop, windowed, zero-padded to the transform size N and
   turned into magnitudes and phases (N/2 + 1 each); and its overlap-add
   inverse.

   The record owns its frame and synthesis buffers; the window descriptor and
   the FFT work buffer (N floats) belong to the caller and must outlive it.
   stft_analyze and stft_synthesize work in those buffers and never allocate,
   lock or print: they run on the audio thread. */
#ifndef VIMBREL_TOOLKIT_SPECTRAL_STFT_H
#define VIMBREL_TOOLKIT_SPECTRAL_STFT_H

#include "toolkit/spectral/window.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stft stft;

/* A new transform over the caller's window (its coefficients and length L as
   they are now) and FFT work buffer, advancing hop samples per frame (a
   negative hop counts as 0), with zeroed buffers. Never null: a failed
   allocation reports with perror and exits with status 1. A hop above L
   leaves gaps between frames; a window longer than N, or an N that is not a
   power of two, yields frames that the transforms refuse (outputs untouched). */
stft* stft_open(const window_descriptor* window, int32_t hop, float* fft_work, int32_t N);
/* Zeroes the frame and synthesis buffers; nothing for null. */
void stft_clear(stft* transform);
/* Frees the record and nulls *transform; nothing for a null address or pointer. */
void stft_close(stft** transform);
/* One analysis frame: moves the last L - hop frame values to the front, appends
   the n new samples (n at most the hop; more are ignored) zero-padded to the
   hop, and writes the N/2 + 1 magnitudes and phases (phase may be null) of the
   windowed frame. With n = 0 the frame only advances. Nothing for null. */
void stft_analyze(stft* transform, const float* samples, int32_t n, float* magnitude, float* phase);
/* One overlap-add frame from N/2 + 1 magnitudes and phases: transforms back,
   weights by the window over its gain and squared normalisation factor, adds
   into the synthesis buffer advanced by the hop, and copies its first
   out_count values (at most max(N, L)) to out. Nothing for null, and nothing
   at all when the transform size is refused. */
void stft_synthesize(stft* transform, const float* magnitude, const float* phase, float* out,
                     int32_t out_count);

#ifdef __cplusplus
}
#endif

#endif
