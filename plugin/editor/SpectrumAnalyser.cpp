/*
 * Draws the published spectrum as bars: paint takes one copy of the array and size, applies the
 * gain fixed at construction, and turns each value into decibels, then a length, then two
 * rectangles.
 */
#include "editor/SpectrumAnalyser.h"

#include <cmath>

SpectrumAnalyser::SpectrumAnalyser(SpectrumSource source, float targetLevel)
    : spectrumSource(std::move(source)), spectrumGain(gainForTargetLevel(targetLevel))
{
}

// A target of -20 dBFS gives 10.
float SpectrumAnalyser::gainForTargetLevel(float targetLevel) noexcept
{
    return targetLevel < 100.0f ? std::pow(10.0f, -targetLevel / 20.0f) : 0.0f;
}

void SpectrumAnalyser::paint(juce::Graphics& g)
{
    if (!spectrumSource) return;
    const PublishedSpectrum spectrum = spectrumSource();
    if (spectrum.values == nullptr || spectrum.size <= 0) return;

    const auto height = static_cast<float>(getHeight());
    const float pitch = static_cast<float>(getWidth()) / static_cast<float>(spectrum.size);
    // Past 1.25 H a bar is bright over the whole height and its dark end lies below
    // the edge: longer bars (an infinite value among them) draw the same.
    const float longest = 1.25f * height;

    for (std::int64_t i = 0; i < spectrum.size; ++i)
    {
        const float value =
            spectrum.values[static_cast<size_t>(i)].load(std::memory_order_relaxed) * spectrumGain;
        // Zero, negative and NaN values fail the comparison and take the bottom level, so log10
        // gets positive numbers only.
        const float level = std::max(value > 0.0f ? 20.0f * std::log10(value) : -rangeDb, -rangeDb);
        // With a range of 100 dB, -50 dB gives half the height and +25 dB reaches the cap.
        const float length = std::min((level / rangeDb + 1.0f) * height, longest);
        const float x = static_cast<float>(i) * pitch + 0.5f;
        const float width = pitch - 0.5f;

        g.setColour(juce::Colour(barEndColour));
        g.fillRect(juce::Rectangle<float>(x, 0.8f * length, width, 0.2f * length));
        g.setColour(juce::Colour(barColour));
        g.fillRect(juce::Rectangle<float>(x, 0.0f, width, std::max(1.0f, 0.8f * length)));
    }
}
