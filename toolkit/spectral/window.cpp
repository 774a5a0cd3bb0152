/*
 * Fills arrays with window shapes and computes the figures that describe them. Each builder
 * records its settings with start_window, writes a shape into the coefficients the caller has
 * already attached to the descriptor, and ends in finish_window. That last step applies the
 * optional asymmetric form before it measures the delay and normalises, since the convolution
 * changes both the shape and the sum.
 */
#include "toolkit/spectral/window.h"

#include "toolkit/math/allocation.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

namespace
{

constexpr float pi = 3.1415927f;

/* The closed-form approximation of the modified Bessel function of order 0
   that the Kaiser windows are defined with. */
float bessel_i0(float z)
{
    // coshf overflows a float for z above about 89, so the Kaiser shapes need alpha below about
    // 28.
    const float z2 = z * z;
    return coshf(z) / powf(1.0f + z2 / 4.0f, 0.25f) * (1.0f + 0.24273f * z2) /
           (1.0f + 0.43023f * z2);
}

float kaiser_value(float t, float alpha)
{
    // Equals 1 at the centre, t = 0, and falls to 1 / bessel_i0(pi alpha) at t = -1 and t = 1.
    // Outside that range the square root would be NaN.
    return bessel_i0(pi * alpha * sqrtf(1.0f - t * t)) / bessel_i0(pi * alpha);
}

float* allocate_floats(size_t count, const char* name)
{
    return static_cast<float*>(allocate_or_exit(count * sizeof(float), name));
}

void start_window(window_descriptor* descriptor, float shape, uint32_t length, bool plain,
                  bool asymmetric)
{
    descriptor->shape = shape;
    descriptor->length = length;
    descriptor->synthesis_gain = 1.0f;
    descriptor->plain = plain;
    descriptor->asymmetric = asymmetric && !plain;
}

float finish_window(window_descriptor* descriptor)
{
    const int32_t n = static_cast<int32_t>(descriptor->length);
    if (descriptor->asymmetric) asymmetric_window(descriptor->coefficients, n);
    descriptor->delay = window_delay(descriptor->coefficients, n);
    descriptor->normalization_factor = normalize_window(descriptor->coefficients, n);
    return descriptor->normalization_factor;
}

} // namespace

void sine_window(float* w, int32_t n)
{
    // Dividing by n rather than n - 1 makes the window periodic: n = 4 gives 0, 0.707, 1, 0.707,
    // without a closing zero.
    for (int32_t i = 0; i < n; i++)
        w[i] = sinf(pi * static_cast<float>(i) / static_cast<float>(n));
}

void hann_window(float* w, int32_t n)
{
    // For even n, values half a window apart add up to 1.
    for (int32_t i = 0; i < n; i++)
    {
        const float s = sinf(pi * static_cast<float>(i) / static_cast<float>(n));
        w[i] = s * s;
    }
}

// With a = 0.5 this equals the Hann window; in general the first value is 2a - 1.
void hamming_window(float* w, int32_t n, float a)
{
    for (int32_t i = 0; i < n; i++)
        w[i] = a - (1.0f - a) * cosf(2.0f * pi * static_cast<float>(i) / static_cast<float>(n));
}

void kaiser_window(float* w, int32_t n, float alpha)
{
    // The general formula divides by n - 1, which is 0 here.
    if (n == 1)
    {
        w[0] = 1.0f;
        return;
    }
    for (int32_t i = 0; i < n; i++)
    {
        const float t = 2.0f * static_cast<float>(i) / static_cast<float>(n - 1) - 1.0f;
        w[i] = kaiser_value(t, alpha);
    }
}

void kaiser_bessel_derived_window(float* w, int32_t n, float alpha)
{
    if (n < 1) return;
    // An odd length is handled as the next even one: n = 5 gives m = 6, h = 3 and a kernel of 4
    // values.
    const int32_t m = n + (n & 1);
    const int32_t h = m / 2;
    float* kernel = allocate_floats(static_cast<size_t>(h) + 1, "kaiser_bessel_derived_window");
    float total = 0.0f;
    for (int32_t k = 0; k <= h; k++)
    {
        const float t = 2.0f * static_cast<float>(k) / static_cast<float>(h) - 1.0f;
        kernel[k] = kaiser_value(t, alpha);
        // The total takes in all h + 1 values while the running sum stops one short. As the kernel
        // is symmetric, the sums at j and h - 1 - j together make the total, which is what makes
        // the squared halves complementary.
        total += kernel[k];
    }
    float running = 0.0f;
    for (int32_t j = 0; j < h; j++)
    {
        running += kernel[j];
        w[j] = sqrtf(running / total);
    }
    // Mirrors the first half; for n = 5, w[3] copies w[1], w[4] copies w[0], and w[2] stays as the
    // middle.
    for (int32_t i = h; i < n; i++)
        w[i] = w[n - 1 - i];
    free(kernel);
}

