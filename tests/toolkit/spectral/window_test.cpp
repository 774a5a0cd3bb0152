// Window shapes against their textbook definitions (computed here in double
// precision), the builders' figures, and the mended zero-length and
// zero-energy cases.
#include "toolkit/spectral/window.h"

#include "support/signal_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{

// The closed-form Bessel approximation the Kaiser windows are defined with, in
// double precision.
double approximate_i0(double z)
{
    // At z = 0 each factor is 1, so dividing by the value at the centre of a window gives exactly
    // 1 there.
    return std::cosh(z) / std::pow(1.0 + z * z / 4.0, 0.25) * (1.0 + 0.24273 * z * z) /
           (1.0 + 0.43023 * z * z);
}

double sum(const std::vector<float>& w)
{
    // The start value 0.0 is a double, so the floats are added in double precision; a float start
    // would add rounding error of its own to the sums checked against 2.
    return std::accumulate(w.begin(), w.end(), 0.0);
}

// The descriptor points into the storage of values. Moving the struct keeps that pointer good
// because a moved vector hands over its buffer, but the descriptor of a copy would still point at
// the original's samples.
struct built_window
{
    std::vector<float> values;
    window_descriptor descriptor{};
    float factor = 0.0f;
};

using builder = float (*)(window_descriptor*, uint32_t, bool, bool);

built_window build(builder make, uint32_t length, bool plain, bool asymmetric)
{
    built_window w;
    // The fill value makes an element the builder failed to write visible, since a leftover -7
    // upsets the sum of 2 that the tests expect. The vector must have its full size before its
    // address goes into the descriptor, as resizing could move the buffer.
    w.values.assign(length, -7.0f);
    w.descriptor.coefficients = w.values.data();
    w.factor = make(&w.descriptor, length, plain, asymmetric);
    return w;
}

} // namespace

TEST(WindowShapes, PeriodicSineHannAndHammingMatchTheirDefinitions)
{
    for (int n : {1, 2, 4, 7, 64, 2048})
    {
        std::vector<float> sine(n), hann(n), hamming(n);
        sine_window(sine.data(), n);
        hann_window(hann.data(), n);
        hamming_window(hamming.data(), n, 0.54f);
        for (int i = 0; i < n; i++)
        {
            // Dividing by n and not n - 1 makes the windows periodic: the zero that would close
            // the period falls at index n, outside the array. For n = 1 only x = 0 remains.
            const double x = M_PI * i / n;
            EXPECT_NEAR(sine[i], std::sin(x), 2e-6) << n << " " << i;
            EXPECT_NEAR(hann[i], std::sin(x) * std::sin(x), 2e-6) << n << " " << i;
            EXPECT_NEAR(hamming[i], 0.54 - 0.46 * std::cos(2.0 * x), 2e-6) << n << " " << i;
        }
    }
}

TEST(WindowShapes, SmallCasesFromTheirValues)
{
    std::vector<float> w(4);
    sine_window(w.data(), 4);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[1], 0.70710677f, 1e-7);
    EXPECT_FLOAT_EQ(w[2], 1.0f);
    EXPECT_NEAR(w[3], 0.70710677f, 1e-7); // periodic: the last value is not 0
    hann_window(w.data(), 4);
    EXPECT_NEAR(w[0], 0.0f, 1e-7);
    EXPECT_NEAR(w[1], 0.5f, 1e-7);
    EXPECT_NEAR(w[2], 1.0f, 1e-7);
    EXPECT_NEAR(w[3], 0.5f, 1e-7);
    std::vector<float> h(8);
    hamming_window(h.data(), 8, 0.54f);
    // The first value is 0.54 - 0.46 = 0.08, and at i = 4 of 8 the cosine is -1, which gives 0.54
    // + 0.46 = 1.
    EXPECT_NEAR(h[0], 0.08f, 1e-6);
    EXPECT_NEAR(h[4], 1.0f, 1e-6);
}

// The arrays hold a value that none of these shapes produces, so exact equality afterwards shows
// that a length of zero or less writes nothing.
TEST(WindowShapes, LengthsBelowOneLeaveTheArrayUntouched)
{
    using shape = void (*)(float*, int32_t);
    for (shape s : {sine_window, hann_window, asymmetric_window})
    {
        float w[2] = {-3.0f, -3.0f};
        s(w, 0);
        s(w, -4);
        EXPECT_EQ(w[0], -3.0f);
    }
    float w[2] = {-3.0f, -3.0f};
    hamming_window(w, 0, 0.5f);
    kaiser_window(w, 0, 4.0f);
    kaiser_bessel_derived_window(w, -1, 4.0f);
    EXPECT_EQ(w[0], -3.0f);
    EXPECT_EQ(w[1], -3.0f);
}

