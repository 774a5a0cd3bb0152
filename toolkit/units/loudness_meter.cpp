/*
 * Measures the gated loudness of a 16000 Hz sample sequence. Feed runs every sample through two
 * fixed filter sections into a hop buffer; each full hop makes gate_block slide a window of
 * squares and test the window's mean power against two gates. The running mean behind the first
 * gate sets the threshold of the second, whose own mean becomes the reported loudness. Reset
 * restores the hop position and the reported figures, clear zeroes the filters, buffers and
 * running means, so a fresh measurement needs both.
 */
#include "toolkit/units/loudness_meter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/math/conversions.h"
#include "toolkit/units/biquad.h"
#include "toolkit/units/unit_sections.h"
#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

struct loudness_meter
{
    int64_t sample_rate;
    float absolute_gate;
    float relative_gate;
    int32_t gating_interval;
    int32_t gating_overlap;
    uint8_t bypass;
    int32_t block_length;
    int32_t overlap_length;
    int32_t hop_length;
    // Holds squares of filtered samples, oldest first, whereas hop_buffer holds the filtered
    // samples before squaring.
    float* block_window;
    float* hop_buffer;
    // Stays below hop_length between samples, because gate_block sets it to 0 as soon as the
    // buffer is full.
    int32_t hop_fill;
    biquad_section sections[2];
    // This and gated_mean are mean powers. Averaging is done on power and only the result is
    // converted to LKFS; averaging the LKFS figures would give another value.
    float absolute_gated_mean;
    uint64_t absolute_gated_count;
    float gated_mean;
    uint64_t gated_count;
    float absolute_gated_loudness;
    float gated_loudness;
};

namespace
{

// The coefficients below hold for this rate only, so another rate would need its own table.
const int64_t supported_sample_rate = 16000;

// The shelving pre-filter and the high-pass of the K-weighting, for 16000 Hz.
const float k_weighting[2][6] = {
    {1.44727254f, -1.86832511f, 0.699622691f, 1.0f, -1.12745416f, 0.406024188f},
    {0.985200226f, -1.97040045f, 0.985200226f, 1.0f, -1.97029006f, 0.97051096f},
};

// Fills a section from a table row in the order b0, b1, b2, a0, a1, a2. Assigning an empty section
// first zeroes its state, and feed calls the process pointer set here.
void set_fixed_section(biquad_section* section, const float* c)
{
    *section = biquad_section{};
    section->b0 = c[0];
    section->b1 = c[1];
    section->b2 = c[2];
    section->a0 = c[3];
    section->a1 = c[4];
    section->a2 = c[5];
    section->design = nullptr;
    section->process = direct_form_1;
}

// Runs once per full hop. The window moves by 100 ms and spans 400 ms, so consecutive blocks share
// three quarters of their samples.
void gate_block(loudness_meter* meter)
{
    const int32_t kept = meter->overlap_length;
    // Source and destination overlap, 4800 cells moving down by 1600, which memcpy does not allow.
    memmove(meter->block_window, meter->block_window + meter->hop_length,
            sizeof(float) * static_cast<size_t>(kept));
    for (int32_t i = 0; i < meter->hop_length; ++i)
        meter->block_window[kept + i] = meter->hop_buffer[i] * meter->hop_buffer[i];

    // Summed afresh for each block, so rounding errors do not pile up from one block to the next.
    float sum = 0.0f;
    for (int32_t i = 0; i < meter->block_length; ++i)
        sum += meter->block_window[i];
    const float z = sum / static_cast<float>(meter->block_length);
    const float block_loudness = pow2lk(z);

    if (block_loudness > meter->absolute_gate)
    {
        // The count goes up first, so the divisor is at least 1. The mean needs no stored blocks:
        // after 0.01, a block of 0.03 gives 0.01 + 0.02 / 2 = 0.02.
        meter->absolute_gated_count += 1;
        meter->absolute_gated_mean +=
            (z - meter->absolute_gated_mean) / static_cast<float>(meter->absolute_gated_count);
        meter->absolute_gated_loudness = pow2lk(meter->absolute_gated_mean);
    }

    // Uses the mean that already includes this block. At -20 LKFS the threshold is -30; at the
    // initial -70 it would be -80 and is raised to the absolute gate.
    float threshold = meter->absolute_gated_loudness + meter->relative_gate;
    // A NaN threshold would make the comparison below false and shut out the block, so the
    // absolute gate takes its place.
    if (std::isnan(threshold) || threshold < meter->absolute_gate) threshold = meter->absolute_gate;

    // Each block is judged once, against the threshold of the moment; blocks already in the mean
    // stay there when the threshold rises later.
    if (block_loudness > threshold)
    {
        meter->gated_count += 1;
        meter->gated_mean += (z - meter->gated_mean) / static_cast<float>(meter->gated_count);
        meter->gated_loudness = pow2lk(meter->gated_mean);
    }

    meter->hop_fill = 0;
}

} // namespace

