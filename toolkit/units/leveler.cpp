/*
 * Steers a signal toward a target level, one block at a time. The caller supplies the measured
 * level; feed turns its distance from the target into a limited factor, ramps to it from the
 * factor the previous block ended on, and stores it as the start of the next ramp. Clear resets
 * that stored factor and reset restores the settings, so neither replaces the other.
 */
#include "toolkit/units/leveler.h"

#include <cstdio>
#include <cstdlib>

#include "toolkit/math/conversions.h"
#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

struct leveler
{
    float target_level;
    // A linear factor, not dB; 1 leaves the signal unchanged.
    float gain;
    uint8_t bypass;
};

leveler* leveler_open(bool bypass, float target_level)
{
    auto* unit = static_cast<leveler*>(allocate_zeroed_or_exit(1, sizeof(leveler), "leveler_open"));
    unit->target_level = target_level;
    unit->gain = 1.0f;
    unit->bypass = bypass ? 1 : 0;
    return unit;
}

void leveler_close(leveler** unit)
{
    if (unit == nullptr || *unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    free(*unit);
    *unit = nullptr;
}

void leveler_reset(leveler* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    unit->target_level = -20.0f;
    unit->bypass = 1;
}

void leveler_clear(leveler* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    unit->gain = 1.0f;
}

bool leveler_set(leveler* unit, int32_t key, parameter_value value)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case LEVELER_TARGET_LEVEL:
        unit->target_level = value.real;
        return true;
    case LEVELER_BYPASS:
        unit->bypass = (value.word != 0) ? 1 : 0;
        return true;
    }
    printf("Bad key. Ignoring.\n");
    return false;
}

bool leveler_get(leveler* unit, int32_t key, parameter_value* out)
{
    if (unit == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case LEVELER_TARGET_LEVEL:
        *out = real_value(unit->target_level);
        return true;
    case LEVELER_BYPASS:
        *out = flag_value(unit->bypass != 0);
        return true;
    }
    printf("Bad key. Ignoring.\n");
    return false;
}

void leveler_feed(leveler* unit, const float* in, int32_t n, float* out, float measured_level)
{
    if (unit == nullptr || in == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    if (unit->bypass) return;
    // With a target of -20, a measured -23 asks for 3 dB, a factor of about 1.41, while a measured
    // -40 asks for 20 dB, a factor of 10, and is cut to 2.
    float new_gain = db2mag(unit->target_level - measured_level);
    // Written as a negation because a comparison with NaN is false, which sends NaN to the lower
    // limit too.
    if (!(new_gain >= 0.5f)) new_gain = 0.5f;
    if (new_gain > 2.0f) new_gain = 2.0f;

    // A single sample would make the step below 1 / 0, so it takes the stored gain and the new one
    // starts with the next block.
    if (n == 1)
        out[0] = unit->gain * in[0];
    else if (n >= 2)
    {
        // The two weights add up to 1. For n = 5 the step is 0.25 and the old weight runs 1, 0.75,
        // 0.5, 0.25, 0, so the last sample has the new gain.
        const float step = 1.0f / static_cast<float>(n - 1);
        float old_weight = 1.0f;
        float new_weight = 0.0f;
        for (int32_t i = 0; i < n; ++i)
        {
            out[i] = (unit->gain * old_weight + new_gain * new_weight) * in[i];
            old_weight -= step;
            new_weight += step;
        }
    }
    // Stored only after the loop, which needs the old gain for every sample.
    unit->gain = new_gain;
}

void leveler_print(const leveler* unit)
{
    printf("Leveler:\n");
    printf("  Target level             = %.1f dB\n", unit->target_level);
    printf("  Bypass                   = %s\n", unit->bypass ? "Yes" : "No");
}
