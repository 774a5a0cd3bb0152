// Spectral features on spectra whose answer is known (flat, single bin, two
// bins), the divergences against their published formulas in double
// precision, the onset detector, and the mended all-NaN maximum.
#include "toolkit/spectral/features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

constexpr float eps = 1.1920929e-7f;
const float not_a_number = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

std::vector<float> bins(int n)
{
    std::vector<float> f(n);
    for (int i = 0; i < n; i++)
        f[i] = 100.0f * i;
    return f;
}

// An axis that does not start at 0 Hz, so that "no peak gives 0" cannot pass
// by returning the first bin's frequency.
std::vector<float> offset_bins(int n)
{
    std::vector<float> f(n);
    for (int i = 0; i < n; i++)
        f[i] = 50.0f + 100.0f * i;
    return f;
}

} // namespace

TEST(SpectralDescriptors, FlatSpectrum)
{
    const std::vector<float> flat(16, 0.5f), f = bins(16);
    EXPECT_NEAR(spectral_flatness(flat.data(), 16, false), 1.0f, 1e-6);
    EXPECT_NEAR(spectral_flatness(flat.data(), 16, true), 0.0f, 1e-5);
    EXPECT_NEAR(tonality_coefficient(flat.data(), 16, false), 0.0f, 1e-6);
    EXPECT_NEAR(spectral_centroid(flat.data(), 16, f.data()), 750.0f, 1e-3);
    // The spread of 0, 100 ... 1500 around 750: sqrt(mean of squares).
    double spread = 0.0;
    for (float x : f)
        spread += (x - 750.0) * (x - 750.0) / 16.0;
    EXPECT_NEAR(spectral_bandwidth(flat.data(), 16, f.data(), false, 750.0f), std::sqrt(spread),
                1e-2);
    EXPECT_NEAR(spectral_bandwidth(flat.data(), 16, f.data(), true, 750.0f), 2 * std::sqrt(spread),
                2e-2);
    EXPECT_NEAR(spectral_power(flat.data(), 16, false), 4.0f, 1e-6);
    EXPECT_NEAR(spectral_power(flat.data(), 16, true), 10.0 * std::log10(4.0), 1e-5);
    // The first of equal maxima.
    EXPECT_EQ(spectral_peak(flat.data(), 16, offset_bins(16).data()), 50.0f);
}

TEST(SpectralDescriptors, SingleBin)
{
    std::vector<float> s(32, 0.0f);
    s[5] = 2.0f;
    const std::vector<float> f = bins(32);
    EXPECT_EQ(spectral_peak(s.data(), 32, f.data()), 500.0f);
    EXPECT_NEAR(spectral_centroid(s.data(), 32, f.data()), 500.0f, 1e-4);
    EXPECT_NEAR(spectral_bandwidth(s.data(), 32, f.data(), false, 500.0f), 0.0f, 1e-4);
    EXPECT_NEAR(spectral_power(s.data(), 32, false), 4.0f, 1e-6);
    // Geometric mean 0: (0 + eps) / (2 / 32 + eps), close to 0.
    EXPECT_NEAR(spectral_flatness(s.data(), 32, false), eps / (2.0f / 32 + eps), 1e-9);
    EXPECT_LT(spectral_flatness(s.data(), 32, false), 1e-5f);
    EXPECT_NEAR(tonality_coefficient(s.data(), 32, false), 1.0f, 1e-5);
    EXPECT_NEAR(tonality_coefficient(s.data(), 32, true), 0.0f, 1e-3);
}

TEST(SpectralDescriptors, TwoBins)
{
    std::vector<float> s(8, 0.0f);
    s[2] = 1.0f;
    s[6] = 3.0f;
    const std::vector<float> f = bins(8);
    EXPECT_EQ(spectral_peak(s.data(), 8, f.data()), 600.0f);
    EXPECT_NEAR(spectral_centroid(s.data(), 8, f.data()), (200.0f + 1800.0f) / 4.0f, 1e-3);
    // Around 500 Hz: (300^2 x 1 + 100^2 x 3) / 4.
    EXPECT_NEAR(spectral_bandwidth(s.data(), 8, f.data(), false, 500.0f),
                std::sqrt((90000.0 + 30000.0) / 4.0), 1e-2);
    EXPECT_NEAR(spectral_power(s.data(), 8, false), 10.0f, 1e-6);
}

