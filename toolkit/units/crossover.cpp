/*
 * Splits a signal into three frequency ranges with six biquad sections, limits each range and adds
 * the ranges back together. Sections 2r and 2r + 1 run in series for range r, and limiter r then
 * works on the same band buffer. Each audio block goes through crossover_split, crossover_effects
 * and crossover_sum in that order, and the caller's band buffers carry the samples between them. A
 * new cutoff or Q is first tried on a scratch copy; then all six sections and the three response
 * curves are recomputed, while the signal state stays.
 */
#include "toolkit/units/crossover.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "toolkit/math/conversions.h"
#include "toolkit/units/limiter.h"
#include "toolkit/units/unit_sections.h"
#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

namespace
{

const int32_t range_count = 3;
const int32_t range_sections = 2;
// Two second-order sections in series give order 4, which crossover_delay reports as 4 samples.
const int32_t filter_order = 4;
const int32_t response_points = 200;

const float default_cutoff = 698.46f;
// Here 1 / q^2 is 8, so the middle range's factor 2 - 1 / q^2 comes to -6. The value lies below
// the smallest Q that crossover_set accepts, so after a change of Q only crossover_reset brings it
// back.
const float default_q = 0.353553385f;
// Indexed by range from low to high: the times get shorter as the frequencies rise.
const float range_attacks[range_count] = {200.0f, 20.0f, 10.0f};
const float range_releases[range_count] = {1000.0f, 500.0f, 200.0f};
// Upper limit in dB for the makeup derived from a ratio. There is no lower limit: a threshold
// above the base with a ratio above 1 gives a negative makeup.
const float maximum_makeup = 12.0f;

} // namespace

// Owns the grid, the three curves and the three limiters. The RMS arrays and the curves are handed
// out by address through crossover_get, so they are rewritten in place and must not be reallocated
// while the unit lives. The base threshold is fixed at open; the reset and each ratio change
// measure from it.
struct crossover
{
    int64_t sample_rate;
    int32_t ranges;
    int32_t sections_per_range;
    int32_t filter_order;
    int32_t response_points;
    float base_threshold;
    float cutoff;
    float q;
    // Pairs in range order: 0 and 1 are the low range, 2 (low-pass) and 3 (high-pass) the middle,
    // 4 and 5 the high.
    biquad_section sections[range_count * range_sections];
    float split_rms[range_count];
    float effects_rms[range_count];
    float* grid;
    float* responses[range_count];
    limiter* limiters[range_count];
    uint8_t bypass;
};

namespace
{

// Copying leaves the target's signal state as it is.
void copy_coefficients(const biquad_section* from, biquad_section* to)
{
    to->b0 = from->b0;
    to->b1 = from->b1;
    to->b2 = from->b2;
    to->a0 = from->a0;
    to->a1 = from->a1;
    to->a2 = from->a2;
}

// Designs the six sections of the three ranges for that cutoff and Q.
void design_range_sections(int64_t rate, biquad_section* s, float fc, float q)
{
    s[0].design(rate, &s[0], fc, q, 1.0f);
    // The low range is the same low-pass twice, so the second section takes over the coefficients;
    // its design pointer and signal state are not touched.
    copy_coefficients(&s[0], &s[1]);
    // The middle range's factor makes low^2 + middle + high^2 an all-pass.
    s[2].design(rate, &s[2], fc, q, 2.0f - 1.0f / (q * q));
    // With D(s) = s^2 + s / q + 1 the three ranges add up to (s^4 + (2 - 1 / q^2) s^2 + 1) /
    // D(s)^2. That numerator equals D(s) D(-s), which leaves D(-s) / D(s), of magnitude 1. The
    // factor sits on section 2 alone, so this high-pass keeps unit gain.
    s[3].design(rate, &s[3], fc, q, 1.0f);
    s[4].design(rate, &s[4], fc, q, 1.0f);
    copy_coefficients(&s[4], &s[5]);
}

// Whether the sections for that cutoff and Q, designed into a scratch copy,
// keep every pole strictly inside the unit circle. A very large Q makes
// 1 / (K Q) vanish next to 1 + 1 / K^2 in single precision, so a2 rounds to
// 1: the poles sit on the circle and the sum of the ranges grows without end.
bool is_stable_design(const crossover* unit, float fc, float q)
{
    // The copies bring along the design pointers that design_range_sections calls, and the running
    // filter stays untouched during the trial.
    biquad_section scratch[range_count * range_sections];
    for (int32_t i = 0; i < range_count * range_sections; ++i)
        scratch[i] = unit->sections[i];
    design_range_sections(unit->sample_rate, scratch, fc, q);
    for (const biquad_section& section : scratch)
        if (!has_poles_inside_unit_circle(&section)) return false;
    return true;
}

// Works from the stored cutoff and Q, so callers store them first. The curves are refreshed here
// too, which keeps the pointers given out by crossover_get in step with the filters.
void design_sections(crossover* unit)
{
    biquad_section* s = unit->sections;
    design_range_sections(unit->sample_rate, s, unit->cutoff, unit->q);

    const uint64_t points = static_cast<uint64_t>(unit->response_points);
    for (int32_t r = 0; r < range_count; ++r)
    {
        // The first call fills the curve with the first section's response and the second combines
        // the other section of the pair into it, so the two must stay in this order.
        magnitude_response(&s[2 * r], unit->grid, points, unit->responses[r]);
        magnitude_response_in_series(&s[2 * r + 1], unit->grid, points, unit->responses[r]);
    }
}

bool is_range(int32_t range)
{
    return range >= 0 && range < range_count;
}

// The pre-warped K = tan(pi fc / fs) and the denominator that both designs
// share; returns K.
float design_pass_denominator(int64_t sample_rate, biquad_section* section, float fc, float q)
{
    // At 698.46 Hz and a rate of 48000 Hz this is tan(0.0457), about 0.0457. K grows without bound
    // as fc nears half the sample rate, so fc has to stay below that.
    const float k = tanf(fc * 6.2831855f * (1.0f / static_cast<float>(sample_rate)) * 0.5f);
    section->a0 = 1.0f + 1.0f / (k * q) + 1.0f / (k * k);
    section->a1 = 2.0f * (1.0f - 1.0f / (k * k));
    section->a2 = 1.0f - 1.0f / (k * q) + 1.0f / (k * k);
    return k;
}

} // namespace

