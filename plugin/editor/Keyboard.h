#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

// One value per pitch class, C to B, written by the audio thread one float at a
// time (the processor's `pitchClassVelocities` and `pitchClassCents`).
using PitchClassValues = std::array<std::atomic<float>, 12>;

// The one-octave key display, C to B: the keys of the pitch classes now sounding
// in the MIDI output are lit, each shaded by the intonation of the sung note. It
// reads the processor's two arrays on every paint and keeps no data of its own.
// Message thread only; the arrays must outlive the view.
class Keyboard final : public juce::Component
{
  public:
    // `velocities`: a key is lit while its entry is above 0; null draws every key
    // unlit. `cents`: the intonation of a lit key, in cents; read only for lit keys,
    // and a null array counts as in tune.
    Keyboard(const PitchClassValues* velocities, const PitchClassValues* cents);
    ~Keyboard() override = default;

    // The background, the white keys, then the black keys with their dark outlines.
    // No allocation.
    void paint(juce::Graphics& g) override;

    int firstKey = 0;     // first key drawn, pitch class 0 (C)
    int lastKey = 11;     // last key drawn, pitch class 11 (B)
    int numWhiteKeys = 7; // white keys across the width
    const PitchClassValues* velocityValues = nullptr;
    const PitchClassValues* centsValues = nullptr;

    static constexpr juce::uint32 backgroundColour = 0xff141c21;
    static constexpr juce::uint32 whiteKeyColour = 0xff202b32;
    static constexpr juce::uint32 blackKeyColour = 0xff495d67;
    static constexpr juce::uint32 litKeyColour = 0xff09a3c3;

    // The colour of a lit key `cents` off: the lit colour with its hue and
    // saturation kept and its brightness (cents + 100) / 100, limited to 0..1, so a
    // key 100 cents or more flat is black and one in tune or sharp at full brightness.
    static juce::Colour litColour(float cents) noexcept;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Keyboard)
};
