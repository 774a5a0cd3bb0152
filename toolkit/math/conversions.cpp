/*
 * Converts single numbers between scales with closed formulas, advances small filters and gates by
 * one step, and reduces float vectors to one value. Anything remembered between steps belongs to
 * the caller: the level and trend, the edge detector's flag, and the trigger state that goes in by
 * value and comes back as the result. The statistics and spectral code takes its sort comparator,
 * argmaxi and RMS from here.
 */
#include "toolkit/math/conversions.h"

#include <math.h>

// The lowest finite float. argmaxi needs a strictly greater value, so minus infinity never becomes
// its best.
static const float most_negative_float = -3.4028235e38f;

float pow2db(float p)
{
    return 10.0f * log10f(p);
}

float db2pow(float d)
{
    return exp10f(d / 10.0f);
}

float mag2db(float m)
{
    return 20.0f * log10f(m);
}

float db2mag(float d)
{
    return exp10f(d / 20.0f);
}

float pow2lk(float p)
{
    return 10.0f * log10f(p) - 0.691f;
}

float tau2alpha(float tau, float dt)
{
    return 1.0f - expf(-dt / tau);
}

float time_constant_to_alpha(float tau, float dt)
{
    return 1.0f - expf(-dt / tau);
}

float alpha2tau(float alpha, float dt)
{
    return -dt / logf(1.0f - alpha);
}

float hl2alpha(float half_life, float dt)
{
    // With dt equal to half_life this is 1 - 2^-1 = 0.5, so old and new values weigh the same.
    return 1.0f - exp2f(-dt / half_life);
}

float alpha2hl(float alpha, float dt)
{
    return -dt / log2f(1.0f - alpha);
}

float mean_lifetime_to_alpha(float tau, float dt)
{
    return expf(-dt / tau);
}

float half_life_to_alpha(float half_life, float dt)
{
    return exp2f(-dt / half_life);
}

float exponential_decay(float x, float factor)
{
    return x * factor;
}

float exponential_smoothing(float x, float alpha, float previous)
{
    return previous + alpha * (x - previous);
}

float double_exponential_smoothing(int32_t horizon, float* level, float* trend, float x,
                                   float alpha, float beta)
{
    if (level == nullptr || trend == nullptr) return x;
    const float forecast = *level + *trend;
    const float new_level = forecast + alpha * (x - forecast);
    // The trend is corrected by how far the new level missed the forecast. For level 10, trend 2,
    // x 15 and both weights 0.5: forecast 12, new level 13.5, new trend 2.75, and horizon 2
    // returns 19.
    const float new_trend = *trend + beta * (new_level - forecast);
    *level = new_level;
    *trend = new_trend;
    if (horizon > 0) return new_level + (float)horizon * new_trend;
    return new_level;
}

float hz2midi(float f, float concert_pitch)
{
    return 69.0f + 12.0f * log2f(f / concert_pitch);
}

float midi2hz(float note, float concert_pitch)
{
    return concert_pitch * exp2f((note - 69.0f) / 12.0f);
}

float midi2rad(int64_t sample_rate, float note, float concert_pitch)
{
    return 6.2831855f * midi2hz(note, concert_pitch) / (float)sample_rate;
}

float hz2dec(float f)
{
    return 10.0f * log10f(f / 10.0f);
}

float dec2hz(float d)
{
    return 10.0f * exp10f(d / 10.0f);
}

float logistic_function(float x, float L, float k, float x0)
{
    return L / (1.0f + expf(-k * (x - x0)));
}

float sigmoid_function(float x)
{
    return 1.0f / (1.0f + expf(-x));
}

bool rising_edge_detector(bool a, bool b, bool* state)
{
    const bool x = a && b;
    if (state == nullptr) return x;
    // The stored value must be read before it is overwritten below; a condition that stays true is
    // then reported on its first call only.
    const bool rising = x && !*state;
    *state = x;
    return rising;
}

bool schmitt_trigger(bool state, float x, float low, float high)
{
    // Between the two thresholds the state holds: with low 0.3 and high 0.6, an x of 0.5 returns
    // whatever state came in.
    if (state && x <= low) return false;
    return state || x > high;
}

bool in_range(int32_t x, int32_t lo, int32_t hi)
{
    return lo <= x && x <= hi;
}

int compare_floats(const void* a, const void* b)
{
    const float x = *(const float*)a;
    const float y = *(const float*)b;
    // Explicit comparisons, because a difference converted to int would turn 0.5 into 0 and call
    // unequal values equal.
    if (x > y) return 1;
    if (x < y) return -1;
    return 0;
}

float euclidean_norm(const float* values, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
        sum += values[i] * values[i];
    return sqrtf(sum);
}

float taxicab_norm(const float* values, int32_t n)
{
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
        sum += fabsf(values[i]);
    return sum;
}

float pnorm(const float* values, int32_t n, float p)
{
    if (p == 1.0f) return taxicab_norm(values, n);
    if (p == 2.0f) return euclidean_norm(values, n);
    float sum = 0.0f;
    // fabsf comes first because powf of a negative base with a fractional exponent is NaN.
    for (int32_t i = 0; i < n; i++)
        sum += powf(fabsf(values[i]), p);
    return powf(sum, 1.0f / p);
}

int32_t argmaxi(const float* values, int32_t n)
{
    float best = most_negative_float;
    int32_t index = -1;
    for (int32_t i = 0; i < n; i++)
    {
        // The strict comparison keeps the first of equal maxima and passes over NaN, which
        // compares false.
        if (values[i] > best)
        {
            best = values[i];
            index = i;
        }
    }
    return index;
}

float mean_square(const float* values, int32_t n)
{
    // Avoids 0 / 0, so root_mean_square also gets 0 instead of NaN for an empty vector.
    if (n < 1) return 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; i++)
        sum += values[i] * values[i];
    return sum / (float)n;
}

float root_mean_square(const float* values, int32_t n)
{
    return sqrtf(mean_square(values, n));
}
