/*
 * Converts between linear amplitude and decibels, and ramps, limits and mixes sample arrays.
 * Levels end at a floor of -100 dB, so the logarithm of zero is not taken. Nothing is kept between
 * calls: smoothed levels and ramp positions stay with the caller.
 */
#include "processor/AudioBlockMaths.h"

#include "processor/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <limits>

float gainFactor(float gainDecibels) noexcept
{
    return gainDecibels > -100.0f ? std::pow(10.0f, gainDecibels * 0.05f) : 0.0f;
}

bool gainsApproximatelyEqual(float a, float b) noexcept
{
    // Infinity against 1 would otherwise pass the relative test below, since the difference and
    // the tolerance both become infinite.
    if (!std::isfinite(a) || !std::isfinite(b)) return a == b;
    const float difference = std::abs(a - b);
    return difference <= std::numeric_limits<float>::min() ||
           difference <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

void applyGainRamp(float* samples, int count, float start, float step) noexcept
{
    // The gain is worked out from the index, so rounding errors do not build up along the ramp.
    for (int i = 0; i < count; ++i)
        samples[i] *= start + static_cast<float>(i) * step;
}

float rootMeanSquare(const float* samples, int count) noexcept
{
    if (count < 1) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double sample = samples[i];
        sum += sample * sample;
    }
    return static_cast<float>(std::sqrt(sum / count));
}

float rmsToDecibels(float rms) noexcept
{
    return rms > 0.0f ? std::max(20.0f * std::log10(rms), -100.0f) : -100.0f;
}

float overallDecibels(const float* channelRms, int channels) noexcept
{
    if (channels < 1) return -100.0f;
    float power = 0.0f;
    for (int k = 0; k < channels; ++k)
        power += channelRms[k] * channelRms[k];
    power /= static_cast<float>(channels);
    // power is already a square, hence the half: rms values 1 and 0 give a mean of 0.5, then -6.02
    // and finally -3.01 dB.
    return 0.5f * (power > 0.0f ? std::max(20.0f * std::log10(power), -200.0f) : -200.0f);
}

float smoothingIncrement(float level, float target, float coefficient) noexcept
{
    return coefficient * (target - level);
}

void clampOutputSamples(float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        samples[i] = std::clamp(samples[i], -1.0f, maximumOutputSample);
}

void mixLineInput(int lineInput, const float* first, const float* second, float* mono,
                  int count) noexcept
{
    // This comes before the switch, so cases 1 and 2 read second only when it exists.
    if (second == nullptr) lineInput = 0;
    switch (lineInput)
    {
    case 1:
        vectorScale(second, 1.0f, mono, count);
        break;
    case 2:
        vectorScaledAdd(second, secondChannelMixFactor, first, mono, count);
        break;
    default:
        vectorScale(first, 1.0f, mono, count);
        break;
    }
}
