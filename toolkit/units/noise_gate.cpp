/*
 * Scales each sample by a smoothed gain that moves towards 1 while the input is loud and towards 0
 * once it has been quiet for the hold time. Open turns the decibel and millisecond settings into a
 * linear threshold, two smoothing coefficients and a sample count, so feed needs only comparisons
 * and simple arithmetic. The gain and the hold counter carry over between feeds until clear puts
 * them back to the open state.
 */
#include "toolkit/units/noise_gate.h"

#include "toolkit/math/conversions.h"
#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

struct noise_gate
{
    int64_t sample_rate;
    // Milliseconds per sample, 0.0625 at 16000 Hz, to match the unit of the attack and release
    // times.
    float sample_period;
    float threshold;
    float attack;
    float attack_coefficient;
    float release;
    float release_coefficient;
    float hold;
    int32_t hold_length;
    // Climbs to hold_length and stays there while the gain falls.
    int32_t hold_counter;
    float gain;
    uint8_t bypass;
};

noise_gate* noise_gate_open(int64_t sample_rate, bool bypass, float threshold, float attack,
                            float release, float hold)
{
    noise_gate* gate =
        (noise_gate*)allocate_zeroed_or_exit(1, sizeof(noise_gate), "noise_gate_open");
    gate->sample_rate = sample_rate;
    gate->sample_period = 1000.0f / (float)sample_rate;
    gate->threshold = db2mag(threshold);
    gate->attack = attack;
    gate->attack_coefficient = tau2alpha(attack, gate->sample_period);
    gate->release = release;
    gate->release_coefficient = tau2alpha(release, gate->sample_period);
    gate->hold = hold;
    // A hold of 50 ms at 16000 Hz becomes 800 samples; with 0 the gain falls from the first quiet
    // sample.
    gate->hold_length = (int32_t)roundf(hold / 1000.0f * (float)sample_rate);
    gate->hold_counter = 0;
    gate->gain = 1.0f;
    gate->bypass = bypass ? 1 : 0;
    return gate;
}

void noise_gate_close(noise_gate** gate)
{
    if (gate == nullptr || *gate == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    free(*gate);
    *gate = nullptr;
}

void noise_gate_reset(noise_gate* gate)
{
    if (gate == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    gate->bypass = 0;
}

void noise_gate_clear(noise_gate* gate)
{
    if (gate == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    gate->hold_counter = 0;
    gate->gain = 1.0f;
}

bool noise_gate_set(noise_gate* gate, int32_t key, parameter_value value)
{
    if (gate == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    if (key != NOISE_GATE_BYPASS)
    {
        printf("Bad key. Ignoring.\n");
        return false;
    }
    gate->bypass = value.word != 0 ? 1 : 0;
    return true;
}

bool noise_gate_get(noise_gate* gate, int32_t key, parameter_value* out)
{
    if (gate == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case NOISE_GATE_THRESHOLD:
        *out = real_value(gate->threshold);
        return true;
    case NOISE_GATE_ATTACK:
        *out = real_value(gate->attack);
        return true;
    case NOISE_GATE_RELEASE:
        *out = real_value(gate->release);
        return true;
    case NOISE_GATE_HOLD:
        *out = real_value(gate->hold);
        return true;
    case NOISE_GATE_BYPASS:
        *out = integer_value(gate->bypass);
        return true;
    default:
        printf("Bad key. Ignoring.\n");
        return false;
    }
}

void noise_gate_feed(noise_gate* gate, const float* in, int32_t n, float* out)
{
    if (gate == nullptr || in == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    // Bypass freezes the gain and the hold counter and leaves out unwritten.
    if (gate->bypass || n < 1) return;
    float gain = gate->gain;
    int32_t hold_counter = gate->hold_counter;
    for (int32_t i = 0; i < n; i++)
    {
        const float x = in[i];
        // NaN is not below the threshold, so it counts as loud.
        const float target = fabsf(x) < gate->threshold ? 0.0f : 1.0f;
        if (gain > target)
        {
            // With a hold_length of 3, three quiet samples leave the gain alone and the fourth
            // starts the fall. The gain is held at whatever value it had, so a gate that has only
            // reached 0.5 stays at 0.5.
            if (hold_counter < gate->hold_length)
                hold_counter++;
            else
                gain = gain + (target - gain) * gate->release_coefficient;
        }
        else
        {
            // A loud sample during the fall earns a full new hold, and the gain climbs from where
            // it stands.
            hold_counter = 0;
            gain = gain + (target - gain) * gate->attack_coefficient;
        }
        // The input reaches gain only through target, so a NaN sample spoils its own output but
        // not the gain used for later ones.
        out[i] = gain * x;
    }
    gate->gain = gain;
    gate->hold_counter = hold_counter;
}

void noise_gate_print(noise_gate* gate)
{
    printf("Noise gate:\n");
    // The stored threshold is linear, so it is turned back into decibels here.
    printf("  Threshold                = %.1f dBFS\n", mag2db(gate->threshold));
    printf("  Attack time              = %.1f ms\n", gate->attack);
    printf("  Release time             = %.1f ms\n", gate->release);
    printf("  Hold time                = %.1f ms\n", gate->hold);
    printf("  Bypass                   = %s\n", gate->bypass ? "Yes" : "No");
}
