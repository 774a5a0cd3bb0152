#pragma once

// The one checked reader of the plug-in's raw parameter values, and the ranges
// and defaults of the fourteen host parameters. A raw value (the framework's
// getRawParameterValue) holds the value in the parameter's own units, but a
// saved state or a host's automation can put a value there that is not a
// number ("nan" parses) or lies outside the range; every reader (the audio
// block, the editor, the file conversion) goes through these functions, so no
// such value reaches the audio path, an array index or the engine.
// Pure functions: no allocation, no lock; any thread, the audio thread included.

#include <atomic>

// The range of one parameter in its own units, with its default value.
struct ParameterRange
{
    float minimum;
    float maximum;
    float defaultValue;
};

// The value checked: a value that is not finite gives the default, any other is
// limited to minimum..maximum.
float checkedParameterValue(float raw, const ParameterRange& range) noexcept;

// A choice or integer parameter: the checked value truncated toward zero.
int checkedParameterIndex(float raw, const ParameterRange& range) noexcept;

// A bool parameter (range 0..1, default off): on when the checked value is not zero.
bool checkedParameterFlag(float raw) noexcept;

// The same three, reading the raw value with one relaxed load.
float readParameterValue(const std::atomic<float>& raw, const ParameterRange& range) noexcept;
int readParameterIndex(const std::atomic<float>& raw, const ParameterRange& range) noexcept;
bool readParameterFlag(const std::atomic<float>& raw) noexcept;

// The ranges and defaults of the host parameters, in their own units. The
// "midiOutput" range depends on the devices present at construction; the
// processor holds it (`VimbrelAudioProcessor::midiOutputRange`).
namespace parameterRanges
{
inline constexpr ParameterRange gain{0.0f, 12.0f, 0.0f};     // dB, integer
inline constexpr ParameterRange lineInput{0.0f, 2.0f, 0.0f}; // "Channel 1"
inline constexpr ParameterRange flag{0.0f, 1.0f, 0.0f};      // every bool, off
inline constexpr ParameterRange midiChannel{1.0f, 16.0f, 1.0f};
inline constexpr ParameterRange scale{0.0f, 2.0f, 0.0f};  // "Chromatic"
inline constexpr ParameterRange tonic{0.0f, 11.0f, 5.0f}; // "C"
inline constexpr ParameterRange mode{0.0f, 1.0f, 0.0f};   // "Major"
inline constexpr ParameterRange dynamics{0.0f, 1.0f, 0.5f};
inline constexpr ParameterRange notation{0.0f, 4.0f, 0.0f}; // "At the octave"
} // namespace parameterRanges