// The b terms put a double zero at half the sample rate. At 0 Hz they add up to 4 x gain and the
// shared denominator to 4, so the gain there is the factor passed in.
void design_low_pass_section(int64_t sample_rate, biquad_section* section, float fc, float q,
                             float gain)
{
    design_pass_denominator(sample_rate, section, fc, q);
    section->b0 = gain;
    section->b1 = 2.0f * gain;
    section->b2 = gain;
    normalize_coefficients(section);
}

// The b terms add up to 0, which blocks 0 Hz. At half the sample rate numerator and denominator
// come to 4 x gain / K^2 and 4 / K^2, so the gain there is the factor passed in.
void design_high_pass_section(int64_t sample_rate, biquad_section* section, float fc, float q,
                              float gain)
{
    const float k = design_pass_denominator(sample_rate, section, fc, q);
    section->b0 = gain / (k * k);
    section->b1 = -2.0f * gain / (k * k);
    section->b2 = gain / (k * k);
    normalize_coefficients(section);
}

crossover* crossover_open(int64_t sample_rate, float base_threshold)
{
    auto* unit =
        static_cast<crossover*>(allocate_zeroed_or_exit(1, sizeof(crossover), "crossover_open"));
    unit->sample_rate = sample_rate;
    unit->ranges = range_count;
    unit->sections_per_range = range_sections;
    unit->filter_order = filter_order;
    unit->response_points = response_points;
    unit->base_threshold = base_threshold;
    for (int32_t r = 0; r < range_count; ++r)
        unit->limiters[r] = limiter_open(sample_rate);

    // The order must match design_range_sections, which calls these pointers by index: entry 2 is
    // the middle range's low-pass and entry 3 its high-pass.
    const biquad_design_function designs[range_count * range_sections] = {
        design_low_pass_section,  design_low_pass_section,  design_low_pass_section,
        design_high_pass_section, design_high_pass_section, design_high_pass_section};
    for (int32_t i = 0; i < range_count * range_sections; ++i)
        blank_section(&unit->sections[i], designs[i]);

    unit->grid = static_cast<float*>(
        allocate_zeroed_or_exit(response_points, sizeof(float), "crossover_initialize"));
    for (int32_t r = 0; r < range_count; ++r)
        unit->responses[r] = static_cast<float*>(
            allocate_zeroed_or_exit(response_points, sizeof(float), "crossover_initialize"));
    fill_response_grid(sample_rate, unit->grid, response_points);
    unit->bypass = 0;
    // The reset sets the limiters, calls the sections' design pointers and fills the curves, so
    // all of these and the grid must exist by now.
    crossover_reset(unit);
    crossover_clear(unit);
    return unit;
}

