/*
 * Reduces arrays to a median, mode, mean or maximum, and applies the same kinds of statistic over
 * a sliding window. The four windowed filters share run_window, which owns the buffer and the
 * visiting order and receives the statistic as a lambda; the edge filter works from a padded copy
 * instead. Both medians and the median filter sort first, then hand the result to
 * middle_of_sorted. The forward-backward variants chain two in-place passes, so the second reads
 * what the first wrote.
 */
#include "toolkit/math/statistics.h"

#include "toolkit/math/allocation.h"
#include "toolkit/math/conversions.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const float most_negative_float = -3.4028235e38f;

// The median of already sorted values.
static float middle_of_sorted(const float* sorted, int32_t n)
{
    // n must be at least 1, which the callers check first: n = 0 would read index -1. For n = 5
    // this takes index 2; for n = 4 the line below averages indexes 1 and 2.
    if (n % 2 == 1) return sorted[n / 2];
    return (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5f;
}

float median(const float* values, int32_t n)
{
    if (n < 1) return 0.0f;
    float* copy = (float*)allocate_or_exit((size_t)n * sizeof(float), "median");
    memcpy(copy, values, (size_t)n * sizeof(float));
    qsort(copy, (size_t)n, sizeof(float), compare_floats);
    const float result = middle_of_sorted(copy, n);
    free(copy);
    return result;
}

float median_in_place(float* values, int32_t n)
{
    if (n < 1) return 0.0f;
    insertion_sort(values, n);
    return middle_of_sorted(values, n);
}

void insertion_sort(float* values, int32_t n)
{
    for (int32_t i = 1; i < n; i++)
    {
        const float moving = values[i];
        int32_t j = i - 1;
        // The bound is tested before the read, so j may reach -1. Stopping at an equal value keeps
        // equal elements in order. For 2, 3, 1 the last round shifts 3 and 2 up and puts 1 at
        // index 0. Nearly sorted input needs few shifts, reversed input about n * n / 2.
        while (j >= 0 && values[j] > moving)
        {
            values[j + 1] = values[j];
            j--;
        }
        values[j + 1] = moving;
    }
}

// Compares each value with all later ones, so the time grows with the square of n; mode_hist makes
// one pass over the values when their range is known.
int32_t mode(const int32_t* values, int32_t n)
{
    int32_t result = 0;
    int32_t best_count = 0;
    for (int32_t i = 0; i < n; i++)
    {
        // Counting from i onward gives a value's full count at its first
        // occurrence and smaller counts later, so the first occurrence wins.
        int32_t count = 0;
        for (int32_t j = i; j < n; j++)
            count += values[j] == values[i];
        if (count > best_count)
        {
            best_count = count;
            result = values[i];
        }
    }
    return result;
}

int32_t mode_hist(const int32_t* values, int32_t n, int32_t* histogram, int32_t lo, int32_t hi,
                  bool* unique)
{
    if (hi < lo)
    {
        if (unique != nullptr) *unique = true;
        return -1;
    }
    // Computed in 64 bits because the full int32_t range has 2^32 bins, more than a 32-bit count
    // can hold.
    const int64_t bins = (int64_t)hi - (int64_t)lo + 1;
    for (int64_t j = 0; j < bins; j++)
        histogram[j] = 0;
    for (int32_t i = 0; i < n; i++)
    {
        if (values[i] >= lo && values[i] <= hi) histogram[(int64_t)values[i] - lo]++;
    }
    int64_t best = 0;
    bool alone = true;
    // Bin 0 is the initial best, so the scan starts at 1. A new highest count sets alone again,
    // since earlier ties were at a lower count: for counts 2, 2, 5 bin 1 clears it and bin 2
    // restores it.
    for (int64_t j = 1; j < bins; j++)
    {
        if (histogram[j] > histogram[best])
        {
            best = j;
            alone = true;
        }
        else if (histogram[j] == histogram[best])
        {
            alone = false;
        }
    }
    if (unique != nullptr) *unique = alone;
    // No value fell within lo..hi. With several bins they all tie at 0, so unique has just been
    // set to false.
    if (histogram[best] == 0) return -1;
    return (int32_t)((int64_t)lo + best);
}

float mean(const float* values, int32_t n)
{
    if (n < 1) return 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
        sum += values[i];
    return sum / (float)n;
}

float max_value(const float* values, int32_t n)
{
    float best = most_negative_float;
    for (int32_t i = 0; i < n; i++)
    {
        if (values[i] > best) best = values[i];
    }
    return best;
}

void softmax(float* values, int32_t n)
{
    if (n < 1) return;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
    {
        values[i] = expf(values[i]);
        sum += values[i];
    }
    const float scale = 1.0f / sum;
    for (int32_t i = 0; i < n; i++)
        values[i] *= scale;
}

int32_t nextpow2f(float x)
{
    // For x = 0.3 the logarithm is about -1.74, so the result is -1: fractions give negative
    // exponents. Zero and negative inputs give minus infinity and NaN, which must be caught before
    // the cast, as converting them to an integer is undefined.
    const float exponent = ceilf(log2f(x));
    if (!isfinite(exponent)) return 0;
    return (int32_t)exponent;
}

// The causal window: w entries, oldest first, that start as zeros. Each
// visited input shifts in as the newest entry and the value at its index is
// replaced by statistic(window, w); scratch is a second buffer of w entries
// for statistics that need one.
template <typename T, typename Statistic>
static void run_window(T* values, int32_t n, int32_t w, bool backward, const char* name,
                       bool needs_scratch, Statistic statistic)
{
    if (n < 1 || w < 1) return;
    // Window and scratch share one block, so a single free releases both.
    const size_t entries = (size_t)w * (needs_scratch ? 2 : 1);
    T* window = (T*)allocate_or_exit(entries * sizeof(T), name);
    // The block arrives uninitialised. The zeros take part in the first w - 1 results: a mean over
    // 3, 3, 3 with w = 3 gives 1, 2, 3.
    for (size_t k = 0; k < entries; k++)
        window[k] = T(0);
    T* scratch = needs_scratch ? window + w : nullptr;
    for (int32_t step = 0; step < n; step++)
    {
        const int32_t i = backward ? n - 1 - step : step;
        // Source and destination overlap, which memmove allows and memcpy does not. For w = 1 it
        // moves nothing.
        memmove(window, window + 1, (size_t)(w - 1) * sizeof(T));
        // The input is saved in the window before its slot is overwritten, so later steps work on
        // inputs and not on earlier results.
        window[w - 1] = values[i];
        values[i] = statistic(window, w, scratch);
    }
    free(window);
}

void median_filter(float* values, int32_t n, int32_t w, bool backward)
{
    run_window(values, n, w, backward, "median_filter", true,
               [](const float* window, int32_t size, float* scratch) {
                   // Sorting the window itself would lose the order of arrival that the next shift
                   // relies on.
                   memcpy(scratch, window, (size_t)size * sizeof(float));
                   qsort(scratch, (size_t)size, sizeof(float), compare_floats);
                   return middle_of_sorted(scratch, size);
               });
}

void mode_filter(int32_t* values, int32_t n, int32_t w, bool backward)
{
    run_window(values, n, w, backward, "mode_filter", false,
               [](const int32_t* window, int32_t size, int32_t*) {
                   int32_t result = 0;
                   int32_t best_count = 0;
                   // Counts run over the whole window, and the scan goes from newest to oldest
                   // with a strict comparison: in 1, 2, 1, 2 both values occur twice and the newer
                   // 2 wins.
                   for (int32_t k = size - 1; k >= 0; k--)
                   {
                       int32_t count = 0;
                       for (int32_t j = 0; j < size; j++)
                           count += window[j] == window[k];
                       if (count > best_count)
                       {
                           best_count = count;
                           result = window[k];
                       }
                   }
                   return result;
               });
}

void mean_filter(float* values, int32_t n, int32_t w, bool backward)
{
    run_window(values, n, w, backward, "mean_filter", false,
               [](const float* window, int32_t size, float*) {
                   // Summed afresh at each step, which costs w additions but lets no rounding
                   // error build up along the array.
                   float sum = 0.0f;
                   for (int32_t k = 0; k < size; k++)
                       sum += window[k];
                   return sum / (float)size;
               });
}

void max_filter(float* values, int32_t n, int32_t w, bool backward)
{
    // The initial zeros keep the first w - 1 results from falling below 0, even for all-negative
    // input.
    run_window(values, n, w, backward, "max_filter", false,
               [](const float* window, int32_t size, float*) { return max_value(window, size); });
}

void edge_filter(float* values, int32_t n, bool backward)
{
    if (n < 1) return;
    float* padded = (float*)allocate_or_exit(((size_t)n + 2) * sizeof(float), "edge_filter");
    padded[0] = values[0];
    memcpy(padded + 1, values, (size_t)n * sizeof(float));
    padded[n + 1] = values[n - 1];
    // padded[i + 1] holds the original values[i], so i and i + 2 are its neighbours, untouched by
    // the writes to values. Forward, 1, 3, 2 is padded to 1, 1, 3, 2, 2 and becomes 2, 1, 0.
    for (int32_t i = 0; i < n; i++)
    {
        const float before = padded[i];
        const float after = padded[i + 2];
        const float difference = backward ? before - after : after - before;
        values[i] = difference > 0.0f ? difference : 0.0f;
    }
    free(padded);
}

// The backward pass starts with a fresh window of zeros at the end of the array, so both ends feel
// the zero start.
void forward_backward_median_filter(float* values, int32_t n, int32_t w)
{
    median_filter(values, n, w, false);
    median_filter(values, n, w, true);
}

void forward_backward_mode_filter(int32_t* values, int32_t n, int32_t w)
{
    mode_filter(values, n, w, false);
    mode_filter(values, n, w, true);
}

void forward_backward_mean_filter(float* values, int32_t n, int32_t w)
{
    mean_filter(values, n, w, false);
    mean_filter(values, n, w, true);
}

void forward_backward_max_filter(float* values, int32_t n, int32_t w)
{
    max_filter(values, n, w, false);
    max_filter(values, n, w, true);
}

// The second pass takes the slope of the first pass's output, not of the input: 1, 3, 2 becomes 2,
// 1, 0 and then 1, 2, 1.
void forward_backward_edge_filter(float* values, int32_t n)
{
    edge_filter(values, n, false);
    edge_filter(values, n, true);
}
