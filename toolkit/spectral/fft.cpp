/*
 * Turns windowed real samples into half-complex spectra, magnitudes and phases, and back again.
 * The forward entry points go through fast_fourier_transform, which leaves its result in the
 * caller's work buffer; the file-local helpers then read that buffer into separate outputs. The
 * inverse path rebuilds the same layout in its output buffer and transforms it in place. Nothing
 * is kept between calls.
 */
#include "toolkit/spectral/fft.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_fft_halfcomplex_float.h>
#include <gsl/gsl_fft_real_float.h>
#include <math.h>

namespace
{

constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;

/* GSL's default handler aborts on a length it cannot transform: lengths are
   checked here so that it is never reached. */
bool is_transform_size(int32_t N) { return N >= 2 && (N & (N - 1)) == 0; }

// The two end bins are taken outside the loop because they have no imaginary element: N - k would
// index past the end for k = 0 and hit the real part itself for k = N/2. For N = 8, bin 3 pairs
// elements 3 and 5, while bins 0 and 4 stand alone.
void magnitudes(const float* spectrum, int32_t N, float* magnitude)
{
    const int32_t half = N / 2;
    magnitude[0] = fabsf(spectrum[0]);
    for (int32_t k = 1; k < half; k++) magnitude[k] = hypotf(spectrum[k], spectrum[N - k]);
    magnitude[half] = fabsf(spectrum[half]);
}

void phases(const float* spectrum, int32_t N, float* phase)
{
    const int32_t half = N / 2;
    // With a zero imaginary part this gives 0 for a positive real value and pi for a negative one,
    // keeping the sign that the magnitude drops.
    phase[0] = atan2f(0.0f, spectrum[0]);
    for (int32_t k = 1; k < half; k++) phase[k] = atan2f(spectrum[N - k], spectrum[k]);
    phase[half] = atan2f(0.0f, spectrum[half]);
}

} // namespace

int fast_fourier_transform(const float* samples, const float* window, int32_t n, float* out,
                           int32_t N)
{
    if (!is_transform_size(N) || n > N) return GSL_EBADLEN;
    int32_t i = 0;
    for (; i < n; i++) out[i] = samples[i] * window[i];
    // Continues from where the product loop stopped; a negative n skips that loop and leaves a
    // frame of zeros.
    for (; i < N; i++) out[i] = 0.0f;
    return gsl_fft_real_float_radix2_transform(out, 1, static_cast<size_t>(N));
}

void magnitude_spectrum(const float* samples, const float* window, int32_t n, float* work,
                        int32_t N, float* magnitude)
{
    if (fast_fourier_transform(samples, window, n, work, N) != GSL_SUCCESS) return;
    magnitudes(work, N, magnitude);
}

float* polar_fft(const float* samples, const float* window, int32_t n, float* work, int32_t N,
                 float* magnitude, float* phase)
{
    // The pointer comes back on failure too, so the return value does not tell whether the
    // transform ran.
    if (fast_fourier_transform(samples, window, n, work, N) != GSL_SUCCESS) return magnitude;
    magnitudes(work, N, magnitude);
    // Reads work a second time, so magnitude must not overlap work when phases are wanted.
    if (phase) phases(work, N, phase);
    return magnitude;
}

void phase_spectrum(const float* samples, const float* window, int32_t n, float* work, int32_t N,
                    float* phase)
{
    if (fast_fourier_transform(samples, window, n, work, N) != GSL_SUCCESS) return;
    phases(work, N, phase);
}

void power_spectrum(const float* values, int32_t n, float* out)
{
    for (int32_t i = 0; i < n; i++) out[i] = values[i] * values[i];
}

int inverse_fft(float* data, int32_t N)
{
    if (!is_transform_size(N)) return GSL_EBADLEN;
    return gsl_fft_halfcomplex_float_radix2_inverse(data, 1, static_cast<size_t>(N));
}

int polar_ifft(const float* magnitude, const float* phase, float* out, int32_t N)
{
    if (!is_transform_size(N)) return GSL_EBADLEN;
    const int32_t half = N / 2;
    // Only the cosine part fits in a real-only bin: magnitude 2 with phase pi/3 is stored as 1.
    out[0] = magnitude[0] * cosf(phase[0]);
    for (int32_t k = 1; k < half; k++)
    {
        out[k] = magnitude[k] * cosf(phase[k]);
        out[N - k] = magnitude[k] * sinf(phase[k]);
    }
    out[half] = magnitude[half] * cosf(phase[half]);
    return inverse_fft(out, N);
}

// Corrects by a single turn at most: 7.0 becomes about 0.717, but 10.0 becomes about 3.717 and is
// still above pi.
float unwrap1(float x)
{
    if (x <= -pi) return x + two_pi;
    if (x > pi) return x - two_pi;
    return x;
}

// Going through sine and cosine removes whole turns however many there are: 10.0 becomes about
// -2.566.
float unwrap_phase(float x) { return atan2f(sinf(x), cosf(x)); }