void crossover_close(crossover** unit)
{
    if (unit == nullptr || *unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    crossover* c = *unit;
    // The limiters and curves are reached through the struct, so it is freed last.
    for (int32_t r = 0; r < range_count; ++r)
    {
        limiter_close(&c->limiters[r]);
        free(c->responses[r]);
    }
    free(c->grid);
    free(c);
    *unit = nullptr;
}

void crossover_reset(crossover* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    for (int32_t r = 0; r < range_count; ++r)
    {
        limiter* l = unit->limiters[r];
        limiter_set(l, LIMITER_THRESHOLD, real_value(unit->base_threshold - 20.0f));
        limiter_set(l, LIMITER_RATIO, real_value(20.0f));
        limiter_set(l, LIMITER_ATTACK, real_value(range_attacks[r]));
        limiter_set(l, LIMITER_RELEASE, real_value(range_releases[r]));
        // The cap is also what setting a ratio of 20 would give here: slope -0.95 times -20 dB is
        // 19 dB, cut to 12.
        limiter_set(l, LIMITER_MAKEUP, real_value(maximum_makeup));
        limiter_set(l, LIMITER_BYPASS, flag_value(false));
    }
    // Stored directly, without the checks of crossover_set, whose lower bound would refuse the
    // default Q.
    unit->cutoff = default_cutoff;
    unit->q = default_q;
    design_sections(unit);
}

void crossover_clear(crossover* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    for (biquad_section& section : unit->sections)
        clear_section(&section);
    for (int32_t r = 0; r < range_count; ++r)
    {
        unit->split_rms[r] = 0.0f;
        unit->effects_rms[r] = 0.0f;
        limiter_clear(unit->limiters[r]);
    }
}

bool crossover_set(crossover* unit, int32_t key, int32_t range, parameter_value value)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case CROSSOVER_BYPASS:
        unit->bypass = (value.word != 0) ? 1 : 0;
        return true;
    case CROSSOVER_CUTOFF:
    {
        const float hz = value.real;
        // Stability depends on cutoff and Q together, so the new cutoff is tried with the Q in
        // force: a Q accepted at one cutoff can be refused at a lower one. Both tests come before
        // the store, so a refusal changes nothing.
        if (!is_accepted_filter_frequency(unit->sample_rate, hz) ||
            !is_stable_design(unit, hz, unit->q))
            return false;
        unit->cutoff = hz;
        design_sections(unit);
        return true;
    }
    case CROSSOVER_Q:
    {
        // The bound is compared in double precision: the float nearest to sqrt(2), about
        // 1.41421354, lies just below it and is refused, while the next float up, about
        // 1.41421366, meets it. A NaN fails the negated comparison and is refused as well.
        const float q = value.real;
        // An infinite Q has no damping at all, also where rounding leaves a2
        // just below 1.
        if (!(static_cast<double>(q) >= 1.4142135623730951) || !std::isfinite(q) ||
            !is_stable_design(unit, unit->cutoff, q))
            return false;
        unit->q = q;
        design_sections(unit);
        return true;
    }
    case CROSSOVER_RANGE_BYPASS:
        if (!is_range(range)) return false;
        return limiter_set(unit->limiters[range], LIMITER_BYPASS, value);
    case CROSSOVER_RANGE_THRESHOLD:
        if (!is_range(range)) return false;
        return limiter_set(unit->limiters[range], LIMITER_THRESHOLD, value);
    case CROSSOVER_RANGE_RATIO:
    {
        if (!is_range(range)) return false;
        limiter* l = unit->limiters[range];
        if (!limiter_set(l, LIMITER_RATIO, value)) return false;
        parameter_value threshold{};
        limiter_get(l, LIMITER_THRESHOLD, &threshold);
        const float ratio = value.real;
        // The makeup gives back the reduction that the ratio causes at the base threshold. With
        // ratio 2 and a threshold 20 dB below the base it is -0.5 x -20 = 10 dB. It uses the
        // threshold stored at this moment, so a caller changing both sets the threshold first.
        float makeup = slope_for_ratio(ratio) * (threshold.real - unit->base_threshold);
        if (makeup > maximum_makeup) makeup = maximum_makeup;
        limiter_set(l, LIMITER_MAKEUP, real_value(makeup));
        return true;
    }
    case CROSSOVER_RANGE_ATTACK:
        if (!is_range(range)) return false;
        return limiter_set(unit->limiters[range], LIMITER_ATTACK, value);
    case CROSSOVER_RANGE_RELEASE:
        if (!is_range(range)) return false;
        return limiter_set(unit->limiters[range], LIMITER_RELEASE, value);
    // The makeup follows from the ratio, so it can be read but not set.
    case CROSSOVER_RANGE_MAKEUP:
        return false;
    default:
        break;
    }
    printf("Bad key. Ignoring.\n");
    return false;
}

