/*
 * Runs each sample through a cascade of first-order recursive stages, the output of one being the
 * input of the next. Reset gives the filter its default settings and two state arrays, which feed
 * reads and updates from one call to the next, so a stream may be split into blocks of any size.
 * Set changes the shared coefficient in place, but a new stage count replaces both arrays. Nothing
 * here locks, so calls on one filter must not overlap.
 */
#include "toolkit/units/low_cut_filter.h"

#include "toolkit/math/allocation.h"
#include "toolkit/units/unit_values.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

struct low_cut_filter
{
    int64_t sample_rate;
    float cutoff;
    // Derived from cutoff and sample_rate; recompute it wherever cutoff is written.
    float coefficient;
    // Length of both state arrays and bound of the loops over them, so it must change together
    // with them.
    int32_t stages;
    float* previous_input;
    float* previous_output;
    uint8_t bypass;
};

// A cutoff of 20 Hz at 16000 Hz gives 1 / (0.00785 + 1), about 0.9922; a higher cutoff gives a
// smaller coefficient and a faster decay of a constant input.
static float coefficient_for(float cutoff, int64_t sample_rate)
{
    return 1.0f / (6.2831855f * cutoff / (float)sample_rate + 1.0f);
}

static float* allocate_state(int32_t stages)
{
    return (float*)allocate_zeroed_or_exit((size_t)stages, sizeof(float), "low_cut_filter_alloc");
}

// Also serves the first allocation: the struct starts zeroed, so the frees then get null and do
// nothing. Old contents are dropped, not copied.
static void replace_state(low_cut_filter* filter, int32_t stages)
{
    free(filter->previous_input);
    free(filter->previous_output);
    filter->previous_input = allocate_state(stages);
    filter->previous_output = allocate_state(stages);
    filter->stages = stages;
}

low_cut_filter* low_cut_filter_open(int64_t sample_rate)
{
    low_cut_filter* filter =
        (low_cut_filter*)allocate_zeroed_or_exit(1, sizeof(low_cut_filter), "low_cut_filter_open");
    filter->sample_rate = sample_rate;
    // Needs sample_rate already stored, since reset computes the coefficient from it.
    low_cut_filter_reset(filter);
    low_cut_filter_clear(filter);
    return filter;
}

void low_cut_filter_close(low_cut_filter** filter)
{
    if (filter == nullptr || *filter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    free((*filter)->previous_input);
    free((*filter)->previous_output);
    free(*filter);
    *filter = nullptr;
}

void low_cut_filter_reset(low_cut_filter* filter)
{
    if (filter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    filter->cutoff = 20.0f;
    filter->coefficient = coefficient_for(filter->cutoff, filter->sample_rate);
    // Reallocates even when the count is already 2, so reset does not belong on the audio thread
    // either.
    replace_state(filter, 2);
    filter->bypass = 0;
}

void low_cut_filter_clear(low_cut_filter* filter)
{
    if (filter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    if (filter->previous_input == nullptr || filter->previous_output == nullptr)
    {
        printf("%s: %s\n", __func__, "Memory not allocated.");
        return;
    }
    for (int32_t s = 0; s < filter->stages; s++)
    {
        filter->previous_input[s] = 0.0f;
        filter->previous_output[s] = 0.0f;
    }
}

bool low_cut_filter_set(low_cut_filter* filter, int32_t key, parameter_value value)
{
    if (filter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case LOW_CUT_BYPASS:
        filter->bypass = value.word != 0 ? 1 : 0;
        return true;
    case LOW_CUT_CUTOFF:
        // A negative cutoff makes the stage unstable (and divides by zero at
        // -sample rate / 2 pi); NaN would poison the state for good.
        if (!(value.real >= 0.0f)) return false;
        filter->cutoff = value.real;
        filter->coefficient = coefficient_for(filter->cutoff, filter->sample_rate);
        return true;
    case LOW_CUT_STAGES:
        if (value.integer != 1 && value.integer != 2) return false;
        // An unchanged count skips the reallocation and so keeps the running state.
        if (value.integer != filter->stages) replace_state(filter, value.integer);
        return true;
    default:
        printf("Bad key. Ignoring.\n");
        return false;
    }
}

bool low_cut_filter_get(low_cut_filter* filter, int32_t key, parameter_value* out)
{
    if (filter == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return false;
    }
    switch (key)
    {
    case LOW_CUT_BYPASS:
        *out = integer_value(filter->bypass);
        return true;
    case LOW_CUT_CUTOFF:
        *out = real_value(filter->cutoff);
        return true;
    case LOW_CUT_STAGES:
        *out = integer_value(filter->stages);
        return true;
    default:
        printf("Bad key. Ignoring.\n");
        return false;
    }
}

void low_cut_filter_feed(low_cut_filter* filter, const float* in, int32_t n, float* out)
{
    if (filter == nullptr || in == nullptr || out == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return;
    }
    // A bypassed call writes nothing to out and leaves the stage state alone, so filtering later
    // resumes from the samples before the bypass.
    if (filter->bypass || n < 1) return;
    const float coefficient = filter->coefficient;
    float* previous_input = filter->previous_input;
    float* previous_output = filter->previous_output;
    for (int32_t i = 0; i < n; i++)
    {
        // Read before out[i] is written, so in and out may be the same buffer.
        float x = in[i];
        for (int32_t s = 0; s < filter->stages; s++)
        {
            // With a coefficient of 0.5 and zeroed state, the input 1, 1 leaves the first stage as
            // 0.5, 0.25 and the second as 0.25, 0.
            const float y = (x - previous_input[s] + previous_output[s]) * coefficient;
            previous_input[s] = x;
            previous_output[s] = y;
            x = y;
        }
        out[i] = x;
    }
}

int32_t low_cut_filter_delay(low_cut_filter* filter)
{
    if (filter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return 0;
    }
    return filter->stages;
}

float low_cut_filter_latency(low_cut_filter* filter)
{
    if (filter == nullptr)
    {
        printf("%s: %s\n", __func__, "Null pointer.");
        return 0.0f;
    }
    // Two stages at 16000 Hz come to 0.125 ms.
    return latency_in_milliseconds(filter->stages, filter->sample_rate);
}

void low_cut_filter_print(low_cut_filter* filter)
{
    printf("Low-cut filter:\n");
    printf("  Cutoff frequency         = %.1f Hz\n", filter->cutoff);
    printf("  Latency                  = %.1f ms\n",
           latency_in_milliseconds(filter->stages, filter->sample_rate));
    printf("  Bypass                   = %s\n", filter->bypass ? "Yes" : "No");
}