TEST(SpectralDescriptors, EmptyAndSilentSpectra)
{
    const std::vector<float> zeros(8, 0.0f), f = offset_bins(8);
    EXPECT_EQ(spectral_centroid(zeros.data(), 8, f.data()), 0.0f);
    EXPECT_EQ(spectral_bandwidth(zeros.data(), 8, f.data(), true, 10.0f), 0.0f);
    EXPECT_EQ(spectral_peak(zeros.data(), 0, f.data()), 0.0f);
    EXPECT_EQ(spectral_flatness(zeros.data(), 0, false), 1.0f);
    EXPECT_EQ(spectral_flatness(zeros.data(), 0, true), 0.0f);
    EXPECT_EQ(tonality_coefficient(zeros.data(), 0, false), 0.0f);
    EXPECT_FALSE(speech_voicing(zeros.data(), 0, 1.0f));
}

// Mended: argmaxi answers -1 when no value exceeds the most negative float
// (all NaN or minus infinity); the peak and the voicing test no longer use
// that -1 as an index.
TEST(SpectralDescriptors, NoMaximumIsNotUsedAsAnIndex)
{
    const std::vector<float> f = offset_bins(4);
    for (const std::vector<float>& s :
         {std::vector<float>(4, not_a_number), std::vector<float>(4, -inf)})
    {
        EXPECT_EQ(spectral_peak(s.data(), 4, f.data()), 0.0f);
        EXPECT_FALSE(speech_voicing(s.data(), 4, 1.0f));
    }
}

TEST(SpeechVoicing, StrictlyMoreThanTwentyDecibels)
{
    struct row
    {
        float peak, reference;
        bool voiced;
    };
    for (row r : {row{10.0f, 1.0f, false}, row{10.01f, 1.0f, true}, row{1.0f, 0.05f, true},
                  row{0.5f, 1.0f, false}})
    {
        const std::vector<float> s = {0.0f, r.peak, r.peak / 2};
        EXPECT_EQ(speech_voicing(s.data(), 3, r.reference), r.voiced)
            << r.peak << " " << r.reference;
    }
}

TEST(HarmonicityCoefficient, EqualHarmonicsAreOneAndUnequalBelowOne)
{
    const int rate = 16000, N = 1024;
    std::vector<float> s(N / 2 + 1, 0.0f);
    // Harmonics of 500 Hz fall on bins 32, 64, 96; equal peaks give equal bands.
    for (int k = 1; k <= 3; k++)
        s[32 * k] = 3.0f;
    EXPECT_NEAR(harmonicity_coefficient(3, rate, N, s.data(), 500.0f, 0.01f), 1.0f, 1e-5);
    s[64] = 12.0f;
    // With 15.625 Hz bins the bands of 500, 1000 and 1500 Hz (1 % wide) are
    // bins 31..33, 63..65 and 95..97, three bins each holding one peak: levels
    // sqrt(9 / 3), sqrt(144 / 3) and sqrt(9 / 3).
    const double level[3] = {std::sqrt(3.0), std::sqrt(48.0), std::sqrt(3.0)};
    const double geometric = std::cbrt(level[0] * level[1] * level[2]);
    const double arithmetic = (level[0] + level[1] + level[2]) / 3.0;
    EXPECT_NEAR(harmonicity_coefficient(3, rate, N, s.data(), 500.0f, 0.01f),
                geometric / arithmetic, 1e-5);
    // A peak just outside a band is not measured: bin 34 lies past 502.5 Hz.
    s[34] = 100.0f;
    EXPECT_NEAR(harmonicity_coefficient(3, rate, N, s.data(), 500.0f, 0.01f),
                geometric / arithmetic, 1e-5);
    s[33] = 3.0f; // inside the first band: its level becomes sqrt(18 / 3)
    const double widened = std::cbrt(std::sqrt(6.0) * level[1] * level[2]) /
                           ((std::sqrt(6.0) + level[1] + level[2]) / 3.0);
    EXPECT_NEAR(harmonicity_coefficient(3, rate, N, s.data(), 500.0f, 0.01f), widened, 1e-5);
    EXPECT_EQ(harmonicity_coefficient(0, rate, N, s.data(), 500.0f, 0.01f), 0.0f);
    EXPECT_EQ(harmonicity_coefficient(5, rate, N, s.data(), 8000.5f, 0.01f), 0.0f);
}

