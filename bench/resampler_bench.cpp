// Resamples one minute of 44.1 kHz and 48 kHz audio to 16 kHz, block by block
// as the engine does (one hop of 512 outputs per call), and prints the
// real-time factor beside Debian's libsamplerate on the same input.
#include "toolkit/units/resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
const int repeats = 5;
const int64_t output_rate = 16000;
const int hop = 512;

// A sung-like line: a vibrato tone with harmonics and a little noise.
std::vector<float> test_signal(int64_t rate, int seconds)
{
    std::vector<float> x(size_t(rate) * size_t(seconds));
    // The fixed seed gives the same noise on each call, so the runs can be compared.
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); i++)
    {
        const double t = double(i) / double(rate);
        // The phase is summed step by step because the frequency moves: 1 % of vibrato swings it
        // between 217.8 and 222.2 Hz, five times a second. Each step adds the current frequency
        // over the rate, so the tone stays continuous.
        phase += 2.0 * M_PI * 220.0 * (1.0 + 0.01 * std::sin(2.0 * M_PI * 5.0 * t)) / double(rate);
        double v = 0.0;
        for (int h = 1; h <= 8; h++)
            v += std::sin(double(h) * phase) / double(h);
        x[i] = float(0.3 * v) + noise(random);
    }
    return x;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opens a new converter for each run, keeps the shortest run as the one least disturbed by other
// work, and leaves the output count of the last run in produced. Opening and closing stay outside
// the timed span.
double time_ours(int64_t rate, const std::vector<float>& in, size_t* produced)
{
    double best = 1e30;
    std::vector<float> out(hop + 1);
    for (int r = 0; r < repeats; r++)
    {
        resampler* converter = resampler_open(rate, output_rate);
        size_t read = 0, written = 0;
        const auto start = std::chrono::steady_clock::now();
        while (read < in.size())
        {
            // The number of inputs for a hop is asked before every call, as it can change with the
            // converter's phase; the last call gets only what is left.
            const int32_t n =
                std::min<int32_t>(resampler_input_size(converter, hop), int32_t(in.size() - read));
            written += size_t(resampler_process(converter, in.data() + read, n, out.data(), hop));
            read += size_t(n);
        }
        best = std::min(best, seconds_since(start));
        resampler_close(&converter);
        *produced = written;
    }
    return best;
}

double time_libsamplerate(int64_t rate, const std::vector<float>& in, int converter_type,
                          size_t* produced)
{
    double best = 1e30;
    const double ratio = double(output_rate) / double(rate);
    // Inputs for one hop, rounded up: at 44100 Hz 512 / 0.3628 is 1411.2, so 1412; at 48000 Hz it
    // is 1536. About 512 outputs come from that, so a buffer longer than the input block leaves
    // ample room.
    const long block = long(std::ceil(hop / ratio));
    std::vector<float> out(size_t(block) + 64);
    for (int r = 0; r < repeats; r++)
    {
        int error = 0;
        SRC_STATE* state = src_new(converter_type, 1, &error);
        size_t read = 0, written = 0;
        const auto start = std::chrono::steady_clock::now();
        while (read < in.size())
        {
            SRC_DATA data{};
            data.data_in = in.data() + read;
            data.input_frames = std::min<long>(block, long(in.size() - read));
            data.data_out = out.data();
            data.output_frames = long(out.size());
            data.src_ratio = ratio;
            // The stream is not marked as ended, so what the library still holds after the last
            // block is not drawn out, and the count can stay a little under 960000.
            data.end_of_input = 0;
            src_process(state, &data);
            read += size_t(data.input_frames_used);
            written += size_t(data.output_frames_gen);
            // Without this, a call that neither takes nor gives anything would repeat for ever.
            if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
        }
        best = std::min(best, seconds_since(start));
        src_delete(state);
        *produced = written;
    }
    return best;
}
} // namespace

int main()
{
    const int seconds = 60;
    printf("Resampling %d s of audio to %ld Hz, one hop of %d outputs per call, best of %d runs\n",
           seconds, long(output_rate), hop, repeats);
    printf("%-8s %-26s %10s %10s %12s %15s\n", "input", "converter", "time (s)", "outputs",
           "real time x", "time ours/this");
    for (int64_t rate : {44100, 48000})
    {
        const std::vector<float> in = test_signal(rate, seconds);
        size_t ours_count = 0, fastest_count = 0, medium_count = 0;
        const double ours = time_ours(rate, in, &ours_count);
        const double fastest = time_libsamplerate(rate, in, SRC_SINC_FASTEST, &fastest_count);
        const double medium = time_libsamplerate(rate, in, SRC_SINC_MEDIUM_QUALITY, &medium_count);
        const struct
        {
            const char* name;
            double time;
            size_t count;
        } rows[] = {{"resampler (ours)", ours, ours_count},
                    {"libsamplerate SINC_FASTEST", fastest, fastest_count},
                    {"libsamplerate SINC_MEDIUM", medium, medium_count}};
        // With 60 s of audio, a run of 0.03 s prints a real-time factor of 2000. The last column
        // is above 1 where our converter took longer than the row's one, and 1.00 in our own row.
        for (const auto& row : rows)
            printf("%-8ld %-26s %10.3f %10zu %12.1f %15.2f\n", long(rate), row.name, row.time,
                   row.count, seconds / row.time, ours / row.time);
    }
    return 0;
}
