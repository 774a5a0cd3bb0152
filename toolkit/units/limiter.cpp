/*
 * Computes a smoothed gain in dB from each incoming sample and applies it, with the makeup, to a
 * delayed one. The delay is a circular line whose cell is read just before it is overwritten.
 * Reset derives the line's length from the attack time it restores and allocates the line, so open
 * runs reset before clear and a later attack change leaves the delay alone. Ratio, attack and
 * release each have a derived value that feed uses, and small helpers update both together.
 */
#include "toolkit/units/limiter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/math/conversions.h"
#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

// The slope belongs to the ratio and the two coefficients to their times; change them through the
// helpers below, or feed will work with values that the getter does not report.
struct limiter
{
    int64_t sample_rate;
    // Milliseconds per sample, the same unit as attack and release: 1000 / 16000 = 0.0625.
    float sample_period;
    float threshold;
    float ratio;
    float slope;
    float attack;
    float attack_coefficient;
    float release;
    float release_coefficient;
    float makeup;
    int32_t look_ahead_length;
    // Owned by the limiter, and null exactly when look_ahead_length is 0.
    float* look_ahead_line;
    int32_t write_position;
    // In dB and without the makeup; 0 means no reduction. It carries over from one feed call to
    // the next.
    float gain;
    uint8_t bypass;
};

namespace
{

void set_ratio(limiter* unit, float ratio)
{
    unit->ratio = ratio;
    unit->slope = slope_for_ratio(ratio);
}

void set_attack(limiter* unit, float milliseconds)
{
    set_smoothing_time(unit->sample_period, milliseconds, &unit->attack, &unit->attack_coefficient);
}

void set_release(limiter* unit, float milliseconds)
{
    set_smoothing_time(unit->sample_period, milliseconds, &unit->release,
                       &unit->release_coefficient);
}

// Changes the line's length and keeps the samples that fit. Does not touch write_position, so the
// caller has to bring it back inside the new length.
void resize_line(limiter* unit, int32_t length)
{
    // Length 0 is handled apart because realloc with a size of 0 does not behave the same on every
    // platform.
    if (length < 1)
    {
        free(unit->look_ahead_line);
        unit->look_ahead_line = nullptr;
        unit->look_ahead_length = 0;
        return;
    }
    // On the first call the line is still null from the zeroed allocation, and realloc then acts
    // as malloc.
    auto* line = static_cast<float*>(
        realloc(unit->look_ahead_line, sizeof(float) * static_cast<size_t>(length)));
    if (line == nullptr)
    {
        perror("limiter_resize");
        exit(1);
    }
    // realloc leaves added cells undefined, and feed would play them. The old length is needed
    // here, so it is replaced only afterwards.
    if (length > unit->look_ahead_length)
        memset(line + unit->look_ahead_length, 0,
               sizeof(float) * static_cast<size_t>(length - unit->look_ahead_length));
    unit->look_ahead_line = line;
    unit->look_ahead_length = length;
}

} // namespace

limiter* limiter_open(int64_t sample_rate)
{
    auto* unit = static_cast<limiter*>(allocate_zeroed_or_exit(1, sizeof(limiter), "limiter_open"));
    unit->sample_rate = sample_rate;
    unit->sample_period = 1000.0f / static_cast<float>(sample_rate);
    unit->bypass = 0;
    // Needs the sample rate and period stored above, as both the coefficients and the line length
    // come from them.
    limiter_reset(unit);
    limiter_clear(unit);
    return unit;
}

