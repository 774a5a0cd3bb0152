/*
 * Checks a three-band equalizer against the audio-equalizer cookbook formulas evaluated in double
 * precision. cookbook() gives the reference coefficients, designed() runs the unit's own design
 * functions directly, and the first tests compare the two by coefficient and by response in dB.
 * The fixture tests go through the public calls instead: they set a band's type, frequency, Q or
 * gain, then read back the value, the 200-point response curve or the filtered signal. Settings,
 * curves and filter memory live in one unit, so a test that runs several cases on it resets it,
 * and clears it where leftover memory would change the output.
 */
#include "toolkit/units/equalizer.h"

#include "support/unit_test_filters.h"
#include "support/unit_test_signals.h"
#include "support/unit_test_values.h"
#include "support/non_finite_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{

const int64_t rate = 16000;

// The audio-equalizer cookbook's peaking and shelving filters, normalised, in
// double precision.
reference_coefficients cookbook(int type, double f, double q, double gain)
{
    // a is the square root of the linear gain: 6 dB gives 10^0.15 = 1.41, whose square is about 2.
    // The peaking filter reaches the full gain at its centre because the response there is (alpha
    // * a) / (alpha / a), which is a squared.
    const double a = std::pow(10.0, gain / 40.0);
    const double w0 = 2.0 * pi * f / rate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    // beta is used by the two shelves but not by the peaking filter. At 0 dB a is 1, and each of
    // the three types then has the same numerator and denominator, which makes its response flat.
    const double beta = 2.0 * std::sqrt(a) * alpha;
    double b0, b1, b2, a0, a1, a2;
    if (type == EQ_PEAKING)
    {
        // Negating the gain turns a into 1 / a, which swaps numerator and denominator, so a cut
        // exactly undoes a boost of the same size.
        b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a;
        a0 = 1 + alpha / a, a1 = -2 * c, a2 = 1 - alpha / a;
    }
    else if (type == EQ_LOW_SHELVING)
    {
        b0 = a * ((a + 1) - (a - 1) * c + beta), b1 = 2 * a * ((a - 1) - (a + 1) * c);
        b2 = a * ((a + 1) - (a - 1) * c - beta), a0 = (a + 1) + (a - 1) * c + beta;
        a1 = -2 * ((a - 1) + (a + 1) * c), a2 = (a + 1) + (a - 1) * c - beta;
    }
    else
    {
        // The high shelf is the low shelf mirrored in frequency: c changes its sign throughout,
        // and b1 and a1 are negated.
        b0 = a * ((a + 1) + (a - 1) * c + beta), b1 = -2 * a * ((a - 1) + (a + 1) * c);
        b2 = a * ((a + 1) + (a - 1) * c - beta), a0 = (a + 1) - (a - 1) * c + beta;
        a1 = 2 * ((a - 1) - (a + 1) * c), a2 = (a + 1) - (a - 1) * c - beta;
    }
    // The sections under test are normalised to a0 = 1 as well, so the remaining five coefficients
    // can be compared one to one.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// |H(e^jw)| in dB of a section's own single-precision coefficients.
double section_db(const biquad_section& s, double w)
{
    return response_db(coefficients_of(s), w);
}

// Calls the design function itself, without the range checks of equalizer_set, so a test can
// design at a setting the unit would refuse, such as 8000 Hz at a 16 kHz rate.
biquad_section designed(int type, float f, float q, float gain)
{
    biquad_section s{};
    // The type is the index into this table, so its order must follow the numbering of the EQ_
    // constants, and a type outside 0 to 2 must not be passed.
    const biquad_design_function designs[3] = {design_peaking_section, design_low_shelving_section,
                                               design_high_shelving_section};
    designs[type](rate, &s, f, q, gain);
    return s;
}

// GoogleTest builds a new fixture object for each test, so each one starts with a newly opened 16
// kHz unit and no settings carry over from the test before.
struct EqualizerTest : ::testing::Test
{
    equalizer* unit = equalizer_open(rate);
    // TearDown also runs after a failed ASSERT has left the test body early, so the unit is closed
    // in that case too.
    void TearDown() override { equalizer_close(&unit); }

    // Band -1 selects the total of the three bands. The pointer leads to the unit's own curve, not
    // to a snapshot: tests fetch it once and expect it to show the new values after a later set.
    const float* curve(int32_t band)
    {
        parameter_value out{};
        EXPECT_TRUE(equalizer_get(unit, EQUALIZER_RESPONSE, band, &out));
        return out.pointer;
    }

    // Returns the whole parameter_value, so the caller picks the member that fits the key: real,
    // integer or pointer, or word for a bitwise comparison.
    parameter_value value(int32_t key, int32_t band)
    {
        parameter_value out{};
        EXPECT_TRUE(equalizer_get(unit, key, band, &out));
        return out;
    }
};

TEST(EqualizerDesign, SectionsMatchTheCookbookInDouble)
{
    for (int type : {EQ_PEAKING, EQ_LOW_SHELVING, EQ_HIGH_SHELVING})
        for (double f : {50.0, 261.63, 698.46, 2093.0, 6000.0})
            for (double q : {0.3, 0.5, 1.0, 4.0})
                for (double gain : {-18.0, -6.0, 3.0, 18.0})
                {
                    // The unit designs from parameters rounded to float while the reference keeps
                    // the doubles, so the tolerances below also absorb the rounding of values such
                    // as 261.63.
                    const biquad_section s =
                        designed(type, static_cast<float>(f), static_cast<float>(q),
                                 static_cast<float>(gain));
                    const reference_coefficients c = cookbook(type, f, q, gain);
                    // The b coefficients grow with the boost, up to about the linear gain (7.94 at
                    // 18 dB), so their tolerance scales with b0. In a stable section a1 stays
                    // below 2 and a2 below 1 in size, so a fixed tolerance does for them.
                    const double tolerance = 2e-5 * std::max(1.0, std::fabs(c.b0));
                    EXPECT_EQ(s.a0, 1.0f);
                    EXPECT_NEAR(s.b0, c.b0, tolerance)
                        << type << ' ' << f << ' ' << q << ' ' << gain;
                    EXPECT_NEAR(s.b1, c.b1, tolerance)
                        << type << ' ' << f << ' ' << q << ' ' << gain;
                    EXPECT_NEAR(s.b2, c.b2, tolerance)
                        << type << ' ' << f << ' ' << q << ' ' << gain;
                    EXPECT_NEAR(s.a1, c.a1, 2e-5) << type << ' ' << f << ' ' << q << ' ' << gain;
                    EXPECT_NEAR(s.a2, c.a2, 2e-5) << type << ' ' << f << ' ' << q << ' ' << gain;
                }
}

// Peaking: exactly G at its centre and 0 dB far from it. Shelves: G at their
// end of the spectrum, 0 dB at the other, G/2 at their frequency.
TEST(EqualizerDesign, ResponsesReachTheirGainWhereTheCookbookSays)
{
    for (double f : {100.0, 698.46, 3000.0})
        for (double q : {0.5, 2.0})
            for (double gain : {-12.0, 6.0, 18.0})
            {
                // Each filter is probed at three angles: 0 for 0 Hz, w0 for its own frequency, and
                // pi for the Nyquist frequency of 8000 Hz.
                const double w0 = 2.0 * pi * f / rate;
                const auto ff = static_cast<float>(f), qf = static_cast<float>(q),
                           gf = static_cast<float>(gain);
                const biquad_section peak = designed(EQ_PEAKING, ff, qf, gf);
                EXPECT_NEAR(section_db(peak, w0), gain, 0.01) << f << " Hz";
                EXPECT_NEAR(section_db(peak, 0.0), 0.0, 0.01);
                EXPECT_NEAR(section_db(peak, pi), 0.0, 0.01);

                const biquad_section low = designed(EQ_LOW_SHELVING, ff, qf, gf);
                EXPECT_NEAR(section_db(low, 0.0), gain, 0.01) << f << " Hz";
                EXPECT_NEAR(section_db(low, w0), gain / 2.0, 0.01) << f << " Hz";
                EXPECT_NEAR(section_db(low, pi), 0.0, 0.01);

                const biquad_section high = designed(EQ_HIGH_SHELVING, ff, qf, gf);
                EXPECT_NEAR(section_db(high, pi), gain, 0.01) << f << " Hz";
                EXPECT_NEAR(section_db(high, w0), gain / 2.0, 0.01) << f << " Hz";
                EXPECT_NEAR(section_db(high, 0.0), 0.0, 0.01);
            }
}

TEST_F(EqualizerTest, ResetLeavesEveryCurveFlatAndTheSignalUnchanged)
{
    for (int32_t band : {-1, 0, 1, 2})
        for (int i = 0; i < 200; ++i)
            EXPECT_NEAR(curve(band)[i], 0.0f, 1e-4) << "band " << band << " point " << i;
    std::vector<float> in(1000), out(1000);
    // The two parts lie at about 127 Hz and 3310 Hz, so a band that was not flat at either end of
    // the spectrum would show. The comparison leaves 1e-5 for single-precision rounding in the
    // sections.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(std::sin(0.05 * i) + 0.3 * std::cos(1.3 * i));
    equalizer_feed(unit, in.data(), 1000, out.data());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_NEAR(out[i], in[i], 1e-5);
}

TEST_F(EqualizerTest, CurvesFollowTheBandsAndTheTotalIsTheirSum)
{
    ASSERT_TRUE(equalizer_set(unit, EQUALIZER_GAIN, 1, real(6.0f)));
    // Both pointers are fetched once. total is read again after the later changes of gain and Q,
    // so this also checks that the curve is updated in place.
    const float* total = curve(-1);
    const float* peak = curve(1);
    int best = 0;
    for (int i = 1; i < 200; ++i)
        if (peak[i] > peak[best]) best = i;
    EXPECT_NEAR(peak[best], 6.0f, 0.1f);
    // The grid is logarithmic: point i lies at 10 * 800^(i / 200) Hz, from 10 Hz to just below
    // 8000 Hz. Neighbouring points are 3.4 % apart, so the point nearest to the centre is within 2
    // %. Here that is point 127, at about 697 Hz.
    const double step = 10.0 * std::log10(800.0) / 200.0;
    EXPECT_NEAR(10.0 * std::pow(10.0, best * step / 10.0), 698.46, 698.46 * 0.02);
    // Bands 0 and 2 are still at 0 dB and add nothing, so the total must equal the curve of band
    // 1.
    for (int i = 0; i < 200; ++i)
        EXPECT_NEAR(total[i], peak[i], 1e-4);

    ASSERT_TRUE(equalizer_set(unit, EQUALIZER_GAIN, 0, real(-9.0f)));
    ASSERT_TRUE(equalizer_set(unit, EQUALIZER_GAIN, 2, real(12.0f)));
    ASSERT_TRUE(equalizer_set(unit, EQUALIZER_Q, 2, real(0.9f)));
    // The responses of filters in series multiply, so their values in dB add.
    for (int i = 0; i < 200; ++i)
        EXPECT_NEAR(total[i], curve(0)[i] + curve(1)[i] + curve(2)[i], 1e-4);

    // Each band curve is the cookbook response on the grid.
    const reference_coefficients c = cookbook(EQ_HIGH_SHELVING, 2093.0, 0.9, 12.0);
    for (int i = 0; i < 200; ++i)
    {
        const double w = 10.0 * std::pow(10.0, i * step / 10.0) * 2.0 * pi / rate;
        // z1 is a delay of one sample at angle w and z2 a delay of two. The 1.0 in the denominator
        // below is the normalised a0.
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        const double expected =
            20.0 *
            std::log10(std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2)));
        EXPECT_NEAR(curve(2)[i], expected, 0.01) << "point " << i;
    }

    // Going back to 0 dB must leave no residue of the earlier settings in the total.
    for (int32_t band : {0, 1, 2})
        ASSERT_TRUE(equalizer_set(unit, EQUALIZER_GAIN, band, real(0.0f)));
    for (int i = 0; i < 200; ++i)
        EXPECT_NEAR(total[i], 0.0f, 1e-4);
}

