/* Log-frequency interpolator: maps a spectrum of FFT bins 0 .. N/2 onto a set
   of points (one per semitone in the engine) by linear interpolation between
   the two bins around each point's frequency, and measures the instantaneous
   frequency at a point from the phase advance of those bins over one hop.

   All tables are computed by interpolator_open; interpolator_lerp and
   interpolator_instantaneous_frequency only read them, never allocate, lock
   or print, and run on the audio thread. */
#ifndef VIMBREL_TOOLKIT_SPECTRAL_INTERPOLATOR_H
#define VIMBREL_TOOLKIT_SPECTRAL_INTERPOLATOR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct interpolator interpolator;

/* A new interpolator for a signal at sample_rate (Hz), transform size N and
   hop (samples), over point_count points whose frequencies (radians per
   sample) the caller's array holds; the array is kept, not copied, and must
   outlive the interpolator. A point between bins b and b + 1 gets weights by
   its distance; a bin past N/2 is replaced by bin N/2 (a point at or above
   the Nyquist frequency reads bin N/2) and a negative one by bin 0; a NaN
   frequency reads bin 0 with NaN weights (its value is NaN). Never
   null: a failed allocation reports with perror and exits with status 1. */
interpolator* interpolator_open(int64_t sample_rate, int32_t N, int32_t hop,
                                const float* point_frequencies, int32_t point_count);
/* Frees the interpolator and nulls *p; nothing for a null address or pointer. */
void interpolator_close(interpolator** p);
/* out[k] = the spectrum (N/2 + 1 bins) interpolated at point k, for every
   point; nothing for null. */
void interpolator_lerp(const interpolator* p, const float* spectrum, float* out);
/* Frequency in Hz at point k (0 .. point_count - 1) measured from the bin
   phases (radians, N/2 + 1 each) of two frames one hop apart; 0 for null. */
float interpolator_instantaneous_frequency(const interpolator* p, int32_t k, const float* phase,
                                           const float* previous_phase);

#ifdef __cplusplus
}
#endif

#endif