void asymmetric_window(float* w, int32_t n)
{
    if (n < 1) return;
    // The two factors have h and q + 1 values, so their convolution has h + q = n values and fills
    // the window exactly.
    const int32_t h = (n + 1) / 2;
    const int32_t q = n / 2;
    // Each output value needs original values of w, so the results are gathered apart and copied
    // back at the end.
    float* result = allocate_floats(static_cast<size_t>(n), "asymmetric_window");
    for (int32_t i = 0; i < n; i++)
    {
        // These limits keep k within the first h values and i - k within 0 to q. For n = 5 and i =
        // 4 both are 2, leaving the single product w[2] x w[2].
        const int32_t first = i - q > 0 ? i - q : 0;
        const int32_t last = i < h - 1 ? i : h - 1;
        float sum = 0.0f;
        for (int32_t k = first; k <= last; k++)
            sum += w[k] * w[i - k];
        result[i] = sum;
    }
    for (int32_t i = 0; i < n; i++)
        w[i] = result[i];
    free(result);
}

float normalize_window(float* w, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
        sum += fabsf(w[i]);
    if (sum == 0.0f) return 1.0f;
    // A real sinusoid on a bin centre yields about half the window sum times its amplitude, so for
    // a non-negative window a sum of 2 makes the magnitude read as the amplitude.
    const float factor = 2.0f / sum;
    for (int32_t i = 0; i < n; i++)
        w[i] *= factor;
    return factor;
}

float equivalent_rectangular_window_length(const float* w, int32_t n)
{
    float energy = 0.0f;
    float largest = 0.0f;
    for (int32_t i = 0; i < n; i++)
    {
        energy += w[i] * w[i];
        if (w[i] > largest) largest = w[i];
    }
    if (largest == 0.0f) return 0.0f;
    // Scaling the window leaves this ratio unchanged, so it may be taken before normalisation.
    return energy / (largest * largest);
}

float window_delay(const float* w, int32_t n)
{
    float energy = 0.0f;
    float moment = 0.0f;
    for (int32_t i = 0; i < n; i++)
    {
        const float e = w[i] * w[i];
        // n - 1 - i is the age of a sample, 0 for the newest, so moment / energy is the
        // energy-weighted mean age. Four equal values give 1.5, and 1 + 1.5 - 4 / 2 is 0.5.
        moment += static_cast<float>(n - 1 - i) * e;
        energy += e;
    }
    return 1.0f + moment / energy - 0.5f * equivalent_rectangular_window_length(w, n);
}

float picket_fence_window(window_descriptor* descriptor, uint32_t length, bool plain,
                          bool asymmetric)
{
    // The shape is the sine in either case; plain only rules out the asymmetric step.
    start_window(descriptor, 1.0f, length, plain, asymmetric);
    sine_window(descriptor->coefficients, static_cast<int32_t>(length));
    return finish_window(descriptor);
}

float speech_window(window_descriptor* descriptor, uint32_t length, bool plain, bool asymmetric)
{
    start_window(descriptor, 2.0f, length, plain, asymmetric);
    float* w = descriptor->coefficients;
    const int32_t n = static_cast<int32_t>(length);
    hann_window(w, n);
    // With the root taken, applying the window twice, as analysis followed by synthesis does,
    // weights the signal by the Hann shape.
    if (plain)
        for (int32_t i = 0; i < n; i++)
            w[i] = sqrtf(w[i]);
    return finish_window(descriptor);
}

float audio_window(window_descriptor* descriptor, uint32_t length, bool plain, bool asymmetric)
{
    start_window(descriptor, 4.0f, length, plain, asymmetric);
    float* w = descriptor->coefficients;
    const int32_t n = static_cast<int32_t>(length);
    kaiser_bessel_derived_window(w, n, 4.0f);
    // Squaring undoes the root inside the derived window, so for even n it is the values
    // themselves, not their squares, that add up to 1 half a window apart before finish_window.
    if (!plain)
        for (int32_t i = 0; i < n; i++)
            w[i] = w[i] * w[i];
    return finish_window(descriptor);
}
