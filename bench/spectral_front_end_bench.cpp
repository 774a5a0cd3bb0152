// Times one analysis hop of the spectral front end at the engine's live
// settings: 16000 Hz, hop 512 (32 ms), the asymmetric picket-fence window of
// 2048, a transform of 4096, and 87 log-frequency points (notes 31 to 117 at
// 440 Hz). One hop is the short-time transform of 512 new samples, the power
// spectrum, the interpolation onto the points, the instantaneous frequency
// at one point and the relative-entropy onset test over the points.
#include "toolkit/math/conversions.h"
#include "toolkit/spectral/features.h"
#include "toolkit/spectral/fft.h"
#include "toolkit/spectral/interpolator.h"
#include "toolkit/spectral/stft.h"
#include "toolkit/spectral/window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

constexpr int sample_rate = 16000, hop = 512, window_length = 2048, fft_size = 4096;
constexpr int lowest_point = 31, highest_point = 117;
// 1000 * 512 / 16000 = 32 ms, the time within which one hop must be finished to keep up with live
// input.
constexpr double hop_period_ms = 1000.0 * hop / sample_rate;

} // namespace

int main()
{
    // The descriptor holds only a pointer to these coefficients, so the vector must outlive its
    // use.
    std::vector<float> coefficients(window_length);
    window_descriptor window{};
    window.coefficients = coefficients.data();
    picket_fence_window(&window, window_length, false, true);

    std::vector<float> points;
    // Both ends count: notes 31 to 117 give 87 points, and note m sits at index m - 31.
    for (int m = lowest_point; m <= highest_point; m++)
        points.push_back(midi2rad(sample_rate, float(m), 440.0f));
    const int point_count = int(points.size());

    std::vector<float> work(fft_size), magnitude(fft_size / 2 + 1), phase(fft_size / 2 + 1),
        previous_phase(fft_size / 2 + 1), log_spectrum(point_count),
        previous_log(point_count, 1e-7f);
    stft* transform = stft_open(&window, hop, work.data(), fft_size);
    interpolator* map = interpolator_open(sample_rate, fft_size, hop, points.data(), point_count);

    // A sung-like input: a vibrato tone with harmonics and a little noise.
    const int hops_per_run = 2000;
    // 2000 hops of 512 are 1024000 samples, 64 s of input, made before any timing starts.
    std::vector<float> input(size_t(hops_per_run) * hop);
    unsigned noise = 1;
    for (size_t i = 0; i < input.size(); i++)
    {
        const double t = double(i) / sample_rate;
        const double f = 220.0 * (1.0 + 0.01 * std::sin(2.0 * M_PI * 5.0 * t));
        double x = 0.0;
        for (int k = 1; k <= 6; k++)
            x += std::sin(2.0 * M_PI * f * k * t) / k;
        // A linear congruential generator whose unsigned arithmetic wraps at 2^32. Dividing by
        // 2^32 and taking off 0.5 gives noise within +-0.0005, the same on every execution.
        noise = noise * 1664525u + 1013904223u;
        input[i] = float(0.2 * x + 1e-3 * (double(noise) / 4294967296.0 - 0.5));
    }

    const int runs = 7;
    std::vector<double> per_hop_us;
    float sink = 0.0f;
    int onsets = 0;
    for (int run = 0; run < runs; run++)
    {
        // Clearing comes before the clock starts, so it is not part of the measured time.
        stft_clear(transform);
        const auto start = std::chrono::steady_clock::now();
        for (int h = 0; h < hops_per_run; h++)
        {
            stft_analyze(transform, input.data() + size_t(h) * hop, hop, magnitude.data(),
                         phase.data());
            power_spectrum(magnitude.data(), fft_size / 2 + 1, magnitude.data());
            interpolator_lerp(map, magnitude.data(), log_spectrum.data());
            // The floor of 2^-23 keeps empty points above zero, since a relative entropy takes
            // logarithms of ratios.
            for (float& v : log_spectrum)
                v = std::max(v, 1.1920929e-7f);
            // Note 57 is 220 Hz, the centre of the test tone, and lies at index 26. The results
            // are added up and printed at the end, so the compiler cannot drop the call as unused.
            sink += interpolator_instantaneous_frequency(map, 57 - lowest_point, phase.data(),
                                                         previous_phase.data());
            // This hop's phases become the previous ones by exchanging storage, without a copy. It
            // must follow the frequency measurement, which needs both hops.
            std::swap(phase, previous_phase);
            float value = 0.0f;
            onsets += detect_spectral_onset(log_spectrum.data(), previous_log.data(), point_count,
                                            relative_entropy, true, &value, 0.1f);
        }
        const auto stop = std::chrono::steady_clock::now();
        per_hop_us.push_back(std::chrono::duration<double, std::micro>(stop - start).count() /
                             hops_per_run);
    }
    // Sorting puts the best run first and the median of the seven at index 3, which one disturbed
    // run hardly moves.
    std::sort(per_hop_us.begin(), per_hop_us.end());
    const double median = per_hop_us[runs / 2];

    std::printf(
        "spectral front end, one hop (window %d, transform %d, %d points, hop %d at %d Hz)\n",
        window_length, fft_size, point_count, hop, sample_rate);
    std::printf("  time per hop        : %.2f us (median of %d runs of %d hops; best %.2f us)\n",
                median, runs, hops_per_run, per_hop_us.front());
    std::printf("  hop period          : %.1f ms\n", hop_period_ms);
    // The period becomes 32000 us here: a median of 40 us would print as 0.1250 % and 0.001250.
    std::printf("  share of hop period : %.4f %% (ratio %.6f)\n",
                100.0 * median / (1000.0 * hop_period_ms), median / (1000.0 * hop_period_ms));
    std::printf("  (check: mean frequency %.1f Hz, %d onsets)\n", sink / (runs * hops_per_run),
                onsets);

    interpolator_close(&map);
    stft_close(&transform);
    return 0;
}
