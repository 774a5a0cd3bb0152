// The FFT wrappers against a double-precision DFT computed here, Parseval's
// relation, the forward-inverse round trip, and the refusal of bad lengths
// before GSL (whose default handler would abort the process) sees them.
#include "toolkit/spectral/fft.h"

#include "support/signal_test_helpers.h"

#include <gsl/gsl_errno.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{

// Direct summation of x[i] times exp(-2 pi i k / N), so the negative exponent fixes the sign
// expected of the imaginary parts. The inner loop stops at the end of x while the angle divides by
// N, which makes a shorter x count as padded with zeros up to N.
std::vector<std::complex<double>> reference_dft(const std::vector<float>& x, int N)
{
    // A real input's bins above N/2 are conjugates of those below, so N/2 + 1 bins carry the whole
    // spectrum.
    std::vector<std::complex<double>> bins(N / 2 + 1);
    for (int k = 0; k <= N / 2; k++)
        for (int i = 0; i < static_cast<int>(x.size()); i++)
            bins[k] += double(x[i]) * std::polar(1.0, -2.0 * M_PI * double(k) * i / N);
    return bins;
}

// Shared by the handler and the test that installs it, so that test sets it back to 0 before
// counting.
int gsl_errors_seen = 0;

// Has the signature GSL requires of an error handler. Because it returns instead of aborting, a
// call that did reach GSL would show up as a count and not as a dead process.
void record_gsl_error(const char*, const char*, int, int)
{
    gsl_errors_seen++;
}

} // namespace

// Real parts sit at k and imaginary parts at N - k. With N = 8, out[0] to out[4] are the real
// parts of bins 0 to 4, and out[7], out[6], out[5] the imaginary parts of bins 1, 2, 3.
TEST(FastFourierTransform, MatchesADoublePrecisionDftInTheHalfComplexLayout)
{
    for (int N : {2, 4, 8, 64, 1024})
        for (int n : {N, N / 2, 1})
        {
            const std::vector<float> x = uniform_noise(n, N + n);
            const std::vector<float> window = uniform_noise(n, 7 * N + n);
            std::vector<float> product(n);
            for (int i = 0; i < n; i++)
                product[i] = x[i] * window[i];
            const auto expected = reference_dft(product, N);
            // The filler of 99 would spoil the bins if the transform left the places from n to N
            // as it found them instead of zeroing them.
            std::vector<float> out(N, 99.0f);
            ASSERT_EQ(fast_fourier_transform(x.data(), window.data(), n, out.data(), N),
                      GSL_SUCCESS);
            // A bin sums up to N single-precision products, so the allowance grows with N: 2e-5 at
            // N = 2, about 0.01 at 1024.
            const double tolerance = 1e-5 * N;
            EXPECT_NEAR(out[0], expected[0].real(), tolerance);
            EXPECT_NEAR(out[N / 2], expected[N / 2].real(), tolerance);
            // Bins 0 and N/2 have no imaginary slot and are checked above; at N = 2 this loop does
            // not run.
            for (int k = 1; k < N / 2; k++)
            {
                EXPECT_NEAR(out[k], expected[k].real(), tolerance) << N << " " << k;
                EXPECT_NEAR(out[N - k], expected[k].imag(), tolerance) << N << " " << k;
            }
        }
}

TEST(FastFourierTransform, SpectraMatchTheReferenceMagnitudesAndPhases)
{
    const int N = 256, n = 200;
    const std::vector<float> x = uniform_noise(n, 1);
    const std::vector<float> ones(n, 1.0f);
    const auto expected = reference_dft(x, N);
    std::vector<float> work(N), magnitude(N / 2 + 1), phase(N / 2 + 1), phase_alone(N / 2 + 1),
        magnitude_alone(N / 2 + 1);
    EXPECT_EQ(polar_fft(x.data(), ones.data(), n, work.data(), N, magnitude.data(), phase.data()),
              magnitude.data());
    magnitude_spectrum(x.data(), ones.data(), n, work.data(), N, magnitude_alone.data());
    phase_spectrum(x.data(), ones.data(), n, work.data(), N, phase_alone.data());
    for (int k = 0; k <= N / 2; k++)
    {
        EXPECT_NEAR(magnitude[k], std::abs(expected[k]), 1e-4) << k;
        EXPECT_EQ(magnitude_alone[k], magnitude[k]);
        EXPECT_EQ(phase_alone[k], phase[k]);
        // The phase of a bin near zero is mostly rounding error, so only bins of clear magnitude
        // are compared.
        if (std::abs(expected[k]) > 1e-2)
        {
            // Compares angles modulo a full turn: 3.1415 against -3.1415 differs by about 0.0002
            // here, not by 6.283.
            const double d = std::remainder(phase[k] - std::arg(expected[k]), 2.0 * M_PI);
            EXPECT_NEAR(d, 0.0, 1e-4) << k;
        }
    }
    // Bins 0 and N/2 are real: their phase is 0 or pi.
    EXPECT_TRUE(phase[0] == 0.0f || std::fabs(phase[0]) == 3.14159274f);
    // A null phase array is skipped.
    polar_fft(x.data(), ones.data(), n, work.data(), N, magnitude.data(), nullptr);
}

