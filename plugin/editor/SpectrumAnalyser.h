#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// The live engine's log-frequency magnitude spectrum as the processor publishes
// it: the array the audio thread writes one float at a time, and its number of
// points. Null and 0 while not listening. The array holds at least `size` values.
struct PublishedSpectrum
{
    std::shared_ptr<const std::atomic<float>[]> values;
    std::int64_t size = 0;
};

// Hands out the processor's current (array, size) pair, read together, so that
// the array cannot be freed (by the host's thread stopping the engine) while a
// paint still reads it. Called on the message thread, once per paint.
using SpectrumSource = std::function<PublishedSpectrum()>;

// The bar display of the live spectrum, one bar per point, hanging from the top
// edge: the first 80 % of each bar's length bright, the last 20 % dark, at least a
// one-pixel line for every point. A point at 0 dB after `spectrumGain` spans the
// full height, -`rangeDb` and below only the line. No background of its own.
// Message thread only.
class SpectrumAnalyser final : public juce::Component
{
  public:
    // `targetLevel`: the engine's target level in dBFS, read once: spectrumGain is
    // 10^(-targetLevel / 20) below 100 dB, else 0 (every bar is the line).
    SpectrumAnalyser(SpectrumSource source, float targetLevel);
    ~SpectrumAnalyser() override = default;

    // Copies the published pair once, then draws it; draws nothing while there is
    // no array or no point. No allocation.
    void paint(juce::Graphics& g) override;

    static float gainForTargetLevel(float targetLevel) noexcept;

    SpectrumSource spectrumSource;
    float spectrumGain = 0.0f;
    float rangeDb = 100.0f; // dB

    static constexpr juce::uint32 barColour = 0xff09a3c3;
    static constexpr juce::uint32 barEndColour = 0xff1c3644;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumAnalyser)
};
