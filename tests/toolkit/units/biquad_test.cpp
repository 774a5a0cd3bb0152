/*
 * Checks second-order filter sections in two ways: sample by sample through the recursion, and as
 * a magnitude response in decibels over angular frequency in radians per sample. Both are compared
 * with references worked out here in double precision, so the expected values don't come from the
 * code under test. A section holds its coefficients together with its past inputs and outputs, so
 * every run needs a section with zeroed state. The recursion is run on sections whose a0 is 1,
 * whereas the response functions also take sections with another a0.
 */
#include "toolkit/units/biquad.h"

#include "support/unit_test_values.h"
#include "support/non_finite_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace
{

// The empty braces zero the past samples x1, x2, y1 and y2, so a new section starts from silence.
biquad_section section(float b0, float b1, float b2, float a0, float a1, float a2)
{
    biquad_section s{};
    s.b0 = b0;
    s.b1 = b1;
    s.b2 = b2;
    s.a0 = a0;
    s.a1 = a1;
    s.a2 = a2;
    s.process = direct_form_1;
    return s;
}

// 20 log10 |H(e^jw)| from the transfer function itself, in double precision.
double reference_response(const biquad_section& s, double w)
{
    // z1 and z2 are the one- and two-sample delays at frequency w, that is e^(-jw) and e^(-2jw).
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    const std::complex<double> h = (double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
                                   (double(s.a0) + double(s.a1) * z1 + double(s.a2) * z2);
    return 20.0 * std::log10(std::abs(h));
}

// A resonant low-pass and a peaking section at 16 kHz, normalised (RBJ-style
// values computed once), and an unnormalised one that keeps a0.
std::vector<biquad_section> test_sections()
{
    // The third section has a0 = 2, which exercises the division by a0. The fourth is (1 -
    // z^-1)^2, a double zero at frequency 0, so its response falls towards minus infinity at low
    // w.
    return {
        section(0.0200834f, 0.0401667f, 0.0200834f, 1.0f, -1.5610181f, 0.6413515f),
        section(1.0393f, -1.7601f, 0.8113f, 1.0f, -1.7601f, 0.8506f),
        section(2.0f, 4.0f, 2.0f, 2.0f, 1.0f, 0.5f),
        section(1.0f, -2.0f, 1.0f, 1.0f, 0.0f, 0.0f),
    };
}

TEST(Biquad, NormalizeCoefficientsDividesByA0)
{
    // Dividing these values by 2 is exact in binary, so the results can be compared without a
    // tolerance.
    biquad_section s = section(2.0f, 4.0f, 2.0f, 2.0f, 1.0f, 0.5f);
    normalize_coefficients(&s);
    EXPECT_EQ(s.b0, 1.0f);
    EXPECT_EQ(s.b1, 2.0f);
    EXPECT_EQ(s.b2, 1.0f);
    EXPECT_EQ(s.a0, 1.0f);
    EXPECT_EQ(s.a1, 0.5f);
    EXPECT_EQ(s.a2, 0.25f);
}

TEST(Biquad, NormalizeCoefficientsKeepsTheMagnitudeResponse)
{
    biquad_section s = section(0.3f, 0.1f, -0.2f, 3.0f, 0.6f, 0.3f);
    const float before = magnitude_response_at(&s, 0.7f);
    normalize_coefficients(&s);
    EXPECT_NEAR(magnitude_response_at(&s, 0.7f), before, 1e-5);
}

TEST(Biquad, IdentitySectionPassesSamplesAndHasFlatResponse)
{
    biquad_section s = section(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    const float samples[] = {0.5f, -1.0f, 3.25f, 0.0f, 1e-30f};
    for (float x : samples)
        EXPECT_EQ(s.process(&s, x), x);
    // The fill value 99 would expose any frequency whose result was not written. The grid stays
    // just below pi, ending at about 3.124.
    std::vector<float> w(200), out(200, 99.0f);
    for (int i = 0; i < 200; i++)
        w[i] = float(i) * 3.14f / 200.0f;
    magnitude_response(&s, w.data(), w.size(), out.data());
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

// The difference equation against a double-precision run of the same recursion.
TEST(Biquad, DirectForm1FollowsTheDifferenceEquation)
{
    for (biquad_section s : test_sections())
    {
        // The recursion has no a0 term, so the section must be normalised first. The loop variable
        // is a copy, which leaves room for changing coefficients and state.
        normalize_coefficients(&s);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (int n = 0; n < 400; n++)
        {
            // The added 1 at n = 0 is an impulse on top of the sine, so the start-up transient is
            // tested as well as the steady tone.
            const double x = std::sin(0.05 * n) + (n == 0 ? 1.0 : 0.0);
            const double y = s.b0 * x + s.b1 * x1 + s.b2 * x2 - s.a1 * y1 - s.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            ASSERT_NEAR(direct_form_1(&s, float(x)), y, 1e-4 * (1.0 + std::fabs(y))) << n;
        }
        // The stored input is just the last sample as a float, so it must match exactly; the
        // stored output carries rounding from the feedback and needs a tolerance.
        EXPECT_EQ(s.x1, float(x1));
        EXPECT_NEAR(s.y1, y1, 1e-4 * (1.0 + std::fabs(y1)));
    }
}

TEST(Biquad, MagnitudeResponseMatchesTheTransferFunction)
{
    for (const biquad_section& s : test_sections())
        for (double w = 0.001; w < pi; w *= 1.07)
        {
            const double expected = reference_response(s, w);
            // Near a zero the terms almost cancel and rounding dominates. The (1 - z^-1)^2 section
            // at w = 0.001 has a magnitude near 1e-6, or -120 dB, and is skipped.
            if (expected < -100.0) continue;
            EXPECT_NEAR(magnitude_response_at(&s, float(w)), expected,
                        1e-4 * (1.0 + std::fabs(expected)))
                << w;
        }
}

TEST(Biquad, DoubleZeroSection)
{
    biquad_section s = section(1.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f);
    // At frequency 0 the numerator is 1 + 2 + 1 = 4, about 12.04 dB. At pi it is 1 - 2 + 1 = 0,
    // and minus infinity itself is expected, not just a very low number.
    EXPECT_NEAR(magnitude_response_at(&s, 0.0f), 20.0 * std::log10(4.0), 1e-5);
    EXPECT_EQ(magnitude_response_at(&s, float(pi)), -infinity);
}

TEST(Biquad, ResponsesInSeriesAddInDecibels)
{
    const biquad_section s = test_sections()[1];
    std::vector<float> w = {0.001f, 0.1f, 0.5f, 1.0f, 2.0f, 3.0f};
    std::vector<float> single(w.size()), series(w.size(), 0.0f);
    magnitude_response(&s, w.data(), w.size(), single.data());
    // The series form adds to what the output already holds, so the buffer must start at zero; two
    // passes of one section give twice its decibels.
    magnitude_response_in_series(&s, w.data(), w.size(), series.data());
    magnitude_response_in_series(&s, w.data(), w.size(), series.data());
    for (size_t i = 0; i < w.size(); i++)
        EXPECT_FLOAT_EQ(series[i], 2.0f * single[i]);

    std::vector<float> untouched(3, 5.0f);
    magnitude_response(&s, w.data(), 0, untouched.data());
    magnitude_response_in_series(&s, w.data(), 0, untouched.data());
    EXPECT_EQ(untouched, std::vector<float>(3, 5.0f));
}
} // namespace

// One NaN or infinite sample stays in a section's state until it is zeroed;
// afterwards a tone comes out finite again.
TEST(Biquad, ANonFiniteSampleStaysInTheStateUntilItIsZeroed)
{
    expect_non_finite_samples_stay_until_clear(
        [] {
            biquad_section section{};
            section.b0 = 0.2f;
            section.b1 = 0.4f;
            section.b2 = 0.2f;
            section.a0 = 1.0f;
            section.a1 = -0.6f;
            section.a2 = 0.2f;
            section.process = direct_form_1;
            // Shared ownership lets the feeding and zeroing callbacks work on one section's state.
            // All four past samples must be zeroed, since a NaN left in y1 or y2 feeds back into
            // the next output.
            return std::make_shared<biquad_section>(section);
        },
        [](const std::shared_ptr<biquad_section>& s, std::vector<float>& x) {
            for (float& v : x)
                v = direct_form_1(s.get(), v);
        },
        [](const std::shared_ptr<biquad_section>& s) { s->x1 = s->x2 = s->y1 = s->y2 = 0.0f; },
        [](const std::shared_ptr<biquad_section>&) {});
}