TEST(FastFourierTransform, ParsevalHolds)
{
    const int N = 512;
    const std::vector<float> x = uniform_noise(N, 3);
    const std::vector<float> ones(N, 1.0f);
    std::vector<float> work(N), magnitude(N / 2 + 1);
    magnitude_spectrum(x.data(), ones.data(), N, work.data(), N, magnitude.data());
    double time_energy = 0.0, frequency_energy = 0.0;
    for (float v : x)
        time_energy += double(v) * v;
    for (int k = 0; k <= N / 2; k++)
    {
        // Bins 1 to N/2 - 1 also stand for their mirrored conjugates and count twice; bins 0 and
        // N/2 occur once. For N = 512 that is 2 x 255 + 2 = 512 bins.
        const double weight = (k == 0 || k == N / 2) ? 1.0 : 2.0;
        frequency_energy += weight * double(magnitude[k]) * magnitude[k];
    }
    EXPECT_NEAR(frequency_energy / N, time_energy, 1e-4 * time_energy);
}

TEST(FastFourierTransform, KnownSpectra)
{
    std::vector<float> ones(8, 1.0f), work(8), magnitude(5);
    magnitude_spectrum(ones.data(), ones.data(), 8, work.data(), 8, magnitude.data());
    EXPECT_FLOAT_EQ(magnitude[0], 8.0f);
    for (int k = 1; k <= 4; k++)
        EXPECT_NEAR(magnitude[k], 0.0f, 1e-6);

    const int N = 64;
    std::vector<float> sine(N), rectangular(N, 1.0f), work64(N), magnitude64(N / 2 + 1);
    // Exactly 4 cycles fit in 64 samples, so nothing leaks into other bins. A unit sine splits
    // between bin 4 and its mirror, leaving N / 2 = 32 in bin 4.
    for (int i = 0; i < N; i++)
        sine[i] = std::sin(2.0 * M_PI * 4.0 * i / N);
    magnitude_spectrum(sine.data(), rectangular.data(), N, work64.data(), N, magnitude64.data());
    for (int k = 0; k <= N / 2; k++)
        EXPECT_NEAR(magnitude64[k], k == 4 ? 32.0f : 0.0f, 1e-4) << k;
}

TEST(InverseFft, RoundTripReturnsTheWindowedZeroPaddedInput)
{
    for (int N : {2, 16, 4096})
    {
        // Gives 1, 12 and 3072 samples, so a quarter or more of each transform is padding that
        // must come back as zeros.
        const int n = N * 3 / 4 > 0 ? N * 3 / 4 : 1;
        const std::vector<float> x = uniform_noise(n, N);
        const std::vector<float> window = uniform_noise(n, N + 1);
        std::vector<float> data(N);
        ASSERT_EQ(fast_fourier_transform(x.data(), window.data(), n, data.data(), N), GSL_SUCCESS);
        // Works in place on the half-complex data and must include the division by N, or the
        // samples would return N times too large.
        ASSERT_EQ(inverse_fft(data.data(), N), GSL_SUCCESS);
        for (int i = 0; i < N; i++)
            EXPECT_NEAR(data[i], i < n ? x[i] * window[i] : 0.0f, 1e-5) << N << " " << i;
    }
}

