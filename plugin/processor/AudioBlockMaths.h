#pragma once

// The level and gain maths of the audio block, apart from the framework so that
// tests drive them without a host. Levels are in dB relative to full scale 1.0.
// Pure functions over the caller's arrays: no allocation, no lock; audio thread.

// The gain factor of a "gain" value in dB: 10^(0.05 x gain) when the value is
// above -100, else 0.
float gainFactor(float gainDecibels) noexcept;

// Whether two gains count as equal, so that a block applies a constant gain
// instead of a ramp: the absolute difference is at most the smallest normal float
// or at most the float epsilon times the larger of the two magnitudes; when
// either value is not finite, only exact equality counts.
bool gainsApproximatelyEqual(float a, float b) noexcept;

// Multiplies sample i (from 0) by start + i x step.
void applyGainRamp(float* samples, int count, float start, float step) noexcept;

// The root mean square of the samples, the squares summed in double precision;
// 0 for a count below 1.
float rootMeanSquare(const float* samples, int count) noexcept;

// max(20 log10(rms), -100) when rms is above 0, else -100.
float rmsToDecibels(float rms) noexcept;

// The overall level of the input channels: 10 log10 of the mean of their squared
// rms values, floored at -100 (0.5 x max(20 log10(P), -200)); -100 for no channel.
float overallDecibels(const float* channelRms, int channels) noexcept;

// One step of the one-pole smoothing of a level: the increment coefficient x
// (target - level) that the level receives.
float smoothingIncrement(float level, float target, float coefficient) noexcept;

// The largest sample that passes the output clamp: 0x3F7FFFFE, 0.99999988.
inline constexpr float maximumOutputSample = 0.99999988f;

// Limits every sample to -1..0.99999988 in place.
void clampOutputSamples(float* samples, int count) noexcept;

// The factor of the second channel in the "Channel 1 + 2" mix.
inline constexpr float secondChannelMixFactor = 0.70710677f;

// The mono mix of the line input into mono: 0 copies first, 1 copies second, 2
// gives first + 0.70710677 x second. A null second (no such channel) acts as 0.
void mixLineInput(int lineInput, const float* first, const float* second, float* mono,
                  int count) noexcept;
