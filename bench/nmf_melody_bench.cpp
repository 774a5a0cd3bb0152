// Times the note activations and the melody decoder for one analysis hop:
// nnmf_r over 87 log-frequency points and 52 atoms (notes 36 to 86 and the
// noise atom), the smoother, then one melody frame with its live estimate
// (one model of 51 notes). Settings: the plug-in's live instance (L1 minus
// L2, all three weights 1, 100 iterations, tolerance 0.001), the same without
// early stop (tolerance 0: the bound on the work per hop), and the file
// conversion's defaults (1000 iterations, tolerance 0.0001). The input is a
// sung line: a harmonic spectrum gliding with vibrato between neighbouring
// atoms, through a scale, with rests and a little noise.
#include "engine/recognizers/melody_recognizer.h"
#include "engine/recognizers/nnmf.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr int points = 87, atoms = 52, notes = 51, lowest = 36, first_point = 31;
constexpr double hop_ms = 32.0;
constexpr float eps = 0x1p-23f;

std::vector<float> dictionary()
{
    std::vector<float> d(size_t(atoms) * points, 0.0f);
    for (int j = 0; j < notes; j++)
        for (int k = 1; k <= 31; k++)
        {
            const double position = lowest + j - first_point + 12.0 * std::log2(double(k));
            const int point = int(std::floor(position));
            const double fraction = position - point;
            const double a = std::sin(M_PI * k / 32.0) / (std::sin(M_PI / 32.0) * k * k);
            if (point < points) d[size_t(j) * points + point] += float(a * (1.0 - fraction));
            if (point + 1 < points) d[size_t(j) * points + point + 1] += float(a * fraction);
        }
    for (int i = 0; i < points; i++)
        d[size_t(notes) * points + i] = 0.5f / std::sqrt(float(i + 1));
    for (float& v : d)
        v = std::max(v * 0.1414f, eps);
    return d;
}

std::vector<std::vector<float>> sung_spectra(const std::vector<float>& d, int hops)
{
    const int line[] = {60, 62, 64, 65, 67, 69, 71, 72, -1, 55, 48, 67, -1, 74, 50};
    std::vector<std::vector<float>> spectra;
    unsigned noise = 7;
    for (int t = 0; t < hops; t++)
    {
        const int note = line[(t / 20) % 15];
        std::vector<float> x(points, 0.0f);
        if (note >= 0)
        {
            const double vibrato = 0.3 * std::sin(2.0 * M_PI * 5.5 * t * hop_ms / 1000.0);
            const int j = note - lowest + (vibrato < 0 ? -1 : 0);
            const float w = float(std::fabs(vibrato));
            for (int i = 0; i < points; i++)
                x[i] = (1.0f - w) * d[size_t(note - lowest) * points + i] +
                       w * d[size_t(j == note - lowest ? j + 1 : j) * points + i];
        }
        for (int i = 0; i < points; i++)
        {
            noise = noise * 1664525u + 1013904223u;
            x[i] = std::max(x[i] + 2e-4f * float(noise >> 8) / 16777216.0f, eps);
        }
        spectra.push_back(x);
    }
    return spectra;
}

double time_hops(const char* name, int32_t iterations, float tolerance,
                 const std::vector<std::vector<float>>& spectra, const std::vector<float>& d,
                 const std::vector<float>& dt)
{
    std::vector<float> work(2 * atoms + 4 * points), h(atoms), state(atoms, 0.0f);
    initialize_representations(h.data(), atoms);
    nnmf_parameters p{iterations, 0.6666667f, tolerance, 3, 1.0f, 1.0f, 1.0f, work.data()};
    smoother s{state.data(), 500.0f, 0.0434f};
    const scale_setting chromatic{SCALE_KIND_CHROMATIC, 0, -1};
    melody_recognizer* rec =
        melody_recognizer_open(lowest, lowest + notes - 1, 1, chromatic, nullptr, 1875, true, false,
                               false, false, nullptr, float(hop_ms));
    melody_recognizer_reset(rec);
    melody_recognizer_initialize(rec);
    melody_recognizer_clear(rec);
    int sounding = 0;
    std::vector<float> all; // every hop's activations, hashed to compare builds bit for bit
    const auto start = std::chrono::steady_clock::now();
    for (const auto& x : spectra)
    {
        nnmf_r(&p, x.data(), points, h.data(), atoms, dt.data(), d.data(), &s);
        smoother_update(&s, h.data(), atoms, 0.0f);
        melody_recognizer_compute(rec, h.data(), notes, h[notes]);
        uint8_t note = 255;
        sounding += melody_recognizer_estimate(rec, 0, &note);
        all.insert(all.end(), h.begin(), h.end());
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        double(spectra.size());
    melody_recognizer_close(&rec);
    uint32_t hash = 2166136261u;
    for (float v : all)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 16777619u;
    }
    std::printf("%-44s %9.1f us per hop  %7.4f of 32 ms  (%d of %zu hops sounding, "
                "activations hash %08x)\n",
                name, us, us / (hop_ms * 1000.0), sounding, spectra.size(), hash);
    return us;
}
} // namespace

int main()
{
    const std::vector<float> d = dictionary();
    std::vector<float> dt(d.size());
    transpose_matrix(atoms, points, d.data(), dt.data());
    const std::vector<std::vector<float>> spectra = sung_spectra(d, 3000);
    std::printf("NMF (52 x 87, L1 minus L2, weights 1) + smoother + melody (51 notes), per hop\n");
    time_hops("live: 100 iterations, tolerance 0.001", 100, 0.001f, spectra, d, dt);
    time_hops("live bound: 100 iterations, tolerance 0", 100, 0.0f, spectra, d, dt);
    time_hops("conversion: 1000 iterations, tolerance 1e-4", 1000, 0.0001f, spectra, d, dt);
    return 0;
}
