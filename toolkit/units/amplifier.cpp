/*
 * Multiplies a block of samples by a constant factor. The gain enters and leaves in decibels but
 * is stored as a linear factor, so the conversion is paid when a setting is made or read and not
 * for each sample. Feeding changes nothing in the record, so blocks are independent of each other.
 */
#include "toolkit/units/amplifier.h"

#include "toolkit/math/conversions.h"
#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

#include <stdio.h>
#include <stdlib.h>

static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4 && sizeof(uint32_t) == 4,
              "unit settings are 32-bit words");
static_assert(sizeof(parameter_value) >= sizeof(const float*),
              "a parameter_value must be able to receive a pointer");

struct amplifier
{
    float gain;
    uint8_t bypass;
};

amplifier* amplifier_open(bool bypass, float gain)
{
    amplifier* unit = (amplifier*)allocate_zeroed_or_exit(1, sizeof(amplifier), "amplifier_open");
    // The factor form is what amplifier_feed multiplies by: 0 dB is stored as 1 and -20 dB as 0.1.
    unit->gain = db2mag(gain);
    unit->bypass = bypass ? 1 : 0;
    return unit;
}

void amplifier_close(amplifier** unit)
{
    if (unit == nullptr || *unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    free(*unit);
    *unit = nullptr;
}

void amplifier_reset(amplifier* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    unit->gain = 1.0f;
    // Reset leaves the unit bypassed whatever flag it was opened with, so a caller who wants the
    // gain applied must turn the bypass off again.
    unit->bypass = 1;
}

void amplifier_clear(amplifier* unit)
{
    if (unit == nullptr) printf("%s: %s\n", __func__, "Null pointer.");
}

bool amplifier_set(amplifier* unit, int32_t key, parameter_value value)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case AMPLIFIER_GAIN:
        unit->gain = db2mag(value.real);
        return true;
    case AMPLIFIER_BYPASS:
        // The raw bits are tested, so a flag passed as the float 1.0 also counts as true.
        unit->bypass = value.word != 0 ? 1 : 0;
        return true;
    default:
        printf("Bad key. Ignoring.\n");
        return false;
    }
}

bool amplifier_get(amplifier* unit, int32_t key, parameter_value* out)
{
    if (unit == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case AMPLIFIER_GAIN:
        *out = real_value(mag2db(unit->gain));
        return true;
    case AMPLIFIER_BYPASS:
        *out = integer_value(unit->bypass);
        return true;
    default:
        printf("Bad key. Ignoring.\n");
        return false;
    }
}

void amplifier_feed(amplifier* unit, const float* in, int32_t n, float* out)
{
    if (unit == nullptr || in == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    // A bypassed unit does not copy in to out: a shared buffer keeps its input, but a separate out
    // keeps its former contents.
    if (unit->bypass || n < 1) return;
    // One read serves the whole block, and writes through out cannot force the factor to be
    // reloaded.
    const float gain = unit->gain;
    for (int32_t i = 0; i < n; i++)
        out[i] = in[i] * gain;
}

void amplifier_print(amplifier* unit)
{
    printf("Amplifier:\n");
    printf("  Gain                     = %.1f dB\n", mag2db(unit->gain));
    printf("  Bypass                   = %s\n", unit->bypass ? "Yes" : "No");
}