TEST(InverseFft, PolarFormRoundTrip)
{
    const int N = 128;
    const std::vector<float> x = uniform_noise(N, 11);
    const std::vector<float> ones(N, 1.0f);
    std::vector<float> work(N), magnitude(N / 2 + 1), phase(N / 2 + 1), out(N);
    polar_fft(x.data(), ones.data(), N, work.data(), N, magnitude.data(), phase.data());
    ASSERT_EQ(polar_ifft(magnitude.data(), phase.data(), out.data(), N), GSL_SUCCESS);
    for (int i = 0; i < N; i++)
        EXPECT_NEAR(out[i], x[i], 1e-5) << i;
}

// Mended: GSL's default error handler aborts on a length it cannot
// transform. The wrappers refuse such lengths themselves, return GSL_EBADLEN
// where they return a status, leave every output untouched, and do not
// touch GSL's process-wide handler.
TEST(FftBadLengths, AreRefusedWithoutReachingGsl)
{
    // A recording handler stands in for the aborting default during the test.
    gsl_error_handler_t* before = gsl_set_error_handler(record_gsl_error);
    gsl_errors_seen = 0;
    std::vector<float> samples(64, 1.0f), window(64, 1.0f);
    // Besides lengths that are not powers of two, the list holds 1, which is one but is refused as
    // well.
    for (int N : {0, 1, 3, 6, 12, 100, -8})
    {
        std::vector<float> out(64, 5.0f), magnitude(40, 5.0f), phase(40, 5.0f);
        EXPECT_EQ(fast_fourier_transform(samples.data(), window.data(), 1, out.data(), N),
                  GSL_EBADLEN)
            << N;
        EXPECT_EQ(inverse_fft(out.data(), N), GSL_EBADLEN) << N;
        EXPECT_EQ(polar_ifft(magnitude.data(), phase.data(), out.data(), N), GSL_EBADLEN) << N;
        // No status is looked at for these three calls; the untouched fillers below are the
        // evidence that they refused.
        magnitude_spectrum(samples.data(), window.data(), 1, out.data(), N, magnitude.data());
        polar_fft(samples.data(), window.data(), 1, out.data(), N, magnitude.data(), phase.data());
        phase_spectrum(samples.data(), window.data(), 1, out.data(), N, phase.data());
        expect_every_value(out, 5.0f);
        expect_every_value(magnitude, 5.0f);
        expect_every_value(phase, 5.0f);
    }
    // More samples than the transform holds would be written past its end.
    std::vector<float> out(8, 5.0f);
    EXPECT_EQ(fast_fourier_transform(samples.data(), window.data(), 9, out.data(), 8), GSL_EBADLEN);
    expect_every_value(out, 5.0f);
    EXPECT_EQ(gsl_errors_seen, 0);
    // Restores the earlier handler and checks the replaced one in a single call. The checks above
    // are EXPECT, not ASSERT, so a failure among them does not return early and leave the
    // recording handler installed.
    EXPECT_EQ(gsl_set_error_handler(before), record_gsl_error); // left as the test set it
}

TEST(PowerSpectrum, SquaresInPlaceAndIntoAnotherArray)
{
    std::vector<float> values = {-2.0f, 0.5f, 3.0f};
    std::vector<float> out(3);
    power_spectrum(values.data(), 3, out.data());
    EXPECT_EQ(out, (std::vector<float>{4.0f, 0.25f, 9.0f}));
    // Input and output are the same array here. The first call must have left values unchanged for
    // this result to equal out.
    power_spectrum(values.data(), 3, values.data());
    EXPECT_EQ(values, out);
}

// The single step maps into (-pi, pi]: -pi moves up to pi, while pi stays. 3.5 becomes about
// -2.783.
TEST(PhaseHelpers, UnwrapOneStepAndPrincipalValue)
{
    struct row
    {
        float x, expected;
    };
    for (row r : {row{3.5f, 3.5f - 6.2831855f}, row{-3.1415927f, 3.1415927f},
                  row{3.1415927f, 3.1415927f}, row{0.25f, 0.25f}, row{-4.0f, -4.0f + 6.2831855f}})
        EXPECT_FLOAT_EQ(unwrap1(r.x), r.expected) << r.x;
    // These inputs may need several turns removed: 10 loses two and gives about -2.566, -20 gains
    // three and gives about -1.150.
    for (double x : {0.0, 1.0, 3.0, 4.0, -4.0, 10.0, -20.0})
        EXPECT_NEAR(unwrap_phase(float(x)), std::remainder(x, 2.0 * M_PI), 1e-5) << x;
}
