// The one-octave key display, painted into a snapshot and read back pixel by
// pixel: the key geometry at a white-key pitch of 20 pixels, the unlit colours,
// and the shading of a lit key by its intonation against an independent HSB model.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/Keyboard.h"
#include "support/colour_near.h"

#include <cmath>
#include <vector>

namespace
{
const juce::Colour background{0xff141c21}, whiteKey{0xff202b32}, blackKey{0xff495d67};

#define EXPECT_PIXEL(image, x, y, expected)                                                        \
    EXPECT_TRUE(near((image).getPixelAt(x, y), expected))                                          \
        << "at (" << (x) << ", " << (y) << ") got "                                                \
        << (image).getPixelAt(x, y).toDisplayString(true) << ", want "                             \
        << (expected).toDisplayString(true)

// 0xff09a3c3 at HSB brightness b: its largest channel, 0xc3, scaled to b x 255 and
// the others in proportion.
juce::Colour litModel(float brightness)
{
    const auto scaled = [brightness](int channel) {
        return static_cast<juce::uint8>(std::lround(channel * brightness * 255.0 / 195.0));
    };
    return juce::Colour(scaled(0x09), scaled(0xa3), scaled(0xc3));
}

struct KeyboardFixture : testing::Test
{
    PitchClassValues velocities{};
    PitchClassValues cents{};
    Keyboard keyboard{&velocities, &cents};

    // 142 pixels wide gives w = (142 - 2) / 7 = 20; 92 high gives black keys of
    // 55 x 92 / 90 - 2 = 54.2 pixels.
    juce::Image snapshot(int width = 142, int height = 92)
    {
        keyboard.setSize(width, height);
        return keyboard.createComponentSnapshot(keyboard.getLocalBounds(), true, 1.0f);
    }
};

// Left edges of C D E F G A B, and centres of C# D# F# G# A#, at w = 20.
const std::vector<int> whiteKeyLefts{2, 22, 42, 62, 82, 102, 122};
const std::vector<int> blackKeyCentres{21, 41, 81, 101, 121};
} // namespace

TEST_F(KeyboardFixture, UnlitKeysAtTwentyPixelsAKey)
{
    const auto image = snapshot();
    const int belowBlackKeys = 70;
    // The background left of C, in every gap and right of B; white keys 18 wide.
    EXPECT_PIXEL(image, 0, belowBlackKeys, background);
    EXPECT_PIXEL(image, 1, belowBlackKeys, background);
    for (int left : whiteKeyLefts)
    {
        EXPECT_PIXEL(image, left, belowBlackKeys, whiteKey);
        EXPECT_PIXEL(image, left + 17, belowBlackKeys, whiteKey);
        EXPECT_PIXEL(image, left + 18, belowBlackKeys, background);
        EXPECT_PIXEL(image, left + 19, belowBlackKeys, background);
        // White keys end 2 pixels above the bottom edge.
        EXPECT_PIXEL(image, left + 9, 89, whiteKey);
        EXPECT_PIXEL(image, left + 9, 90, background);
        EXPECT_PIXEL(image, left + 9, 91, background);
    }
    // Black keys 10 wide, centred on the boundaries, from the top edge, with a
    // 2-pixel outline in the background colour.
    for (int centre : blackKeyCentres)
    {
        const int left = centre - 5, right = centre + 4;
        EXPECT_PIXEL(image, left, 20, background);
        EXPECT_PIXEL(image, left + 1, 20, background);
        EXPECT_PIXEL(image, left + 2, 20, blackKey);
        EXPECT_PIXEL(image, right - 2, 20, blackKey);
        EXPECT_PIXEL(image, right - 1, 20, background);
        EXPECT_PIXEL(image, right, 20, background);
        EXPECT_PIXEL(image, centre, 0, background);
        EXPECT_PIXEL(image, centre, 1, background);
        EXPECT_PIXEL(image, centre, 2, blackKey);
        EXPECT_PIXEL(image, centre, 50, blackKey);
        EXPECT_PIXEL(image, centre, 53, background); // bottom outline, 52.2 to 54.2
        // Below the black key the gap between the white keys shows.
        EXPECT_PIXEL(image, centre, 60, background);
        EXPECT_PIXEL(image, centre - 3, 60, whiteKey);
        EXPECT_PIXEL(image, centre + 2, 60, whiteKey);
    }
    // No black key between E and F or after B.
    EXPECT_PIXEL(image, 61, 20, background);
    EXPECT_PIXEL(image, 58, 20, whiteKey);
    EXPECT_PIXEL(image, 64, 20, whiteKey);
    EXPECT_PIXEL(image, 139, 20, whiteKey);
}

