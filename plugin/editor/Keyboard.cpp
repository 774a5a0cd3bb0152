/*
 * Draws a piano keyboard whose keys light up from two arrays of atomics, read through pointers
 * that must stay valid while the component can paint. Painting walks the keys twice with the same
 * horizontal steps, white keys first, so that the black keys lie on top.
 */
#include "editor/Keyboard.h"

namespace
{
// Bit n stands for key n, counted from C as 0: 0xAB5 has bits 0, 2, 4, 5, 7, 9 and 11 set.
constexpr int whiteKeys = 0xAB5;             // C D E F G A B
constexpr int blackKeys = 0x54A;             // C# D# F# G# A#
constexpr int keysWithoutBlackRight = 0x810; // E B

bool inMask(int mask, int key) noexcept
{
    return key >= 0 && key < 12 && ((mask >> key) & 1) != 0;
}

// From the centre of one key to the next, in widths of a white key.
float advance(int key, float w) noexcept
{
    // C to C# and C# to D are half a width each, so neighbouring white centres lie w apart; E to F
    // has no key between and takes the whole w at once.
    return inMask(keysWithoutBlackRight, key) ? w : w / 2.0f;
}
} // namespace

Keyboard::Keyboard(const PitchClassValues* velocities, const PitchClassValues* cents)
    : velocityValues(velocities), centsValues(cents)
{
}

juce::Colour Keyboard::litColour(float cents) noexcept
{
    // A flat note darkens its key: -100 cents gives brightness 0, -50 gives 0.5, and 0 or anything
    // sharp gives 1.
    return juce::Colour(litKeyColour)
        .withBrightness(juce::jlimit(0.0f, 1.0f, (cents + 100.0f) / 100.0f));
}

void Keyboard::paint(juce::Graphics& g)
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    g.fillAll(juce::Colour(backgroundColour));

    const float w = (width - 2.0f) / static_cast<float>(numWhiteKeys);
    const float blackHeight = 55.0f * height / 90.0f - 2.0f;

    const auto keyColour = [this](int key, juce::uint32 unlit) {
        if (velocityValues != nullptr && key >= 0 && key < 12 &&
            (*velocityValues)[static_cast<size_t>(key)].load(std::memory_order_relaxed) > 0.0f)
        {
            // Without a cents array a sounding key counts as in tune and gets full brightness.
            const float cents =
                centsValues != nullptr
                    ? (*centsValues)[static_cast<size_t>(key)].load(std::memory_order_relaxed)
                    : 0.0f;
            return litColour(cents);
        }
        return juce::Colour(unlit);
    };

    float x = 1.0f + w / 2.0f;
    for (int key = firstKey; key <= lastKey; ++key)
    {
        if (inMask(whiteKeys, key))
        {
            g.setColour(keyColour(key, whiteKeyColour));
            g.fillRect(
                juce::Rectangle<float>(x - (w - 2.0f) / 2.0f, 0.0f, w - 2.0f, height - 2.0f));
        }
        // Advances for skipped black keys too, since x must follow every key's centre.
        x += advance(key, w);
    }

    x = 1.0f + w / 2.0f;
    for (int key = firstKey; key <= lastKey; ++key)
    {
        if (inMask(blackKeys, key))
        {
            const juce::Rectangle<float> area(x - w / 4.0f, 0.0f, w / 2.0f, blackHeight);
            g.setColour(keyColour(key, blackKeyColour));
            g.fillRect(area);
            g.setColour(juce::Colour(backgroundColour));
            g.drawRect(area, 2.0f);
        }
        x += advance(key, w);
    }
}
