/*
 * Runs a signal through three biquad sections in series, each a peaking or shelving filter with
 * its own frequency, Q and gain. A new setting is made on a copy of the band and tried for finite
 * coefficients before it is stored. Then design_band recomputes the section and its response
 * curve, and update_total has to follow to refresh the summed curve. New settings and resets leave
 * the filter state alone; equalizer_clear zeroes it.
 */
#include "toolkit/units/equalizer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "toolkit/math/conversions.h"
#include "toolkit/units/unit_sections.h"
#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

namespace
{

// The total curve and the feed name the three bands one by one, so another count needs changes
// there as well as in the defaults table.
const int32_t band_count = 3;
const int32_t response_points = 200;

struct band_defaults
{
    equalizer_band_type type;
    float frequency;
    float q;
    float gain;
};

// At 0 dB A is 1, which makes the b and a coefficients of all three designs equal, so a freshly
// opened equalizer passes the signal unchanged whatever the frequencies and Q.
const band_defaults defaults[band_count] = {
    {EQ_LOW_SHELVING, 261.63f, 0.5f, 0.0f},
    {EQ_PEAKING, 698.46f, 0.5f, 0.0f},
    {EQ_HIGH_SHELVING, 2093.0f, 0.5f, 0.0f},
};

// The settings together with the section designed from them. Copying a band also copies its
// coefficients and filter state.
struct equalizer_band
{
    int32_t type;
    float frequency;
    float q;
    float gain;
    biquad_section section;
};

} // namespace

// Owns the grid and the four curves. The curves are handed out by address through equalizer_get,
// so they are rewritten in place and must not be reallocated while the unit lives.
struct equalizer
{
    int64_t sample_rate;
    int32_t response_points;
    int32_t bands;
    equalizer_band band_settings[band_count];
    float* grid;
    float* responses[band_count];
    float* total_response;
    uint8_t bypass;
};

namespace
{

// The terms that the three designs share: A = 10^(G / 40), cos w, the
// bandwidth term alpha = sin w / 2Q and the shelves' beta = 2 sqrt(A) alpha.
struct design_terms
{
    float a;
    float c;
    float alpha;
    float beta;
};

design_terms terms_for(int64_t sample_rate, float f, float q, float gain)
{
    design_terms t;
    // The square root halves the exponent of 10^(G / 20). For +12 dB the factor 3.98 becomes A =
    // 2.0, and the designs reach the full gain as A^2.
    t.a = sqrtf(db2mag(gain));
    const float w = f * 6.2831855f / static_cast<float>(sample_rate);
    t.c = cosf(w);
    // At 698.46 Hz, a rate of 48000 Hz and Q 0.5, w is 0.0914 and alpha is 0.0913. A larger Q
    // makes alpha smaller and the band narrower.
    t.alpha = sinf(w) / (q + q);
    t.beta = 2.0f * sqrtf(t.a) * t.alpha;
    return t;
}

// The peaking design is also the fallback, so the result can be called whatever the type value is.
biquad_design_function design_for(int32_t type)
{
    switch (type)
    {
    case EQ_LOW_SHELVING:
        return design_low_shelving_section;
    case EQ_HIGH_SHELVING:
        return design_high_shelving_section;
    default:
        return design_peaking_section;
    }
}

const char* type_name(int32_t type)
{
    switch (type)
    {
    case EQ_PEAKING:
        return "Peaking";
    case EQ_LOW_SHELVING:
        return "Low-shelving";
    case EQ_HIGH_SHELVING:
        return "High-shelving";
    default:
        return "";
    }
}

// The bands run in series, so their gains multiply and their curves in dB add up.
void update_total(equalizer* unit)
{
    for (int32_t i = 0; i < unit->response_points; ++i)
        unit->total_response[i] =
            unit->responses[0][i] + unit->responses[1][i] + unit->responses[2][i];
}

// Expects settings that have already been checked, and changes only this band's section and curve.
// The total curve is out of date afterwards until the caller runs update_total.
void design_band(equalizer* unit, int32_t b)
{
    equalizer_band* target = &unit->band_settings[b];
    // Chosen anew on each design, because the type may have changed and equalizer_open leaves the
    // pointer null.
    target->section.design = design_for(target->type);
    target->section.design(unit->sample_rate, &target->section, target->frequency, target->q,
                           target->gain);
    magnitude_response(&target->section, unit->grid, static_cast<uint64_t>(unit->response_points),
                       unit->responses[b]);
}

bool is_band(int32_t b)
{
    return b >= 0 && b < band_count;
}

// Whether the band's settings, designed into a scratch section, give finite
// coefficients. A tiny Q (1e-39, or 1e-38 for the shelves at high gains)
// overflows alpha = sin w / 2Q, and normalising turns the infinities into NaN,
// which the section's kept state would then hold for good.
bool has_finite_design(int64_t sample_rate, const equalizer_band& band)
{
    biquad_section scratch = band.section;
    // The band may carry a new type while its copied section still points to the old design, so
    // the pointer is set before the trial.
    scratch.design = design_for(band.type);
    scratch.design(sample_rate, &scratch, band.frequency, band.q, band.gain);
    return has_finite_coefficients(&scratch);
}

} // namespace

