// The checked reader of raw parameter values: what a saved state or a host's
// automation can put into a raw value never leaves it unchecked.
#include <gtest/gtest.h>

#include "processor/ParameterValues.h"

#include <limits>

namespace
{
// NaN compares false with every number, so a limit made of plain comparisons may let it through.
// It needs a case of its own.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// One raw value with the two results expected from it: the limited float, and the index cut from
// it.
struct ValueCase
{
    const char* name;
    float raw;
    ParameterRange range;
    float value;
    int index;
};

// Infinities count as not finite and give the default, not the nearer limit, whereas the largest
// and lowest floats are finite and stop at the limits. The index is cut from the value already
// checked: minus infinity becomes the default 0.5, then index 0.
const ValueCase valueCases[] = {
    {"in range", 7.0f, parameterRanges::gain, 7.0f, 7},
    {"NaN gives the default", nan, parameterRanges::tonic, 5.0f, 5},
    {"plus infinity gives the default", infinity, parameterRanges::midiChannel, 1.0f, 1},
    {"minus infinity gives the default", -infinity, parameterRanges::dynamics, 0.5f, 0},
    {"above the range", 100.0f, parameterRanges::gain, 12.0f, 12},
    {"below the range", -3.0f, parameterRanges::midiChannel, 1.0f, 1},
    {"index truncated toward zero", 1.99f, parameterRanges::lineInput, 1.99f, 1},
    {"largest float", std::numeric_limits<float>::max(), parameterRanges::notation, 4.0f, 4},
    {"lowest float", std::numeric_limits<float>::lowest(), parameterRanges::scale, 0.0f, 0},
};

TEST(CheckedParameterValue, LimitsEveryRawValue)
{
    for (const auto& c : valueCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkedParameterValue(c.raw, c.range), c.value);
        EXPECT_EQ(checkedParameterIndex(c.raw, c.range), c.index);
        // The readers that take an atomic must agree with the functions that take a plain float.
        const std::atomic<float> raw{c.raw};
        EXPECT_EQ(readParameterValue(raw, c.range), c.value);
        EXPECT_EQ(readParameterIndex(raw, c.range), c.index);
    }
}

// The value is limited to 0 to 1 before it is compared with zero, so 5 is on and -1 is off. NaN
// and infinity count as off, although neither equals zero.
TEST(CheckedParameterFlag, OnOnlyForAFiniteValueNotZero)
{
    EXPECT_FALSE(checkedParameterFlag(0.0f));
    EXPECT_FALSE(checkedParameterFlag(-0.0f));
    EXPECT_TRUE(checkedParameterFlag(1.0f));
    EXPECT_TRUE(checkedParameterFlag(0.25f));
    EXPECT_TRUE(checkedParameterFlag(5.0f));
    EXPECT_FALSE(checkedParameterFlag(-1.0f)); // limited to 0
    EXPECT_FALSE(checkedParameterFlag(nan));
    EXPECT_FALSE(checkedParameterFlag(infinity));
    const std::atomic<float> raw{nan};
    EXPECT_FALSE(readParameterFlag(raw));
}
} // namespace
