#include "toolkit/units/resampler.h"

#include "toolkit/math/allocation.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
const int32_t half_width = 12;
const int32_t interpolation_taps = 24;
const int32_t interpolation_history = 23;
const int32_t block_capacity = 6912;
const float cutoff = 0.79f;
const float pi = 3.1415927f;
// Above this many distinct fractional offsets the kernel is evaluated at each
// use instead of read from a table (4096 rows of 24 taps are 384 KiB).
const int64_t maximum_kernel_rows = 4096;
// An analysis hop of 512 outputs must need at least one input sample.
const float maximum_upsampling_factor = 512.0f;
} // namespace

typedef int32_t (*resampler_kernel)(resampler* converter, const float* input, int32_t count,
                                    float* output, int32_t capacity);

struct resampler
{
    int64_t input_rate;
    int64_t output_rate;
    int64_t intermediate_rate;
    int32_t half_width;
    uint8_t upsampling;
    uint8_t decimating;
    resampler_kernel kernel;
    float e;
    float step;
    // The input position of the next intermediate sample, kept exactly in
    // units of 1 / intermediate rate input samples: a float accumulation of
    // step would drift, making the delay grow with the stream and depend on
    // the block sizes.
    int64_t read_position;
    int32_t interpolation_taps;
    int32_t interpolation_history;
    int32_t input_buffer_length;
    float* input_buffer;
    // The read position's remainder below one input sample is a multiple of
    // offset_unit (the greatest common divisor of the input and intermediate
    // rates), so the fractional offset takes only kernel_rows distinct
    // values. kernel_table holds the 24 interpolation taps of each, row by
    // row; null when there are too many rows and the kernel is evaluated.
    int64_t offset_unit;
    int64_t kernel_rows;
    float* kernel_table;
    int32_t D;
    float inverse_D;
    int32_t decimation_phase;
    float* coefficients;
    int32_t filter_taps;
    int32_t filter_history;
    float cutoff;
    int32_t intermediate_buffer_length;
    float* intermediate_buffer;
};

// The 12-lobe Lanczos interpolation kernel, evaluated at each use.
static float lanczos(float t)
{
    if (t == 0.0f) return 1.0f;
    if (t <= -12.0f || t >= 12.0f) return 0.0f;
    const float x = pi * t;
    return 12.0f * sinf(x) * sinf(x / 12.0f) / (x * x);
}

// The low-pass kernel in output samples: cutoff 0.79 times sinc(0.79 g),
// windowed by sinc(g / 12).
static float low_pass(float g)
{
    if (g == 0.0f) return cutoff;
    if (g <= -12.0f || g >= 12.0f) return 0.0f;
    const float x = pi * g;
    return 12.0f * sinf(cutoff * pi * g) * sinf(x / 12.0f) / (x * x);
}

// The 24 interpolation taps for the fractional offset residue / intermediate
// rate (residue in units of 1 / intermediate rate input samples).
static void interpolation_taps_at(const resampler* converter, int64_t residue, float* taps)
{
    const float f = (float)residue / (float)converter->intermediate_rate;
    for (int32_t j = 0; j < interpolation_taps; j++)
        taps[j] = lanczos(f + (float)(11 - j));
}

// Interpolates n new input samples (n <= block_capacity) into destination,
// continuing from the read position, while there is room. The position is
// walked as a whole input index i0 and a row of offset_unit steps below it.
static int32_t interpolate(resampler* converter, const float* input, int32_t n, float* destination,
                           int32_t room)
{
    float* buffer = converter->input_buffer;
    memcpy(buffer + interpolation_history, input, (size_t)n * sizeof(float));
    const int64_t denominator = converter->intermediate_rate;
    const int64_t unit = converter->offset_unit;
    const int64_t rows = converter->kernel_rows;
    const int64_t row_step = converter->input_rate / unit;
    const float* table = converter->kernel_table;
    int64_t i0 = converter->read_position / denominator;
    int64_t row = (converter->read_position - i0 * denominator) / unit;
    float evaluated[interpolation_taps];
    int32_t produced = 0;
    while (i0 < n && produced < room)
    {
        const float* taps = evaluated;
        if (table != nullptr)
            taps = table + row * interpolation_taps;
        else
            interpolation_taps_at(converter, row * unit, evaluated);
        const float* window = buffer + i0;
        float sum = 0.0f;
        for (int32_t j = 0; j < interpolation_taps; j++)
            sum += window[j] * taps[j];
        destination[produced++] = sum;
        row += row_step; // below rows: interpolating means input rate < intermediate rate
        if (row >= rows)
        {
            row -= rows;
            i0++;
        }
    }
    converter->read_position = (i0 - n) * denominator + row * unit;
    memmove(buffer, buffer + n, (size_t)interpolation_history * sizeof(float));
    return produced;
}