TEST_F(EqualizerTest, PeakingBandScalesASineAtItsCentre)
{
    ASSERT_TRUE(equalizer_set(unit, EQUALIZER_GAIN, 1, real(6.0f)));
    const int n = rate;
    std::vector<float> in(n), out(n);
    // A gain of 6 dB is a factor of 1.995, so the output peaks near 0.5, well inside full scale.
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(0.25 * std::sin(2.0 * pi * 698.46 * i / rate));
    equalizer_feed(unit, in.data(), n, out.data());
    float peak = 0.0f;
    // The first half second is skipped so that the filter's onset transient does not count. The
    // remaining half second holds about 349 periods, whose samples fall at many different phases,
    // so the largest one lies very close to the true crest.
    for (int i = n / 2; i < n; ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(20.0 * std::log10(peak / 0.25), 6.0, 0.02);
}

TEST_F(EqualizerTest, OutOfRangeAndUnsafeValuesAreRefused)
{
    // The frequency range includes 20 Hz but not 7840 Hz, which is 0.49 of the 16 kHz rate. Gain
    // includes both ends, -18 and 18 dB. Q must be greater than zero, and -0.0 is refused too, as
    // it compares equal to zero. NaN needs its own rows because every ordered comparison with it
    // is false, so a range check can easily let it through.
    struct
    {
        int32_t key;
        float value;
        bool accepted;
    } cases[] = {
        {EQUALIZER_FREQUENCY, 19.9f, false},
        {EQUALIZER_FREQUENCY, 20.0f, true},
        {EQUALIZER_FREQUENCY, 7839.0f, true},
        {EQUALIZER_FREQUENCY, 7840.0f, false},
        {EQUALIZER_FREQUENCY, 8000.0f, false},
        {EQUALIZER_FREQUENCY, nan_value, false},
        {EQUALIZER_GAIN, 18.0f, true},
        {EQUALIZER_GAIN, -18.0f, true},
        {EQUALIZER_GAIN, 18.5f, false},
        {EQUALIZER_GAIN, -18.01f, false},
        {EQUALIZER_GAIN, nan_value, false},
        {EQUALIZER_GAIN, infinity, false},
        {EQUALIZER_Q, 0.0f, false},
        {EQUALIZER_Q, -0.5f, false},
        {EQUALIZER_Q, -0.0f, false},
        {EQUALIZER_Q, nan_value, false},
        {EQUALIZER_Q, 0.01f, true},
        {EQUALIZER_Q, 20.0f, true},
    };
    for (const auto& c : cases)
    {
        // An accepted case leaves its value in the band, so the defaults are restored before the
        // next one is tried.
        equalizer_reset(unit);
        const float before = value(c.key, 1).real;
        const float point = curve(1)[100];
        testing::internal::CaptureStdout();
        EXPECT_EQ(equalizer_set(unit, c.key, 1, real(c.value)), c.accepted)
            << "key " << c.key << " value " << c.value;
        // A refused value is reported through the return value alone; nothing is printed, unlike
        // for an unknown key.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // The comparison is exact: an accepted value is stored as given and not rounded or
        // clamped, and a refused one leaves the old value in place.
        EXPECT_EQ(value(c.key, 1).real, c.accepted ? c.value : before);
        if (!c.accepted)
        {
            EXPECT_EQ(curve(1)[100], point);
        }
    }
    // At 44.1 kHz, 0.49 of the rate would be 21609 Hz, so the refusal just above 8000 Hz shows a
    // second, fixed ceiling that does not depend on the rate.
    equalizer* wide = equalizer_open(44100);
    EXPECT_TRUE(equalizer_set(wide, EQUALIZER_FREQUENCY, 0, real(8000.0f)));
    EXPECT_FALSE(equalizer_set(wide, EQUALIZER_FREQUENCY, 0, real(8000.5f)));
    equalizer_close(&wide);
}

// At the Nyquist frequency the designs put the poles on or outside the unit
// circle; set refuses such frequencies, and the highest it takes is stable.
TEST_F(EqualizerTest, HighestAcceptedFrequencyStaysStable)
{
    // a2 is the product of the two poles, so a stable section needs it below 1. designed() is used
    // here because equalizer_set would refuse 8000 Hz at this rate.
    EXPECT_GE(designed(EQ_PEAKING, 8000.0f, 0.5f, 6.0f).a2, 1.0f);
    for (int32_t band : {0, 1, 2})
    {
        // All three bands get the highest frequency and the largest boost at once. At 7839 Hz with
        // Q 0.5 and 18 dB, the peaking band's a2 is about 0.956, so its response dies away.
        ASSERT_TRUE(equalizer_set(unit, EQUALIZER_FREQUENCY, band, real(7839.0f)));
        ASSERT_TRUE(equalizer_set(unit, EQUALIZER_GAIN, band, real(18.0f)));
    }
    // An unstable section would keep ringing or grow, so the last 1000 of these 32768 samples,
    // about two seconds after the impulse, must be practically zero.
    std::vector<float> impulse(32768, 0.0f), out(32768);
    impulse[0] = 1.0f;
    equalizer_feed(unit, impulse.data(), 32768, out.data());
    float tail = 0.0f;
    for (size_t i = out.size() - 1000; i < out.size(); ++i)
        tail = std::max(tail, std::fabs(out[i]));
    EXPECT_LT(tail, 1e-6f);
}

// A tiny Q overflows alpha = sin w / 2Q; normalising turns the infinite
// coefficients into NaN, and the band's kept state would hold NaN even after
// Q is set back. Any change whose design would not be finite is refused: the
// Q itself, and a gain, frequency or type that takes an accepted tiny Q over
// the edge. The band then filters exactly as a band that never saw the value.
TEST_F(EqualizerTest, ChangesWithNonFiniteCoefficientsAreRefused)
{
    // At 4000 Hz sin w is 1, so Q = 1e-39 gives alpha = 5e38, above the float limit of 3.4e38.
    // With Q = 1e-38 alpha is 5e37 and still fits, but at 18 dB a shelf multiplies it by 2 *
    // sqrt(a) * a = 9.5 and reaches 4.7e38. The last three rows start from such a Q that is still
    // accepted, and the change of gain, frequency or type takes it over.
    struct
    {
        int32_t band, type;
        float frequency, gain, q; // the band's accepted settings
        int32_t key;
        parameter_value value;
    } refused[] = {
        {1, EQ_PEAKING, 4000.0f, 18.0f, 0.5f, EQUALIZER_Q, real(1e-39f)},
        {0, EQ_LOW_SHELVING, 4000.0f, 18.0f, 0.5f, EQUALIZER_Q, real(1e-38f)},
        {2, EQ_HIGH_SHELVING, 4000.0f, 18.0f, 0.5f, EQUALIZER_Q, real(1e-38f)},
        {0, EQ_LOW_SHELVING, 261.63f, 0.0f, 0.5f, EQUALIZER_Q, real(1e-45f)},
        {1, EQ_PEAKING, 698.46f, 0.0f, 0.5f, EQUALIZER_Q, real(1e-45f)},
        {2, EQ_HIGH_SHELVING, 4000.0f, 0.0f, 1e-38f, EQUALIZER_GAIN, real(18.0f)},
        {2, EQ_HIGH_SHELVING, 698.46f, 18.0f, 1e-38f, EQUALIZER_FREQUENCY, real(4000.0f)},
        {1, EQ_PEAKING, 4000.0f, 18.0f, 1e-38f, EQUALIZER_TYPE, integer(EQ_HIGH_SHELVING)},
    };
    // The 160 zeros after the tone let the filter ring out, so the comparison also covers output
    // that comes from its memory alone.
    const std::vector<float> in =
        concatenate(sine(rate, 1000.0, 0.3, 1600), std::vector<float>(160, 0.0f));
    const auto n = static_cast<int32_t>(in.size());
    for (const auto& c : refused)
    {
        // This twin gets the same accepted settings but not the refused value, so it supplies the
        // output that unit must match exactly.
        equalizer* untouched = equalizer_open(rate);
        // unit is shared by the cases while the twin is new each time. Both the settings and the
        // filter memory of the previous case must go, or the exact comparison would fail.
        equalizer_reset(unit);
        equalizer_clear(unit);
        for (equalizer* e : {unit, untouched})
        {
            ASSERT_TRUE(equalizer_set(e, EQUALIZER_TYPE, c.band, integer(c.type)));
            ASSERT_TRUE(equalizer_set(e, EQUALIZER_FREQUENCY, c.band, real(c.frequency)));
            ASSERT_TRUE(equalizer_set(e, EQUALIZER_GAIN, c.band, real(c.gain)));
            // Q is set last, so the sets before it are designed at the default Q of 0.5, far from
            // overflow. Just the finished combination has to be finite.
            ASSERT_TRUE(equalizer_set(e, EQUALIZER_Q, c.band, real(c.q)));
        }
        // The value is compared through its word, so one check covers both the real and the
        // integer keys, bit for bit.
        const uint32_t before = value(c.key, c.band).word;
        EXPECT_FALSE(equalizer_set(unit, c.key, c.band, c.value))
            << "band " << c.band << ", key " << c.key;
        EXPECT_EQ(value(c.key, c.band).word, before) << "band " << c.band << ", key " << c.key;

        parameter_value expected_curve{};
        ASSERT_TRUE(equalizer_get(untouched, EQUALIZER_RESPONSE, c.band, &expected_curve));
        for (int32_t i = 0; i < 200; ++i)
        {
            // The total is checked as well, because one NaN in a band's curve would spread into
            // the sum.
            ASSERT_TRUE(std::isfinite(curve(c.band)[i])) << "band " << c.band << ", point " << i;
            ASSERT_TRUE(std::isfinite(curve(-1)[i])) << "band " << c.band << ", point " << i;
            ASSERT_EQ(curve(c.band)[i], expected_curve.pointer[i]) << "point " << i;
        }
        std::vector<float> out(in.size()), expected(in.size());
        // The second block starts from the memory left by the first, so a bad value kept in the
        // sections would show there.
        for (int block = 0; block < 2; ++block)
        {
            equalizer_feed(unit, in.data(), n, out.data());
            equalizer_feed(untouched, in.data(), n, expected.data());
            for (size_t i = 0; i < out.size(); ++i)
            {
                ASSERT_TRUE(std::isfinite(out[i])) << "band " << c.band << ", sample " << i;
                ASSERT_EQ(out[i], expected[i]) << "band " << c.band << ", sample " << i;
            }
        }
        equalizer_close(&untouched);
    }
}

TEST_F(EqualizerTest, UnknownTypeKeepsTheBandsType)
{
    const float point = curve(1)[50];
    // An unknown type is not treated as an error: set returns true, yet the type and the curve
    // stay as they were. Callers cannot learn from the result that the type was ignored.
    EXPECT_TRUE(equalizer_set(unit, EQUALIZER_TYPE, 1, integer(3)));
    EXPECT_TRUE(equalizer_set(unit, EQUALIZER_TYPE, 1, integer(-1)));
    EXPECT_EQ(value(EQUALIZER_TYPE, 1).integer, EQ_PEAKING);
    EXPECT_EQ(curve(1)[50], point);

    ASSERT_TRUE(equalizer_set(unit, EQUALIZER_GAIN, 1, real(6.0f)));
    ASSERT_TRUE(equalizer_set(unit, EQUALIZER_TYPE, 1, integer(EQ_LOW_SHELVING)));
    EXPECT_EQ(value(EQUALIZER_TYPE, 1).integer, EQ_LOW_SHELVING);
    // Point 0 lies at 10 Hz, where a low shelf gives its full 6 dB but a peaking band at 698.46 Hz
    // is close to 0 dB, so this proves that the new type reached the design.
    EXPECT_NEAR(curve(1)[0], 6.0f, 0.05f);
}

TEST_F(EqualizerTest, BandIndexesAndKeys)
{
    parameter_value out{};
    testing::internal::CaptureStdout();
    // The loop relies on the band settings having consecutive keys from EQUALIZER_TYPE to
    // EQUALIZER_GAIN. Band -1 stands for the total in the response but has no settings of its own,
    // so set refuses it like band 3, without a message.
    for (int32_t key = EQUALIZER_TYPE; key <= EQUALIZER_GAIN; ++key)
    {
        EXPECT_FALSE(equalizer_set(unit, key, 3, real(100.0f)));
        EXPECT_FALSE(equalizer_set(unit, key, -1, real(100.0f)));
        EXPECT_FALSE(equalizer_get(unit, key, 3, &out));
    }
    EXPECT_FALSE(equalizer_get(unit, EQUALIZER_RESPONSE, 3, &out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(value(EQUALIZER_RESPONSE_SIZE, -1).integer, 200);
    EXPECT_NE(value(EQUALIZER_RESPONSE, -1).pointer, value(EQUALIZER_RESPONSE, 0).pointer);

    // The response and its size can be read but not set, so set treats them like the unknown key 7
    // and prints the same message. That makes four messages: three from set and one from get.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(equalizer_set(unit, EQUALIZER_RESPONSE_SIZE, 0, integer(100)));
    EXPECT_FALSE(equalizer_set(unit, EQUALIZER_RESPONSE, 0, integer(0)));
    EXPECT_FALSE(equalizer_set(unit, 7, 0, integer(0)));
    EXPECT_FALSE(equalizer_get(unit, 7, 0, &out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Bad key. Ignoring.\nBad key. Ignoring.\nBad key. Ignoring.\nBad key. Ignoring.\n");
}

TEST_F(EqualizerTest, ResetRestoresTheBandsButNotTheBypass)
{
    const struct
    {
        int32_t type;
        float frequency;
    } defaults[3] = {
        {EQ_LOW_SHELVING, 261.63f}, {EQ_PEAKING, 698.46f}, {EQ_HIGH_SHELVING, 2093.0f}};
    for (int32_t band : {0, 1, 2})
    {
        equalizer_set(unit, EQUALIZER_TYPE, band, integer(EQ_PEAKING));
        equalizer_set(unit, EQUALIZER_FREQUENCY, band, real(1234.0f));
        equalizer_set(unit, EQUALIZER_Q, band, real(3.0f));
        equalizer_set(unit, EQUALIZER_GAIN, band, real(-4.0f));
    }
    // Bypass belongs to the whole unit, not to a band, so it is set and read with band -1.
    equalizer_set(unit, EQUALIZER_BYPASS, -1, integer(1));
    equalizer_reset(unit);
    for (int32_t band : {0, 1, 2})
    {
        EXPECT_EQ(value(EQUALIZER_TYPE, band).integer, defaults[band].type);
        EXPECT_EQ(value(EQUALIZER_FREQUENCY, band).real, defaults[band].frequency);
        EXPECT_EQ(value(EQUALIZER_Q, band).real, 0.5f);
        EXPECT_EQ(value(EQUALIZER_GAIN, band).real, 0.0f);
    }
    EXPECT_EQ(value(EQUALIZER_BYPASS, -1).integer, 1);
    // 7.0 marks the output as untouched: a bypassed feed writes nothing, so a caller that needs
    // the signal must copy it itself.
    float in = 1.0f, out = 7.0f;
    equalizer_feed(unit, &in, 1, &out);
    EXPECT_EQ(out, 7.0f);
}

TEST_F(EqualizerTest, DelayIsTwoSamplesPerBand)
{
    // Three bands of two samples each make 6 samples, and 6 / 16000 s is 0.375 ms, the unit of
    // equalizer_latency. Bypass does not change the reported delay.
    EXPECT_EQ(equalizer_delay(unit), 6);
    EXPECT_NEAR(equalizer_latency(unit), 0.375f, 1e-6);
    equalizer_set(unit, EQUALIZER_BYPASS, -1, integer(1));
    EXPECT_EQ(equalizer_delay(unit), 6);
}

TEST_F(EqualizerTest, NullArgumentsPrintTheMessage)
{
    float x = 0.0f;
    // The calls are made in the order of the expected text, and each message names the function
    // called. For equalizer_close it is the unit pointer inside the argument that is null, not the
    // argument itself.
    testing::internal::CaptureStdout();
    equalizer_feed(nullptr, &x, 1, &x);
    equalizer_feed(unit, nullptr, 1, &x);
    EXPECT_FALSE(equalizer_set(nullptr, EQUALIZER_GAIN, 0, real(1.0f)));
    EXPECT_FALSE(equalizer_get(unit, EQUALIZER_GAIN, 0, nullptr));
    EXPECT_EQ(equalizer_latency(nullptr), 0.0f);
    equalizer_clear(nullptr);
    equalizer* none = nullptr;
    equalizer_close(&none);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "equalizer_feed: Null pointer.\n"
                                                      "equalizer_feed: Null pointer.\n"
                                                      "equalizer_set: Null pointer.\n"
                                                      "equalizer_get: Null pointer.\n"
                                                      "equalizer_latency: Null pointer.\n"
                                                      "equalizer_clear: Null pointer.\n"
                                                      "equalizer_close: Null pointer.\n");
}

TEST_F(EqualizerTest, PrintsItsSettings)
{
    ASSERT_TRUE(equalizer_set(unit, EQUALIZER_GAIN, 2, real(-3.5f)));
    // The unknown type is ignored, so band 2 must still print as High-shelving.
    ASSERT_TRUE(equalizer_set(unit, EQUALIZER_TYPE, 2, integer(3)));
    testing::internal::CaptureStdout();
    equalizer_print(unit);
    // Values are rounded for display: 261.63 prints as 261.6, 698.46 as 698.5, and the latency of
    // 0.375 ms as 0.4.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Equalizer:\n"
                                                      "  Band-0 filter type       = Low-shelving\n"
                                                      "  Band-0 frequency         = 261.6 Hz\n"
                                                      "  Band-0 Q-factor          = 0.5\n"
                                                      "  Band-0 gain              = 0.0 dB\n"
                                                      "\n"
                                                      "  Band-1 filter type       = Peaking\n"
                                                      "  Band-1 frequency         = 698.5 Hz\n"
                                                      "  Band-1 Q-factor          = 0.5\n"
                                                      "  Band-1 gain              = 0.0 dB\n"
                                                      "\n"
                                                      "  Band-2 filter type       = High-shelving\n"
                                                      "  Band-2 frequency         = 2093.0 Hz\n"
                                                      "  Band-2 Q-factor          = 0.5\n"
                                                      "  Band-2 gain              = -3.5 dB\n"
                                                      "\n"
                                                      "  Latency                  = 0.4 ms\n"
                                                      "  Bypass                   = No\n");
}

} // namespace

// One NaN or infinite sample stays in the sections until clear; after clear
// a tone comes out finite again.
TEST(EqualizerNonFinite, ASampleStaysInTheSectionsUntilClear)
{
    // The shared helper takes four callables: open, feed, clear and close. Feed runs in place,
    // with the same buffer as input and output, and close needs a lambda because equalizer_close
    // takes the address of the pointer.
    expect_non_finite_samples_stay_until_clear(
        [] { return equalizer_open(16000); },
        [](equalizer* u, std::vector<float>& x) {
            equalizer_feed(u, x.data(), int32_t(x.size()), x.data());
        },
        equalizer_clear, [](equalizer* u) { equalizer_close(&u); });
}