void limiter_close(limiter** unit)
{
    if (unit == nullptr || *unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    free((*unit)->look_ahead_line);
    free(*unit);
    *unit = nullptr;
}

void limiter_reset(limiter* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    unit->threshold = -6.0f;
    set_ratio(unit, 20.0f);
    set_attack(unit, 2.0f);
    set_release(unit, 20.0f);
    unit->makeup = 0.0f;
    // Attack in ms x ln 4 x 0.001 gives seconds: 16000 x 2 x 1.3862944 x 0.001 = 44.36, which
    // rounds to 44 samples.
    const float length =
        static_cast<float>(unit->sample_rate) * (unit->attack * 1.3862944f * 0.001f);
    resize_line(unit, static_cast<int32_t>(lroundf(length)));
    unit->write_position = 0;
}

void limiter_clear(limiter* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    // With length 0 the line is null and must not reach memset.
    if (unit->look_ahead_length > 0)
        memset(unit->look_ahead_line, 0,
               sizeof(float) * static_cast<size_t>(unit->look_ahead_length));
    unit->write_position = 0;
    unit->gain = 0.0f;
}

bool limiter_set(limiter* unit, int32_t key, parameter_value value)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    // Handled before the rest because the flag is read from the integer member; the NaN test below
    // applies only to float settings.
    if (key == LIMITER_BYPASS)
    {
        unit->bypass = (value.word != 0) ? 1 : 0;
        return true;
    }
    // Checked before the value, so an unknown key prints its message even when the value is NaN.
    if (key < LIMITER_BYPASS || key > LIMITER_MAKEUP)
    {
        printf("Bad key. Ignoring.\n");
        return false;
    }
    const float x = value.real;
    if (std::isnan(x)) return false;
    switch (key)
    {
    case LIMITER_THRESHOLD:
        if (!is_finite_level(x)) return false;
        unit->threshold = x;
        return true;
    case LIMITER_RATIO:
        if (!has_finite_slope(x)) return false;
        set_ratio(unit, x);
        return true;
    case LIMITER_ATTACK:
        if (!is_valid_time(x)) return false;
        set_attack(unit, x);
        return true;
    case LIMITER_RELEASE:
        if (!is_valid_time(x)) return false;
        set_release(unit, x);
        return true;
    case LIMITER_MAKEUP:
        if (!has_finite_magnitude(x)) return false;
        unit->makeup = x;
        return true;
    default:
        return false;
    }
}

bool limiter_get(limiter* unit, int32_t key, parameter_value* out)
{
    if (unit == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case LIMITER_BYPASS:
        *out = flag_value(unit->bypass != 0);
        return true;
    case LIMITER_THRESHOLD:
        *out = real_value(unit->threshold);
        return true;
    case LIMITER_RATIO:
        *out = real_value(unit->ratio);
        return true;
    case LIMITER_ATTACK:
        *out = real_value(unit->attack);
        return true;
    case LIMITER_RELEASE:
        *out = real_value(unit->release);
        return true;
    case LIMITER_MAKEUP:
        *out = real_value(unit->makeup);
        return true;
    }
    printf("Bad key. Ignoring.\n");
    return false;
}

void limiter_feed(limiter* unit, const float* in, int32_t n, float* out)
{
    if (unit == nullptr || in == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    if (unit->bypass) return;
    for (int32_t i = 0; i < n; ++i)
    {
        // Copied first, since writing out[i] overwrites the input when both buffers are the same.
        const float x = in[i];
        // Positive above the threshold: a full-scale sample of 1.0 is 0 dB, so with a threshold of
        // -6 it is 6 dB over.
        const float over = mag2db(fabsf(x)) - unit->threshold;
        unit->gain = smoothed_gain(unit->gain, over, unit->slope, unit->attack_coefficient,
                                   unit->release_coefficient);
        // Adding the makeup in dB equals multiplying the two linear factors.
        const float m = db2mag(unit->gain + unit->makeup);
        // Without a line the gain acts on the sample it was computed from, and the wrap-around
        // below is never reached with length 0.
        if (unit->look_ahead_length == 0)
        {
            out[i] = m * x;
            continue;
        }
        // Reading before writing makes the delay exactly the line's length: with 44 cells, a
        // sample stored in cell 0 comes out 44 samples later, when the position is back at 0.
        const float delayed = unit->look_ahead_line[unit->write_position];
        unit->look_ahead_line[unit->write_position] = x;
        unit->write_position += 1;
        if (unit->write_position == unit->look_ahead_length) unit->write_position = 0;
        out[i] = m * delayed;
    }
}

int32_t limiter_delay(const limiter* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return 0;
    }
    return unit->look_ahead_length;
}

float limiter_latency(const limiter* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return 0.0f;
    }
    return latency_in_milliseconds(unit->look_ahead_length, unit->sample_rate);
}

void limiter_print(const limiter* unit)
{
    printf("Limiter:\n");
    printf("  Threshold                = %.1f dBFS\n", unit->threshold);
    printf("  Ratio                    = %.1f : 1\n", unit->ratio);
    printf("  Attack                   = %.1f ms\n", unit->attack);
    printf("  Release                  = %.1f ms\n", unit->release);
    printf("  Makeup                   = %.1f dB\n", unit->makeup);
    printf("  Latency                  = %.2f ms\n",
           latency_in_milliseconds(unit->look_ahead_length, unit->sample_rate));
    printf("  Bypass                   = %s\n", unit->bypass ? "Yes" : "No");
}
