/* Helpers that the signal-conditioning units share in their sources: building
   the parameter_value a get writes, the checks and the coefficients of the
   smoothers' time and ratio settings, the compressor's and limiter's gain
   step, the latency of a delay in samples, and the input sample as the
   analysis step and the level measurement take it. Internal to the units
   and the engine (C++ only, not part of the umbrella header); nothing here
   allocates, locks or prints, and all of it may run on the audio thread. */
#ifndef VIMBREL_TOOLKIT_UNITS_UNIT_VALUES_H
#define VIMBREL_TOOLKIT_UNITS_UNIT_VALUES_H

#include "toolkit/math/conversions.h"
#include "toolkit/units/amplifier.h"

#include <cmath>

/* A word-valued parameter_value with the rest of the union zeroed. */
inline parameter_value real_value(float x)
{
    parameter_value value;
    value.pointer = nullptr;
    value.real = x;
    return value;
}

inline parameter_value integer_value(int32_t x)
{
    parameter_value value;
    value.pointer = nullptr;
    value.integer = x;
    return value;
}

/* The integer 1 or 0. */
inline parameter_value flag_value(bool x)
{
    return integer_value(x ? 1 : 0);
}

/* A negative time (also -0) would make a smoothing coefficient negative or
   infinite and the smoother diverge; 0 and infinity give the coefficients 1
   and 0. */
inline bool is_valid_time(float milliseconds)
{
    return !std::isnan(milliseconds) && !std::signbit(milliseconds);
}

/* A threshold (dB) that is a finite number. An infinite one makes the level
   over it infinite (or NaN), so the gain smoother's target is infinite and its
   gain NaN for good. */
inline bool is_finite_level(float db)
{
    return std::isfinite(db);
}

/* A finite level (dB) whose power db2pow(db) is finite too: the compressor's
   noise floor, which an infinite power would carry into the gain. */
inline bool has_finite_power(float db)
{
    return std::isfinite(db) && std::isfinite(db2pow(db));
}

/* A finite gain (dB) whose factor db2mag(db) is finite too: the makeup, which
   would otherwise turn every sample infinite (or NaN for a zero sample). */
inline bool has_finite_magnitude(float db)
{
    return std::isfinite(db) && std::isfinite(db2mag(db));
}

/* The dB-per-dB slope above the threshold for a ratio: 1 / ratio - 1. */
inline float slope_for_ratio(float ratio)
{
    return 1.0f / ratio - 1.0f;
}

/* A ratio whose slope is finite (not 0, not NaN). */
inline bool has_finite_slope(float ratio)
{
    return std::isfinite(slope_for_ratio(ratio));
}

/* Stores a smoothing time (ms) and its coefficient for a sample period (ms). */
inline void set_smoothing_time(float sample_period, float milliseconds, float* time,
                               float* coefficient)
{
    *time = milliseconds;
    *coefficient = time_constant_to_alpha(milliseconds, sample_period);
}

/* One step of the compressor's and the limiter's gain smoother (dB): towards
   over * slope for a level over dB above the threshold (0 at or below it),
   with the attack coefficient while the gain falls, the release one while it
   rises. */
inline float smoothed_gain(float gain, float over, float slope, float attack_coefficient,
                           float release_coefficient)
{
    const float target = over > 0.0f ? over * slope : 0.0f;
    const float coefficient = gain > target ? attack_coefficient : release_coefficient;
    return gain + (target - gain) * coefficient;
}

/* The largest magnitude that an input sample keeps. */
inline constexpr float input_sample_limit = 1000.0f;

/* An input sample as the analysis step and the level measurement take it: 0
   when it is not finite, else limited to +-input_sample_limit, so that its
   square and a block's sum of squares stay finite in single precision. */
inline float sanitised_sample(float sample)
{
    if (!std::isfinite(sample)) return 0.0f;
    if (sample > input_sample_limit) return input_sample_limit;
    if (sample < -input_sample_limit) return -input_sample_limit;
    return sample;
}

/* A delay of that many samples at the sample rate (Hz), in ms. */
inline float latency_in_milliseconds(int32_t samples, int64_t sample_rate)
{
    return static_cast<float>(samples) / static_cast<float>(sample_rate) * 1000.0f;
}

#endif
