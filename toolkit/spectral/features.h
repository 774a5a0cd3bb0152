/* Spectral features: descriptors of one magnitude or power spectrum (n
   floats), measures of difference between two spectra or distributions p
   (current) and q (reference), an onset detector over any of those measures
   and a voicing test. eps is 1.1920929e-7 (2^-23), added only where stated.

   Every function is pure (detect_spectral_onset writes only its caller's
   arrays): none keeps state, allocates, locks or prints, and all may run on
   the audio thread. Pointers are not checked; arrays are not read when n < 1. */
#ifndef VIMBREL_TOOLKIT_SPECTRAL_FEATURES_H
#define VIMBREL_TOOLKIT_SPECTRAL_FEATURES_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A difference measure between two spectra of n values, such as
   relative_entropy. */
typedef float (*divergence_function)(const float* p, const float* q, int32_t n);

/* Descriptors; frequencies[i] is the frequency of value i, in the caller's unit. */

/* frequencies[i] at the first largest value; 0 when n < 1 or no value is
   above -3.4028235e38 (all NaN or minus infinity). */
float spectral_peak(const float* spectrum, int32_t n, const float* frequencies);
/* sum(frequencies[i] s[i]) / sum(|s[i]|); 0 when the denominator is 0. */
float spectral_centroid(const float* spectrum, int32_t n, const float* frequencies);
/* sqrt(sum((frequencies[i] - centroid)^2 s[i]) / sum(|s[i]|)), doubled when
   two_sided; 0 when the denominator is 0. */
float spectral_bandwidth(const float* spectrum, int32_t n, const float* frequencies, bool two_sided,
                         float centroid);
/* sum(s[i]^2), or 10 log10 of it (dB) when db. */
float spectral_power(const float* spectrum, int32_t n, bool db);
/* (exp(mean of ln s[i]) + eps) / (mean of s[i] + eps), geometric over
   arithmetic mean, or 20 log10 of it when db; for n < 1: 1 (0 dB). */
float spectral_flatness(const float* spectrum, int32_t n, bool db);
/* 1 - spectral_flatness (flatness 1 for n < 1), or 20 log10 of it when db. */
float tonality_coefficient(const float* spectrum, int32_t n, bool db);
/* Geometric over arithmetic mean of the RMS levels of the bands around the
   harmonics k f0 (k = 1 .. harmonics, up to 8000 Hz; each band relative_width
   x k f0 wide, from 20 Hz, in the bins of a transform_size FFT at sample_rate,
   spectrum of transform_size / 2 + 1 bins, beyond which a band is cut and the
   harmonics end; every band stays within bins 0 .. transform_size / 2); 0
   when harmonics < 1, sample_rate < 1, transform_size < 0 or no harmonic band
   lies at or below 8000 Hz and the Nyquist frequency. */
float harmonicity_coefficient(int32_t harmonics, int32_t sample_rate, int32_t transform_size,
                              const float* spectrum, float f0, float relative_width);
/* True when the first largest value is more than 20 dB above reference
   (20 log10(max / reference) > 20); false when n < 1 or there is no largest
   value (all NaN or minus infinity). */
bool speech_voicing(const float* spectrum, int32_t n, float reference);

/* Differences, all 0 when n < 1. No eps in the entropies and the
   Kullback-Leibler forms: zero entries give infinite or NaN terms, which the
   caller's floor must prevent. */

/* sum(max(0, p[i] - q[i])). */
float spectral_flux(const float* p, const float* q, int32_t n);
/* -sum(p[i] ln p[i]). */
float entropy(const float* p, int32_t n);
/* -sum(p[i] ln q[i]). */
float cross_entropy(const float* p, const float* q, int32_t n);
/* sum(p[i] ln p[i]) - sum(p[i] ln q[i]). */
float relative_entropy(const float* p, const float* q, int32_t n);
/* The same value as relative_entropy. */
float kullback_leibler_divergence(const float* p, const float* q, int32_t n);
/* relative_entropy - sum(p[i] - q[i]), for unnormalised spectra. */
float generalized_kullback_leibler_divergence(const float* p, const float* q, int32_t n);
/* sum(r[i] - ln r[i]) - n, r[i] = (p[i] + eps) / (q[i] + eps). */
float itakura_saito_divergence(const float* p, const float* q, int32_t n);
/* sqrt(sum(ln((p[i] + eps) / (q[i] + eps))^2)), not divided by n. */
float log_spectral_distance(const float* p, const float* q, int32_t n);

/* Onset detection: value = divergence(current, previous, n), squashed by tanh
   when squash; stored in *value_out when it is not null; then previous takes
   a copy of current (n values). True when value > threshold. */
bool detect_spectral_onset(const float* current, float* previous, int32_t n,
                           divergence_function divergence, bool squash, float* value_out,
                           float threshold);

#ifdef __cplusplus
}
#endif

#endif
