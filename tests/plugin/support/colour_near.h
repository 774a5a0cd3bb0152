// Colour comparison for the plug-in's image tests: rendering and decoding may
// differ from the exact ARGB by a step or two per channel.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

// Each of the red, green, blue and alpha channels within tolerance of expected.
inline bool near(juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    return std::abs(actual.getRed() - expected.getRed()) <= tolerance &&
           std::abs(actual.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs(actual.getBlue() - expected.getBlue()) <= tolerance &&
           std::abs(actual.getAlpha() - expected.getAlpha()) <= tolerance;
}
