/*
 * Reduces the level of a signal above a threshold, one sample at a time. Each sample's power feeds
 * a smoothed envelope, the envelope's level over the threshold drives a smoothed gain in decibels,
 * and that gain plus the makeup scales the same sample. Settings are stored next to the
 * coefficients derived from them, so they have to be changed through the setters. Envelope and
 * gain carry over between blocks until a clear.
 */
#include "toolkit/units/compressor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "toolkit/math/conversions.h"
#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

struct compressor
{
    int64_t sample_rate;
    // Milliseconds per sample, the unit of the time settings; 48000 Hz gives about 0.0208.
    float sample_period;
    float opening_threshold;
    // Floor of the envelope, kept as a power so that it compares directly with squared samples.
    float noise_power;
    // The data pair smooths the measured power, while attack and release further down smooth the
    // gain.
    float data_attack;
    float data_attack_coefficient;
    float data_release;
    float data_release_coefficient;
    float envelope;
    float threshold;
    float ratio;
    float slope;
    float attack;
    float attack_coefficient;
    float release;
    float release_coefficient;
    float makeup;
    // Smoothed gain in dB without the makeup, carried from sample to sample.
    float gain;
    uint8_t bypass;
    // Set by a clear; makes the next processed sample start the envelope.
    uint8_t first_sample;
};

namespace
{

const float envelope_after_clear = 1e-10f; // db2pow(-100)

void set_time(const compressor* unit, float milliseconds, float* time, float* coefficient)
{
    set_smoothing_time(unit->sample_period, milliseconds, time, coefficient);
}

// Changes ratio and slope together: the signal path reads only the slope, while get and print read
// only the ratio.
void set_ratio(compressor* unit, float ratio)
{
    unit->ratio = ratio;
    unit->slope = slope_for_ratio(ratio);
}

} // namespace

compressor* compressor_open(int64_t sample_rate, float threshold, float noise_level)
{
    auto* unit =
        static_cast<compressor*>(allocate_zeroed_or_exit(1, sizeof(compressor), "compressor_open"));
    unit->sample_rate = sample_rate;
    unit->sample_period = 1000.0f / static_cast<float>(sample_rate);
    unit->opening_threshold = threshold;
    unit->noise_power = db2pow(noise_level);
    unit->bypass = 0;
    // Reset needs the sample period for its coefficients and the opening threshold as its default,
    // so both are stored before this call.
    compressor_reset(unit);
    compressor_clear(unit);
    return unit;
}

void compressor_close(compressor** unit)
{
    if (unit == nullptr || *unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    free(*unit);
    *unit = nullptr;
}

// Leaves the noise power, the bypass flag, the envelope and the current gain alone, so a reset
// between blocks does not restart the detector.
void compressor_reset(compressor* unit)
{
    if (unit == nullptr) return;
    set_time(unit, 10.0f, &unit->data_attack, &unit->data_attack_coefficient);
    set_time(unit, 50.0f, &unit->data_release, &unit->data_release_coefficient);
    unit->threshold = unit->opening_threshold;
    set_ratio(unit, 4.0f);
    set_time(unit, 100.0f, &unit->attack, &unit->attack_coefficient);
    set_time(unit, 250.0f, &unit->release, &unit->release_coefficient);
    unit->makeup = 0.0f;
}

void compressor_clear(compressor* unit)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    // Until a sample is processed, the level key reads this as -100 dB, the same figure
    // compressor_feed returns when bypassed.
    unit->envelope = envelope_after_clear;
    unit->gain = 0.0f;
    unit->first_sample = 1;
}

