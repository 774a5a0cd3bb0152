/* Analysis windows for the short-time Fourier transform: plain shapes, the
   builders that fill a window_descriptor for a given use, the asymmetric
   (low-delay) form of a window, and the figures that describe a window.

   A window is an array of n floats owned by the caller. The plain shapes and
   figures leave their arrays untouched for n below 1. Nothing here checks its
   pointers. asymmetric_window and kaiser_bessel_derived_window allocate a
   temporary array (a failed allocation reports with perror under the
   function's name and exits with status 1); everything else is pure
   arithmetic. None of them is meant for the audio thread: windows are built
   once at initialisation. */
#ifndef VIMBREL_TOOLKIT_SPECTRAL_WINDOW_H
#define VIMBREL_TOOLKIT_SPECTRAL_WINDOW_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An analysis window as the builders leave it. The caller allocates length
   floats for coefficients before calling a builder, and frees them. */
typedef struct window_descriptor
{
    float shape;          /* 1.0 picket fence, 2.0 speech, 4.0 audio (Kaiser-Bessel alpha) */
    float* coefficients;  /* the window values, normalised to sum to 2 */
    uint32_t length;      /* number of values */
    float synthesis_gain; /* 1.0; the divisor of the overlap-add resynthesis */
    bool plain;           /* the builder's variant flag; a plain window is never asymmetric */
    bool asymmetric;      /* the window was made asymmetric */
    float delay;          /* delay figure in samples (window_delay), after the asymmetric step */
    float normalization_factor; /* the factor that made the values sum to 2 */
} window_descriptor;

/* Plain shapes, i = 0 .. n - 1 (pi is the float 3.1415927). */

/* Periodic sine window: w[i] = sin(pi i / n). */
void sine_window(float* w, int32_t n);
/* Periodic Hann window: w[i] = sin^2(pi i / n). */
void hann_window(float* w, int32_t n);
/* Periodic Hamming-type window: w[i] = a - (1 - a) cos(2 pi i / n). */
void hamming_window(float* w, int32_t n, float a);
/* Symmetric Kaiser window: w[i] = I0(pi alpha sqrt(1 - t^2)) / I0(pi alpha),
   t = 2 i / (n - 1) - 1, with I0 the closed-form approximation
   cosh(z) / (1 + z^2 / 4)^(1/4) x (1 + 0.24273 z^2) / (1 + 0.43023 z^2).
   A window of length 1 is the single value 1 (its middle). */
void kaiser_window(float* w, int32_t n, float alpha);
/* Kaiser-Bessel-derived window: the square root of the running sum of a
   Kaiser kernel of ceil(n / 2) + 1 values (n rounded up to even, halved),
   mirrored; of even length it meets w[i]^2 + w[i + n / 2]^2 = 1. Allocates the
   kernel. */
void kaiser_bessel_derived_window(float* w, int32_t n, float alpha);

/* Operations and figures. */

/* Replaces the window by its asymmetric form: the rising first half
   convolved with the first floor(n / 2) + 1 values, which moves the weight
   towards the newest samples and lowers the delay. Allocates n floats. */
void asymmetric_window(float* w, int32_t n);
/* Scales the values to sum (of absolute values) 2 and returns the factor
   2 / sum. A window whose values sum to 0 (all zero, or n below 1) is left
   as it is and the factor is 1. */
float normalize_window(float* w, int32_t n);
/* (sum of w[i]^2) / m^2, m the largest value or 0 when all are below 0;
   0 when m is 0 (all values at or below 0, or n below 1). */
float equivalent_rectangular_window_length(const float* w, int32_t n);
/* Delay figure in samples: 1 + (sum of (n - 1 - i) w[i]^2) / (sum of w[i]^2)
   - half the equivalent rectangular length: 0.5 for a rectangular window,
   512 for the sine window of 2048. NaN for a window without energy. */
float window_delay(const float* w, int32_t n);

/* Builders: each stores shape, length, synthesis gain 1, plain and
   asymmetric (= asymmetric and not plain), computes its shape into
   descriptor->coefficients (length values), makes it asymmetric when so
   flagged, stores its delay, normalises it to sum 2 and returns the factor
   (also stored). */

/* Shape 1: sine_window. The engine's analysis window, made asymmetric. */
float picket_fence_window(window_descriptor* descriptor, uint32_t length, bool plain,
                          bool asymmetric);
/* Shape 2: hann_window, or its square root (the sine window) when plain. */
float speech_window(window_descriptor* descriptor, uint32_t length, bool plain, bool asymmetric);
/* Shape 4: kaiser_bessel_derived_window with alpha 4, squared unless plain. */
float audio_window(window_descriptor* descriptor, uint32_t length, bool plain, bool asymmetric);

#ifdef __cplusplus
}
#endif

#endif
