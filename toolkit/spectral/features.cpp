/*
 * Reduces one spectrum, or a pair of them, to single numbers by summing over bins. flatness_ratio
 * serves both flatness and tonality, sum_p_ln_q the entropies and Kullback-Leibler forms, and
 * absolute_sum is the shared weight of centroid and bandwidth. The bandwidth receives its centre
 * as an argument, so a caller wanting the spread around the centroid calls spectral_centroid
 * first. detect_spectral_onset accepts a two-spectrum measure as a function pointer and moves the
 * current frame into the caller's previous array, ready for the next call.
 */
#include "toolkit/spectral/features.h"

#include "toolkit/math/conversions.h"

#include <math.h>

namespace
{

constexpr float eps = 1.1920929e-7f;
constexpr float harmonic_ceiling = 8000.0f;
constexpr float band_floor = 20.0f;

// A band's edge bin, kept within 0..last while still a float (NaN to 0).
int32_t band_edge(float bin, int32_t last)
{
    // Written as a negated comparison so that NaN takes this branch too. Both checks must precede
    // the cast, which is undefined for NaN and for values outside the int32_t range.
    if (!(bin >= 0.0f)) return 0;
    if (bin >= static_cast<float>(last)) return last;
    return static_cast<int32_t>(bin);
}

float absolute_sum(const float* s, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
        sum += fabsf(s[i]);
    return sum;
}

float sum_p_ln_q(const float* p, const float* q, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
        sum += p[i] * logf(q[i]);
    return sum;
}

float flatness_ratio(const float* s, int32_t n)
{
    if (n < 1) return 1.0f;
    float log_sum = 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
    {
        // Averaging logarithms gives the geometric mean without a long product that could overflow
        // or vanish. One zero bin makes the sum minus infinity and the exponential 0, leaving only
        // eps in the numerator.
        log_sum += logf(s[i]);
        sum += s[i];
    }
    const float count = static_cast<float>(n);
    return (expf(log_sum / count) + eps) / (sum / count + eps);
}

} // namespace

float spectral_peak(const float* spectrum, int32_t n, const float* frequencies)
{
    const int32_t peak = argmaxi(spectrum, n);
    return peak < 0 ? 0.0f : frequencies[peak];
}

float spectral_centroid(const float* spectrum, int32_t n, const float* frequencies)
{
    float weighted = 0.0f;
    for (int32_t i = 0; i < n; i++)
        weighted += frequencies[i] * spectrum[i];
    // For frequencies 100 and 200 with values 1 and 3 this gives 700 / 4 = 175. The weights keep
    // their sign above but not here, so the result is a true weighted mean only for non-negative
    // spectra.
    const float total = absolute_sum(spectrum, n);
    return total == 0.0f ? 0.0f : weighted / total;
}

float spectral_bandwidth(const float* spectrum, int32_t n, const float* frequencies, bool two_sided,
                         float centroid)
{
    float spread = 0.0f;
    for (int32_t i = 0; i < n; i++)
    {
        // Continuing with 100 and 200, values 1 and 3 and centroid 175: 5625 + 3 * 625 = 7500,
        // divided by 4 and rooted gives about 43.3.
        const float d = frequencies[i] - centroid;
        spread += d * d * spectrum[i];
    }
    const float total = absolute_sum(spectrum, n);
    if (total == 0.0f) return 0.0f;
    const float bandwidth = sqrtf(spread / total);
    return two_sided ? 2.0f * bandwidth : bandwidth;
}

float spectral_power(const float* spectrum, int32_t n, bool db)
{
    float power = 0.0f;
    for (int32_t i = 0; i < n; i++)
        power += spectrum[i] * spectrum[i];
    return db ? pow2db(power) : power;
}

float spectral_flatness(const float* spectrum, int32_t n, bool db)
{
    const float flatness = flatness_ratio(spectrum, n);
    return db ? mag2db(flatness) : flatness;
}

float tonality_coefficient(const float* spectrum, int32_t n, bool db)
{
    const float tonality = 1.0f - flatness_ratio(spectrum, n);
    // A perfectly flat spectrum has tonality 0, which becomes minus infinity in dB.
    return db ? mag2db(tonality) : tonality;
}