// At the centre frequency the response is (alpha A) / (alpha / A) = A^2, the full gain; at 0 Hz
// and at half the sample rate numerator and denominator are equal, so the gain there is 1. A
// negative gain makes A less than 1 and turns the peak into a dip.
void design_peaking_section(int64_t sample_rate, biquad_section* section, float f, float q,
                            float gain)
{
    const design_terms t = terms_for(sample_rate, f, q, gain);
    const float a = t.a, c = t.c, alpha = t.alpha;
    section->b0 = 1.0f + alpha * a;
    section->b1 = -2.0f * c;
    section->b2 = 1.0f - alpha * a;
    section->a0 = 1.0f + alpha / a;
    section->a1 = -2.0f * c;
    section->a2 = 1.0f - alpha / a;
    normalize_coefficients(section);
}

// At 0 Hz the b terms add up to 4 A^2 (1 - cos w) and the a terms to 4 (1 - cos w), which gives
// A^2, the full gain. At half the sample rate both sides come to 4 A (1 + cos w), so high
// frequencies pass at gain 1.
void design_low_shelving_section(int64_t sample_rate, biquad_section* section, float f, float q,
                                 float gain)
{
    const design_terms t = terms_for(sample_rate, f, q, gain);
    const float a = t.a, c = t.c, beta = t.beta;
    section->b0 = a * ((a + 1.0f) - (a - 1.0f) * c + beta);
    section->b1 = 2.0f * a * ((a - 1.0f) - (a + 1.0f) * c);
    section->b2 = a * ((a + 1.0f) - (a - 1.0f) * c - beta);
    section->a0 = (a + 1.0f) + (a - 1.0f) * c + beta;
    section->a1 = -2.0f * ((a - 1.0f) + (a + 1.0f) * c);
    section->a2 = (a + 1.0f) + (a - 1.0f) * c - beta;
    normalize_coefficients(section);
}

// The mirror image of the low shelf: the sign of cos w is turned round, and with it the overall
// sign of b1 and a1. The full gain A^2 is now reached at half the sample rate, and 0 Hz passes at
// gain 1.
void design_high_shelving_section(int64_t sample_rate, biquad_section* section, float f, float q,
                                  float gain)
{
    const design_terms t = terms_for(sample_rate, f, q, gain);
    const float a = t.a, c = t.c, beta = t.beta;
    section->b0 = a * ((a + 1.0f) + (a - 1.0f) * c + beta);
    section->b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * c);
    section->b2 = a * ((a + 1.0f) + (a - 1.0f) * c - beta);
    section->a0 = (a + 1.0f) - (a - 1.0f) * c + beta;
    section->a1 = 2.0f * ((a - 1.0f) - (a + 1.0f) * c);
    section->a2 = (a + 1.0f) - (a - 1.0f) * c - beta;
    normalize_coefficients(section);
}

