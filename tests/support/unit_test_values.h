// Values that the unit tests pass to set and compare with: parameter_value
// builders (the rest of the union zeroed) and the constants they share.
#ifndef SANGVIK_TESTS_SUPPORT_UNIT_TEST_VALUES_H
#define SANGVIK_TESTS_SUPPORT_UNIT_TEST_VALUES_H

#include "toolkit/units/amplifier.h"

#include <cstdint>
#include <limits>

inline constexpr double pi = 3.14159265358979323846;
inline constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
inline constexpr float infinity = std::numeric_limits<float>::infinity();

inline parameter_value real(float x)
{
    parameter_value v{};
    v.real = x;
    return v;
}

inline parameter_value integer(int32_t x)
{
    parameter_value v{};
    v.integer = x;
    return v;
}

inline parameter_value word(uint32_t x)
{
    parameter_value v{};
    v.word = x;
    return v;
}

#endif