// Mended: below 16000 Hz the 8000 Hz band ceiling lies past the Nyquist
// frequency and a band ran past the spectrum's end; it now ends at N/2.
TEST(HarmonicityCoefficient, BandsStopAtTheLastBin)
{
    const int rate = 8000, N = 256;
    std::vector<float> s(N / 2 + 1, 1.0f);
    const float h = harmonicity_coefficient(4, rate, N, s.data(), 1000.0f, 0.5f);
    EXPECT_NEAR(h, 1.0f, 1e-5);
    // A band wholly above the Nyquist frequency ends the harmonics instead of
    // measuring an empty band (which gave NaN, or 0 beside measured bands).
    EXPECT_EQ(harmonicity_coefficient(3, 4000, N, s.data(), 3000.0f, 0.01f), 0.0f);
    EXPECT_NEAR(harmonicity_coefficient(4, rate, N, s.data(), 1500.0f, 0.01f), 1.0f, 1e-5);
}

// Mended: a sample rate of 0 or below divided the bands into nothing (bins
// per hertz infinite or negative) and read outside the spectrum; a negative
// transform size did the same. Those give 0; bands of harmonics below 0 Hz
// or past the Nyquist frequency stay within bins 0 .. N/2.
TEST(HarmonicityCoefficient, BadRatesAndSizesStayInsideTheSpectrum)
{
    std::vector<float> s(129, 1.0f);
    struct row
    {
        int harmonics, rate, N;
        float f0, width, expected;
    };
    const row rows[] = {
        {4, 0, 256, 440.0f, 0.1f, 0.0f},       {4, -16000, 256, 440.0f, 0.1f, 0.0f},
        {4, 16000, -256, 440.0f, 0.1f, 0.0f},  {4, 16000, 0, 440.0f, 0.1f, 1.0f}, // one bin, bin 0
        {4, 16000, 256, -440.0f, 0.1f, 1.0f}, // bands below 0 Hz are cut to bin 0
        {4, 1, 256, 440.0f, 0.1f, 0.0f},      // the first band lies past the Nyquist frequency
        {4, 16000, 256, 9000.0f, -2.0f, 0.0f}, {4, 16000, 256, not_a_number, 0.1f, 1.0f},
        {4, 16000, 256, -inf, 0.1f, 1.0f},     {4, 16000, 256, 440.0f, not_a_number, 1.0f},
        {4, 16000, 256, 440.0f, inf, 1.0f},
    };
    for (const row& r : rows)
    {
        const float h = harmonicity_coefficient(r.harmonics, r.rate, r.N, s.data(), r.f0, r.width);
        EXPECT_EQ(h, r.expected) << r.rate << " Hz, N " << r.N << ", f0 " << r.f0 << ", width "
                                 << r.width;
    }
}

