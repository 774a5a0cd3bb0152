/* Real FFT wrappers over GSL's in-place radix-2 float transforms, and the
   phase helpers.

   Spectra use GSL's half-complex layout for a transform of size N: element k
   (k = 0 .. N/2) holds the real part of bin k, element N - k (k = 1 .. N/2 - 1)
   its imaginary part; bins 0 and N/2 have none. Magnitude and phase outputs
   hold N/2 + 1 values, bins 0 .. N/2.

   The windowed transforms take n samples and n window values (n at most N),
   multiply them, fill the work buffer of N floats with zeros from n on and
   transform it in place. A bad length (N not a power of two of at least 2,
   n above N) is refused before GSL sees it: the status functions return
   GSL_EBADLEN and the others write nothing. GSL's error handler is never
   called nor changed. None of these allocates, locks or prints: all may run
   on the audio thread. Pointers are not checked. */
#ifndef VIMBREL_TOOLKIT_SPECTRAL_FFT_H
#define VIMBREL_TOOLKIT_SPECTRAL_FFT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* out = samples x window (n values), zero-filled to N, transformed forward in
   place into the half-complex layout. Returns GSL's status, or GSL_EBADLEN. */
int fast_fourier_transform(const float* samples, const float* window, int32_t n, float* out,
                           int32_t N);
/* fast_fourier_transform into work, then the N/2 + 1 bin magnitudes. */
void magnitude_spectrum(const float* samples, const float* window, int32_t n, float* work,
                        int32_t N, float* magnitude);
/* As magnitude_spectrum; also the bin phases (atan2(Im, Re), radians) when
   phase is not null. Returns magnitude. */
float* polar_fft(const float* samples, const float* window, int32_t n, float* work, int32_t N,
                 float* magnitude, float* phase);
/* The N/2 + 1 bin phases alone, as polar_fft computes them. */
void phase_spectrum(const float* samples, const float* window, int32_t n, float* work, int32_t N,
                    float* phase);
/* out[i] = values[i]^2 for i below n; out may be values. */
void power_spectrum(const float* values, int32_t n, float* out);
/* Half-complex inverse of data (N floats) in place, scaled by 1/N, so that it
   undoes fast_fourier_transform. Returns GSL's status, or GSL_EBADLEN. */
int inverse_fft(float* data, int32_t N);
/* Builds the half-complex spectrum of N/2 + 1 magnitudes and phases in out
   (N floats) and transforms it back with inverse_fft. Returns its status; on
   a bad length out is untouched. */
int polar_ifft(const float* magnitude, const float* phase, float* out, int32_t N);

/* One step into -pi < x <= pi: x + 2 pi when x <= -pi, x - 2 pi when x > pi. */
float unwrap1(float x);
/* The principal value atan2(sin x, cos x) of a phase, in radians. */
float unwrap_phase(float x);

#ifdef __cplusplus
}
#endif

#endif
