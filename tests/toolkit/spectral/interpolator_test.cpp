// The log-frequency interpolator: weights and bins of points on and between
// bins, the instantaneous frequency of steady sines read back from their
// phases, a sine's log-frequency peak at its note, and the mended clamp of
// points whose upper bin would lie past the spectrum's end.
#include "toolkit/spectral/interpolator.h"

#include "toolkit/math/conversions.h"
#include "toolkit/spectral/fft.h"
#include "toolkit/spectral/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr double two_pi = 2.0 * M_PI;

// Point frequency (radians per sample) of a fractional bin.
float at_bin(double bin, int N)
{
    return float(two_pi * bin / N);
}

// The engine's front end: the asymmetric picket-fence window of 2048 on a
// transform of 4096 at 16000 Hz with a hop of 512.
struct front_end
{
    static constexpr int rate = 16000, L = 2048, N = 4096, hop = 512;
    std::vector<float> coefficients = std::vector<float>(L);
    window_descriptor window{};
    std::vector<float> work = std::vector<float>(N);
    front_end()
    {
        window.coefficients = coefficients.data();
        picket_fence_window(&window, L, false, true);
    }
    // Magnitudes and phases of the frame of a sine that starts at sample start.
    void analyse(double hz, int start, std::vector<float>& magnitude, std::vector<float>& phase)
    {
        std::vector<float> frame(L);
        for (int i = 0; i < L; i++)
            frame[i] = float(std::sin(two_pi * hz * (start + i) / rate + 0.3));
        magnitude.resize(N / 2 + 1);
        phase.resize(N / 2 + 1);
        polar_fft(frame.data(), coefficients.data(), L, work.data(), N, magnitude.data(),
                  phase.data());
    }
};

} // namespace

TEST(InterpolatorLerp, PointsOnAndBetweenBins)
{
    const int N = 64;
    std::vector<float> spectrum(N / 2 + 1);
    for (int k = 0; k <= N / 2; k++)
        spectrum[k] = float(k * k);
    const std::vector<float> points = {at_bin(10.0, N), at_bin(10.5, N), at_bin(3.25, N),
                                       at_bin(0.0, N)};
    interpolator* p = interpolator_open(8000, N, 16, points.data(), int32_t(points.size()));
    std::vector<float> out(points.size());
    interpolator_lerp(p, spectrum.data(), out.data());
    EXPECT_NEAR(out[0], 100.0f, 1e-4);                // on bin 10: weight 1 on it
    EXPECT_NEAR(out[1], (100.0f + 121.0f) / 2, 1e-3); // halfway: the mean
    EXPECT_NEAR(out[2], 0.75f * 9.0f + 0.25f * 16.0f, 1e-3);
    EXPECT_NEAR(out[3], 0.0f, 1e-6);
    interpolator_close(&p);
    EXPECT_EQ(p, nullptr);
}

TEST(InterpolatorInstantaneousFrequency, ASineAtABinCentreReadsThatBin)
{
    front_end f;
    const double hz = 100 * 16000.0 / 4096; // bin 100
    const std::vector<float> points = {at_bin(100.0, f.N)};
    interpolator* p = interpolator_open(f.rate, f.N, f.hop, points.data(), 1);
    std::vector<float> m0, p0, m1, p1;
    f.analyse(hz, 0, m0, p0);
    f.analyse(hz, f.hop, m1, p1);
    EXPECT_NEAR(interpolator_instantaneous_frequency(p, 0, p1.data(), p0.data()), hz, 1e-3);
    interpolator_close(&p);
}

TEST(InterpolatorInstantaneousFrequency, OffBinSinesReadBackTheirFrequency)
{
    front_end f;
    const std::vector<double> frequencies = {65.4, 110.0, 261.63, 440.0, 443.7, 1000.3, 1975.5};
    std::vector<float> points;
    for (double hz : frequencies)
        points.push_back(float(two_pi * hz / f.rate));
    interpolator* p = interpolator_open(f.rate, f.N, f.hop, points.data(), int32_t(points.size()));
    for (size_t k = 0; k < frequencies.size(); k++)
    {
        std::vector<float> m0, p0, m1, p1;
        f.analyse(frequencies[k], 1000, m0, p0);
        f.analyse(frequencies[k], 1000 + f.hop, m1, p1);
        EXPECT_NEAR(interpolator_instantaneous_frequency(p, int32_t(k), p1.data(), p0.data()),
                    frequencies[k], 0.05)
            << frequencies[k];
    }
    interpolator_close(&p);
}

TEST(InterpolatorInstantaneousFrequency, NullInterpolatorReadsZero)
{
    const float phase[2] = {0.5f, 1.0f};
    EXPECT_EQ(interpolator_instantaneous_frequency(nullptr, 0, phase, phase), 0.0f);
    float out[1] = {7.0f};
    interpolator_lerp(nullptr, phase, out);
    EXPECT_EQ(out[0], 7.0f);
    interpolator_close(nullptr);
}