TEST(Divergences, MatchTheirFormulasInDoublePrecision)
{
    const std::vector<float> p = {0.1f, 0.2f, 0.3f, 0.4f}, q = {0.25f, 0.25f, 0.15f, 0.35f};
    double flux = 0, h = 0, cross = 0, gkl_extra = 0, is = 0, lsd = 0;
    for (int i = 0; i < 4; i++)
    {
        flux += std::max(0.0, double(p[i]) - q[i]);
        h -= p[i] * std::log(double(p[i]));
        cross -= p[i] * std::log(double(q[i]));
        gkl_extra += double(p[i]) - q[i];
        const double r = (double(p[i]) + eps) / (double(q[i]) + eps);
        is += r - std::log(r);
        lsd += std::log(r) * std::log(r);
    }
    EXPECT_NEAR(spectral_flux(p.data(), q.data(), 4), flux, 1e-6);
    EXPECT_NEAR(entropy(p.data(), 4), h, 1e-6);
    EXPECT_NEAR(cross_entropy(p.data(), q.data(), 4), cross, 1e-6);
    EXPECT_NEAR(relative_entropy(p.data(), q.data(), 4), cross - h, 1e-6);
    EXPECT_EQ(kullback_leibler_divergence(p.data(), q.data(), 4),
              relative_entropy(p.data(), q.data(), 4));
    EXPECT_NEAR(generalized_kullback_leibler_divergence(p.data(), q.data(), 4),
                cross - h - gkl_extra, 1e-6);
    EXPECT_NEAR(itakura_saito_divergence(p.data(), q.data(), 4), is - 4.0, 1e-5);
    EXPECT_NEAR(log_spectral_distance(p.data(), q.data(), 4), std::sqrt(lsd), 1e-5);
    // Equal distributions differ by nothing.
    EXPECT_NEAR(relative_entropy(p.data(), p.data(), 4), 0.0f, 1e-7);
    EXPECT_NEAR(itakura_saito_divergence(p.data(), p.data(), 4), 0.0f, 1e-6);
    EXPECT_EQ(log_spectral_distance(p.data(), p.data(), 4), 0.0f);
}

TEST(Divergences, EmptyInputsAreZero)
{
    const float x[1] = {0.5f};
    using divergence = float (*)(const float*, const float*, int32_t);
    for (divergence d :
         {spectral_flux, cross_entropy, relative_entropy, kullback_leibler_divergence,
          generalized_kullback_leibler_divergence, itakura_saito_divergence, log_spectral_distance})
        EXPECT_EQ(d(x, x, 0), 0.0f);
    EXPECT_EQ(entropy(x, 0), 0.0f);
}

namespace
{

float three(const float*, const float*, int32_t)
{
    return 3.0f;
}

} // namespace

TEST(DetectSpectralOnset, ValueSquashAndPreviousFrame)
{
    std::vector<float> current = {0.2f, 0.3f, 0.5f}, previous = current;
    float value = -1.0f;
    EXPECT_FALSE(detect_spectral_onset(current.data(), previous.data(), 3, relative_entropy, true,
                                       &value, 0.1f));
    EXPECT_NEAR(value, 0.0f, 1e-7);
    EXPECT_EQ(previous, current);

    EXPECT_TRUE(
        detect_spectral_onset(current.data(), previous.data(), 3, three, false, &value, 0.1f));
    EXPECT_EQ(value, 3.0f);
    EXPECT_TRUE(
        detect_spectral_onset(current.data(), previous.data(), 3, three, true, &value, 0.1f));
    EXPECT_NEAR(value, 0.995f, 1e-3);
    EXPECT_FLOAT_EQ(value, std::tanh(3.0f));
    EXPECT_FALSE(
        detect_spectral_onset(current.data(), previous.data(), 3, three, false, nullptr, 3.0f));

    std::vector<float> next = {0.6f, 0.3f, 0.1f};
    double expected = 0.0; // sum of p ln p - p ln q, in double
    for (int i = 0; i < 3; i++)
        expected += double(next[i]) * (std::log(double(next[i])) - std::log(double(previous[i])));
    EXPECT_TRUE(detect_spectral_onset(next.data(), previous.data(), 3, relative_entropy, true,
                                      &value, 0.1f));
    EXPECT_NEAR(value, std::tanh(expected), 1e-6);
    EXPECT_EQ(previous, next);
}