TEST(KaiserWindow, SymmetricAndEqualToTheApproximateDefinition)
{
    for (float alpha : {0.5f, 2.0f, 4.0f})
        for (int n : {2, 5, 16, 255})
        {
            std::vector<float> w(n);
            kaiser_window(w.data(), n, alpha);
            for (int i = 0; i < n; i++)
            {
                // t runs from -1 to 1 over n - 1 steps, so both end samples belong to the window,
                // unlike the periodic shapes. The division rules out n = 1, which has its own
                // test.
                const double t = 2.0 * i / (n - 1) - 1.0;
                const double expected = approximate_i0(M_PI * alpha * std::sqrt(1.0 - t * t)) /
                                        approximate_i0(M_PI * alpha);
                EXPECT_NEAR(w[i], expected, 1e-5 * (1.0 + expected))
                    << alpha << " " << n << " " << i;
                EXPECT_NEAR(w[i], w[n - 1 - i], 1e-6);
            }
            if (n % 2)
            {
                EXPECT_NEAR(w[n / 2], 1.0f, 1e-6); // the middle of an odd window
            }
        }
}

// The closed-form I0 is the intended one and tracks the exact function to
// about one per cent over these shapes: the library's Kaiser windows, and
// the derived windows built from the same kernel, are the exact-Bessel
// windows within that.
TEST(KaiserWindow, TheLibrarysWindowsStayCloseToTheExactBesselWindows)
{
    // The max keeps rounding from handing a slightly negative number to the square root, which
    // would turn the expected value into NaN.
    const auto exact = [](double alpha, double t) {
        return std::cyl_bessel_i(0.0, M_PI * alpha * std::sqrt(std::max(0.0, 1.0 - t * t))) /
               std::cyl_bessel_i(0.0, M_PI * alpha);
    };
    for (float alpha : {0.5f, 1.0f, 2.0f, 4.0f})
        for (int n : {5, 16, 255, 2048})
        {
            std::vector<float> w(n);
            kaiser_window(w.data(), n, alpha);
            for (int i = 0; i < n; i++)
            {
                const double expected = exact(alpha, 2.0 * i / (n - 1) - 1.0);
                // The ratio is checked and not the difference because the ends are tiny for large
                // alpha. At alpha 4 they are near 3e-5, where an absolute tolerance of 0.015 would
                // accept nearly anything.
                EXPECT_NEAR(w[i] / expected, 1.0, 0.015) << alpha << " " << n << " " << i;
            }

            // The rising half has h values but its kernel has h + 1, and the last one enters only
            // the total. So the square root of cumulative[j] / total stays below 1 for each j
            // below h.
            const int h = (n + 1) / 2;
            std::vector<double> cumulative(h + 1);
            double total = 0.0;
            for (int k = 0; k <= h; k++)
                cumulative[k] = total += exact(alpha, 2.0 * k / h - 1.0);
            kaiser_bessel_derived_window(w.data(), n, alpha);
            for (int j = 0; j < h && j < n; j++)
            {
                const double expected = std::sqrt(cumulative[j] / total);
                EXPECT_NEAR(w[j] / expected, 1.0, 0.015) << alpha << " " << n << " " << j;
            }
        }
}

// With one sample the usual position 2i / (n - 1) - 1 would divide zero by zero, so this length
// has to be handled apart. The second element guards against a write past the end.
TEST(KaiserWindow, LengthOneIsTheSingleMiddleValue)
{
    float w[2] = {-1.0f, -5.0f};
    kaiser_window(w, 1, 4.0f);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[1], -5.0f);
}

TEST(KaiserBesselDerivedWindow, MeetsThePrincenBradleyConditionAndIsSymmetric)
{
    for (float alpha : {1.0f, 4.0f})
        for (int n : {2, 8, 64, 2048})
        {
            std::vector<float> w(n);
            kaiser_bessel_derived_window(w.data(), n, alpha);
            for (int i = 0; i < n / 2; i++)
            {
                // The condition follows from the symmetric kernel. The mirror image of w[i + n/2]
                // is w[n/2 - 1 - i], and the running sums behind w[i] and that value together
                // cover the whole kernel once, so the squares add up to 1.
                EXPECT_NEAR(w[i] * w[i] + w[i + n / 2] * w[i + n / 2], 1.0f, 2e-6)
                    << alpha << " " << n << " " << i;
                EXPECT_EQ(w[i], w[n - 1 - i]);
            }
        }
}