TEST(InterpolatorLerp, ASinePeaksAtItsNoteOnTheSemitoneAxis)
{
    front_end f;
    std::vector<float> points;
    for (int note = 36; note <= 86; note++)
        points.push_back(midi2rad(f.rate, float(note), 440.0f));
    interpolator* p = interpolator_open(f.rate, f.N, f.hop, points.data(), int32_t(points.size()));
    for (int note : {40, 57, 69, 81, 86})
    {
        std::vector<float> magnitude, phase, notes(points.size());
        f.analyse(440.0 * std::pow(2.0, (note - 69) / 12.0), 0, magnitude, phase);
        power_spectrum(magnitude.data(), int32_t(magnitude.size()), magnitude.data());
        interpolator_lerp(p, magnitude.data(), notes.data());
        EXPECT_EQ(std::max_element(notes.begin(), notes.end()) - notes.begin(), note - 36) << note;
    }
    interpolator_close(&p);
}

// Mended: a point at the Nyquist frequency (or above it) had its upper bin
// past the spectrum's last bin, N/2, and was read out of bounds. Both bins
// are now clamped to N/2 (and to 0 below), the weights kept, so the point
// reads the last bin.
TEST(InterpolatorClamp, PointsAtOrAboveTheNyquistFrequencyReadTheLastBin)
{
    const int N = 32;
    std::vector<float> spectrum(N / 2 + 1);
    for (int k = 0; k <= N / 2; k++)
        spectrum[k] = float(k + 1);
    const std::vector<float> points = {at_bin(16.0, N), at_bin(16.4, N), at_bin(40.0, N),
                                       at_bin(15.5, N), at_bin(-1.5, N)};
    interpolator* p = interpolator_open(16000, N, 8, points.data(), int32_t(points.size()));
    std::vector<float> out(points.size());
    interpolator_lerp(p, spectrum.data(), out.data());
    EXPECT_NEAR(out[0], 17.0f, 1e-5);
    EXPECT_NEAR(out[1], 17.0f, 1e-5);
    EXPECT_NEAR(out[2], 17.0f, 1e-4);
    EXPECT_NEAR(out[3], 16.5f, 1e-5); // below the end nothing changes
    EXPECT_NEAR(out[4], 1.0f, 1e-5);  // a bin below 0 reads bin 0
    std::vector<float> phase(N / 2 + 1, 0.0f);
    const float hz = interpolator_instantaneous_frequency(p, 2, phase.data(), phase.data());
    EXPECT_TRUE(std::isfinite(hz));
    interpolator_close(&p);
}

TEST(InterpolatorOpen, NoPointsIsAnEmptyMapping)
{
    interpolator* p = interpolator_open(16000, 4096, 512, nullptr, 0);
    ASSERT_NE(p, nullptr);
    float out[1] = {3.0f};
    interpolator_lerp(p, out, out);
    EXPECT_EQ(out[0], 3.0f);
    interpolator_close(&p);
}

// Mended: a point's bin was converted to int before the clamp, so a NaN
// frequency (midi2rad of a NaN concert pitch) or a bin past 2^31 was
// undefined behaviour (the sanitizer build checks float-to-int conversions).
// Such points now read inside the spectrum; a NaN point reads NaN, and the
// points beside them are untouched.
TEST(InterpolatorClamp, NaNAndHugeFrequenciesReadInsideTheSpectrum)
{
    const int N = 32;
    std::vector<float> spectrum(N / 2 + 1);
    for (int k = 0; k <= N / 2; k++)
        spectrum[k] = float(k + 1);
    const float nan = std::nanf("");
    const std::vector<float> points = {midi2rad(16000, 69.0f, nan), at_bin(3.0e9, N),
                                       at_bin(-3.0e9, N), std::numeric_limits<float>::infinity(),
                                       at_bin(5.25, N)};
    ASSERT_TRUE(std::isnan(points[0]));
    interpolator* p = interpolator_open(16000, N, 8, points.data(), int32_t(points.size()));
    std::vector<float> out(points.size());
    interpolator_lerp(p, spectrum.data(), out.data());
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_TRUE(std::isfinite(out[1]));
    EXPECT_TRUE(std::isfinite(out[2]));
    EXPECT_TRUE(std::isnan(out[3])); // infinite weights
    EXPECT_NEAR(out[4], 6.25f, 1e-5);
    std::vector<float> phase(N / 2 + 1, 0.0f);
    EXPECT_TRUE(std::isnan(interpolator_instantaneous_frequency(p, 0, phase.data(), phase.data())));
    EXPECT_TRUE(
        std::isfinite(interpolator_instantaneous_frequency(p, 4, phase.data(), phase.data())));
    interpolator_close(&p);
}
