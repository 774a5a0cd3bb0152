// Times the live multi-pitch step (compute and estimate over the vocal range
// of 51 notes, one minute of hops with chords coming and going) and the
// guitar fingering choice after it (six strings, 24 frets, one to six
// sounding notes), and prints microseconds per hop and the share of the
// 32 ms hop.
#include "engine/recognizers/guitar_fingering.h"
#include "engine/recognizers/instrument.h"
#include "engine/recognizers/multi_pitch_recognizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
const int repeats = 5;
const int32_t hops = 1875; // one minute at 32 ms
const float hop_ms = 32.0f;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Activations of hops x notes: chords of up to four notes changing every half
// second, with a little leakage everywhere.
std::vector<std::vector<float>> chords(int32_t notes, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> leak(1e-6f, 0.02f);
    std::vector<std::vector<float>> frames(hops, std::vector<float>(notes));
    std::vector<int32_t> chord;
    for (int32_t t = 0; t < hops; t++)
    {
        if (t % 16 == 0)
        {
            chord.clear();
            const int32_t size = 1 + int32_t(random() % 4);
            for (int32_t i = 0; i < size; i++)
                chord.push_back(int32_t(random() % uint32_t(notes)));
        }
        for (float& a : frames[t])
            a = leak(random);
        for (int32_t k : chord)
            frames[t][k] = 0.2f + 0.3f * float(t % 16) / 16.0f;
    }
    return frames;
}

double time_multi_pitch(const std::vector<std::vector<float>>& frames, int8_t lowest,
                        int8_t highest)
{
    const int32_t notes = highest - lowest + 1;
    std::vector<live_note_event> events(2 * notes);
    double best = 1e30;
    for (int r = 0; r < repeats; r++)
    {
        multi_pitch_recognizer* rec = multi_pitch_recognizer_open(
            lowest, highest, 0, 16, hops, false, false, false, nullptr, hop_ms);
        multi_pitch_recognizer_reset(rec);
        multi_pitch_recognizer_initialize(rec);
        multi_pitch_recognizer_clear(rec);
        int32_t count = 0, total = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int32_t t = 0; t < hops; t++)
        {
            multi_pitch_recognizer_compute(rec, frames[t].data(), notes, 0.01f);
            multi_pitch_recognizer_estimate(rec, events.data(), &count);
            total += count;
        }
        best = std::min(best, seconds_since(start));
        if (r == 0) std::printf("  (%d events in the minute)\n", total);
        multi_pitch_recognizer_close(&rec);
    }
    return best * 1e6 / hops;
}

// The fingering alone, on trackers set by hand: n notes of a chord shape on
// the guitar's range, a new chord every hop.
double time_fingering(int32_t n)
{
    const int8_t lowest = 40, highest = 88;
    std::vector<note_state> states(highest - lowest + 1);
    guitar_fingering* chooser = guitar_fingering_open(six_string_guitar_standard_tuning, 6, 24,
                                                      lowest, highest, states.data(), false);
    std::mt19937 random(7);
    const live_note_event on = {EVENT_NOTE_ON, 0.0f, 60, 0.5f, -1, 0};
    double best = 1e30;
    for (int r = 0; r < repeats; r++)
    {
        guitar_fingering_reset(chooser);
        double elapsed = 0.0;
        for (int32_t t = 0; t < hops; t++)
        {
            for (note_state& s : states)
                s = note_state{};
            const int32_t base = lowest + int32_t(random() % 24);
            for (int32_t i = 0, placed = 0; placed < n; i++)
            {
                const int32_t note = base + i * 3 + int32_t(random() % 3);
                if (note > highest || states[note - lowest].sounding) continue;
                states[note - lowest].sounding = true;
                states[note - lowest].onset = float(t) * hop_ms;
                placed++;
            }
            const auto start = std::chrono::steady_clock::now();
            guitar_fingering_choose(chooser, &on, 1, float(t) * hop_ms);
            elapsed += seconds_since(start);
        }
        best = std::min(best, elapsed);
    }
    guitar_fingering_close(&chooser);
    return best * 1e6 / hops;
}

} // namespace

int main()
{
    std::printf("Multi-pitch live step (compute + estimate), 51 notes, 2 states each:\n");
    const double multi = time_multi_pitch(chords(51, 3), 36, 86);
    std::printf("  %.2f us per hop (%.3f%% of a %.0f ms hop)\n", multi,
                100.0 * multi / (hop_ms * 1000.0), hop_ms);
    std::printf("Guitar fingering choice, six strings, 24 frets:\n");
    for (int32_t n = 1; n <= 6; n++)
    {
        const double us = time_fingering(n);
        std::printf("  %d notes: %.2f us per hop (%.3f%% of a %.0f ms hop)\n", n, us,
                    100.0 * us / (hop_ms * 1000.0), hop_ms);
    }
    return 0;
}