equalizer* equalizer_open(int64_t sample_rate)
{
    auto* unit =
        static_cast<equalizer*>(allocate_zeroed_or_exit(1, sizeof(equalizer), "equalizer_open"));
    unit->sample_rate = sample_rate;
    unit->response_points = response_points;
    unit->bands = band_count;
    unit->grid = static_cast<float*>(
        allocate_zeroed_or_exit(response_points, sizeof(float), "equalizer_initialize"));
    unit->total_response = static_cast<float*>(
        allocate_zeroed_or_exit(response_points, sizeof(float), "equalizer_initialize"));
    for (int32_t b = 0; b < band_count; ++b)
        unit->responses[b] = static_cast<float*>(
            allocate_zeroed_or_exit(response_points, sizeof(float), "equalizer_initialize"));
    fill_response_grid(sample_rate, unit->grid, response_points);
    // The null design pointer is filled in by the reset that follows, through design_band. The
    // reset also writes the curves, so the grid and all curve buffers must be allocated before it.
    for (equalizer_band& b : unit->band_settings)
        blank_section(&b.section, nullptr);
    equalizer_reset(unit);
    equalizer_clear(unit);
    unit->bypass = 0;
    return unit;
}

void equalizer_close(equalizer** unit)
{
    if (unit == nullptr || *unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    equalizer* e = *unit;
    // The curves are reached through the struct, so it is freed last.
    for (int32_t b = 0; b < band_count; ++b)
        free(e->responses[b]);
    free(e->total_response);
    free(e->grid);
    free(e);
    *unit = nullptr;
}

void equalizer_reset(equalizer* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    for (int32_t b = 0; b < band_count; ++b)
    {
        unit->band_settings[b].type = defaults[b].type;
        unit->band_settings[b].frequency = defaults[b].frequency;
        unit->band_settings[b].q = defaults[b].q;
        unit->band_settings[b].gain = defaults[b].gain;
        design_band(unit, b);
    }
    // Once is enough, after all three bands have their new curves. Bypass and the filter state are
    // left as they are.
    update_total(unit);
}

void equalizer_clear(equalizer* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    for (equalizer_band& b : unit->band_settings)
        clear_section(&b.section);
}

bool equalizer_set(equalizer* unit, int32_t key, int32_t band, parameter_value value)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    // Bypass belongs to the whole unit, so it is handled before the band index is checked.
    if (key == EQUALIZER_BYPASS)
    {
        unit->bypass = (value.word != 0) ? 1 : 0;
        return true;
    }
    if (key != EQUALIZER_TYPE && key != EQUALIZER_FREQUENCY && key != EQUALIZER_Q &&
        key != EQUALIZER_GAIN)
    {
        printf("Bad key. Ignoring.\n");
        return false;
    }
    if (!is_band(band)) return false;
    // The edit is made on a copy, so each refusal below leaves the stored band and its filter as
    // they were.
    equalizer_band changed = unit->band_settings[band];
    switch (key)
    {
    case EQUALIZER_TYPE:
    {
        const int32_t type = value.integer;
        if (type == EQ_PEAKING || type == EQ_LOW_SHELVING || type == EQ_HIGH_SHELVING)
            changed.type = type;
        break;
    }
    case EQUALIZER_FREQUENCY:
    {
        const float hz = value.real;
        if (!is_accepted_filter_frequency(unit->sample_rate, hz)) return false;
        changed.frequency = hz;
        break;
    }
    case EQUALIZER_Q:
    {
        const float q = value.real;
        // Written as a negated comparison so that a NaN, for which every comparison is false, is
        // refused too.
        if (!(q > 0.0f)) return false;
        changed.q = q;
        break;
    }
    case EQUALIZER_GAIN:
    {
        const float gain = value.real;
        // Accepts -18 to +18 dB, both ends included; a NaN fails the comparison and is refused.
        if (!(fabsf(gain) <= 18.0f)) return false;
        changed.gain = gain;
        break;
    }
    default:
        return false;
    }
    // The settings are tested together, since a value that works in one combination can overflow
    // in another: with a tiny Q a change of type or gain alone can be refused.
    if (!has_finite_design(unit->sample_rate, changed)) return false;
    // The copy still holds the section's filter state, so storing it and redesigning changes the
    // coefficients but not the state.
    unit->band_settings[band] = changed;
    design_band(unit, band);
    update_total(unit);
    return true;
}