loudness_meter* loudness_meter_open(int64_t sample_rate, bool bypass)
{
    if (sample_rate != supported_sample_rate)
    {
        fprintf(stderr, "%s: %s\n", "loudness_meter_open", "Unsupported sampling rate.");
        return nullptr;
    }
    // Zeroed memory gives the running means and counts their start at 0.
    auto* meter = static_cast<loudness_meter*>(
        allocate_zeroed_or_exit(1, sizeof(loudness_meter), "loudness_meter_open"));
    meter->sample_rate = sample_rate;
    meter->absolute_gate = -70.0f;
    meter->relative_gate = -10.0f;
    meter->gating_interval = 400;
    meter->gating_overlap = 300;
    meter->bypass = bypass ? 1 : 0;
    // At 16000 Hz the block is 6400 samples, the overlap 4800 and the hop 1600. The buffers below
    // are sized from these lengths, so they have to be computed first.
    meter->block_length = static_cast<int32_t>(sample_rate * meter->gating_interval / 1000);
    meter->overlap_length = static_cast<int32_t>(sample_rate * meter->gating_overlap / 1000);
    meter->hop_length = meter->block_length - meter->overlap_length;
    meter->block_window = static_cast<float*>(allocate_zeroed_or_exit(
        static_cast<size_t>(meter->block_length), sizeof(float), "loudness_meter_initialize"));
    meter->hop_buffer = static_cast<float*>(allocate_zeroed_or_exit(
        static_cast<size_t>(meter->hop_length), sizeof(float), "loudness_meter_initialize"));
    meter->hop_fill = 0;
    set_fixed_section(&meter->sections[0], k_weighting[0]);
    set_fixed_section(&meter->sections[1], k_weighting[1]);
    // Starting at the gate makes the meter report -70 until a block passes.
    meter->absolute_gated_loudness = meter->absolute_gate;
    meter->gated_loudness = meter->absolute_gate;
    return meter;
}

void loudness_meter_close(loudness_meter** meter)
{
    if (meter == nullptr || *meter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    free((*meter)->block_window);
    free((*meter)->hop_buffer);
    free(*meter);
    *meter = nullptr;
}

void loudness_meter_reset(loudness_meter* meter)
{
    if (meter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    // Drops a partly filled hop without zeroing it, as new samples overwrite the old ones before
    // gate_block reads the buffer.
    meter->hop_fill = 0;
    meter->absolute_gated_loudness = meter->absolute_gate;
    meter->gated_loudness = meter->absolute_gate;
}

// Leaves hop_fill and the reported figures, so the getter keeps giving the last loudness until
// another block passes the gates.
void loudness_meter_clear(loudness_meter* meter)
{
    if (meter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    clear_section(&meter->sections[0]);
    clear_section(&meter->sections[1]);
    memset(meter->block_window, 0, sizeof(float) * static_cast<size_t>(meter->block_length));
    memset(meter->hop_buffer, 0, sizeof(float) * static_cast<size_t>(meter->hop_length));
    meter->absolute_gated_mean = 0.0f;
    meter->absolute_gated_count = 0;
    meter->gated_mean = 0.0f;
    meter->gated_count = 0;
}

bool loudness_meter_set(loudness_meter* meter, int32_t key, parameter_value value)
{
    if (meter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    // The gates and intervals can only be read: the buffer lengths were derived from the intervals
    // at open.
    if (key != LOUDNESS_METER_BYPASS)
    {
        printf("Bad key. Ignoring.\n");
        return false;
    }
    meter->bypass = (value.word != 0) ? 1 : 0;
    return true;
}

bool loudness_meter_get(loudness_meter* meter, int32_t key, parameter_value* out)
{
    if (meter == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case LOUDNESS_METER_BYPASS:
        *out = flag_value(meter->bypass != 0);
        return true;
    case LOUDNESS_METER_ABSOLUTE_THRESHOLD:
        *out = real_value(meter->absolute_gate);
        return true;
    case LOUDNESS_METER_RELATIVE_THRESHOLD:
        *out = real_value(meter->relative_gate);
        return true;
    case LOUDNESS_METER_GATING_INTERVAL:
        *out = integer_value(meter->gating_interval);
        return true;
    case LOUDNESS_METER_GATING_OVERLAP:
        *out = integer_value(meter->gating_overlap);
        return true;
    case LOUDNESS_METER_LOUDNESS:
        *out = real_value(meter->gated_loudness);
        return true;
    }
    printf("Bad key. Ignoring.\n");
    return false;
}

float loudness_meter_feed(loudness_meter* meter, const float* samples, int32_t n)
{
    if (meter == nullptr || samples == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return -100.0f;
    }
    // A bypassed meter skips the filters too, so their state and the partial hop wait unchanged
    // for the next active call.
    if (meter->bypass || n < 1) return meter->gated_loudness;
    for (int32_t i = 0; i < n; ++i)
    {
        float y = meter->sections[0].process(&meter->sections[0], samples[i]);
        y = meter->sections[1].process(&meter->sections[1], y);
        // Hops run on across calls, so n may be any size: after two calls of 1000 samples, one hop
        // was gated at the 600th sample of the second call and 400 samples are waiting.
        meter->hop_buffer[meter->hop_fill++] = y;
        if (meter->hop_fill == meter->hop_length) gate_block(meter);
    }
    return meter->gated_loudness;
}

void loudness_meter_print(const loudness_meter* meter)
{
    printf("Loudness meter:\n");
    printf("  Bypass                   = %s\n", meter->bypass ? "Yes" : "No");
    printf("  Gating interval          = %d ms\n", meter->gating_interval);
    printf("  Gating overlap           = %d ms\n", meter->gating_overlap);
    printf("  Absolute threshold       = %.1f LKFS\n", meter->absolute_gate);
    printf("  Relative threshold       = %.1f dB\n", meter->relative_gate);
}