TEST_F(KeyboardFixture, NoVelocityArrayDrawsEveryKeyUnlit)
{
    keyboard.velocityValues = nullptr;
    cents[4].store(0.0f);
    const auto image = snapshot();
    EXPECT_PIXEL(image, 50, 70, whiteKey);
    EXPECT_PIXEL(image, 41, 20, blackKey);
}

// E (pitch class 4) lit, its intonation in cents, and the brightness it is drawn at.
struct Shading
{
    float velocity, cents, brightness;
};

TEST_F(KeyboardFixture, LitKeyBrightnessFollowsItsIntonation)
{
    const std::vector<Shading> table{
        {1.0f, 0.0f, 1.0f},    {0.2f, -50.0f, 0.5f}, {1.0f, -25.0f, 0.75f}, {1.0f, -100.0f, 0.0f},
        {1.0f, -150.0f, 0.0f}, {1.0f, 30.0f, 1.0f},  {1.0f, 100.0f, 1.0f},  {0.001f, -90.0f, 0.1f},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(testing::Message() << "velocity " << row.velocity << ", cents " << row.cents);
        velocities[4].store(row.velocity);
        cents[4].store(row.cents);
        const auto image = snapshot();
        const auto expected = litModel(row.brightness);
        EXPECT_PIXEL(image, 42, 70, expected);
        EXPECT_PIXEL(image, 59, 10, expected);
        EXPECT_TRUE(near(Keyboard::litColour(row.cents), expected));
        // Its neighbours stay unlit.
        EXPECT_PIXEL(image, 30, 70, whiteKey);
        EXPECT_PIXEL(image, 70, 70, whiteKey);
    }
}

TEST_F(KeyboardFixture, VelocityAtOrBelowZeroLeavesTheKeyUnlit)
{
    for (float velocity : {0.0f, -1.0f, std::nanf("")})
    {
        velocities[4].store(velocity);
        const auto image = snapshot();
        EXPECT_PIXEL(image, 50, 70, whiteKey);
    }
}

TEST_F(KeyboardFixture, LitBlackKeyKeepsItsOutline)
{
    velocities[6].store(1.0f); // F#, centred at 81
    cents[6].store(-50.0f);
    const auto image = snapshot();
    const auto expected = litModel(0.5f);
    EXPECT_PIXEL(image, 81, 20, expected);
    EXPECT_PIXEL(image, 78, 20, expected);
    EXPECT_PIXEL(image, 76, 20, background);
    EXPECT_PIXEL(image, 77, 20, background);
    EXPECT_PIXEL(image, 84, 20, background);
    EXPECT_PIXEL(image, 85, 20, background);
    EXPECT_PIXEL(image, 81, 1, background);
    // The white keys under it are unlit.
    EXPECT_PIXEL(image, 70, 70, whiteKey);
    EXPECT_PIXEL(image, 90, 70, whiteKey);
}

TEST_F(KeyboardFixture, EveryKeyLitAtOnce)
{
    for (size_t k = 0; k < 12; ++k)
    {
        velocities[k].store(1.0f);
        cents[k].store(0.0f);
    }
    const auto image = snapshot();
    const auto lit = litModel(1.0f);
    for (int left : whiteKeyLefts)
        EXPECT_PIXEL(image, left + 5, 80, lit);
    for (int centre : blackKeyCentres)
    {
        EXPECT_PIXEL(image, centre, 20, lit);
        EXPECT_PIXEL(image, centre - 4, 20, background);
    }
    EXPECT_PIXEL(image, 0, 80, background);
}
