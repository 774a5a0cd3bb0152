/*
 * Precomputes two neighbouring FFT bins and their linear weights for each point, then uses them to
 * resample spectra and to estimate frequencies from phase change. interpolator_open does the
 * clamping once, so the per-frame functions can index arrays of N/2 + 1 bins without checking the
 * stored bins again. The phase path calls bin_frequency for both bins of a point and blends the
 * two results with the same weights as interpolator_lerp.
 */
#include "toolkit/spectral/interpolator.h"

#include "toolkit/math/allocation.h"
#include "toolkit/spectral/fft.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

struct interpolator
{
    int64_t sample_rate;
    int32_t fft_size;
    int32_t hop;
    const float* point_frequencies;
    int32_t point_count;
    // Hz between neighbouring bins; 48000 Hz with N = 1024 gives 46.875.
    float bin_width;
    // Radians that a sinusoid centred on bin 1 turns in one hop; bin k turns k times as much. N =
    // 1024 and a hop of 256 give pi/2.
    float expected_advance;
    // Reciprocal of expected_advance: converts a phase deviation over one hop into a distance in
    // bins. The hop is a divisor here, so it must not be 0.
    float advance_to_bins;
    // The four tables run in parallel, one entry per point, and belong to this record.
    int32_t* lower_bins;
    int32_t* upper_bins;
    float* lower_weights;
    float* upper_weights;
    bool initialized;
};

namespace
{

constexpr float two_pi = 6.2831855f;

// A count of 0 or below still asks for one element, so the request never has zero bytes, for which
// an allocator may return null.
void* allocate_table(int32_t count, size_t size)
{
    return allocate_or_exit(static_cast<size_t>(count > 0 ? count : 1) * size,
                            "interpolator_initialize");
}

// Clamped while still a float: a NaN or out-of-range bin must not reach the
// conversion to int.
int32_t clamp_bin(float bin, int32_t last)
{
    // The negated comparison also catches NaN, since comparing NaN with >= is false.
    if (!(bin >= 0.0f)) return 0;
    if (bin >= static_cast<float>(last)) return last;
    return static_cast<int32_t>(bin);
}

} // namespace

interpolator* interpolator_open(int64_t sample_rate, int32_t N, int32_t hop,
                                const float* point_frequencies, int32_t point_count)
{
    interpolator* p = static_cast<interpolator*>(calloc(1, sizeof(interpolator)));
    if (!p)
    {
        perror("interpolator_open");
        exit(1);
    }
    p->sample_rate = sample_rate;
    p->fft_size = N;
    p->hop = hop;
    p->point_frequencies = point_frequencies;
    p->point_count = point_count;
    p->bin_width = static_cast<float>(sample_rate) / static_cast<float>(N);
    p->expected_advance = two_pi / static_cast<float>(N) * static_cast<float>(hop);
    p->advance_to_bins = static_cast<float>(N) / two_pi / static_cast<float>(hop);
    p->lower_bins = static_cast<int32_t*>(allocate_table(point_count, sizeof(int32_t)));
    p->upper_bins = static_cast<int32_t*>(allocate_table(point_count, sizeof(int32_t)));
    p->lower_weights = static_cast<float*>(allocate_table(point_count, sizeof(float)));
    p->upper_weights = static_cast<float*>(allocate_table(point_count, sizeof(float)));

    /* The spectrum ends at bin N/2: a point whose upper bin would lie past it
       (a note at or above the Nyquist frequency) reads the last bin. */
    const int32_t last = N / 2;
    for (int32_t k = 0; k < point_count; k++)
    {
        // Radians per sample to a fractional bin: pi/2 with N = 1024 falls on bin 256.
        const float b = point_frequencies[k] * static_cast<float>(N) / two_pi;
        const float lower = truncf(b);
        const float upper = lower + 1.0f;
        // For b = 10.25 the weights are 0.75 on bin 10 and 0.25 on bin 11. They come from the
        // unclamped bins, so past the end, where both indices become the last bin, they still add
        // up to 1 and that bin's value passes through unscaled.
        p->lower_weights[k] = upper - b;
        p->upper_weights[k] = b - lower;
        p->lower_bins[k] = clamp_bin(lower, last);
        p->upper_bins[k] = clamp_bin(upper, last);
    }
    // Set only once the tables are filled; interpolator_close frees them on the strength of this
    // flag.
    p->initialized = true;
    return p;
}

void interpolator_close(interpolator** p)
{
    if (!p || !*p) return;
    if ((*p)->initialized)
    {
        free((*p)->lower_bins);
        free((*p)->upper_bins);
        free((*p)->lower_weights);
        free((*p)->upper_weights);
    }
    free(*p);
    *p = nullptr;
}

// out must not overlap spectrum, because later points may read bins that earlier writes would have
// replaced.
void interpolator_lerp(const interpolator* p, const float* spectrum, float* out)
{
    if (!p) return;
    for (int32_t k = 0; k < p->point_count; k++)
        out[k] = spectrum[p->lower_bins[k]] * p->lower_weights[k] +
                 spectrum[p->upper_bins[k]] * p->upper_weights[k];
}

namespace
{

// Adds the bin's own number to the offset implied by its phase, then scales to Hz. With 48000 Hz,
// N = 1024 and a hop of 256, bin 10 with a deviation of 0.3 radians lies 0.191 bins above its
// centre, about 477.7 Hz.
float bin_frequency(const interpolator* p, int32_t bin, const float* phase,
                    const float* previous_phase)
{
    // Phases are known only up to whole turns, so the difference from the expected advance is
    // wrapped. That limits the measurable offset to N / (2 hop) bins either way, 2 bins for N =
    // 1024 and a hop of 256.
    const float deviation = unwrap_phase(phase[bin] - previous_phase[bin] -
                                         p->expected_advance * static_cast<float>(bin));
    return (deviation * p->advance_to_bins + static_cast<float>(bin)) * p->bin_width;
}

} // namespace

float interpolator_instantaneous_frequency(const interpolator* p, int32_t k, const float* phase,
                                           const float* previous_phase)
{
    if (!p) return 0.0f;
    const float lower = bin_frequency(p, p->lower_bins[k], phase, previous_phase);
    const float upper = bin_frequency(p, p->upper_bins[k], phase, previous_phase);
    return lower * p->lower_weights[k] + upper * p->upper_weights[k];
}
