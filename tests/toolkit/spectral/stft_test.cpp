// The short-time transform: which samples each frame holds (read back from
// the caller's FFT work buffer through the inverse transform), its spectra
// against a double-precision DFT, overlap-add reconstruction, and the
// mended hop and length cases.
#include "toolkit/spectral/stft.h"

#include "toolkit/spectral/fft.h"

#include "support/signal_test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

namespace
{

// A window of ones of the given length, as a descriptor.
struct rectangular
{
    std::vector<float> values;
    window_descriptor descriptor{};
    explicit rectangular(uint32_t length) : values(length, 1.0f)
    {
        descriptor.shape = 0.0f;
        descriptor.coefficients = values.data();
        descriptor.length = length;
        descriptor.synthesis_gain = 1.0f;
        descriptor.normalization_factor = 1.0f;
    }
};

std::vector<float> ramp(int n, float start)
{
    std::vector<float> x(n);
    std::iota(x.begin(), x.end(), start);
    return x;
}

// The windowed, zero-padded frame that the last transform saw.
std::vector<float> frame_in(const std::vector<float>& work)
{
    std::vector<float> frame = work;
    EXPECT_EQ(inverse_fft(frame.data(), static_cast<int32_t>(frame.size())), 0);
    return frame;
}

void expect_frame(const std::vector<float>& work, const std::vector<float>& expected)
{
    const std::vector<float> frame = frame_in(work);
    ASSERT_EQ(frame.size(), expected.size());
    for (size_t i = 0; i < frame.size(); i++)
        EXPECT_NEAR(frame[i], expected[i], 1e-3) << i;
}

} // namespace