float harmonicity_coefficient(int32_t harmonics, int32_t sample_rate, int32_t transform_size,
                              const float* spectrum, float f0, float relative_width)
{
    if (sample_rate <= 0 || transform_size < 0) return 0.0f;
    const float bins_per_hz = static_cast<float>(transform_size) / static_cast<float>(sample_rate);
    const int32_t last_bin = transform_size / 2;
    float log_sum = 0.0f;
    float sum = 0.0f;
    int32_t measured = 0;
    // The 64-bit counter can step past the largest int32_t harmonics, where a 32-bit one would
    // overflow.
    for (int64_t k = 1; k <= harmonics; k++)
    {
        const float fk = static_cast<float>(k) * f0;
        if (fk > harmonic_ceiling) break;
        const float half = fk * relative_width * 0.5f;
        // Rounding down here and up below widens the band to whole bins. At 16000 Hz with 512
        // points, a 250 Hz harmonic and width 0.4 span 200 to 300 Hz, or 6.4 to 9.6 in bins,
        // giving bins 6 to 10.
        const float lower = floorf(bins_per_hz * fmaxf(fk - half, band_floor));
        /* A band wholly above the Nyquist frequency has no bins to measure. */
        if (lower > static_cast<float>(last_bin)) break;
        const float upper = ceilf(bins_per_hz * fminf(fk + half, harmonic_ceiling));
        /* Below 16000 Hz the ceiling lies past the Nyquist frequency; a band
           that ends below bin 0 (a negative f0) is cut there. */
        const int32_t first = band_edge(lower, last_bin);
        const int32_t last = band_edge(upper, last_bin);
        // Both edges are inclusive, hence the + 1: bins 6 to 10 make five values.
        const float level = root_mean_square(spectrum + first, last - first + 1);
        // A silent band contributes minus infinity, which brings the result to 0 when other bands
        // have sound.
        log_sum += logf(level);
        sum += level;
        measured++;
    }
    if (measured == 0) return 0.0f;
    // The loop may stop before harmonics is reached, so the means divide by the bands actually
    // measured.
    const float count = static_cast<float>(measured);
    return expf(log_sum / count) / (sum / count);
}

bool speech_voicing(const float* spectrum, int32_t n, float reference)
{
    const int32_t peak = argmaxi(spectrum, n);
    if (peak < 0) return false;
    // 20 dB is a factor of 10 in magnitude: a peak of 0.5 against a reference of 0.04 is 12.5
    // times, about 21.9 dB, and passes.
    return mag2db(spectrum[peak] / reference) > 20.0f;
}

float spectral_flux(const float* p, const float* q, int32_t n)
{
    float flux = 0.0f;
    // Only increases count, so a fall in one bin cannot cancel a rise in another: 3, 1 against 1,
    // 2 gives 2.
    for (int32_t i = 0; i < n; i++)
        flux += fmaxf(0.0f, p[i] - q[i]);
    return flux;
}

float entropy(const float* p, int32_t n)
{
    return -sum_p_ln_q(p, p, n);
}

float cross_entropy(const float* p, const float* q, int32_t n)
{
    return -sum_p_ln_q(p, q, n);
}

float relative_entropy(const float* p, const float* q, int32_t n)
{
    return sum_p_ln_q(p, p, n) - sum_p_ln_q(p, q, n);
}

float kullback_leibler_divergence(const float* p, const float* q, int32_t n)
{
    return relative_entropy(p, q, n);
}

float generalized_kullback_leibler_divergence(const float* p, const float* q, int32_t n)
{
    float difference = 0.0f;
    for (int32_t i = 0; i < n; i++)
        difference += p[i] - q[i];
    // Subtracting the difference in totals corrects for unequal sums: for single values 2 and 1
    // the result is 1.386 - 1 = 0.386. It vanishes when both sum to the same total.
    return sum_p_ln_q(p, p, n) - sum_p_ln_q(p, q, n) - difference;
}

float itakura_saito_divergence(const float* p, const float* q, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
    {
        const float r = (p[i] + eps) / (q[i] + eps);
        // r - ln r is smallest at r = 1, where it equals 1; taking n off the sum therefore gives 0
        // for identical spectra.
        sum += r - logf(r);
    }
    return sum - static_cast<float>(n);
}

float log_spectral_distance(const float* p, const float* q, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
    {
        // Squaring drops the sign, so p and q can be exchanged without changing the distance,
        // apart from rounding.
        const float d = logf((p[i] + eps) / (q[i] + eps));
        sum += d * d;
    }
    return sqrtf(sum);
}

bool detect_spectral_onset(const float* current, float* previous, int32_t n,
                           divergence_function divergence, bool squash, float* value_out,
                           float threshold)
{
    // The measure must run before the copy below, or the frame would be compared with itself. The
    // current frame goes in as p, which matters for measures that are not symmetric, such as
    // spectral_flux.
    float value = divergence(current, previous, n);
    // tanh never exceeds 1, so with squash a threshold of 1 or more cannot trigger.
    if (squash) value = tanhf(value);
    if (value_out) *value_out = value;
    // The reference moves on at every call, onset or not, so each frame is measured against the
    // one just before it.
    for (int32_t i = 0; i < n; i++)
        previous[i] = current[i];
    return value > threshold;
}
