// The spectrum bars, painted into a snapshot and read back: the bar extents at
// 0 dB, -50 dB, louder than 0 dB and at zero, the display gain from the target
// level (0 at 100 dB and above), nothing drawn while nothing is published, and
// one read of the published pair per paint, which keeps the array alive for it.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/SpectrumAnalyser.h"
#include "support/colour_near.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
const juce::Colour bright{0xff09a3c3}, dark{0xff1c3644}, none{0x00000000};

#define EXPECT_PIXEL(image, x, y, expected)                                                        \
    EXPECT_TRUE(near((image).getPixelAt(x, y), expected))                                          \
        << "at (" << (x) << ", " << (y) << ") got "                                                \
        << (image).getPixelAt(x, y).toDisplayString(true) << ", want "                             \
        << (expected).toDisplayString(true)

PublishedSpectrum publish(const std::vector<float>& values)
{
    std::shared_ptr<std::atomic<float>[]> array(new std::atomic<float>[values.size()]);
    for (size_t i = 0; i < values.size(); ++i)
        array[i].store(values[i]);
    return {array, static_cast<std::int64_t>(values.size())};
}

// Ten points across 100 x 50 pixels: bar i covers the pixel columns 10 i + 1 to
// 10 i + 9 whole.
juce::Image snapshot(SpectrumAnalyser& view)
{
    view.setSize(100, 50);
    return view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f);
}

// The rows of the bar in column x: bright from the top, then dark, then nothing.
void expectBar(const juce::Image& image, int x, int brightRows, int darkRows)
{
    SCOPED_TRACE(testing::Message() << "bar at column " << x);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto expected = y < brightRows ? bright : y < brightRows + darkRows ? dark : none;
        EXPECT_PIXEL(image, x, y, expected);
    }
}
} // namespace

TEST(SpectrumAnalyser, GainBringsTheTargetLevelToZeroDecibels)
{
    EXPECT_FLOAT_EQ(SpectrumAnalyser::gainForTargetLevel(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(SpectrumAnalyser::gainForTargetLevel(-20.0f), 10.0f);
    EXPECT_FLOAT_EQ(SpectrumAnalyser::gainForTargetLevel(20.0f), 0.1f);
    EXPECT_GT(SpectrumAnalyser::gainForTargetLevel(99.0f), 0.0f);
    EXPECT_EQ(SpectrumAnalyser::gainForTargetLevel(100.0f), 0.0f);
    EXPECT_EQ(SpectrumAnalyser::gainForTargetLevel(300.0f), 0.0f);
    EXPECT_FLOAT_EQ(SpectrumAnalyser(nullptr, -20.0f).spectrumGain, 10.0f);
}

TEST(SpectrumAnalyser, BarLengthsFollowTheLevelInDecibels)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Target level -20 dBFS: a value of 0.1 is shown at 0 dB.
    const auto published = publish({0.1f, 0.0f, 0.1f * std::pow(10.0f, -2.5f), 10.0f, std::nanf(""),
                                    inf, -1.0f, 0.1f * 1e-6f, 0.1f * std::pow(10.0f, -1.5f), 0.1f});
    SpectrumAnalyser view([&] { return published; }, -20.0f);
    const auto image = snapshot(view);

    for (int i = 0; i < 10; ++i)
        for (int x : {10 * i + 1, 10 * i + 5, 10 * i + 9})
        {
            switch (i)
            {
            case 0: // 0 dB: the full height, 40 rows bright and 10 dark
            case 9:
                expectBar(image, x, 40, 10);
                break;
            case 2:
                expectBar(image, x, 20, 5);
                break; // -50 dB: half the height
            case 8:
                expectBar(image, x, 28, 7);
                break; // -30 dB: 35 rows
            case 3:    // +40 dB and infinity run past the edge
            case 5:
                expectBar(image, x, 50, 0);
                break;
            default:
                expectBar(image, x, 1, 0); // zero, NaN, negative, -120 dB: the line
            }
        }
    // The half-covered column at each bar's left edge and nothing of a bar beyond
    // its right edge (column 10 i + 10 is the next bar's half-covered column).
    EXPECT_NEAR(image.getPixelAt(0, 10).getAlpha(), 128, 2);
    EXPECT_PIXEL(image, 9, 45, dark);
}

TEST(SpectrumAnalyser, ZeroGainDrawsOnlyTheLines)
{
    const auto published = publish({1.0f, 1e6f, 0.0f, 1e-3f});
    SpectrumAnalyser view([&] { return published; }, 100.0f);
    EXPECT_EQ(view.spectrumGain, 0.0f);
    view.setSize(100, 50);
    const auto image = view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f);
    // Four points: bars 25 pixels apart.
    for (int i = 0; i < 4; ++i)
        expectBar(image, 25 * i + 12, 1, 0);
}

TEST(SpectrumAnalyser, NothingPublishedDrawsNothing)
{
    const std::vector<PublishedSpectrum> cases{{}, {publish({1.0f, 1.0f}).values, 0}, {nullptr, 4}};
    for (const auto& published : cases)
    {
        SpectrumAnalyser view([&] { return published; }, 0.0f);
        const auto image = snapshot(view);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0);
    }
    SpectrumAnalyser noSource(nullptr, 0.0f);
    EXPECT_EQ(snapshot(noSource).getPixelAt(5, 0).getAlpha(), 0);
}

TEST(SpectrumAnalyser, ReadsThePairOncePerPaintAndHoldsTheArrayWhileDrawing)
{
    // The publisher lets go of its array as soon as the view has read it, as the
    // processor may when listening stops on the host's thread: the paint goes on
    // with its own copy (the sanitizer build catches a read of freed memory).
    PublishedSpectrum published = publish(std::vector<float>(10, 1.0f));
    std::weak_ptr<const std::atomic<float>[]> watch = published.values;
    int reads = 0;
    SpectrumAnalyser view(
        [&] {
            ++reads;
            return std::exchange(published, PublishedSpectrum{});
        },
        0.0f);
    const auto first = snapshot(view);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(watch.expired());
    expectBar(first, 5, 40, 10);
    const auto second = snapshot(view);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(second.getPixelAt(5, 0).getAlpha(), 0);
}