TEST(StftAnalyze, FrameSlidesByTheHopAndPadsShortBlocks)
{
    rectangular window(8);
    std::vector<float> work(16), magnitude(9), phase(9);
    stft* transform = stft_open(&window.descriptor, 3, work.data(), 16);

    const std::vector<float> a = ramp(3, 1.0f), b = ramp(3, 4.0f), c = ramp(2, 7.0f);
    stft_analyze(transform, a.data(), 3, magnitude.data(), phase.data());
    expect_frame(work, {0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0});
    stft_analyze(transform, b.data(), 3, magnitude.data(), phase.data());
    expect_frame(work, {0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0});
    stft_analyze(transform, c.data(), 2, magnitude.data(), phase.data()); // short block
    expect_frame(work, {2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    stft_analyze(transform, nullptr, 0, magnitude.data(), phase.data()); // only advances
    expect_frame(work, {5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    stft_clear(transform);
    stft_analyze(transform, a.data(), 3, magnitude.data(), nullptr);
    expect_frame(work, {0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0});
    stft_close(&transform);
    EXPECT_EQ(transform, nullptr);
}

TEST(StftAnalyze, SpectraAreThoseOfTheWindowedFrame)
{
    const int L = 48, N = 64, hop = 16;
    std::vector<float> coefficients(L);
    window_descriptor window{};
    window.coefficients = coefficients.data();
    picket_fence_window(&window, L, false, true);
    std::vector<float> work(N), magnitude(N / 2 + 1), phase(N / 2 + 1);
    stft* transform = stft_open(&window, hop, work.data(), N);
    std::vector<float> signal(4 * hop);
    for (size_t i = 0; i < signal.size(); i++)
        signal[i] = std::sin(0.3 * i) + 0.25f * std::cos(1.1 * i);
    for (int j = 0; j < 4; j++)
        stft_analyze(transform, signal.data() + j * hop, hop, magnitude.data(), phase.data());
    for (int k = 0; k <= N / 2; k++)
    {
        std::complex<double> bin;
        for (int i = 0; i < L; i++)
            bin += double(signal[signal.size() - L + i]) * coefficients[i] *
                   std::polar(1.0, -2.0 * M_PI * k * i / N);
        EXPECT_NEAR(magnitude[k], std::abs(bin), 1e-5) << k;
        const double phase_error = std::remainder(phase[k] - std::arg(bin), 2.0 * M_PI);
        if (std::abs(bin) > 1e-3)
        {
            EXPECT_NEAR(phase_error, 0.0, 1e-3) << k;
        }
    }
    stft_close(&transform);
}

TEST(StftSynthesize, OverlapAddOfASineWindowReconstructsTheInput)
{
    // The periodic sine window squared sums to 1 at half overlap, so analysis
    // followed by synthesis returns the input delayed by L - hop.
    const int L = 64, N = 128, hop = 32, frames = 12;
    std::vector<float> coefficients(L);
    window_descriptor window{};
    window.coefficients = coefficients.data();
    picket_fence_window(&window, L, false, false);
    std::vector<float> work(N), magnitude(N / 2 + 1), phase(N / 2 + 1), out(hop);
    stft* transform = stft_open(&window, hop, work.data(), N);
    std::vector<float> input(frames * hop), output;
    for (size_t i = 0; i < input.size(); i++)
        input[i] = std::sin(0.05 * i) * (1.0 + 0.001 * i);
    for (int j = 0; j < frames; j++)
    {
        stft_analyze(transform, input.data() + j * hop, hop, magnitude.data(), phase.data());
        stft_synthesize(transform, magnitude.data(), phase.data(), out.data(), hop);
        output.insert(output.end(), out.begin(), out.end());
    }
    for (size_t i = L; i < output.size(); i++)
        EXPECT_NEAR(output[i], input[i - (L - hop)], 1e-5) << i;
    stft_close(&transform);
}

// A null record is ignored: no array is read into or written, and closing a
// null address or a null pointer does nothing.
TEST(Stft, NullRecordsLeaveEveryArrayUntouched)
{
    std::vector<float> samples = {1, 2, 3, 4}, magnitude = {5, 6, 7}, phase = {8, 9, 10},
                       out = {11, 12, 13, 14};
    const std::vector<float> before[4] = {samples, magnitude, phase, out};
    stft_analyze(nullptr, samples.data(), 4, magnitude.data(), phase.data());
    stft_synthesize(nullptr, magnitude.data(), phase.data(), out.data(), 4);
    stft_clear(nullptr);
    stft_close(nullptr);
    stft* none = nullptr;
    stft_close(&none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(samples, before[0]);
    EXPECT_EQ(magnitude, before[1]);
    EXPECT_EQ(phase, before[2]);
    EXPECT_EQ(out, before[3]);
}

// Mended: a hop longer than the window used to make the overlap negative, so
// the frame was written before its start. The frame now holds the end of the
// zero-padded block (frames with gaps between them) and nothing is written
// out of bounds.
TEST(StftHopBeyondWindow, FrameIsTheEndOfTheBlock)
{
    rectangular window(8);
    std::vector<float> work(8), magnitude(5), phase(5), out(20, -1.0f);
    stft* transform = stft_open(&window.descriptor, 12, work.data(), 8);
    const std::vector<float> block = ramp(12, 1.0f);
    stft_analyze(transform, block.data(), 12, magnitude.data(), phase.data());
    expect_frame(work, {5, 6, 7, 8, 9, 10, 11, 12});
    stft_analyze(transform, block.data(), 6, magnitude.data(), phase.data());
    expect_frame(work, {5, 6, 0, 0, 0, 0, 0, 0});
    stft_analyze(transform, block.data(), 10, magnitude.data(), phase.data());
    expect_frame(work, {5, 6, 7, 8, 9, 10, 0, 0});
    stft_synthesize(transform, magnitude.data(), phase.data(), out.data(), 20);
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(out[i], 5.0f + i, 1e-4) << i;
    for (int i = 8; i < 20; i++)
        EXPECT_EQ(out[i], -1.0f) << i; // only max(N, L) values exist
    stft_close(&transform);
}

// Mended: a block longer than the hop would run past the frame; the samples
// beyond the hop are ignored, as a negative count is read as none.
TEST(StftLongBlock, SamplesBeyondTheHopAreIgnored)
{
    rectangular window(6);
    std::vector<float> work(8), magnitude(5), phase(5);
    stft* transform = stft_open(&window.descriptor, 2, work.data(), 8);
    const std::vector<float> block = ramp(40, 1.0f);
    stft_analyze(transform, block.data(), 40, magnitude.data(), phase.data());
    expect_frame(work, {0, 0, 0, 0, 1, 2, 0, 0});
    stft_analyze(transform, block.data(), -3, magnitude.data(), phase.data());
    expect_frame(work, {0, 0, 1, 2, 0, 0, 0, 0});
    stft_close(&transform);
}

// Mended: a window longer than the transform, or a transform size that is
// not a power of two, gives frames the transform refuses: the outputs stay
// untouched and nothing is read or written beyond the buffers.
TEST(StftBadSizes, LeaveTheOutputsUntouched)
{
    struct row
    {
        uint32_t length;
        int32_t N;
    };
    for (row r : {row{16, 8}, row{8, 12}})
    {
        rectangular window(r.length);
        std::vector<float> work(r.N, 3.0f), magnitude(40, 3.0f), phase(40, 3.0f), out(40, 3.0f);
        stft* transform = stft_open(&window.descriptor, 4, work.data(), r.N);
        const std::vector<float> block = ramp(4, 1.0f);
        stft_analyze(transform, block.data(), 4, magnitude.data(), phase.data());
        stft_synthesize(transform, magnitude.data(), phase.data(), out.data(), 40);
        expect_every_value(magnitude, 3.0f);
        expect_every_value(phase, 3.0f);
        expect_every_value(out, 3.0f);
        expect_every_value(work, 3.0f);
        stft_close(&transform);
    }
}
