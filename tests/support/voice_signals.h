// Synthetic sung lines for the engine's tests and benchmarks: harmonic tones
// (a fundamental and seven overtones falling as 1/k, the way a voiced vowel
// looks to the analysis) with short raised-cosine edges, joined into notes
// and rests at any host rate. Deterministic: the same arguments give the same
// samples.
#ifndef SANGVIK_TESTS_SUPPORT_VOICE_SIGNALS_H
#define SANGVIK_TESTS_SUPPORT_VOICE_SIGNALS_H

#include <cmath>
#include <cstdint>
#include <vector>

// One sung note, or a rest when frequency is 0.
struct sung_note
{
    double frequency; // Hz
    double seconds;
};

// Appends a harmonic tone of peak level `peak` (linear, before the edges) to
// samples at rate Hz; 10 ms edges. vibrato_cents swings the pitch by that
// much either way at 5.5 Hz. A frequency of 0 appends silence.
inline void append_tone(std::vector<float>* samples, double rate, double frequency, double seconds,
                        double peak = 0.5, double vibrato_cents = 0.0)
{
    const int64_t count = static_cast<int64_t>(std::llround(seconds * rate));
    const int64_t edge = static_cast<int64_t>(0.01 * rate);
    const double two_pi = 6.283185307179586;
    double norm = 0.0;
    for (int k = 1; k <= 8; k++)
        norm += 1.0 / k;
    double phase = 0.0; // of the fundamental, in cycles
    for (int64_t n = 0; n < count; n++)
    {
        double value = 0.0;
        if (frequency > 0.0)
        {
            const double t = static_cast<double>(n) / rate;
            const double f =
                frequency * std::pow(2.0, vibrato_cents / 1200.0 * std::sin(two_pi * 5.5 * t));
            for (int k = 1; k <= 8 && k * f < rate / 2; k++)
                value += std::sin(two_pi * k * phase) / k;
            phase += f / rate;
            value *= peak / norm;
            double gain = 1.0;
            if (n < edge) gain = 0.5 - 0.5 * std::cos(3.141592653589793 * n / edge);
            if (count - 1 - n < edge)
                gain = 0.5 - 0.5 * std::cos(3.141592653589793 * (count - 1 - n) / edge);
            value *= gain;
        }
        samples->push_back(static_cast<float>(value));
    }
}

inline std::vector<float> sung_line(double rate, const std::vector<sung_note>& notes,
                                    double peak = 0.5)
{
    std::vector<float> samples;
    for (const sung_note& note : notes)
        append_tone(&samples, rate, note.frequency, note.seconds, peak);
    return samples;
}

// Equal temperament at A4 = 440 Hz.
inline double note_frequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

#endif