TEST(KaiserBesselDerivedWindow, EqualsTheRunningSumOfItsKernel)
{
    const int n = 32, h = 16;
    const double alpha = 4.0;
    std::vector<double> kernel(h + 1);
    for (int k = 0; k <= h; k++)
    {
        const double t = 2.0 * k / h - 1.0;
        kernel[k] =
            approximate_i0(M_PI * alpha * std::sqrt(1.0 - t * t)) / approximate_i0(M_PI * alpha);
    }
    // The total takes all 17 kernel values, while the loop below uses only the first 16 running
    // sums.
    const double total = std::accumulate(kernel.begin(), kernel.end(), 0.0);
    std::vector<float> w(n);
    kaiser_bessel_derived_window(w.data(), n, 4.0f);
    double running = 0.0;
    for (int j = 0; j < h; j++)
    {
        running += kernel[j];
        EXPECT_NEAR(w[j], std::sqrt(running / total), 1e-5) << j;
    }
}

// Lengths 5 and 6 both have a rising half of (n + 1) / 2 = 3 values from the same kernel. The even
// window repeats its third value when mirrored; the odd one has it once, in the middle.
TEST(KaiserBesselDerivedWindow, OddLengthMirrorsAroundItsMiddleValue)
{
    std::vector<float> odd(5), even(6);
    kaiser_bessel_derived_window(odd.data(), 5, 4.0f);
    kaiser_bessel_derived_window(even.data(), 6, 4.0f);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(odd[i], even[i]);
    EXPECT_EQ(odd[3], odd[1]);
    EXPECT_EQ(odd[4], odd[0]);
}

TEST(AsymmetricWindow, IsTheConvolutionOfTheRisingHalfWithTheFirstValues)
{
    for (int n : {1, 2, 7, 16})
    {
        std::vector<float> w(n);
        hann_window(w.data(), n);
        // The window is replaced in place, so the reference needs the values from before the call.
        const std::vector<float> original = w;
        asymmetric_window(w.data(), n);
        // The two pieces have h and q + 1 values, so their convolution ends at index h - 1 + q = n
        // - 1 and fills the array exactly. For n = 7 that is 3 + 3 = 6, for n = 16 it is 7 + 8 =
        // 15.
        const int h = (n + 1) / 2, q = n / 2;
        for (int i = 0; i < n; i++)
        {
            double expected = 0.0;
            for (int k = 0; k < h; k++)
                if (i - k >= 0 && i - k <= q) expected += double(original[k]) * original[i - k];
            EXPECT_NEAR(w[i], expected, 1e-6) << n << " " << i;
        }
    }
}

TEST(WindowFigures, RectangularAndSineWindows)
{
    std::vector<float> ones(16, 1.0f);
    EXPECT_FLOAT_EQ(equivalent_rectangular_window_length(ones.data(), 16), 16.0f);
    EXPECT_FLOAT_EQ(window_delay(ones.data(), 16), 0.5f);
    std::vector<float> sine(2048);
    sine_window(sine.data(), 2048);
    EXPECT_NEAR(window_delay(sine.data(), 2048), 512.0f, 0.01f);
    // The squares of the sine sum to n / 2 = 1024, the expected length here. The plain sum would
    // be about 1303.8, so the figure follows the energy of the window.
    EXPECT_NEAR(equivalent_rectangular_window_length(sine.data(), 2048), 1024.0f, 0.01f);
}

TEST(WindowFigures, NormalizeScalesToASumOfTwo)
{
    std::vector<float> w = {1.0f, -2.0f, 3.0f, 2.0f};
    // The sum is signed: 1 - 2 + 3 + 2 = 4, so the factor is 2 / 4 = 0.25. The negative value
    // keeps its sign.
    EXPECT_FLOAT_EQ(normalize_window(w.data(), 4), 0.25f);
    EXPECT_FLOAT_EQ(w[0], 0.25f);
    EXPECT_FLOAT_EQ(w[1], -0.5f);
}

// Mended: an all-zero window (or none) has no sum and no largest value to
// divide by; the window stays as it is, its factor is 1 and its equivalent
// rectangular length 0.
TEST(WindowFigures, AllZeroWindowDividesByNothing)
{
    std::vector<float> zeros(8, 0.0f);
    EXPECT_EQ(normalize_window(zeros.data(), 8), 1.0f);
    expect_every_value(zeros, 0.0f);
    EXPECT_EQ(equivalent_rectangular_window_length(zeros.data(), 8), 0.0f);
    EXPECT_EQ(normalize_window(zeros.data(), 0), 1.0f);
    EXPECT_EQ(equivalent_rectangular_window_length(zeros.data(), 0), 0.0f);
    // The sum of these values is not zero, but their largest is negative, and a window without a
    // positive peak also has length 0.
    std::vector<float> negative = {-1.0f, -2.0f};
    EXPECT_EQ(equivalent_rectangular_window_length(negative.data(), 2), 0.0f);
}