bool equalizer_get(equalizer* unit, int32_t key, int32_t band, parameter_value* out)
{
    if (unit == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case EQUALIZER_BYPASS:
        *out = flag_value(unit->bypass != 0);
        return true;
    case EQUALIZER_RESPONSE_SIZE:
        *out = integer_value(unit->response_points);
        return true;
    case EQUALIZER_RESPONSE:
        // Band -1 stands for the sum of all bands. The pointer leads to the unit's own buffer,
        // which later changes rewrite in place.
        if (band == -1)
            out->pointer = unit->total_response;
        else if (is_band(band))
            out->pointer = unit->responses[band];
        else
            return false;
        return true;
    case EQUALIZER_TYPE:
    case EQUALIZER_FREQUENCY:
    case EQUALIZER_Q:
    case EQUALIZER_GAIN:
    {
        if (!is_band(band)) return false;
        const equalizer_band* source = &unit->band_settings[band];
        if (key == EQUALIZER_TYPE)
            *out = integer_value(source->type);
        else if (key == EQUALIZER_FREQUENCY)
            *out = real_value(source->frequency);
        else if (key == EQUALIZER_Q)
            *out = real_value(source->q);
        else
            *out = real_value(source->gain);
        return true;
    }
    }
    printf("Bad key. Ignoring.\n");
    return false;
}

void equalizer_feed(equalizer* unit, const float* in, int32_t n, float* out)
{
    if (unit == nullptr || in == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    // Nothing is written to out, and the filter states stay where the last processed sample left
    // them.
    if (unit->bypass) return;
    biquad_section* s0 = &unit->band_settings[0].section;
    biquad_section* s1 = &unit->band_settings[1].section;
    biquad_section* s2 = &unit->band_settings[2].section;
    // Each sample passes through all three sections before the next is read, so in and out may be
    // the same buffer.
    for (int32_t i = 0; i < n; ++i)
        out[i] = s2->process(s2, s1->process(s1, s0->process(s0, in[i])));
}

int32_t equalizer_delay(const equalizer* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return 0;
    }
    // Two samples for each second-order section, 6 in all, whether bypassed or not.
    return 2 * unit->bands;
}

float equalizer_latency(const equalizer* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return 0.0f;
    }
    // For example, 6 samples at 48000 Hz are 0.125 ms.
    return latency_in_milliseconds(2 * unit->bands, unit->sample_rate);
}

void equalizer_print(const equalizer* unit)
{
    printf("Equalizer:\n");
    for (int32_t b = 0; b < unit->bands; ++b)
    {
        printf("  Band-%i filter type       = %s\n", b, type_name(unit->band_settings[b].type));
        printf("  Band-%i frequency         = %.1f Hz\n", b, unit->band_settings[b].frequency);
        printf("  Band-%i Q-factor          = %.1f\n", b, unit->band_settings[b].q);
        printf("  Band-%i gain              = %.1f dB\n", b, unit->band_settings[b].gain);
        printf("\n");
    }
    printf("  Latency                  = %.1f ms\n",
           latency_in_milliseconds(2 * unit->bands, unit->sample_rate));
    printf("  Bypass                   = %s\n", unit->bypass ? "Yes" : "No");
}