// Decimates the m samples just placed behind the decimator's history.
static int32_t decimate(resampler* converter, int32_t m, float* output, int32_t room)
{
    float* buffer = converter->intermediate_buffer;
    const float* coefficients = converter->coefficients;
    const int32_t taps = converter->filter_taps;
    int32_t produced = 0;
    while (converter->decimation_phase < m && produced < room)
    {
        const float* window = buffer + converter->decimation_phase;
        float sum = 0.0f;
        for (int32_t j = 0; j < taps; j++)
            sum += coefficients[j] * window[j];
        output[produced++] = sum;
        converter->decimation_phase += converter->D;
    }
    converter->decimation_phase -= m;
    memmove(buffer, buffer + m, (size_t)converter->filter_history * sizeof(float));
    return produced;
}

static int32_t interpolate_and_decimate(resampler* converter, const float* input, int32_t count,
                                        float* output, int32_t capacity)
{
    const int32_t m = interpolate(
        converter, input, count, converter->intermediate_buffer + converter->filter_history,
        converter->intermediate_buffer_length - converter->filter_history);
    return decimate(converter, m, output, capacity);
}

static int32_t interpolate_only(resampler* converter, const float* input, int32_t count,
                                float* output, int32_t capacity)
{
    return interpolate(converter, input, count, output, capacity);
}

static int32_t decimate_only(resampler* converter, const float* input, int32_t count, float* output,
                             int32_t capacity)
{
    memcpy(converter->intermediate_buffer + converter->filter_history, input,
           (size_t)count * sizeof(float));
    return decimate(converter, count, output, capacity);
}

static int32_t copy(resampler*, const float* input, int32_t count, float* output, int32_t capacity)
{
    if (count > capacity) return -1;
    memcpy(output, input, (size_t)count * sizeof(float));
    return count;
}

namespace
{
// One portion of a call: at most block_capacity inputs.
struct portion
{
    int32_t inputs;
    int32_t outputs;
    int64_t read_position; // after the portion
    int32_t phase;         // after the portion
};
} // namespace

// What the next portion yields, in closed form: exactly what the kernels produce.
static portion plan_portion(const resampler* converter, int64_t read_position, int32_t phase,
                            int32_t remaining)
{
    portion next;
    next.inputs = remaining < block_capacity ? remaining : block_capacity;
    next.read_position = read_position;
    int64_t intermediates = next.inputs;
    if (converter->upsampling)
    {
        const int64_t end = (int64_t)next.inputs * converter->intermediate_rate;
        const int64_t step = converter->input_rate;
        intermediates = read_position < end ? (end - read_position + step - 1) / step : 0;
        next.read_position = read_position + intermediates * step - end;
    }
    next.phase = phase;
    if (converter->decimating)
    {
        const int64_t D = converter->D;
        const int64_t outputs = phase < intermediates ? (intermediates - phase + D - 1) / D : 0;
        next.outputs = (int32_t)outputs;
        next.phase = (int32_t)(phase + outputs * D - intermediates);
    }
    else
        next.outputs = (int32_t)intermediates;
    return next;
}