TEST(WindowBuilders, EveryBuilderSumsToTwoAndStoresItsFields)
{
    struct row
    {
        builder make;
        float shape;
    };
    for (row r :
         {row{picket_fence_window, 1.0f}, row{speech_window, 2.0f}, row{audio_window, 4.0f}})
        for (uint32_t length : {16u, 255u, 2048u})
            for (bool plain : {false, true})
                for (bool asymmetric : {false, true})
                {
                    built_window w = build(r.make, length, plain, asymmetric);
                    const window_descriptor& d = w.descriptor;
                    EXPECT_NEAR(sum(w.values), 2.0, 1e-5);
                    EXPECT_EQ(w.factor, d.normalization_factor);
                    EXPECT_EQ(d.shape, r.shape);
                    EXPECT_EQ(d.length, length);
                    EXPECT_EQ(d.synthesis_gain, 1.0f);
                    EXPECT_EQ(d.plain, plain);
                    // The plain flag wins: a window asked to be both plain and asymmetric is
                    // built, and recorded, as not asymmetric.
                    EXPECT_EQ(d.asymmetric, asymmetric && !plain);
                    EXPECT_EQ(d.coefficients, w.values.data());
                }
}

TEST(WindowBuilders, TheEngineWindowHasItsStatedFigures)
{
    built_window engine = build(picket_fence_window, 2048, false, true);
    EXPECT_NEAR(engine.descriptor.delay, 360.2f, 0.1f); // 22.5 ms at 16000 Hz
    EXPECT_EQ(std::max_element(engine.values.begin(), engine.values.end()) - engine.values.begin(),
              1346);
    built_window plain = build(picket_fence_window, 2048, false, false);
    EXPECT_NEAR(plain.descriptor.delay, 512.0f, 0.01f);
    // The periodic sine window of n sums to cot(pi / 2n) before normalising.
    EXPECT_NEAR(plain.factor, 2.0 * std::tan(M_PI / 4096.0), 1e-7);
}

TEST(WindowBuilders, PlainSpeechWindowIsThePlainPicketFence)
{
    // The flags differ on purpose. For the speech window plain is set, which cancels its
    // asymmetric flag, while the picket fence comes to the same shape with both flags off.
    built_window speech = build(speech_window, 512, true, true);
    built_window picket = build(picket_fence_window, 512, false, false);
    for (int i = 0; i < 512; i++)
        EXPECT_NEAR(speech.values[i], picket.values[i], 1e-9);
    EXPECT_NEAR(speech.descriptor.delay, picket.descriptor.delay, 1e-3);
    EXPECT_NEAR(speech.factor, picket.factor, 1e-9);
}

TEST(WindowBuilders, APlainWindowStaysSymmetricWhateverTheSecondFlag)
{
    for (builder make : {speech_window, audio_window})
    {
        built_window flagged = build(make, 100, true, true);
        built_window unflagged = build(make, 100, true, false);
        EXPECT_FALSE(flagged.descriptor.asymmetric);
        EXPECT_EQ(flagged.values, unflagged.values);
        EXPECT_EQ(flagged.descriptor.delay, unflagged.descriptor.delay);
    }
    built_window speech = build(speech_window, 100, true, true); // periodic: w[i] = w[n - i]
    // The loop starts at 1 because w[0] of a periodic window has no partner inside the array: it
    // would be w[100]. The audio window below mirrors around the gap between samples 49 and 50, so
    // its loop starts at 0.
    for (int i = 1; i < 50; i++)
        EXPECT_NEAR(speech.values[i], speech.values[100 - i], 1e-7) << i;
    built_window audio = build(audio_window, 100, true, true); // w[i] = w[n - 1 - i]
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(audio.values[i], audio.values[99 - i]) << i;
}

TEST(WindowBuilders, AudioWindowIsTheSquaredKaiserBesselDerivedWindow)
{
    std::vector<float> kbd(64);
    kaiser_bessel_derived_window(kbd.data(), 64, 4.0f);
    built_window squared = build(audio_window, 64, false, false);
    built_window plain = build(audio_window, 64, true, false);
    for (int i = 0; i < 64; i++)
    {
        // Each build has its own factor, since squaring changes the sum that is scaled to 2. kbd
        // itself is not normalised, so it must be multiplied by the factor of the window it is
        // compared with.
        EXPECT_NEAR(squared.values[i], kbd[i] * kbd[i] * squared.factor, 1e-7);
        EXPECT_NEAR(plain.values[i], kbd[i] * plain.factor, 1e-7);
    }
}
