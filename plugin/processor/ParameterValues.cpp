/*
 * Turns a raw parameter value into a usable one along one chain: the read functions load the
 * atomic and pass it to the checked ones, which all end in checkedParameterValue.
 */
#include "processor/ParameterValues.h"

#include <cmath>

float checkedParameterValue(float raw, const ParameterRange& range) noexcept
{
    // Tested first, since a NaN fails both comparisons below and would be returned as it is.
    if (!std::isfinite(raw)) return range.defaultValue;
    if (raw < range.minimum) return range.minimum;
    if (raw > range.maximum) return range.maximum;
    return raw;
}

int checkedParameterIndex(float raw, const ParameterRange& range) noexcept
{
    // In a range of 0..2, 1.9 gives 1 and 7 gives 2.
    return static_cast<int>(std::trunc(checkedParameterValue(raw, range)));
}

bool checkedParameterFlag(float raw) noexcept
{
    return checkedParameterValue(raw, parameterRanges::flag) != 0.0f;
}

float readParameterValue(const std::atomic<float>& raw, const ParameterRange& range) noexcept
{
    return checkedParameterValue(raw.load(std::memory_order_relaxed), range);
}

int readParameterIndex(const std::atomic<float>& raw, const ParameterRange& range) noexcept
{
    return checkedParameterIndex(raw.load(std::memory_order_relaxed), range);
}

bool readParameterFlag(const std::atomic<float>& raw) noexcept
{
    return checkedParameterFlag(raw.load(std::memory_order_relaxed));
}