bool compressor_set(compressor* unit, int32_t key, parameter_value value)
{
    if (unit == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    // The flag is handled before the value is read as a float, because a true flag such as the
    // integer -1 has the bit pattern of a NaN and would be refused below.
    if (key == COMPRESSOR_BYPASS)
    {
        unit->bypass = (value.word != 0) ? 1 : 0;
        return true;
    }
    if (key < COMPRESSOR_BYPASS || key > COMPRESSOR_MAKEUP)
    {
        printf("Bad key. Ignoring.\n");
        return false;
    }
    const float x = value.real;
    // Here and in the cases below the check comes before the write, so a refused value leaves the
    // old setting and its coefficient in force.
    if (std::isnan(x)) return false;
    switch (key)
    {
    case COMPRESSOR_NOISE_LEVEL:
        if (!has_finite_power(x)) return false;
        unit->noise_power = db2pow(x);
        return true;
    case COMPRESSOR_DATA_ATTACK:
        if (!is_valid_time(x)) return false;
        set_time(unit, x, &unit->data_attack, &unit->data_attack_coefficient);
        return true;
    case COMPRESSOR_DATA_RELEASE:
        if (!is_valid_time(x)) return false;
        set_time(unit, x, &unit->data_release, &unit->data_release_coefficient);
        return true;
    case COMPRESSOR_THRESHOLD:
        if (!is_finite_level(x)) return false;
        unit->threshold = x;
        return true;
    case COMPRESSOR_RATIO:
        if (!has_finite_slope(x)) return false;
        set_ratio(unit, x);
        return true;
    case COMPRESSOR_ATTACK:
        if (!is_valid_time(x)) return false;
        set_time(unit, x, &unit->attack, &unit->attack_coefficient);
        return true;
    case COMPRESSOR_RELEASE:
        if (!is_valid_time(x)) return false;
        set_time(unit, x, &unit->release, &unit->release_coefficient);
        return true;
    case COMPRESSOR_MAKEUP:
        if (!has_finite_magnitude(x)) return false;
        unit->makeup = x;
        return true;
    default:
        return false;
    }
}

bool compressor_get(compressor* unit, int32_t key, parameter_value* out)
{
    if (unit == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case COMPRESSOR_BYPASS:
        *out = flag_value(unit->bypass != 0);
        return true;
    case COMPRESSOR_NOISE_LEVEL:
        *out = real_value(pow2db(unit->noise_power));
        return true;
    case COMPRESSOR_DATA_ATTACK:
        *out = real_value(unit->data_attack);
        return true;
    case COMPRESSOR_DATA_RELEASE:
        *out = real_value(unit->data_release);
        return true;
    case COMPRESSOR_THRESHOLD:
        *out = real_value(unit->threshold);
        return true;
    case COMPRESSOR_RATIO:
        *out = real_value(unit->ratio);
        return true;
    case COMPRESSOR_ATTACK:
        *out = real_value(unit->attack);
        return true;
    case COMPRESSOR_RELEASE:
        *out = real_value(unit->release);
        return true;
    case COMPRESSOR_MAKEUP:
        *out = real_value(unit->makeup);
        return true;
    // Readable only: compressor_set has no case for this key. It is the envelope after the last
    // processed sample.
    case COMPRESSOR_LEVEL:
        *out = real_value(pow2db(unit->envelope));
        return true;
    }
    printf("Bad key. Ignoring.\n");
    return false;
}

float compressor_feed(compressor* unit, const float* in, int32_t n, float* out)
{
    if (unit == nullptr || in == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return -100.0f;
    }
    // Envelope and gain stand still during a bypass and go on from their old values afterwards,
    // unless compressor_clear is called in between.
    if (unit->bypass) return -100.0f;
    for (int32_t i = 0; i < n; ++i)
    {
        const float x = in[i];
        const float power = x * x;
        float previous = unit->envelope;
        if (unit->first_sample)
        {
            unit->first_sample = 0;
            // Starting from the sample's own power makes the difference below zero, so the
            // envelope takes that power at once and does not climb from the cleared value. The
            // gain is not primed and still moves from 0 dB through its smoothing.
            previous = power;
        }
        const float detector_coefficient =
            power > previous ? unit->data_attack_coefficient : unit->data_release_coefficient;
        // Moves a fraction of the way to the new power. From 0.01 towards 0.25 with a coefficient
        // of 0.1 it reaches 0.01 + 0.24 * 0.1 = 0.034, about -14.7 dB.
        float envelope = previous + (power - previous) * detector_coefficient;
        // The floor makes silence read as the noise level. The NaN test is needed separately
        // because a comparison with NaN is false; without it one NaN sample would stay in the
        // envelope for good.
        if (envelope < unit->noise_power || std::isnan(envelope)) envelope = unit->noise_power;
        unit->envelope = envelope;

        // Decibels above the threshold, negative below it: -14.7 dB against a threshold of -20
        // gives 5.3.
        const float over = pow2db(envelope) - unit->threshold;
        unit->gain = smoothed_gain(unit->gain, over, unit->slope, unit->attack_coefficient,
                                   unit->release_coefficient);
        // The makeup is added outside the smoothed gain, so a change to it acts in full on the
        // next sample. As x was copied first, in and out may be the same buffer.
        out[i] = x * db2mag(unit->gain + unit->makeup);
    }
    // With n below 1 the loop does not run, and this reports the level left by the previous block.
    return pow2db(unit->envelope);
}

void compressor_print(const compressor* unit)
{
    printf("Compressor:\n");
    printf("  Noise level              = %.1f dBFS\n", pow2db(unit->noise_power));
    printf("  Attack (data)            = %.1f ms\n", unit->data_attack);
    printf("  Release (data)           = %.1f ms\n", unit->data_release);
    printf("  Threshold                = %.1f dBFS\n", unit->threshold);
    printf("  Ratio                    = %.1f : 1\n", unit->ratio);
    printf("  Attack                   = %.1f ms\n", unit->attack);
    printf("  Release                  = %.1f ms\n", unit->release);
    printf("  Bypass                   = %s\n", unit->bypass ? "Yes" : "No");
}