bool crossover_get(crossover* unit, int32_t key, int32_t range, parameter_value* out)
{
    if (unit == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    // Indexed by key - CROSSOVER_RANGE_BYPASS, so the order must follow the crossover keys 7 to
    // 12: key 9 gives entry 2, the ratio.
    const limiter_key range_keys[] = {LIMITER_BYPASS, LIMITER_THRESHOLD, LIMITER_RATIO,
                                      LIMITER_ATTACK, LIMITER_RELEASE,   LIMITER_MAKEUP};
    switch (key)
    {
    case CROSSOVER_BYPASS:
        *out = flag_value(unit->bypass != 0);
        return true;
    case CROSSOVER_CUTOFF:
        *out = real_value(unit->cutoff);
        return true;
    case CROSSOVER_Q:
        *out = real_value(unit->q);
        return true;
    case CROSSOVER_SPLIT_RMS:
        out->pointer = unit->split_rms;
        return true;
    case CROSSOVER_EFFECTS_RMS:
        out->pointer = unit->effects_rms;
        return true;
    case CROSSOVER_RESPONSE_SIZE:
        *out = integer_value(unit->response_points);
        return true;
    case CROSSOVER_RESPONSE:
        if (!is_range(range)) return false;
        out->pointer = unit->responses[range];
        return true;
    case CROSSOVER_RANGE_BYPASS:
    case CROSSOVER_RANGE_THRESHOLD:
    case CROSSOVER_RANGE_RATIO:
    case CROSSOVER_RANGE_ATTACK:
    case CROSSOVER_RANGE_RELEASE:
    case CROSSOVER_RANGE_MAKEUP:
        if (!is_range(range)) return false;
        return limiter_get(unit->limiters[range], range_keys[key - CROSSOVER_RANGE_BYPASS], out);
    }
    printf("Bad key. Ignoring.\n");
    return false;
}

void crossover_split(crossover* unit, const float* in, int32_t n, float* const bands[3])
{
    if (unit == nullptr || in == nullptr || bands == nullptr || bands[0] == nullptr ||
        bands[1] == nullptr || bands[2] == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    // Skipping the filters leaves the section states and the split RMS at their last values.
    if (unit->bypass) return;
    // The input is read again for each range; a band buffer shared with it would feed one range's
    // output to the next.
    for (int32_t r = 0; r < range_count; ++r)
    {
        biquad_section* first = &unit->sections[2 * r];
        biquad_section* second = &unit->sections[2 * r + 1];
        float* band = bands[r];
        for (int32_t i = 0; i < n; ++i)
            band[i] = second->process(second, first->process(first, in[i]));
        unit->split_rms[r] = root_mean_square(band, n);
    }
}

void crossover_effects(crossover* unit, float* const bands[3], int32_t n)
{
    if (unit == nullptr || bands == nullptr || bands[0] == nullptr || bands[1] == nullptr ||
        bands[2] == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    // All three processing calls test this flag, so switching bypass on between split and sum
    // leaves that block's output unwritten.
    if (unit->bypass) return;
    for (int32_t r = 0; r < range_count; ++r)
        limiter_feed(unit->limiters[r], bands[r], n, bands[r]);
}

void crossover_sum(crossover* unit, float* const bands[3], int32_t n, float* out)
{
    if (unit == nullptr || bands == nullptr || bands[0] == nullptr || bands[1] == nullptr ||
        bands[2] == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    if (unit->bypass) return;
    // Measured before out is written, so out may be bands[0]. It may not be bands[1] or bands[2],
    // which the copy of the low range would overwrite before they are added.
    for (int32_t r = 0; r < range_count; ++r)
        unit->effects_rms[r] = root_mean_square(bands[r], n);
    for (int32_t i = 0; i < n; ++i)
        out[i] = bands[0][i];
    for (int32_t r = 1; r < range_count; ++r)
        for (int32_t i = 0; i < n; ++i)
            out[i] += bands[r][i];
}

int32_t crossover_delay(const crossover* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return 0;
    }
    return unit->filter_order;
}

float crossover_latency(const crossover* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return 0.0f;
    }
    // For example, 4 samples at 16000 Hz are 0.25 ms.
    return latency_in_milliseconds(unit->filter_order, unit->sample_rate);
}

void crossover_print(const crossover* unit)
{
    printf("Crossover:\n");
    printf("  Frequency ranges         = %d\n", unit->ranges);
    printf("  Filter order             = %d\n", unit->filter_order);
    printf("  Cutoff                   = %.1f Hz\n", unit->cutoff);
    printf("  Quality factor           = %.2f\n", unit->q);
    printf("  Bypass                   = %s\n", unit->bypass ? "Yes" : "No");
}