static int64_t greatest_common_divisor(int64_t a, int64_t b)
{
    while (b != 0)
    {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

static void* allocate(size_t count)
{
    return allocate_zeroed_or_exit(count, sizeof(float), "resampler_alloc");
}

resampler* resampler_open(int64_t input_rate, int64_t output_rate)
{
    if (input_rate < 1 || output_rate < 1) return nullptr;
    const float ratio = (float)input_rate / (float)output_rate;
    // The filter and buffer lengths are signed 32-bit counts.
    if (!(ratio * (float)interpolation_taps < 2.0e9f)) return nullptr;
    const int32_t D = (int32_t)ceilf(ratio);
    // Input positions are counted in units of 1 / intermediate rate over a block.
    if (output_rate > INT64_MAX / D / (2 * block_capacity)) return nullptr;
    const int64_t intermediate_rate = output_rate * D;
    const float e = (float)intermediate_rate / (float)input_rate;
    if (!(e <= maximum_upsampling_factor)) return nullptr;

    resampler* converter =
        (resampler*)allocate_zeroed_or_exit(1, sizeof(resampler), "resampler_open");
    converter->input_rate = input_rate;
    converter->output_rate = output_rate;
    converter->intermediate_rate = intermediate_rate;
    converter->half_width = half_width;
    converter->e = e;
    converter->step = 1.0f / e;
    converter->upsampling = e > 1.0f ? 1 : 0;
    converter->decimating = D > 1 ? 1 : 0;
    if (converter->upsampling && converter->decimating)
        converter->kernel = interpolate_and_decimate;
    else if (converter->upsampling)
        converter->kernel = interpolate_only;
    else if (converter->decimating)
        converter->kernel = decimate_only;
    else
        converter->kernel = copy;

    converter->interpolation_taps = interpolation_taps;
    converter->interpolation_history = interpolation_history;
    converter->input_buffer_length = interpolation_history + block_capacity;
    converter->D = D;
    converter->inverse_D = 1.0f / (float)D;
    converter->filter_taps = interpolation_taps * D;
    converter->filter_history = converter->filter_taps - 1;
    converter->cutoff = cutoff;
    // ceil(e * block_capacity) with the exact ratio, so that a full block always fits.
    converter->intermediate_buffer_length =
        converter->filter_history +
        (int32_t)((block_capacity * intermediate_rate + input_rate - 1) / input_rate);

    converter->input_buffer = (float*)allocate((size_t)converter->input_buffer_length);
    converter->coefficients = (float*)allocate((size_t)converter->filter_taps);
    converter->intermediate_buffer =
        (float*)allocate((size_t)converter->intermediate_buffer_length);

    converter->offset_unit = greatest_common_divisor(input_rate, intermediate_rate);
    converter->kernel_rows = intermediate_rate / converter->offset_unit;
    if (converter->upsampling && converter->kernel_rows <= maximum_kernel_rows)
    {
        converter->kernel_table =
            (float*)allocate((size_t)(converter->kernel_rows * interpolation_taps));
        for (int64_t row = 0; row < converter->kernel_rows; row++)
            interpolation_taps_at(converter, row * converter->offset_unit,
                                  converter->kernel_table + row * interpolation_taps);
    }

    float g = -12.0f;
    for (int32_t i = 0; i < converter->filter_taps; i++)
    {
        g += converter->inverse_D;
        converter->coefficients[i] = low_pass(g) / (float)D;
    }
    return converter;
}

void resampler_clear(resampler* converter)
{
    if (converter == nullptr) return;
    converter->read_position = 0;
    converter->decimation_phase = 0;
    memset(converter->input_buffer, 0, (size_t)converter->input_buffer_length * sizeof(float));
    memset(converter->intermediate_buffer, 0,
           (size_t)converter->intermediate_buffer_length * sizeof(float));
}

void resampler_close(resampler** converter)
{
    if (converter == nullptr || *converter == nullptr) return;
    free((*converter)->input_buffer);
    free((*converter)->coefficients);
    free((*converter)->intermediate_buffer);
    free((*converter)->kernel_table);
    free(*converter);
    *converter = nullptr;
}

int32_t resampler_process(resampler* converter, const float* input, int32_t count, float* output,
                          int32_t capacity)
{
    if (converter == nullptr || input == nullptr || output == nullptr) return -1;
    if (count < 1) return 0;
    if (converter->kernel == copy) return copy(converter, input, count, output, capacity);

    // Refuse a block that would not fit before consuming any of it.
    int64_t total = 0;
    int64_t read_position = converter->read_position;
    int32_t phase = converter->decimation_phase;
    for (int32_t remaining = count; remaining > 0;)
    {
        const portion next = plan_portion(converter, read_position, phase, remaining);
        total += next.outputs;
        read_position = next.read_position;
        phase = next.phase;
        remaining -= next.inputs;
    }
    if (total > capacity) return -1;

    int32_t written = 0;
    for (int32_t remaining = count; remaining > 0;)
    {
        const portion next = plan_portion(converter, converter->read_position,
                                          converter->decimation_phase, remaining);
        written +=
            converter->kernel(converter, input, next.inputs, output + written, capacity - written);
        input += next.inputs;
        remaining -= next.inputs;
    }
    return written;
}

int32_t resampler_input_size(const resampler* converter, int32_t output_count)
{
    if (converter == nullptr) return 0;
    int32_t n = output_count;
    if (converter->decimating) n = n * converter->D + converter->decimation_phase;
    if (converter->upsampling) return (int32_t)((float)n * converter->step);
    return n;
}

float resampler_latency(const resampler* converter)
{
    if (converter == nullptr) return 0.0f;
    float latency = 0.0f;
    if (converter->upsampling) latency += 12.0f / (float)converter->input_rate;
    if (converter->decimating) latency += 12.0f / (float)converter->output_rate;
    return latency;
}

int32_t resampler_delay(const resampler* converter)
{
    if (converter == nullptr) return 0;
    return (int32_t)roundf((float)converter->output_rate * resampler_latency(converter));
}

float resampler_upsampling_factor(const resampler* converter)
{
    return converter == nullptr ? 1.0f : converter->e;
}

int32_t resampler_downsampling_factor(const resampler* converter)
{
    return converter == nullptr ? 1 : converter->D;
}
